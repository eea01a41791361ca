// Track filters of step 1: the removal rules of InitialProcessing and the
// measures callers turn into their thresholds.

#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/Median.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace zomra {

namespace {

double ratio(std::size_t removed, std::size_t before)
{
    return static_cast<double>(removed) / static_cast<double>(before);
}

Eigen::Vector3d centreOf(const CameraImageVector& cams, int cam)
{
    return cams[static_cast<std::size_t>(cam)].calibCamera->ext().c;
}

// Keeps in every track the observations `keep` accepts, then the tracks
// with two or more left. Returns the number of dropped observations.
template <class Keep>
std::size_t filterObservations(PointTrackVector& tracks, Keep keep)
{
    std::vector<PointTrack> out;
    out.reserve(tracks.tracks.size());
    std::size_t dropped = 0;
    for (PointTrack& t : tracks.tracks) {
        std::vector<CalibratedImagePoint> points;
        points.reserve(t.points.size());
        for (const CalibratedImagePoint& o : t.points) {
            if (keep(t, o))
                points.push_back(o);
            else
                ++dropped;
        }
        if (points.size() >= 2) {
            t.points.swap(points);
            out.push_back(std::move(t));
        }
    }
    tracks.tracks.swap(out);
    return dropped;
}

// Keeps the tracks `keep` accepts; returns the number removed.
template <class Keep>
std::size_t filterTracks(PointTrackVector& tracks, Keep keep)
{
    std::vector<PointTrack> out;
    out.reserve(tracks.tracks.size());
    for (PointTrack& t : tracks.tracks)
        if (keep(t))
            out.push_back(std::move(t));
    const std::size_t removed = tracks.tracks.size() - out.size();
    tracks.tracks.swap(out);
    return removed;
}

// Rebuilds each track from the observations `keep` accepts through
// addPoint, so a repeated camera is not taken twice.
template <class Keep>
void rebuildTracks(PointTrackVector& tracks, Keep keep)
{
    std::vector<PointTrack> out;
    out.reserve(tracks.tracks.size());
    for (PointTrack& t : tracks.tracks) {
        std::vector<CalibratedImagePoint> old;
        old.swap(t.points);
        for (const CalibratedImagePoint& o : old)
            if (keep(o))
                t.addPoint(o);
        if (t.points.size() >= 2)
            out.push_back(std::move(t));
    }
    tracks.tracks.swap(out);
}

// The image that stands for the capture an image belongs to.
int rigKey(const CameraImageVector& cams, int cam)
{
    const CameraImage& c = cams[static_cast<std::size_t>(cam)];
    if (c.rigIndex == -1 || c.rigCameraIndex == -1)
        return cam;
    return static_cast<int>(c.rigInstance);
}

} // namespace

double InitialProcessing::removeTracksWeight(PointTrackVector& tracks)
{
    const std::size_t before = tracks.tracks.size();
    const std::size_t dropped =
        filterObservations(tracks, [](const PointTrack&, const CalibratedImagePoint& o) { return !(o.weight < 0.5); });
    const std::size_t removed = before - tracks.tracks.size();
    log_debug() << "Remove tracks weight " << removed << " removed from " << before << " remP " << dropped;
    return ratio(removed, before);
}

double InitialProcessing::removeTracksProject(const CameraImageVector& cams, PointTrackVector& tracks)
{
    const std::size_t before = tracks.tracks.size();
    const std::size_t dropped = filterObservations(tracks, [&](const PointTrack& t, const CalibratedImagePoint& o) {
        const CameraImage& c = cams[static_cast<std::size_t>(o.cam)];
        Eigen::Vector2d px;
        return c.calibCamera && c.calibCamera->model() && projection::projectCheck(*c.calibCamera, t.p3, px);
    });
    const std::size_t removed = before - tracks.tracks.size();
    log_debug() << "Remove tracks project " << removed << " tracks removed from " << before << " projections: "
                << dropped;
    return ratio(removed, before);
}

double InitialProcessing::removeTracksError(PointTrackVector& tracks, double maxError)
{
    const std::size_t before = tracks.tracks.size();
    const std::size_t removed = filterTracks(tracks, [&](const PointTrack& t) { return !(t.error >= maxError); });
    if (removed > 0)
        log_info() << "Remove tracks error " << removed << " removed from " << before;
    return ratio(removed, before);
}

double InitialProcessing::removeTracksDist(PointTrackVector& tracks, const CameraImageVector& cams, double maxDist)
{
    const std::size_t before = tracks.tracks.size();
    filterObservations(tracks, [&](const PointTrack& t, const CalibratedImagePoint& o) {
        return (t.p3 - centreOf(cams, o.cam)).norm() < maxDist;
    });
    const std::size_t removed = before - tracks.tracks.size();
    log_debug() << "removeTracksDist " << removed << " removed from " << before;
    return ratio(removed, before);
}

