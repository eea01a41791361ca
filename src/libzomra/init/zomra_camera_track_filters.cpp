// Camera filters of step 1: cameras held by too few tracks lose their
// calibration, raw observations in masked image areas go.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

namespace zomra {

namespace {

// A secondary image of a standard rig whose primary is calibrated and
// enabled stays with its primary.
bool protectedRigCamera(const Param& param, const CameraImageVector& cams, std::size_t i)
{
    const CameraImage& c = cams[i];
    if (c.rigIndex == -1 || c.rigCameraIndex == -1)
        return false;
    if (i >= param.inputs().images.size() || !param.inputs().isRigStd(i))
        return false;
    if (c.rigInstance >= cams.size())
        return false;
    const CameraImage& primary = cams[static_cast<std::size_t>(c.rigInstance)];
    return primary.isCal && primary.enabled == 2;
}

unsigned long nrCalibrated(const CameraImageVector& cams)
{
    unsigned long n = 0;
    for (const CameraImage& c : cams.cameras)
        if (c.isCal)
            ++n;
    return n;
}

// Keeps the observations on calibrated cameras and the tracks with 2 or
// more of them; returns the number of tracks removed.
std::size_t keepCalibratedObservations(const CameraImageVector& cams, PointTrackVector& tracks)
{
    std::vector<PointTrack> out;
    out.reserve(tracks.tracks.size());
    for (PointTrack& t : tracks.tracks) {
        std::vector<CalibratedImagePoint> points;
        for (const CalibratedImagePoint& o : t.points)
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < cams.size() &&
                cams[static_cast<std::size_t>(o.cam)].isCal)
                points.push_back(o);
        if (points.size() >= 2) {
            t.points.swap(points);
            out.push_back(std::move(t));
        }
    }
    const std::size_t removed = tracks.tracks.size() - out.size();
    tracks.tracks.swap(out);
    return removed;
}

} // namespace

double InitialProcessing::filterCameraTracks(const Param& param, CameraImageVector& cams, PointTrackVector& tracks,
                                             int minVisible, const std::vector<int>& clusterIds,
                                             std::vector<int> nrVisible)
{
    log_info() << "Filter camera tracks min visible: " << minVisible << " nrCameras: " << cams.size();
    if (nrVisible.empty()) {
        nrVisible.assign(cams.size(), 0);
        tracks.computeNrVisible(nrVisible);
    }
    const bool perCamera = clusterIds.size() == cams.size();
    for (std::size_t i = 0; i < cams.size(); ++i) {
        if (protectedRigCamera(param, cams, i))
            continue;
        if (perCamera && clusterIds[i] == -1)
            continue;
        if (i < nrVisible.size() && nrVisible[i] <= minVisible)
            cams[i].isCal = false;
    }
    log_info() << "Filter camera tracks remaining cameras: " << nrCalibrated(cams);
    const std::size_t before = tracks.tracks.size();
    const std::size_t removed = keepCalibratedObservations(cams, tracks);
    log_info() << "Filter camera tracks: " << removed << " tracks removed";
    return static_cast<double>(removed) / static_cast<double>(before);
}

double InitialProcessing::filterCameraTracks(const Param& param, CameraImageVector& cams, PointTrackVector& tracks,
                                             int minVisible, const PointTrackControlVector& gcps, int minVisibleGcp)
{
    log_info() << "Filter camera tracks min visible tracks: " << minVisible << " minVisibleGCP " << minVisibleGcp
               << " nrCameras: " << cams.size();
    std::vector<int> nrTracks(cams.size(), 0), nrGcps(cams.size(), 0);
    tracks.computeNrVisible(nrTracks);
    gcps.computeNrVisible(nrGcps);
    for (std::size_t i = 0; i < cams.size(); ++i) {
        if (protectedRigCamera(param, cams, i))
            continue;
        if (nrTracks[i] <= minVisible && nrGcps[i] <= minVisibleGcp)
            cams[i].isCal = false;
    }
    log_info() << "Filter camera tracks min visible tracks: remaining cameras: " << nrCalibrated(cams);
    const std::size_t before = tracks.tracks.size();
    const std::size_t removed = keepCalibratedObservations(cams, tracks);
    log_info() << "Filter camera tracks min visible tracks: " << removed << " tracks removed";
    return static_cast<double>(removed) / static_cast<double>(before);
}

double InitialProcessing::removeTracksFeatureInside(PointTrackStructVector& rawTracks, const CameraImageVector& cams)
{
    const QString text = QStringLiteral("Analyse automatic tie points.");
    serviceProgress()->setProgress(0, text);
    log_processing() << text;
    const std::size_t before = rawTracks.size();
    PointTrackStructVector kept;
    kept.reserve(before);
    for (std::size_t i = 1; i <= before; ++i) {
        if (i % 100 == 1)
            serviceProgress()->setProgress(i, before + 1, text);
        PointTrackStruct& t = rawTracks[i - 1];
        std::vector<RawImagePoint> points;
        for (const RawImagePoint& o : t.points) {
            if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cams.size())
                continue;
            const CameraImage& c = cams[static_cast<std::size_t>(o.cam)];
            if (c.calibCamera && c.calibCamera->model() && projection::isInsideROI(*c.calibCamera, o.p2))
                points.push_back(o);
        }
        if (points.size() >= 2) {
            t.points.swap(points);
            kept.push_back(std::move(t));
        }
    }
    const std::size_t removed = before - kept.size();
    log_debug() << "removeTracksFeatureInside " << removed << " removed from " << before;
    rawTracks.swap(kept);
    return static_cast<double>(removed) / static_cast<double>(before);
}

} // namespace zomra
