#include "libzomra/init/zomra_track_generator.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace zomra {

namespace {

constexpr int kEnabled = 2;

using KeypointToTrack = std::map<int, int>;

std::vector<PointTrack>& trackList(PointTrackVector& v) { return v.tracks; }
std::vector<PointTrackStruct>& trackList(PointTrackStructVector& v) { return v; }

template <class Track>
using PointOf = std::remove_reference_t<decltype(std::declval<Track&>().points[0])>;

bool calibrated(const CameraImageVector& cameras, std::uint64_t i)
{
    return i < cameras.size() && cameras[i].isCal && cameras[i].calibCamera && cameras[i].calibCamera->model();
}

// Fills the observation of keypoint k of image `image`; false when the
// keypoint is outside its list or the camera's region of interest.
template <class Point>
bool fillObservation(Point& o, const CameraImageVector& cameras, const TrackKeypoints& keypoints,
                     std::uint32_t image, std::uint32_t k)
{
    if (image >= keypoints.size() || k >= keypoints[image].size())
        return false;
    const Eigen::Vector3f& kp = keypoints[image][k];
    o.cam = int(image);
    o.feat = int(k);
    o.p2 = Eigen::Vector2d(double(kp.x()), double(kp.y()));
    if (!projection::isInsideROI(*cameras[image].calibCamera, o.p2))
        return false;
    o.p2h.setZero();
    o.scale = double(kp.z());
    return true;
}

bool finiteNonNegative(double e) { return std::isfinite(e) && e >= 0.0; }

} // namespace

std::uint64_t usedMatchCount(double f, double n, double L, double& q)
{
    if (!(n > 0.0)) {
        q = f;
        return 0;
    }
    q = L > 0.0 ? f * n / L : f;
    if (q >= 1.0)
        q = f;
    if (q <= 0.8)
        q = 0.8 * f;
    if (f == 1.0) {
        q = 1.0;
        return std::uint64_t(n);
    }
    const double u = std::min(n, q * n);
    return u > 0.0 ? std::uint64_t(std::floor(u)) : 0;
}

bool TrackCheckerReprojectionThreshold::takeNewTrack(PointTrack& track, const CameraImageVector& cameras) const
{
    if (!bundle::compute3DPointLinear(track, cameras, false))
        return false;
    InitialProcessing::computeProjectionError(cameras, track);
    if (!finiteNonNegative(track.error) || track.error >= m_threshold)
        return false;
    bundle::bundleStructureInlier(track, cameras, 0.5);
    InitialProcessing::computeProjectionError(cameras, track);
    if (!finiteNonNegative(track.error) || track.error >= m_threshold)
        return false;
    Eigen::Vector2d px;
    for (int k = 0; k < 2; ++k) {
        const int cam = track.points[std::size_t(k)].cam;
        if (!calibrated(cameras, std::uint64_t(cam)) ||
            !projection::projectCheck(*cameras[std::size_t(cam)].calibCamera, track.p3, px))
            return false;
    }
    return true;
}

bool TrackCheckerReprojectionThreshold::takeAddedPoint(PointTrack& track, const CalibratedImagePoint& point,
                                                       std::uint64_t /*otherImage*/,
                                                       const CameraImageVector& cameras) const
{
    PointTrack copy(track);
    if (!copy.addPoint(point))
        return false;
    bundle::bundleStructureInlier(copy, cameras, 0.5);
    InitialProcessing::computeProjectionError(cameras, copy);
    if (!finiteNonNegative(copy.error)) {
        std::ostringstream text;
        text << copy;
        log_debug() << "Add point: spurious reprojection error: " << copy.error << " in track "
                    << QString::fromStdString(text.str());
        return false;
    }
    if (copy.error >= m_threshold)
        return false;
    Eigen::Vector2d px;
    if (!calibrated(cameras, std::uint64_t(point.cam)) ||
        !projection::projectCheck(*cameras[std::size_t(point.cam)].calibCamera, copy.p3, px))
        return false;
    track.swap(copy);
    return true;
}

namespace {

bool secondaryRigImage(const CameraImageVector& cameras, int cam)
{
    return cam >= 0 && std::size_t(cam) < cameras.size() && cameras[std::size_t(cam)].rigIndex != -1
        && cameras[std::size_t(cam)].rigCameraIndex != -1;
}

} // namespace