double InitialProcessing::removeTracksMedDist(PointTrackVector& tracks, const CameraImageVector& cams, double factor)
{
    const double m = medianTrackDistance(tracks, cams);
    log_debug() << "Median track distance " << m;
    // Without a median (9 tracks or fewer) a limit of 0 would remove every
    // track; too few tracks to judge are left alone.
    if (tracks.tracks.size() <= 9)
        return 0.0;
    return removeTracksDist(tracks, cams, factor * m);
}

void InitialProcessing::removeTracksPlane(PointTrackVector& tracks, double height, double tolerance)
{
    log_info() << "Remove tracks plane " << height << " var " << tolerance;
    const std::size_t before = tracks.tracks.size();
    const std::size_t removed =
        filterTracks(tracks, [&](const PointTrack& t) { return std::abs(t.p3.z() - height) < tolerance; });
    if (removed > 0)
        log_info() << "Remove tracks plane " << removed << " removed from " << before;
}

void InitialProcessing::removeTracksRig(PointTrackVector& tracks, const CameraImageVector& cams)
{
    const std::size_t before = tracks.tracks.size();
    const std::size_t removed = filterTracks(tracks, [&](const PointTrack& t) {
        if (t.points.empty())
            return false;
        const int first = rigKey(cams, t.points.front().cam);
        for (const CalibratedImagePoint& o : t.points)
            if (rigKey(cams, o.cam) != first)
                return true;
        return false;
    });
    log_info() << "Remove tracks Rig " << removed << " removed from " << before;
}

double InitialProcessing::removeCameraFromTracks(PointTrackVector& tracks, int cam)
{
    const std::size_t before = tracks.tracks.size();
    rebuildTracks(tracks, [&](const CalibratedImagePoint& o) { return o.cam != cam; });
    log_debug() << "removeCameraFromTracks " << before << " -> " << tracks.tracks.size();
    return ratio(before - tracks.tracks.size(), before);
}

double InitialProcessing::removeCamerasFromTracks(PointTrackVector& tracks, const std::vector<int>& newIndex)
{
    const std::size_t before = tracks.tracks.size();
    rebuildTracks(tracks, [&](const CalibratedImagePoint& o) {
        return o.cam >= 0 && static_cast<std::size_t>(o.cam) < newIndex.size() &&
               newIndex[static_cast<std::size_t>(o.cam)] >= 0;
    });
    log_debug() << "removeCamerasFromTracks " << before << " -> " << tracks.tracks.size();
    return ratio(before - tracks.tracks.size(), before);
}

double InitialProcessing::removeTracksVariance(const CameraImageVector& cams, PointTrackVector& tracks)
{
    const std::size_t n = cams.size();
    std::vector<double> nearest(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!usableCamera(cams, static_cast<int>(i)))
            continue;
        double best = 1e256;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i || !usableCamera(cams, static_cast<int>(j)) || cams.sameRigInstance(i, j))
                continue;
            best = std::min(best, (centreOf(cams, static_cast<int>(i)) - centreOf(cams, static_cast<int>(j)))
                                      .squaredNorm());
        }
        nearest[i] = best;
    }
    const Bundle bundle(cams);
    const std::size_t before = tracks.tracks.size();
    std::vector<PointTrack> kept;
    kept.reserve(before);
    for (const PointTrack& t : tracks.tracks) {
        Eigen::Vector3d sigma;
        double s2 = 0.0;
        bundle.computeSigma3D(t, sigma, s2);
        double limit = 0.0;
        for (const CalibratedImagePoint& o : t.points)
            limit += nearest[static_cast<std::size_t>(o.cam)];
        if (sigma.squaredNorm() <= limit)
            kept.push_back(t);
    }
    if (kept.size() < before / 4) {
        log_warning() << "Remove tracks variance would remove too many tracks";
        return 0.0;
    }
    const std::size_t removed = before - kept.size();
    if (removed > 0)
        log_info() << "Remove tracks variance " << removed << " removed from " << before;
    tracks.tracks.swap(kept);
    return ratio(removed, before);
}

double InitialProcessing::removeTracksErrEllipse(PointTrackVector& tracks, const CameraImageVector& cams,
                                                 double factor)
{
    if (tracks.tracks.empty())
        return 0.0;
    const Bundle bundle(cams);
    std::vector<double> value(tracks.tracks.size(), 0.0), valid;
    for (std::size_t i = 0; i < tracks.tracks.size(); ++i) {
        Eigen::Vector3d sigma;
        double s2 = 0.0;
        if (bundle.computeSigma3D(tracks.tracks[i], sigma, s2)) {
            value[i] = sigma.norm();
            valid.push_back(value[i]);
        }
    }
    // No track has a sigma to compare with: nothing can be judged.
    if (valid.empty())
        return 0.0;
    const double limit = factor * math::median(valid, valid.size() / 2);
    const std::size_t before = tracks.tracks.size();
    std::size_t i = 0;
    const std::size_t removed = filterTracks(tracks, [&](const PointTrack&) { return value[i++] <= limit; });
    return ratio(removed, before);
}

