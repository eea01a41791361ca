#include "libzomra/init/zomra_calibration.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra {

bool calibrateCameras(Param&, ProcCoordConverter&, CameraImageVector&, PointTrackControlVector&, PointTrackVector&)
{
    return failStageNotBuilt("Camera calibration");
}

bool addCamerasWithPosition(const ProcCoordConverter&, CameraImageVector&, PointTrackVector&)
{
    return failStageNotBuilt("Adding cameras");
}

} // namespace zomra
