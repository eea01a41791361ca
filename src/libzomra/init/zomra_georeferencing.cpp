#include "libzomra/init/zomra_georeferencing.h"

#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_gcp_processing.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/report/zomra_stage_failure.h"

namespace zomra {

bool processGCPs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints, int type)
{
    ScaleConstraintVector scales(param.inputs());
    OrientationConstraintVector orientations(param.inputs());
    GCPProcessing gcp(param, converter, cameras, tracks, controlPoints, scales, orientations);
    // A block that no control point or geotag places stays where it is;
    // step 1 goes on with it.
    gcp.transformGeoReference(type == 2 ? GCPProcessing::Reoptimize : GCPProcessing::Initial);
    return true;
}

bool colorizeTracksWithThumbnails(const Param&, const CameraImageVector&, PointTrackVector&)
{
    return failStageNotBuilt("Track colouring");
}

} // namespace zomra
