#include "libzomra/feature/zomra_feature_processing.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra {

bool computeKeypoints(Param&, CameraImageVector&)
{
    return failStageNotBuilt("Keypoint extraction");
}

} // namespace zomra
