#include "libzomra/report/zomra_initial_report.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra {

bool computeUncertainties(Param&, CameraImageVector&, PointTrackVector&, PointTrackControlVector&,
                          const ProcCoordConverter&)
{
    return failStageNotBuilt("Uncertainty estimation");
}

bool writeInitialQualityReport(Param&, const ProcCoordConverter&, const CameraImageVector&, const PointTrackVector&,
                               const PointTrackControlVector&, const QString&, const QString&, bool)
{
    return failStageNotBuilt("The quality report");
}

bool saveInitialExports(const Param&, const CameraImageVector&, const PointTrackVector&,
                        const PointTrackControlVector&)
{
    return failStageNotBuilt("The step-1 exports");
}

} // namespace zomra