bool TrackCheckerRig::takeNewTrack(PointTrack& track, const CameraImageVector& cameras) const
{
    for (const CalibratedImagePoint& o : track.points)
        if (secondaryRigImage(cameras, o.cam))
            return false;
    return m_base.takeNewTrack(track, cameras);
}

bool TrackCheckerRig::takeAddedPoint(PointTrack& track, const CalibratedImagePoint& point, std::uint64_t otherImage,
                                     const CameraImageVector& cameras) const
{
    if (!secondaryRigImage(cameras, point.cam))
        return m_base.takeAddedPoint(track, point, otherImage, cameras);
    const auto image = static_cast<std::uint32_t>(point.cam);
    const auto other = static_cast<std::uint32_t>(otherImage);
    const std::int64_t index = m_relations.pairIndex(image, other);
    const bool related = index >= 0 && bool(m_relations.constRef(index, image, other));
    PointTrack copy(track);
    if (!copy.addPoint(point))
        return false;
    const auto join = [&] {
        track.addPoint(point);
        for (CalibratedImagePoint& o : track.points)
            if (o.cam == point.cam)
                o.weight = -2.0;
        return true;
    };
    if (related)
        return join();
    Eigen::Vector2d px;
    if (!calibrated(cameras, std::uint64_t(point.cam))
        || !projection::projectCheck(*cameras[std::size_t(point.cam)].calibCamera, track.p3, px))
        return false;
    bundle::bundleStructureInlier(copy, cameras, 0.5);
    InitialProcessing::computeProjectionErrorInlier(cameras, copy);
    if (m_rigInlierThreshold > copy.error)
        return join();
    return false;
}

void TrackCheckerRig::finalise(PointTrackVector& tracks, const CameraImageVector& cameras) const
{
    for (PointTrack& t : tracks.tracks)
        for (CalibratedImagePoint& o : t.points)
            if (o.weight == -2.0 && secondaryRigImage(cameras, o.cam))
                o.weight = 1.0;
}

InitTrackChecker::InitTrackChecker(const std::vector<std::uint64_t>& pairIndices, double useFactor,
                                   std::uint64_t noImages, const TrackPairs& pairs, const TrackMatches& matches)
    : m_pairIndices(pairIndices), m_useFactor(useFactor), m_pairs(pairs), m_matches(matches),
      m_bestCounts(noImages, 0.0)
{
    for (std::size_t p = 0; p < pairs.size() && p < matches.size(); ++p) {
        const auto& pair = pairs[p];
        if (pair.first >= noImages || pair.second >= noImages)
            continue;
        const double n = double(matches[p].size());
        m_bestCounts[pair.first] = std::max(m_bestCounts[pair.first], n);
        m_bestCounts[pair.second] = std::max(m_bestCounts[pair.second], n);
    }
}

std::uint64_t InitTrackChecker::noMatches(std::uint64_t p) const
{
    const double n = double(m_matches[p].size());
    const auto& pair = m_pairs[p];
    auto best = [&](std::uint32_t i) { return i < m_bestCounts.size() ? m_bestCounts[i] : n; };
    const double L = std::max(best(pair.second), best(pair.first));
    double q = 0.0;
    return usedMatchCount(m_useFactor, n, L, q);
}

