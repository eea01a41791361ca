#include "libzomra/init/zomra_bundle_rig.h"

#include <zomra/log/Log.h>

#include <QString>

namespace zomra {
namespace bundle {

namespace {
bool notBuilt(const char* what)
{
    log_error() << what << " is not available";
    return false;
}
} // namespace

bool bundleLatticeGPSGCPRig(const Param&, PointTrackVector&, PointTrackStructVector&, PointTrackControlVector&,
                            ScaleConstraintVector&, OrientationConstraintVector&, CameraImageVector&,
                            const ProcCoordConverter&, OptimIntType, OptimExtType, RigProcOverride, bool, int, double,
                            double, double, double, double, double, double, double, double, int, const QString&,
                            const OptimizerType&, const std::vector<bool>&)
{
    return notBuilt("bundleLatticeGPSGCPRig");
}

bool bundleLatticeGPSGCPRig(const Param&, PointTrackVector&, PointTrackStructVector&, PointTrackControlVector&,
                            ScaleConstraintVector&, OrientationConstraintVector&, CameraImageVector&,
                            const ProcCoordConverter&, OptimIntType, OptimExtType, RigProcOverride, bool, int, double,
                            double, double, double, double, double, double, double, double, int, const QString&,
                            const std::vector<bool>&)
{
    return notBuilt("bundleLatticeGPSGCPRig");
}

bool bundleLatticeGPSGCPRig(const Param&, PointTrackVector&, PointTrackStructVector&, PointTrackControlVector&,
                            ScaleConstraintVector&, OrientationConstraintVector&, CameraImageVector&,
                            const ProcCoordConverter&, const std::vector<int>&, int, OptimIntType, OptimExtType,
                            RigProcOverride, bool, double, double, double, double, double, double, double, double,
                            double, int, const QString&)
{
    return notBuilt("bundleLatticeGPSGCPRig");
}

bool bundleGPSGCPRig(const Param&, PointTrackVector&, CameraImageVector&, const ProcCoordConverter&,
                     const std::vector<int>&, int, OptimIntType, OptimExtType, RigProcOverride, double, double, double,
                     double, double, double, double, double, double, int, const QString&, const OptimizerType&)
{
    return notBuilt("bundleGPSGCPRig");
}

bool bundleLatticeGPSGCPRigCovariance(const Param&, PointTrackVector&, PointTrackStructVector&,
                                      PointTrackControlVector&, ScaleConstraintVector&, OrientationConstraintVector&,
                                      CameraImageVector&, const ProcCoordConverter&, OptimIntType, OptimExtType,
                                      RigProcOverride, bool, int, double, double, double, double, double, double,
                                      double, double, double, int, const QString&, const std::vector<bool>&)
{
    return notBuilt("bundleLatticeGPSGCPRigCovariance");
}

bool bundleLatticeGPSGCPRigCovariance(const Param&, PointTrackVector&, PointTrackStructVector&,
                                      PointTrackControlVector&, ScaleConstraintVector&, OrientationConstraintVector&,
                                      CameraImageVector&, const ProcCoordConverter&, const std::vector<int>&, int,
                                      OptimIntType, OptimExtType, RigProcOverride, bool, double, double, double,
                                      double, double, double, double, double, double, int, const QString&)
{
    return notBuilt("bundleLatticeGPSGCPRigCovariance");
}

} // namespace bundle
} // namespace zomra
