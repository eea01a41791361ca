#pragma once
// Calibration of the cameras of step 1 and the adding of the cameras left out.

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Calibrates the cameras by the project's calibration method and fills the
// tracks. False, with the failure recorded, when calibration failed.
bool calibrateCameras(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                      PointTrackControlVector& controlPoints, PointTrackVector& tracks);

// Places the cameras calibration left out by their positions. False, with
// the failure recorded, when it could not run.
bool addCamerasWithPosition(const ProcCoordConverter& converter, CameraImageVector& cameras,
                            PointTrackVector& tracks);

} // namespace zomra
