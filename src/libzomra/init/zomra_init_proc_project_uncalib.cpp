// Uncalibrated cameras of the loaded step-1 project and the removal of
// calibrated tracks.

#include "libzomra/init/zomra_init_proc_project.h"

#include "libzomra/init/zomra_add_cameras_processing.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <set>

namespace zomra {

namespace {

// The image of a camera, read whole as packed colour.
struct CameraPixels {
    RasterMatrix<std::uint32_t> rgb;
    bool ok = false;

    explicit CameraPixels(const QString& path)
    {
        GDALStreamer s;
        if (!s.openRead(path, SingleFile))
            return;
        const int w = s.workspace().width(), h = s.workspace().height();
        if (w <= 0 || h <= 0)
            return;
        ok = s.readRGB(rgb, ibox_t(ipoint_t(0, 0), ipoint_t(w, h)), 1.0, false, 0);
        ok = ok && rgb.rows() > 0 && rgb.cols() > 0;
    }

    // The pixel under an image position, truncated and clamped to the image.
    std::uint32_t at(const Eigen::Vector2d& p) const
    {
        const long row = std::clamp<long>(static_cast<long>(p.y()), 0, static_cast<long>(rgb.rows()) - 1);
        const long col = std::clamp<long>(static_cast<long>(p.x()), 0, static_cast<long>(rgb.cols()) - 1);
        return rgb(row, col);
    }
};

} // namespace

void InitProcProject::readUncalibImagesMatches()
{
    PointTrackStructVector raw;
    if (!raw.read(initTracksFile, cameras.size()))
        raw = PointTrackStructVector();
    InitialProcessing::uncalibImageMatches(cameras, tracks, raw, uncalibratedMatches);
}

int InitProcProject::estimateUncalibratedCameraPos(unsigned long c, PointTrackControlVector clicks,
                                                   std::vector<unsigned long>& atpInliers,
                                                   std::vector<unsigned long>& mtpInliers)
{
    atpInliers.clear();
    mtpInliers.clear();
    if (c >= cameras.size() || cameras[c].isCal)
        return 0;
    const long n = clicks.countNrProjected3D();
    if (n == 0)
        return 1;
    auto& points = clicks.controlPoints;
#pragma omp parallel for schedule(static)
    for (long i = 0; i < static_cast<long>(points.size()); ++i) {
        for (CalibratedImagePoint& m : points[i].points) {
            const bool inRange = m.cam >= 0 && static_cast<std::size_t>(m.cam) < cameras.size()
                && cameras[m.cam].calibCamera;
            if (!inRange || !inverseTransform(*cameras[m.cam].calibCamera, m.p2, m.p2h)) {
                log_debug() << "invTransTracks: invalid p2h for p2 " << m.p2.x() << "," << m.p2.y();
                m.p2h.setZero();
            }
        }
    }
    log_info() << "Estimate pose " << cameras[c].fileName << " (" << n << " clicks)";
    const UncalibTrackObservations& observations = uncalibratedMatches[c];
    int result = 1;
    if (n < 3) {
        if (!cameras[c].hasGeo) {
            log_info() << "Not enough clicks and no GPS";
        } else {
            const auto first = std::find_if(points.begin(), points.end(),
                                            [](const PointTrackControl& p) { return p.projected3dPosition; });
            result = calByRotationHistogram(c, cameras[c], *first, tracks, observations, converter, 120, atpInliers);
            if (result == 0)
                return 0;
        }
    } else if (n == 3) {
        if (!add_cameras::addCameraP3P(c, cameras[c], clicks, tracks, observations, atpInliers))
            return 0;
        result = atpInliers.size() >= 20 ? 2 : 1;
    } else {
        if (!add_cameras::addCamera3D2D(c, cameras, clicks, tracks, observations, atpInliers, mtpInliers))
            return 0;
        if (atpInliers.size() + mtpInliers.size() > 20)
            result = 2;
        else
            result = mtpInliers.size() == points.size() ? 2 : 1;
    }
    log_info() << "Estimate camera pose: " << n << " clicks, " << atpInliers.size() << " ATP inliers, "
               << mtpInliers.size() << " MTP inliers";
    return result;
}

bool InitProcProject::addUncalibratedCamera(unsigned long c)
{
    log_info() << "try adding image: " << cameras[c].path << " with index " << c;
    cameras[c].isCal = true;
    addNewlyCalibratedCameraTracks(c, 1.4142135623730951);
    uncalibratedMatches.erase(c);
    return true;
}

void InitProcProject::addNewlyCalibratedCameraTracks(unsigned long c, double maxError)
{
    const CameraPixels pixels(cameras[c].path);
    if (!pixels.ok)
        return;
    const CalibCamera* cam = cameras[c].calibCamera.get();
    if (!cam || !cam->model())
        return;
    unsigned long added = 0;
    for (const auto& entry : uncalibratedMatches[c]) {
        if (entry.first >= tracks.tracks.size())
            continue;
        PointTrack& t = tracks.tracks[entry.first];
        Eigen::Vector2d uv;
        if (!projection::project2(*cam->model(), cam->ext(), t.p3, uv))
            continue;
        const CalibratedImagePoint& point = entry.second;
        const double e = (uv - point.p2).norm() / point.scale;
        if (e < maxError && t.addPoint(point)) {
            InitialProcessing::computeProjectionError(cameras, t);
            InitialProcessing::blendTrackColor(t, pixels.at(point.p2), 1.0 / static_cast<double>(t.points.size()));
            ++added;
        }
    }
    log_info() << "Added " << added << " points of the newly calibrated camera to calibrated tracks";
}

bool InitProcProject::uncalibrateCamera(unsigned long c)
{
    if (c >= cameras.size() || !cameras[c].isCal)
        return false;
    // Read the raw tracks before anything changes, so that a failure leaves
    // the project as it was.
    PointTrackStructVector raw;
    if (!raw.read(initTracksFile, cameras.size()))
        return false;

    cameras[c].isCal = false;
    const CameraPixels pixels(cameras[c].path);
    for (PointTrack& t : tracks.tracks) {
        CalibratedImagePoint obs;
        if (!t.hasCamIndex(static_cast<int>(c), obs))
            continue;
        const double k = static_cast<double>(t.points.size());
        t.eraseCamIndex(c);
        if (pixels.ok)
            InitialProcessing::blendTrackColor(t, pixels.at(obs.p2), -1.0 / k);
    }
    TrackMatches matches;
    InitialProcessing::uncalibImageMatches(cameras, c, tracks, raw, matches);
    uncalibratedMatches[c] = matches;
    return true;
}

bool InitProcProject::removeTracks(const std::vector<unsigned long>& indices)
{
    const std::set<unsigned long> all(indices.begin(), indices.end());
    std::vector<unsigned long> valid; // ascending
    for (unsigned long k : all)
        if (k < tracks.tracks.size())
            valid.push_back(k);
    if (valid.empty())
        return false;

    for (auto& camera : uncalibratedMatches) {
        TrackMatches renumbered;
        for (const auto& entry : camera.second) {
            const auto below = std::lower_bound(valid.begin(), valid.end(), entry.first);
            if (below != valid.end() && *below == entry.first)
                continue; // a removed track
            renumbered.emplace(entry.first - static_cast<std::uint64_t>(below - valid.begin()), entry.second);
        }
        camera.second.swap(renumbered);
    }
    std::vector<PointTrack> kept;
    kept.reserve(tracks.tracks.size() - valid.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < tracks.tracks.size(); ++i) {
        if (next < valid.size() && valid[next] == i) {
            ++next;
            continue;
        }
        kept.push_back(std::move(tracks.tracks[i]));
    }
    tracks.tracks.swap(kept);
    return true;
}

} // namespace zomra