template <class Tracks, class Checker>
void addTracksImpl(const CameraImageVector& cameras, const TrackPairs& pairs, const TrackMatches& matches,
                   const TrackKeypoints& keypoints, Tracks& tracks, const Checker& checker)
{
    auto& list = trackList(tracks);
    using Track = std::remove_reference_t<decltype(list[0])>;
    using Point = PointOf<Track>;

    std::vector<KeypointToTrack> map(cameras.size());
    for (std::size_t t = 0; t < list.size(); ++t)
        for (const auto& o : list[t].points)
            if (o.cam >= 0 && std::size_t(o.cam) < map.size())
                map[std::size_t(o.cam)][o.feat] = int(t);

    const QString text = QStringLiteral("Add matches.");
    log_processing() << text;
    const std::uint64_t V = checker.noPairs();
    const std::uint64_t every = V / 1000 + 1;
    for (std::uint64_t i = 0; i < V; ++i) {
        if (i % every == 0)
            serviceProgress()->setProgress(i, V, text);
        const std::uint64_t p = checker.pairAt(i);
        if (p >= pairs.size() || p >= matches.size())
            continue;
        const std::uint32_t a = pairs[p].first, b = pairs[p].second;
        if (!calibrated(cameras, a) || !calibrated(cameras, b))
            continue;
        const std::uint64_t count = std::min<std::uint64_t>(checker.noMatches(p), matches[p].size());
        for (std::uint64_t k = 0; k < count; ++k) {
            const DMatch& m = matches[p][k];
            Track scratch(2);
            Point& oa = scratch.points[0];
            Point& ob = scratch.points[1];
            if (!fillObservation(oa, cameras, keypoints, a, m.queryIdx) ||
                !fillObservation(ob, cameras, keypoints, b, m.trainIdx))
                continue;
            const auto itA = map[a].find(int(m.queryIdx));
            const auto itB = map[b].find(int(m.trainIdx));
            const bool hasA = itA != map[a].end(), hasB = itB != map[b].end();
            if (!hasA && !hasB) {
                if (checker.takeNewTrack(scratch, cameras)) {
                    const int index = int(list.size());
                    map[a][int(m.queryIdx)] = index;
                    map[b][int(m.trainIdx)] = index;
                    list.push_back(std::move(scratch));
                }
            } else if (!hasA) {
                if (checker.takeAddedPoint(list[std::size_t(itB->second)], oa, b, cameras))
                    map[a][int(m.queryIdx)] = itB->second;
            } else if (!hasB) {
                if (checker.takeAddedPoint(list[std::size_t(itA->second)], ob, a, cameras))
                    map[b][int(m.trainIdx)] = itA->second;
            }
        }
    }
    checker.finalise(tracks, cameras);
}

template void addTracksImpl<PointTrackVector, TrackCheckerReprojectionThreshold>(
    const CameraImageVector&, const TrackPairs&, const TrackMatches&, const TrackKeypoints&, PointTrackVector&,
    const TrackCheckerReprojectionThreshold&);
template void addTracksImpl<PointTrackVector, TrackCheckerRig>(const CameraImageVector&, const TrackPairs&,
                                                              const TrackMatches&, const TrackKeypoints&,
                                                              PointTrackVector&, const TrackCheckerRig&);
template void addTracksImpl<PointTrackStructVector, InitTrackChecker>(const CameraImageVector&, const TrackPairs&,
                                                                      const TrackMatches&, const TrackKeypoints&,
                                                                      PointTrackStructVector&,
                                                                      const InitTrackChecker&);

void TrackGenerator::addTracks(const CameraImageVector& cameras, const TrackPairs& pairs,
                               const TrackMatches& matches, const TrackKeypoints& keypoints, double threshold,
                               PointTrackVector& tracks)
{
    InitialProcessing::printProjectionStatistics(cameras, tracks, QStringLiteral("Statistics before adding tracks "));
    log_info() << "Add tracks with error " << threshold;
    const TrackCheckerReprojectionThreshold checker(pairs.size(), matches, threshold);
    addTracksImpl(cameras, pairs, matches, keypoints, tracks, checker);
    InitialProcessing::printProjectionStatistics(cameras, tracks, QStringLiteral("Statistics after adding tracks "));
}

void TrackGenerator::addTracksRig(const CameraImageVector& cameras, const TrackPairs& pairs,
                                  const TrackMatches& matches, const TrackKeypoints& keypoints, double threshold,
                                  double rigInlierThreshold, const TwoImageRelationMatrix& relations,
                                  PointTrackVector& tracks)
{
    log_info() << "Add tracks rig with " << threshold << " / " << rigInlierThreshold;
    const TrackCheckerRig checker(threshold, rigInlierThreshold, pairs.size(), matches, relations);
    addTracksImpl(cameras, pairs, matches, keypoints, tracks, checker);
}

void TrackGenerator::addTracks(const CameraImageVector& cameras, const TrackPairs& pairs,
                               const TrackMatches& matches, const TrackKeypoints& keypoints,
                               const std::vector<std::uint64_t>& pairIndices, PointTrackStructVector& tracks,
                               double useFactor)
{
    log_info() << "Add matches";
    const InitTrackChecker checker(pairIndices, useFactor, cameras.size(), pairs, matches);
    addTracksImpl(cameras, pairs, matches, keypoints, tracks, checker);
}

