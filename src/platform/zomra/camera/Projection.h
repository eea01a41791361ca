#pragma once
// Projection of world points into calibrated cameras, viewing rays of pixels,
// and the image residuals with their analytic Jacobians that adjustments use.
//
// World points are in the processing frame; pixels as in AbstractCamera. For
// a rolling-shutter pose the row time of a projection is the row it lands
// on (project2 iterates to it); residuals use the row time of the observed
// pixel, so a residual and its Jacobian describe the same function.
//
// All functions are const on the camera and safe to call concurrently.

#include <zomra/PlatformExport.h>

#include <zomra/camera/CalibCamera.h>

#include <Eigen/Core>

#include <utility>
#include <vector>

namespace zomra {

// Unit viewing direction of a pixel in the camera frame (before the pose's
// rotation); false when the pixel has no ray.
ZOMRA_PLATFORM_EXPORT bool inverseTransform(const AbstractCamera& model, const Eigen::Vector2d& px, Eigen::Vector3d& ray);
ZOMRA_PLATFORM_EXPORT bool inverseTransform(const CalibCamera& camera, const Eigen::Vector2d& px, Eigen::Vector3d& ray);
// The same; the zero vector when the pixel has no ray.
ZOMRA_PLATFORM_EXPORT Eigen::Vector3d inverseTransform(const CalibCamera& camera, const Eigen::Vector2d& px);
// Camera-frame direction -> pixel; false when the model cannot image it.
ZOMRA_PLATFORM_EXPORT bool transform(const AbstractCamera& model, const Eigen::Vector3d& ray, Eigen::Vector2d& px);
ZOMRA_PLATFORM_EXPORT bool transform(const CalibCamera& camera, const Eigen::Vector3d& ray, Eigen::Vector2d& px);

namespace projection {

// Pixel of world point X, without an inside test. exactRowTime: a rolling
// shutter is evaluated at the row the point lands on (iterated); otherwise
// at the middle of the readout. False when the point cannot be imaged.
ZOMRA_PLATFORM_EXPORT bool project2(const AbstractCamera& model, const CameraExternals& ext, const Eigen::Vector3d& X,
              Eigen::Vector2d& px, bool exactRowTime = true);
// The same; (NaN, NaN) when the point cannot be imaged.
ZOMRA_PLATFORM_EXPORT Eigen::Vector2d project2(const AbstractCamera& model, const CameraExternals& ext, const Eigen::Vector3d& X);

// project2, and true only when the pixel lies inside the image
// (0 <= x < width, 0 <= y < height) and the point in front of the camera.
ZOMRA_PLATFORM_EXPORT bool projectCheck(const CalibCamera& camera, const Eigen::Vector3d& X, Eigen::Vector2d& px);

// The parts of segment a-b whose sample points (every `step` world units,
// both ends included) project inside the image, as parameter intervals
// [t0, t1] of a + t (b - a). False when no part is visible or step <= 0.
ZOMRA_PLATFORM_EXPORT bool projectLineCheck(const CalibCamera& camera, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                      std::vector<std::pair<double, double>>& segments, double step);

// The pixel lies in the image and has a viewing ray (inside a fisheye's
// image circle).
ZOMRA_PLATFORM_EXPORT bool isInsideROI(const CalibCamera& camera, const Eigen::Vector2d& px);

// The camera-frame direction can be imaged and lands in the image grown by
// margin times its width and height on every side.
ZOMRA_PLATFORM_EXPORT bool isInFieldOfView(const CalibCamera& camera, const Eigen::Vector3d& ray, double margin);

// World ray of a pixel: the unit direction R(t) * inverseTransform(px) and
// the camera centre at the pixel's row time. False when the pixel has no ray.
ZOMRA_PLATFORM_EXPORT bool get3DRayFromOrigin2ImagePoint(const CalibCamera& camera, const Eigen::Vector2d& px, Eigen::Vector3d& direction,
                                   Eigen::Vector3d& origin);

// Viewing direction of the pose (third column of R), a unit vector.
ZOMRA_PLATFORM_EXPORT void getCameraRay(const CameraExternals& ext, Eigen::Vector3d& v);

// project2(X) - p in pixels; (inf, inf) when X cannot be imaged.
ZOMRA_PLATFORM_EXPORT Eigen::Vector2d projectionError(const CalibCamera& camera, const Eigen::Vector3d& X, const Eigen::Vector2d& p);

} // namespace projection

// Residuals e = w * (projected - observed (x, y)) in pixels. False, e = 0,
// when the point cannot be imaged.
//
// Parameter arrays: `internals` holds the camera model's first
// parameterCount(OptimIntType) parameters, `motion` the pose's
// parameterCount(OptimExtType) selected values (CameraExternals), `rig` the
// six relative-pose values of a rig secondary [3 Euler angles of the relative
// rotation M (RotationMatrix(a) = M), 3 of the translation t], giving the
// secondary pose R = Rp M, c = cp + Rp t. A null array means the camera's
// own values. Values not selected by the types come from the camera.
//
// Jacobians are the derivatives of (ex, ey) by each block, x and y rows in
// separate arrays, in the block order I (internals), M (motion), R (rig
// relatives), S (point); block sizes are the parameter counts of the types
// (rig: 3 for OptimRigRotation, 6 for OptimRigRotationTranslation), S is 3.
ZOMRA_PLATFORM_EXPORT bool compErr(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double& ex,
             double& ey);
ZOMRA_PLATFORM_EXPORT bool compErr(const CalibCamera& camera, const double* internals, const double* motion, const double* X, double x,
             double y, double w, double& ex, double& ey, OptimIntType intType, OptimExtType extType);
ZOMRA_PLATFORM_EXPORT bool compErrRig(const CalibCamera& camera, const double* internals, const double* motion, const double* rig,
                const double* X, double x, double y, double w, double& ex, double& ey, OptimIntType intType,
                OptimExtType extType);

// By the point.
ZOMRA_PLATFORM_EXPORT bool compJacS(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jxS,
              double* jyS, double& ex, double& ey);
// By the camera centre (motion values 3 to 5).
ZOMRA_PLATFORM_EXPORT bool compJacPos(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jxC,
                double* jyC, double& ex, double& ey);
// By the internals of that type.
ZOMRA_PLATFORM_EXPORT bool compJacInt(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jxI,
                double* jyI, double& ex, double& ey, OptimIntType intType);
ZOMRA_PLATFORM_EXPORT bool compJacMS(const CalibCamera& camera, const double* internals, const double* motion, const double* X, double x,
               double y, double w, double* jxM, double* jyM, double* jxS, double* jyS, double& ex, double& ey,
               OptimIntType intType, OptimExtType extType);
ZOMRA_PLATFORM_EXPORT bool compJacIMS(const CalibCamera& camera, const double* internals, const double* motion, const double* X, double x,
                double y, double w, double* jxI, double* jyI, double* jxM, double* jyM, double* jxS, double* jyS,
                double& ex, double& ey, OptimIntType intType, OptimExtType extType);
// Single array with the camera's own values: the x row then the y row, each
// [all internals, parameterCount() motion values, 3 point values].
ZOMRA_PLATFORM_EXPORT bool compJacIMS(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jac,
                double& ex, double& ey);
ZOMRA_PLATFORM_EXPORT bool compJacMRS(const CalibCamera& camera, const double* internals, const double* motion, const double* rig,
                const double* X, double x, double y, double w, double* jxM, double* jyM, double* jxR, double* jyR,
                double* jxS, double* jyS, double& ex, double& ey, OptimIntType intType, OptimExtType extType,
                OptimRigType rigType);
ZOMRA_PLATFORM_EXPORT bool compJacIMRS(const CalibCamera& camera, const double* internals, const double* motion, const double* rig,
                 const double* X, double x, double y, double w, double* jxI, double* jyI, double* jxM, double* jyM,
                 double* jxR, double* jyR, double* jxS, double* jyS, double& ex, double& ey, OptimIntType intType,
                 OptimExtType extType, OptimRigType rigType);

// Rig relative-pose values per type: 0, 3 or 6.
ZOMRA_PLATFORM_EXPORT std::size_t rigParameterCount(OptimRigType type);

} // namespace zomra
