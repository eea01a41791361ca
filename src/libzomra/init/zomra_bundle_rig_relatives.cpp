#include "libzomra/init/zomra_bundle_rig_relatives.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/log/Log.h>

namespace zomra {
namespace bundle {

bool bundleRigRelatives(const Param&, PointTrackVector&, CameraImageVector&, OptimIntType, OptimExtType, bool, int,
                        double)
{
    log_error() << "bundleRigRelatives: not available";
    return false;
}

int bundleRigRelatives(const Param&, PointTrackVector&, CameraImageVector&, OptimIntType, OptimExtType, bool, int,
                       double, const OptimizerType&)
{
    log_error() << "bundleRigRelatives: not available";
    return 0;
}

} // namespace bundle
} // namespace zomra
