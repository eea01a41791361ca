#pragma once
// The one damped Gauss-Newton / EM skeleton behind the lattice adjustments
// (zomra_bundle_lattice.h) and the rig adjustments (zomra_bundle_rig.h).
// The adjustments differ only in the rows of the variant table below and in
// the rig layout, which only the rig kinds use.

#include "libzomra/init/zomra_bundle_generic_entry.h"

#include <zomra/model/Enums.h>

#include <limits>
#include <vector>

class QString;

namespace zomra {

class CameraImageVector;
class OrientationConstraintVector;
class Param;
class PointTrackStructVector;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;
class ScaleConstraintVector;

namespace bundle {
namespace lattice {

enum class Kind {
    Lattice,       // with geotags, control points and constraints, no rigs
    Classic,       // image observations only
    Rig,           // with rigs
    RigCovariance, // the rig problem, linearised once for its covariance
};

struct Variant
{
    Kind kind;
    const char* timer;            // name of the call's timer
    const char* noTracks;         // warning of an empty track vector
    bool nothingIsSuccess;        // no camera or track to adjust returns true
    bool noMeasurementsFails;     // no usable point: warning "Bundle: no measurements", false
    double convergedDamping;      // a tiny error change ends the linearisation when the damping is at most this
    double targetDamping;         // reaching the target error ends only when the damping is at most this
    double outerDamping;          // stable inlier ratio ends the EM rounds when the damping is at most this; < 0 never
    bool weightsByAdjustedCameras; // contribution weights per adjusted camera (else per camera of the vector)
    bool unitConstraintWeights;   // scale and orientation rows weigh 1 (else as the GCP rows)
    double wrongGeotagsFactor;    // GPS contribution factor when the geotags look wrong
    const char* wrongGeotags;     // its warning
};

const Variant& variant(Kind kind);

// The rig part of a call: per camera its visibility (a camera takes part when
// its entry is greater than minVisible) and the rig settings.
struct RigArgs
{
    const std::vector<int>* nrVisible = nullptr;
    int minVisible = 0;
    RigProcOverride rigOverride = RigProcOverrideNone;
    bool detachModeFive = false;
    double weiRigRel = 0.0;
};

// The rig adjustment (Kind::Rig) or its covariance (Kind::RigCovariance).
bool runRig(Kind kind, const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
            OrientationConstraintVector& orientations, CameraImageVector& cameras, const ProcCoordConverter& converter,
            const RigArgs& rig, OptimIntType intType, OptimExtType extType, double targetError, double minVariance,
            double minVarianceMtp, double startDamping, double weiGPS, double camOut, double weiGCP, double GCPout,
            int progress, const QString& title);

} // namespace lattice
} // namespace bundle
} // namespace zomra
