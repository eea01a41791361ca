#include "libzomra/init/zomra_calibration.h"
#include "libzomra/init/zomra_matching.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_add_cameras_processing.h"
#include "libzomra/init/zomra_calibrate_processing_ess_matrix.h"
#include "libzomra/init/zomra_calibrate_processing_geotag.h"
#include "libzomra/init/zomra_calibrate_processing_homography.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_stage_failure.h"

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/log/Log.h>

#include <chrono>

namespace zomra {

bool calibrateCameras(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                      PointTrackControlVector& controlPoints, PointTrackVector& tracks, MatchSet& matches,
                      FeatureSet* keypoints)
{
    getProcessingResources(); // the thread count of the parallel loops
    const CalibrationType type = param.initial().calibrationMethod;
    if (type == CalibrationAlternative)
        return calibrateByHomographies(param, converter, cameras, controlPoints, tracks, matches, keypoints);
    if (type == CalibrationGeolocationBased)
        return calibrateByGeotags(param, converter, cameras, controlPoints, tracks, matches, keypoints);
    if (type != CalibrationStandard)
        return failStage(QStringLiteral("Invalid calibration type ") + QString::number(static_cast<int>(type)));

    std::unique_ptr<FeatureManager> file;
    FeatureSet* const set = keypointsFor(param, keypoints, file);
    if (!set)
        return false;
    PointTrackStructVector rawTracks;
    if (!readRawTracks(param, cameras, rawTracks))
        return false;

    const auto start = std::chrono::steady_clock::now();
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controlPoints, rawTracks,
                                            *set, matches);
    if (!calibrator.calibrateSeq())
        return false;
    rawTracks.clear();
    ZOMRA_LOG(log::info) << "Calibration took "
                         << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s";
    tracks = calibrator.tracks;
    return true;
}

bool addCamerasWithPosition(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                            PointTrackVector& tracks)
{
    PointTrackStructVector rawTracks;
    if (!readRawTracks(param, cameras, rawTracks))
        return false;
    for (PointTrackStruct& raw : rawTracks)
        for (RawImagePoint& p : raw.points) {
            const bool known = p.cam >= 0 && static_cast<std::size_t>(p.cam) < cameras.size() &&
                               cameras[static_cast<std::size_t>(p.cam)].calibCamera;
            if (!known || !inverseTransform(*cameras[static_cast<std::size_t>(p.cam)].calibCamera, p.p2, p.p2h))
                p.p2h.setZero();
        }
    add_cameras::addCamerasWithPosition(converter, rawTracks, cameras, tracks);
    return true;
}

} // namespace zomra
