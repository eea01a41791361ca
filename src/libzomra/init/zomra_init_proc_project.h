#pragma once
// The loaded results of step 1 as later steps and the editors read them:
// the coordinate converter, the cameras, the control points and the
// constraints. The object takes no locks; its owner serialises access.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"

namespace zomra {

class InitProcProject
{
public:
    ProcCoordConverter converter;
    CameraImageVector cameras;
    PointTrackControlVector controlPoints;
    ScaleConstraintVector scaleConstraints;
    OrientationConstraintVector orientationConstraints;
};

} // namespace zomra
