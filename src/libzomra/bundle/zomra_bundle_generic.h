#pragma once
// The generic bundle adjustment: camera internals, camera poses, the relative
// poses of rig cameras and 3D points refined in one non-linear least-squares
// problem solved by expectation-maximisation, against tie-point and
// control-point reprojections, GCP positions, geotags and scale and
// orientation constraints, each kind a residual group with its own error
// distribution. Rig secondaries bound to their rig are imaged through their
// primary's pose and the rig's relative pose (zomra_bundle_rig_policy.h).

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_bundle_generic_entry.h"

#include <zomra/model/Enums.h>

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

class Param;

namespace bundle {


namespace generic {

struct MinimizationParameters
{
    double initialDamping = 1e-4;
    double dampingThreshold = 1e-3;
    double emThreshold = 1e-4;
    double expectationTolerance = 1e-5;
    double minVariance = 0.01;
    double gpsFactor = 1.0;
    double gcpFactor = 1.0;
    double relativeFactor = 1.0;
    double minError = 0.0; // logged only
};

class BundleGeneric
{
public:
    BundleGeneric(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                  PointTrackVector& tracks, PointTrackStructVector& rawTracks, PointTrackControlVector& controlPoints,
                  ScaleConstraintVector& scaleConstraints, OrientationConstraintVector& orientationConstraints);

    // True when the solver ran; false when there was nothing to adjust or
    // the solver could not run (logged).
    bool solve(int div, int countThreshold, const std::vector<unsigned>& imageIndexes, const OptimExtType& extType,
               const OptimIntType& intType, RigProcOverride rigOverride,
               const MinimizationParameters& minimizationParameters, bool detachModeFive, bool adjustStructure,
               int progress, const QString& text);

    CameraImageVector& cameras;
    PointTrackVector& tracks;
    PointTrackStructVector& rawTracks;
    PointTrackControlVector& controlPoints;
    ScaleConstraintVector& scaleConstraints;
    OrientationConstraintVector& orientationConstraints;
    std::map<unsigned long, std::vector<int>> cameraGroups;
    const Param& param;
    const ProcCoordConverter& converter;
};

} // namespace generic

// Runs BundleGeneric::solve. 1 when the solver ran; 0 when there was nothing
// to adjust, the solver could not run, or an exception (logged) ended it.
int bundleCERESGeneral(const std::vector<unsigned>& imageIndexes, int div, int countThreshold, bool adjustStructure,
                       double initialDamping, double dampingThreshold, double minError, double minVariance,
                       double emThreshold, OptimExtType extType, OptimIntType intType, const Param& param,
                       RigProcOverride rigOverride, bool detachModeFive, bool flag, int progress,
                       const QString& text, double gpsFactor, double gcpFactor, double relativeFactor,
                       const ProcCoordConverter& converter, CameraImageVector& cameras,
                       PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                       PointTrackControlVector& controlPoints, ScaleConstraintVector& scaleConstraints,
                       OrientationConstraintVector& orientationConstraints);

// Installs `bundleCERESGeneral` as the generic adjustment the lattice solvers
// reach (zomra_bundle_generic_entry.h).
void registerGenericBundle();

} // namespace bundle
} // namespace zomra
