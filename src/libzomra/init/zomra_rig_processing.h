#pragma once
// Processing of camera rigs in step 1.

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Estimates the rig relations and optimises the cameras of the rigs. False,
// with the failure recorded, when it failed.
bool processRigs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints);

} // namespace zomra
