#pragma once
// Bundle adjustment of a calibrated block that may hold camera rigs: the
// internals of each camera model, the relative poses of rig cameras, the
// motion of every adjusted image, the tie points and control points and a
// GPS bias, against image observations, geotags, surveyed control points,
// rig-relative priors, scale and orientation constraints and internal
// priors. Damped Gauss-Newton on sparse normal equations inside rounds that
// re-estimate a noise model per kind of measurement (the same skeleton as
// the rig-less lattice adjustment of zomra_bundle_lattice.h).
//
// The covariance variant linearises the same problem once and writes the
// uncertainties of the internals, the rig relatives and the exteriors to the
// step-1 uncertainty files.
//
// Everything changes in place; runs on the calling thread.

#include "libzomra/init/zomra_bundle_generic_entry.h"

#include <zomra/model/Enums.h>

#include <vector>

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

// Dispatcher: optimizer 0 runs the classic wrapper below, 1 the generic
// adjustment over the cameras of the mask (all cameras when the mask's length
// differs from the number of cameras), anything else returns false.
bool bundleLatticeGPSGCPRig(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                            OrientationConstraintVector& orientations, CameraImageVector& cameras,
                            const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType,
                            RigProcOverride rigOverride, bool detachModeFive, int div, double targetError,
                            double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                            double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                            const QString& title, const OptimizerType& optimizer, const std::vector<bool>& cameraMask);

// Classic wrapper: counts the observations per camera (thinning the tracks on
// a grid for div >= 2), zeroes the masked-out cameras and runs the classic
// body with minVisible 0.
bool bundleLatticeGPSGCPRig(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                            OrientationConstraintVector& orientations, CameraImageVector& cameras,
                            const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType,
                            RigProcOverride rigOverride, bool detachModeFive, int div, double targetError,
                            double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                            double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                            const QString& title, const std::vector<bool>& cameraMask);

// Classic body: a camera takes part when its nrVisible entry is greater than
// minVisible. True when the adjustment ran to its end.
bool bundleLatticeGPSGCPRig(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                            OrientationConstraintVector& orientations, CameraImageVector& cameras,
                            const ProcCoordConverter& converter, const std::vector<int>& nrVisible, int minVisible,
                            OptimIntType intType, OptimExtType extType, RigProcOverride rigOverride,
                            bool detachModeFive, double targetError, double minVariance, double minVarianceMtp,
                            double startDamping, double weiGPS, double camOut, double weiGCP, double GCPout,
                            double weiRigRel, int progress, const QString& title);

// Cameras and tracks only: empty control points and constraints.
bool bundleGPSGCPRig(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                     const ProcCoordConverter& converter, const std::vector<int>& nrVisible, int minVisible,
                     OptimIntType intType, OptimExtType extType, RigProcOverride rigOverride, double targetError,
                     double minVariance, double minVarianceMtp, double startDamping, double weiGPS, double camOut,
                     double weiGCP, double GCPout, double weiRigRel, int progress, const QString& title,
                     const OptimizerType& optimizer);

// Covariance entry: the counting of the classic wrapper, then the body.
bool bundleLatticeGPSGCPRigCovariance(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                                      PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                                      OrientationConstraintVector& orientations, CameraImageVector& cameras,
                                      const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType,
                                      RigProcOverride rigOverride, bool detachModeFive, int div, double targetError,
                                      double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                                      double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                                      const QString& title, const std::vector<bool>& cameraMask);

// Covariance body: linearises once, inverts the normal matrix by a Schur
// complement and writes the relative (weiGPS = weiGCP = 0) or absolute
// uncertainty file. False when there was nothing to compute, the run was
// stopped or the inversion failed.
bool bundleLatticeGPSGCPRigCovariance(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                                      PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                                      OrientationConstraintVector& orientations, CameraImageVector& cameras,
                                      const ProcCoordConverter& converter, const std::vector<int>& nrVisible,
                                      int minVisible, OptimIntType intType, OptimExtType extType,
                                      RigProcOverride rigOverride, bool detachModeFive, double targetError,
                                      double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                                      double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                                      const QString& title);

} // namespace bundle
} // namespace zomra
