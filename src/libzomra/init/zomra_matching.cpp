#include "libzomra/init/zomra_matching.h"

#include "libzomra/report/zomra_stage_failure.h"

#include <stdexcept>

namespace zomra {

bool generateImagePairs(Param&, const ProcCoordConverter&, CameraImageVector&)
{
    return failStageNotBuilt("Image pair generation");
}

bool matchImagePairs(Param&, CameraImageVector&)
{
    return failStageNotBuilt("Keypoint matching");
}

bool buildRawTracks(Param&, CameraImageVector&)
{
    return failStageNotBuilt("Track generation");
}

bool rematchTracks(Param&, const ProcCoordConverter&, CameraImageVector&, PointTrackVector&,
                   PointTrackControlVector&)
{
    throw std::runtime_error("rematching is not available in this build");
}

} // namespace zomra
