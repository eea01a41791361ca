#include "libzomra/init/zomra_rig_processing.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra {

bool processRigs(Param&, ProcCoordConverter&, CameraImageVector&, PointTrackVector&, PointTrackControlVector&)
{
    return failStageNotBuilt("Rig processing");
}

} // namespace zomra
