#pragma once
// The entry through which the lattice and motion-and-structure solvers reach
// the generic bundle adjustment. The generic adjustment sits in a target
// above the step-1 algorithms (it needs the non-linear least-squares solver);
// it installs itself here with `registerGenericBundle()` (zomra_bundle_generic.h),
// which the processing services do once when they start.
#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/model/Enums.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace zomra {

class Param;

namespace bundle {

// How rig secondaries are treated: 0 as the project says, 1 "rig_static",
// 2 "cal_opt", 3 "rig_ignore".
enum RigProcOverride : std::int32_t {
    RigProcOverrideNone = 0,
    RigProcOverrideStatic = 1,
    RigProcOverrideCalOpt = 2,
    RigProcOverrideIgnore = 3,
};

// The generic adjustment's signature (see `bundleCERESGeneral`).
using GenericBundleFn = int (*)(const std::vector<unsigned>& imageIndexes, int div, int countThreshold,
                                bool adjustStructure, double initialDamping, double dampingThreshold, double minError,
                                double minVariance, double emThreshold, OptimExtType extType, OptimIntType intType,
                                const Param& param, RigProcOverride rigOverride, bool detachModeFive, bool flag,
                                int progress, const QString& text, double gpsFactor, double gcpFactor,
                                double relativeFactor, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                                PointTrackControlVector& controlPoints, ScaleConstraintVector& scaleConstraints,
                                OrientationConstraintVector& orientationConstraints);

// Installs (or, with null, removes) the generic adjustment.
void setGenericBundle(GenericBundleFn fn);
// The installed adjustment; null when none is.
GenericBundleFn genericBundle();

// Runs the installed generic adjustment with the arguments of
// `bundleCERESGeneral`; 0 with an error line when none is installed.
int runGenericBundle(const std::vector<unsigned>& imageIndexes, int div, int countThreshold, bool adjustStructure,
                     double initialDamping, double dampingThreshold, double minError, double minVariance,
                     double emThreshold, OptimExtType extType, OptimIntType intType, const Param& param,
                     RigProcOverride rigOverride, bool detachModeFive, bool flag, int progress, const QString& text,
                     double gpsFactor, double gcpFactor, double relativeFactor, const ProcCoordConverter& converter,
                     CameraImageVector& cameras, PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                     PointTrackControlVector& controlPoints, ScaleConstraintVector& scaleConstraints,
                     OrientationConstraintVector& orientationConstraints);

} // namespace bundle
} // namespace zomra
