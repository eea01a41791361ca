#include "libzomra/init/zomra_rematch_processing.h"

#include <zomra/log/Log.h>

namespace zomra {

ReMatchProcessing::ReMatchProcessing(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                     PointTrackVector& tracks, PointTrackControlVector& controlPoints,
                                     PointTrackStructVector& rawTracks)
    : m_param(param)
    , m_converter(converter)
    , m_cameras(cameras)
    , m_tracks(tracks)
    , m_controlPoints(controlPoints)
    , m_rawTracks(rawTracks)
    , m_gpsWeight(1.0)
{
}

bool ReMatchProcessing::rematch(bool)
{
    log_error() << "ReMatchProcessing::rematch is not available yet";
    return false;
}

bool ReMatchProcessing::rematchCameraPositions(const FeatureSet&)
{
    log_error() << "ReMatchProcessing::rematchCameraPositions is not available yet";
    return false;
}

bool ReMatchProcessing::rematchAllCalibratedCameras(const FeatureSet&)
{
    log_error() << "ReMatchProcessing::rematchAllCalibratedCameras is not available yet";
    return false;
}

bool ReMatchProcessing::newMatches(const FeatureSet&, std::vector<std::vector<DMatch>>&, ImagePairs&)
{
    log_error() << "ReMatchProcessing::newMatches is not available yet";
    return false;
}

bool ReMatchProcessing::featuresNearTrackPoints(const FeatureSet&, NearKeypoints&)
{
    log_error() << "ReMatchProcessing::featuresNearTrackPoints is not available yet";
    return false;
}

bool ReMatchProcessing::optimize(OptimiseType)
{
    log_error() << "ReMatchProcessing::optimize is not available yet";
    return false;
}

bool ReMatchProcessing::addCamerasToTracks3d2d(const FeatureSet&, double)
{
    log_error() << "ReMatchProcessing::addCamerasToTracks3d2d is not available yet";
    return false;
}

int ReMatchProcessing::iterationLimit(std::size_t cameraCount)
{
    const long long limit = 4000LL / static_cast<long long>(cameraCount + 1);
    return static_cast<int>(limit < 10 ? 10 : (limit > 40 ? 40 : limit));
}

void ReMatchProcessing::rematchInit(const Param&, const ProcCoordConverter&, CameraImageVector&, OverlapEstimator&,
                                    PointTrackStructVector&, const PointTrackVector&, const FeatureSet&, MatchSet&)
{
    log_error() << "ReMatchProcessing::rematchInit is not available yet";
}

void ReMatchProcessing::rematchRig(const Param&, const ProcCoordConverter&, CameraImageVector&, PointTrackVector&,
                                   const FeatureSet&, MatchSet&, TwoImageRelationMatrix*, GeometryEstimate,
                                   SkipRigRematch)
{
    log_error() << "ReMatchProcessing::rematchRig is not available yet";
}

void ReMatchProcessing::rematchRig(const Param&, const ProcCoordConverter&, CameraImageVector&, PointTrackVector&,
                                   GeometryEstimate, SkipRigRematch)
{
    log_error() << "ReMatchProcessing::rematchRig is not available yet";
}

bool ReMatchProcessing::rematchCalibApp(const Param&, CameraImageVector&, PointTrackVector&, PointTrackControlVector&,
                                        const FeatureSet&, bool)
{
    log_error() << "ReMatchProcessing::rematchCalibApp is not available yet";
    return false;
}

} // namespace zomra
