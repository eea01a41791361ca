#include "libzomra/init/zomra_bundle_lattice.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra::bundle {

bool bundleLatticeGPSGCP(Param&, PointTrackVector&, CameraImageVector&, const ProcCoordConverter&, int,
                         const QString&)
{
    return failStageNotBuilt("Bundle adjustment");
}

} // namespace zomra::bundle
