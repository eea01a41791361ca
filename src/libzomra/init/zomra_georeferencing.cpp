#include "libzomra/init/zomra_georeferencing.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra {

bool processGCPs(Param&, ProcCoordConverter&, CameraImageVector&, PointTrackVector&, PointTrackControlVector&, int)
{
    return failStageNotBuilt("GCP processing");
}

bool colorizeTracksWithThumbnails(const Param&, const CameraImageVector&, PointTrackVector&)
{
    return failStageNotBuilt("Track colouring");
}

} // namespace zomra
