#pragma once
// Rig relative-pose adjustment: estimates the relative rotations of the rig
// cameras from the tie points, together with the internals of the camera
// models the rig images use and, on request, the poses of the primary
// images. Track positions stay fixed.
//
// On success the new relative rotations go into the camera set's rigs, every
// secondary image's pose is re-derived from its primary and the relatives,
// the adjusted internals go into the camera models (with the inverse
// distortion recomputed) and the observation weights are refreshed. Only
// rigs processed by rotation (with or without translation, a subset of
// secondaries or independently) take part. Runs on the calling thread.

#include <zomra/model/Enums.h>

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackVector;

namespace bundle {

// The classic solver. div <= 1 uses every track, 2 and more thins them on
// per-image grids. True when done or when there is nothing to do (no rig,
// no rig camera); false when there are no measurements, processing was
// stopped or a solve failed.
bool bundleRigRelatives(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                        OptimIntType intType, OptimExtType extType, bool optPrimary, int div, double damping);

// Dispatch by the optimizer type: the classic solver's result for 0, the
// generic adjustment's for 1, 0 for any other value.
int bundleRigRelatives(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras, OptimIntType intType,
                       OptimExtType extType, bool optPrimary, int div, double damping,
                       const OptimizerType& optimizer);

} // namespace bundle
} // namespace zomra