PointTrackStructVector TrackGenerator::buildTracks(CameraImageVector& cameras, const TrackPairs& pairs,
                                                   const TrackMatches& matches, const TrackKeypoints& keypoints,
                                                   double useFactor)
{
    const std::size_t P = std::min(pairs.size(), matches.size());
    const std::size_t N = cameras.size();
    const QString initText = QStringLiteral("Initialize automatic tie points.");
    log_processing() << initText;

    std::vector<double> best(N, 0.0);
    std::vector<std::set<std::size_t>> distinct(N);
    double largest = 0.0;
    auto keypointCount = [&](std::uint32_t image) -> std::size_t {
        return image < keypoints.size() ? keypoints[image].size() : 0;
    };
    auto inRange = [&](std::size_t p) { return pairs[p].first < N && pairs[p].second < N; };

    for (std::size_t p = 0; p < P; ++p) {
        serviceProgress()->setProgress(int(p * 100 / (P + 1)), initText);
        const std::uint32_t a = pairs[p].first, b = pairs[p].second;
        if (a >= N) {
            log_warning() << "Pair index mismatch " << a << " " << static_cast<unsigned long>(N);
            continue;
        }
        if (b >= N) {
            log_warning() << "Pair index mismatch " << b << " " << static_cast<unsigned long>(N);
            continue;
        }
        const std::size_t n = matches[p].size();
        best[a] = std::max(best[a], double(n));
        best[b] = std::max(best[b], double(n));
        largest = std::max(largest, double(n));
        distinct[a].insert(n);
        distinct[b].insert(n);

        if (std::uint64_t(b) != std::uint64_t(a) + 1 || n < 10)
            continue;
        double bins[6] = {0, 0, 0, 0, 0, 0};
        for (const DMatch& m : matches[p]) {
            if (m.queryIdx >= keypointCount(a)) {
                log_warning() << "Pair index mismatch with keypoints " << a << " (" << m.queryIdx << ","
                              << static_cast<unsigned long>(keypointCount(a)) << ")";
                continue;
            }
            if (m.trainIdx >= keypointCount(b)) {
                log_warning() << "Pair index mismatch with keypoints " << b << " (" << m.trainIdx << ","
                              << static_cast<unsigned long>(keypointCount(b)) << ")";
                continue;
            }
            const Eigen::Vector3f& ka = keypoints[a][m.queryIdx];
            const Eigen::Vector3f& kb = keypoints[b][m.trainIdx];
            const float dx = ka.x() - kb.x(), dy = ka.y() - kb.y();
            const double d = std::sqrt(double(dx * dx + dy * dy));
            bins[std::min(5, int(std::floor(d + 0.5)))] += 1.0;
        }
        for (double& v : bins)
            v /= double(n);
        int median = 6;
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) {
            sum += bins[k];
            if (sum >= 0.5) {
                median = k;
                break;
            }
        }
        log_debug() << static_cast<unsigned long>(p) << " similarity score between " << a << " -> " << b << " "
                    << cameras[a].fileName << " " << cameras[b].fileName << " is: " << median
                    << " nrM: " << static_cast<unsigned long>(n) << " " << bins[0] << " " << bins[1] << " "
                    << bins[2];
        if (median <= 2) {
            log_debug() << "disable image: " << a << " " << cameras[a].fileName;
            cameras[a].enabled = 0;
        }
    }

    log_info() << "Build tracks maxTotMatches: " << largest;
    const double f = largest <= 250.0 ? 1.0 : useFactor;
    const QString buildText = QStringLiteral("Building automatic tie points.");
    log_processing() << buildText;

    PointTrackStructVector tracks;
    std::vector<KeypointToTrack> map(N);
    PointTrackStruct scratch(2);
    for (std::size_t p = 0; p < P; ++p) {
        const std::size_t n = matches[p].size();
        if (n == 0)
            continue;
        serviceProgress()->setProgress(int(p * 100 / (P + 1)), buildText);
        if (!inRange(p))
            continue;
        const std::uint32_t a = pairs[p].first, b = pairs[p].second;
        if (cameras[a].enabled != kEnabled || cameras[b].enabled != kEnabled)
            continue;
        const double L = std::max(best[b], best[a]);
        auto rank = [&](std::uint32_t image) {
            std::size_t r = 0;
            for (auto it = distinct[image].rbegin(); it != distinct[image].rend() && *it >= n; ++it)
                ++r;
            return r;
        };
        const std::size_t rankA = rank(a), rankB = rank(b);
        double q = 0.0;
        const std::uint64_t used = usedMatchCount(f, double(n), L, q);
        const double ratio = double(n) / L;
        if ((rankA > 14 && rankB > 14) || ratio <= 0.05) {
            log_debug() << static_cast<unsigned long>(p) << "/" << static_cast<unsigned long>(P) << " "
                        << cameras[b].fileName << " " << cameras[a].fileName << " nrMatches "
                        << static_cast<unsigned long>(n) << " use per " << q << "(" << used << ") maxNrMat: " << L
                        << " " << static_cast<unsigned long>(n) << " pairs " << static_cast<unsigned long>(rankB)
                        << "(" << static_cast<unsigned long>(distinct[b].size()) << ") "
                        << static_cast<unsigned long>(rankA) << "(" << static_cast<unsigned long>(distinct[a].size())
                        << ") " << ratio;
            continue;
        }
        log_debug() << static_cast<unsigned long>(p) << "/" << static_cast<unsigned long>(P) << " "
                    << cameras[b].fileName << " " << cameras[a].fileName << " nrMatches "
                    << static_cast<unsigned long>(n) << " use per " << q << "(" << used << ") maxNrMat: " << best[b]
                    << " " << best[a] << " pairs " << static_cast<unsigned long>(rankB) << "("
                    << static_cast<unsigned long>(distinct[b].size()) << ") " << static_cast<unsigned long>(rankA)
                    << "(" << static_cast<unsigned long>(distinct[a].size()) << ") " << ratio << " "
                    << static_cast<unsigned long>(tracks.size());

        for (std::uint64_t k = 0; k < used && k < n; ++k) {
            const DMatch& m = matches[p][k];
            if (m.queryIdx >= keypointCount(a)) {
                log_warning() << "Pair index mismatch with keypoints " << a << " (" << m.queryIdx << ","
                              << static_cast<unsigned long>(keypointCount(a)) << ")";
                continue;
            }
            if (m.trainIdx >= keypointCount(b)) {
                log_warning() << "Pair index mismatch with keypoints " << b << " (" << m.trainIdx << ","
                              << static_cast<unsigned long>(keypointCount(b)) << ")";
                continue;
            }
            const double w = double(n - k) / double(n);
            auto fill = [&](RawImagePoint& o, std::uint32_t image, std::uint32_t kp) {
                const Eigen::Vector3f& v = keypoints[image][kp];
                o.cam = int(image);
                o.feat = int(kp);
                o.p2 = Eigen::Vector2d(double(v.x()), double(v.y()));
                o.p2h.setZero();
                o.scale = double(v.z());
            };
            fill(scratch.points[0], a, m.queryIdx);
            fill(scratch.points[1], b, m.trainIdx);
            const auto itA = map[a].find(int(m.queryIdx));
            const auto itB = map[b].find(int(m.trainIdx));
            const bool hasA = itA != map[a].end(), hasB = itB != map[b].end();
            if (!hasA && !hasB) {
                const int index = int(tracks.size());
                tracks.push_back(scratch);
                tracks.back().weight = 2.0 * w;
                map[a][int(m.queryIdx)] = index;
                map[b][int(m.trainIdx)] = index;
            } else if (!hasA) {
                PointTrackStruct& t = tracks[std::size_t(itB->second)];
                if (t.addPoint(scratch.points[0])) {
                    t.weight += w;
                    map[a][int(m.queryIdx)] = itB->second;
                }
            } else if (!hasB) {
                PointTrackStruct& t = tracks[std::size_t(itA->second)];
                if (t.addPoint(scratch.points[1])) {
                    t.weight += w;
                    map[b][int(m.trainIdx)] = itA->second;
                }
            }
        }
    }
    log_info() << "Build tracks size: " << static_cast<unsigned long>(tracks.size());
    serviceProgress()->setProgress(100, QStringLiteral("Building automatic tie points"));
    return tracks;
}

} // namespace zomra
