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

// Adds the cameras calibration left out by resection against the tracks
// (their raw observations read from the project's raw-track file). False,
// with the failure recorded, when the raw tracks cannot be read.
bool addCamerasWithPosition(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                            PointTrackVector& tracks);

} // namespace zomra
