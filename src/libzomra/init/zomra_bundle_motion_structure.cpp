#include "libzomra/init/zomra_bundle_motion_structure.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/log/Log.h>

namespace zomra {

int BundleMotStr::bundleMotStrLattice(PointTrackVector&, CameraImageVector&, int, double, double, double, double,
                                      OptimExtType, int, const QString&, OptimizerType)
{
    log_error() << "bundleMotStrLattice: not available";
    return 0;
}

int BundleMotStr::bundleMotStrLattice(PointTrackVector&, CameraImageVector&, const std::vector<int>&, int, double,
                                      double, double, double, OptimExtType, int, const QString&, OptimizerType)
{
    log_error() << "bundleMotStrLattice: not available";
    return 0;
}

int BundleMotStr::bundleMotStrLattice(PointTrackVector&, CameraImageVector&, const std::vector<int>&, int, double,
                                      double, double, double, OptimExtType, bool, int, const QString&,
                                      OptimizerType)
{
    log_error() << "bundleMotStrLattice: not available";
    return 0;
}

int BundleMotStr::bundleMotStrOne(PointTrackVector&, CameraImageVector&, unsigned, double, double, double,
                                  OptimExtType, int, const QString&, OptimizerType)
{
    log_error() << "bundleMotStrOne: not available";
    return 0;
}

int bundleMotStrLatticeClassic(PointTrackVector&, CameraImageVector&, const std::vector<int>&, int, double, double,
                               double, double, OptimExtType, bool, int, const QString&)
{
    log_error() << "bundleMotStrLatticeClassic: not available";
    return 0;
}

} // namespace zomra
