#pragma once
// The similarity transforms that carry a calibrated block from the frame of
// its reconstruction into the processing frame: from the geotags of the
// cameras, from 3D GCPs, or from scale and orientation constraints with the
// translation fixed on one GCP or one geotagged camera; and the test whether
// a loaded project holds enough of these to be georeferenced fully.
//
// A control point is usable here when it is a 3D GCP whose position could
// be computed from its marks; it is anchored when at least two of its marks
// lie in calibrated, enabled images. A camera counts as geotagged when it is
// calibrated, has a geotag and its geotag inlier probability exceeds 0.1
// (whatever its enabled state). A constraint is usable when both of its ids
// name a control point (the last one of an id wins).
//
// The `georeferenced` flags tell whether the transform reaches the output
// coordinate system (the GCP or image system converts into it). Inputs are
// only read; nothing but the out-arguments and the log is written. Runs on
// the caller's thread; the random source is the caller's.

#include <vector>

namespace zomra {

class CameraImageVector;
class InitProcProject;
class OrientationConstraintVector;
class ProcCoordConverter;
class Random;
class RigidTransform3D;
class ScaleConstraintVector;
struct PointTrackControlVector;

namespace optimizedRigidTransform {

// From the geotags of the calibrated cameras onto their computed positions.
// False, transform untouched, with fewer than three geotagged cameras or
// when no estimate exists (their computed positions coincide).
bool calculate(const ProcCoordConverter& conv, const CameraImageVector& cams, Random& random,
               RigidTransform3D& transform, bool& georeferenced);

// From three or more anchored GCPs; false (the geotag route is then meant)
// with three or more geotagged cameras and fewer anchored GCPs; else from
// two GCPs, else from the constraints fixed on one anchored GCP or the
// first geotagged camera, else from a single GCP. False, transform
// untouched, when nothing gives a transform. `orientationResiduals` gets one
// entry per orientation constraint (its residual in radians, NaN for an
// unusable one) when the constraints were used, and is empty otherwise.
bool calculate(const ProcCoordConverter& conv, const CameraImageVector& cams, const PointTrackControlVector& gcps,
               const ScaleConstraintVector& scales, const OrientationConstraintVector& orients, Random& random,
               RigidTransform3D& transform, std::vector<double>& orientationResiduals, bool& georeferenced);

// The control-point route, then the geotag route.
bool calculateFull(const ProcCoordConverter& conv, const CameraImageVector& cams, const PointTrackControlVector& gcps,
                   const ScaleConstraintVector& scales, const OrientationConstraintVector& orients,
                   RigidTransform3D& transform, bool& georeferenced);

// Scale from the usable scale constraints and rotation from the usable
// orientation constraints (translation zero). False, with a log line, when
// none is usable. Residuals as in calculate.
bool calcScaleOrientRigidTransform(const PointTrackControlVector& gcps, const ScaleConstraintVector& scales,
                                   const OrientationConstraintVector& orients, RigidTransform3D& transform,
                                   std::vector<double>& orientationResiduals);

// How many kinds of constraint (scale, orientation) have a usable one: 0-2.
unsigned scaleOrientConstraints(const PointTrackControlVector& gcps, const ScaleConstraintVector& scales,
                                const OrientationConstraintVector& orients);

// Whether the project can be georeferenced fully in the output system: by
// three anchored GCPs, by three geotagged cameras whose system converts into
// the output system, or by both kinds of constraint with exactly one
// anchored GCP or exactly one such camera.
bool fullGeoreference(const InitProcProject& project);

} // namespace optimizedRigidTransform
} // namespace zomra