double InitialProcessing::removeTracksVarianceBaseline(const CameraImageVector& cams, PointTrackVector& tracks,
                                                       double factor, double* ratioOut)
{
    time::Debugger probe(QStringLiteral("testing removeTracksVarianceBaseline"));
    if (tracks.tracks.empty())
        return 0.0;
    const Bundle bundle(cams);
    const std::size_t before = tracks.tracks.size();
    std::vector<double> ratios;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < before; ++i) {
        PointTrack& t = tracks.tracks[i];
        Eigen::Vector3d sigma;
        double s2 = 0.0;
        if (!bundle.computeSigma3D(t, sigma, s2))
            continue;
        std::vector<int> taken;
        for (const CalibratedImagePoint& o : t.points) {
            bool same = false;
            for (int c : taken)
                if (cams.sameRigInstance(static_cast<unsigned long>(c), static_cast<unsigned long>(o.cam)))
                    same = true;
            if (!same)
                taken.push_back(o.cam);
        }
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (int c : taken)
            mean += centreOf(cams, c);
        mean /= static_cast<double>(taken.size());
        Eigen::Vector3d var = Eigen::Vector3d::Zero();
        for (int c : taken)
            var += (centreOf(cams, c) - mean).cwiseAbs2();
        var /= static_cast<double>(taken.size());
        const double spread = var.norm();
        const double s = sigma.squaredNorm();
        if (s >= factor * spread)
            continue;
        if (ratioOut) {
            const double r = spread / s;
            if (std::abs(r) <= std::numeric_limits<double>::max())
                ratios.push_back(r);
        }
        if (kept != i)
            tracks.tracks[kept] = std::move(t);
        ++kept;
    }
    tracks.tracks.resize(kept);
    log_info() << "Remove tracks baseline " << before << " -> " << kept;
    if (ratioOut)
        *ratioOut = ratios.empty() ? 0.0 : math::median(ratios, ratios.size() / 2);
    return static_cast<double>(before - kept) / static_cast<double>(before);
}

double InitialProcessing::computeMeanResolution(const PointTrackVector& tracks)
{
    std::vector<double> ratios;
    for (std::size_t minSize = 3; minSize >= 2; --minSize) {
        std::map<int, std::vector<std::pair<Eigen::Vector3d, Eigen::Vector2d>>> perCamera;
        for (const PointTrack& t : tracks.tracks) {
            if (t.points.size() < minSize)
                continue;
            for (const CalibratedImagePoint& o : t.points)
                perCamera[o.cam].emplace_back(t.p3, o.p2);
        }
        for (const auto& [cam, pairs] : perCamera) {
            (void)cam;
            if (pairs.empty())
                continue;
            std::mt19937 g(5489u);
            std::uniform_int_distribution<std::size_t> pick(0, pairs.size() - 1);
            const std::size_t draws = std::min<std::size_t>(pairs.size(), 32);
            std::vector<std::size_t> drawn(draws);
            for (std::size_t& d : drawn)
                d = pick(g);
            for (std::size_t a = 0; a < draws; ++a)
                for (std::size_t b = a + 1; b < draws; ++b) {
                    const auto& p = pairs[drawn[a]];
                    const auto& q = pairs[drawn[b]];
                    const double image = (p.second - q.second).norm();
                    if (image > 4.0)
                        ratios.push_back((p.first - q.first).norm() / image);
                }
        }
        log_debug() << "Computing mean resolution using minimum track size " << minSize << ", found "
                    << ratios.size() << " distance pairs.";
        if (!ratios.empty() || minSize == 2)
            break;
    }
    if (ratios.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    return math::median(ratios, ratios.size() / 2);
}

double InitialProcessing::medianTrackDistance(const PointTrackVector& tracks, const CameraImageVector& cams)
{
    if (tracks.tracks.size() <= 9)
        return 0.0;
    std::vector<double> means;
    means.reserve(tracks.tracks.size());
    for (const PointTrack& t : tracks.tracks) {
        double sum = 0.0;
        for (const CalibratedImagePoint& o : t.points)
            sum += (t.p3 - centreOf(cams, o.cam)).norm();
        means.push_back(sum / static_cast<double>(t.points.size()));
    }
    return math::median(means, means.size() / 2);
}

void InitialProcessing::blendTrackColor(PointTrack& t, std::uint32_t pixel, double w)
{
    std::uint32_t out = t.color & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = static_cast<int>((t.color >> shift) & 0xFFu);
        const int p = static_cast<int>((pixel >> shift) & 0xFFu);
        const double v = (p - c) * w;
        const int r = static_cast<int>(v + (v < 0 ? -0.5 : 0.5));
        const int blended = std::clamp(c + r, 0, 255);
        out |= static_cast<std::uint32_t>(blended) << shift;
    }
    t.color = out;
}

} // namespace zomra
