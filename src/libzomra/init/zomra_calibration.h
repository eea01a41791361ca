#pragma once
// Calibration of the cameras of step 1 and the adding of the cameras left out.

namespace zomra {

class CameraImageVector;
class FeatureSet;
class MatchSet;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Calibrates the cameras by the project's calibration method and fills the
// tracks from the raw tracks of matching. False when calibration failed
// (with its failure recorded where one applies) or the user stopped it.
// `keypoints`, when given, is the project's keypoint set; without it the
// keypoint file is read.
bool calibrateCameras(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                      PointTrackControlVector& controlPoints, PointTrackVector& tracks, MatchSet& matches,
                      FeatureSet* keypoints = nullptr);

// Places the cameras calibration left out by their positions. False, with
// the failure recorded, when it could not run.
bool addCamerasWithPosition(const ProcCoordConverter& converter, CameraImageVector& cameras,
                            PointTrackVector& tracks);

} // namespace zomra
