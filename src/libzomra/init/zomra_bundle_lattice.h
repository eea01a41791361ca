#pragma once
// Bundle adjustment of a calibrated block in one sparse least-squares
// problem: the internals of each camera model, the motion of each usable
// image, the automatic tie points (tracks), the control points, and a GPS
// bias transform, against the image observations, geotags, surveyed control
// points, scale and orientation constraints and priors on the internals.
//
// Damped Gauss-Newton on the normal equations Jt Jt' + damping I, factorised
// with a sparse Cholesky (symbolic analysis once per call, numeric
// factorisation per trial); passes of up to 50 trials alternate with an
// expectation-maximisation step that re-estimates a noise model per kind of
// measurement and every measurement's inlier weight. A trial that does not
// raise the total error is kept, also when it ends the iteration.
//
// Frames: geotags and surveyed control points are given in the output frame
// and converted with the converter's out2proc; poses and points are in the
// processing frame.
//
// Everything changes in place; cameras and points always hold the last
// accepted state. Runs on the calling thread (OpenMP loops inside).

#include <zomra/model/Enums.h>

class QString;

namespace zomra {

class CameraImageVector;
class OrientationConstraintVector;
class Param;
class PointTrackStructVector;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;
class ScaleConstraintVector;

namespace bundle {

// The tuning values of one call, in the order the callers pass them.
struct LatticeSettings
{
    double targetError = 0.1;      // stop when the total error falls to this
    double atpMinVariance = 0.01;  // lower limit of the tie-point image noise determinant
    double mtpMinVariance = 0.1;   // the same for control-point marks
    double initialDamping = 100.0; // first damping of the normal equations
    double gpsWeight = 1.0;        // 0 disables the geotag terms
    double cameraOutlier = 1e-8;   // logged only
    double gcpWeight = 0.0;        // 0 disables the control-point terms
    double gcpOutlierDensity = 1e-8;
};

// The lattice solver. divisor 0 or 1 uses every track; 2 and more thins the
// tracks on per-camera grids. progress -1 reports progress from the
// iteration count; any other value is reported as it is. False when there
// are no tracks, the user stopped processing or a solve failed.
bool bundleLatticeGPSGCP(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                         PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                         OrientationConstraintVector& orientations, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType, int divisor,
                         double targetError, double atpMinVariance, double mtpMinVariance, double initialDamping,
                         double gpsWeight, double cameraOutlier, double gcpWeight, double gcpOutlierDensity,
                         int progress, const QString& title);

// Dispatch by the optimizer type: the lattice solver for 0, the generic
// adjustment for 1, false for anything else.
bool bundleLatticeGPSGCP(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                         PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                         OrientationConstraintVector& orientations, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType, int divisor,
                         double targetError, double atpMinVariance, double mtpMinVariance, double initialDamping,
                         double gpsWeight, double cameraOutlier, double gcpWeight, double gcpOutlierDensity,
                         int progress, const QString& title, const OptimizerType& optimizer);

// The classic adjustment of the internals, the motion and the tracks against
// the image observations alone, with ten EM passes of observation weights;
// the generic adjustment for optimizer 1. True also when there was nothing
// to adjust; false when a solve failed or the user stopped processing.
bool bundleLattice(PointTrackVector& tracks, PointTrackStructVector& rawTracks, CameraImageVector& cameras, int div,
                   double targetError, double minVariance, OptimIntType optInt, OptimExtType optExt, int progress,
                   const QString& text, OptimizerType optimizer);

// Logs (debug) the variances of the camera models' internals, the usable
// images' motion and the control points' positions that the control points'
// image marks alone give: the diagonal of the inverse normal matrix. False,
// with a warning, when no control point is seen in two usable images, a
// point's marks leave its position undetermined, or the normal matrix is
// singular (as it is for a block that nothing ties to a frame). Only the
// control points and the cameras are read.
bool estimateErrors(PointTrackVector& tracks, PointTrackControlVector& controls, ScaleConstraintVector& scales,
                    OrientationConstraintVector& orientations, CameraImageVector& cameras,
                    const ProcCoordConverter& converter, unsigned long unused, int progress, const QString& title);

// The rolling-shutter reoptimisation of step 1 over the tracks alone: all
// internals and the motion models' own parameters, the tracks thinned by a
// divisor of 4000 / (images + 1) within 10 .. 40. `iterations` is unused.
bool bundleLatticeGPSGCP(Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, int iterations, const QString& title);

} // namespace bundle
} // namespace zomra
