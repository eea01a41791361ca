#pragma once
// Moving the objects that hold coordinates of one output system into
// another: the processing area, 3D camera paths, orthoplanes and the
// positions of point tracks. System A of the converters is the old system,
// B the new one. Objects are changed in place.
//
// Safety: a region whose kept positions do not all convert is not left half
// in the old system: its polygon is emptied (the area removed) with a
// warning; an orthoplane whose origin does not convert is left unchanged
// and reported as not converted.
//
// The functions touch only the objects they are given; one thread per
// object.

#include <zomra/model/CameraPath.h>
#include <zomra/model/UserObject.h>

#include <memory>

namespace zomra {

struct PointTrackVector;

namespace geo {
class CoordSystemConverter;
class OutCoordSystemConverter;
} // namespace geo

// Converts the polygon (output coordinates) and its altitude limits:
// - no limits: every vertex at altitude 0; the limits stay unset;
// - only altMin (only altMax): every vertex at that altitude; the new limit
//   is the lowest (highest) converted altitude;
// - both: every vertex at the middle altitude; the new limits span the
//   vertices converted at both limits. When the two limits of one vertex
//   land more than 5 m apart horizontally (a tilted vertical), the polygon
//   becomes the convex hull of all vertices converted at both limits; a
//   result of two vertices or fewer is removed (empty polygon).
// A failed conversion of a kept vertex empties the polygon, unsets the
// limits and logs a warning. Nothing happens for a null pointer or an empty
// polygon.
void convertRoiCoords(const std::shared_ptr<RegionOfInterest>& roi, const geo::CoordSystemConverter& conv);
// Converts every vertex at altitude 0, keeping the new x and y. When a
// vertex does not convert, the ring is emptied and a warning logged.
void convertRoiCoords(RegionOfInterest::Ring& ring, const geo::CoordSystemConverter& conv);

// Moves every waypoint's position and rotation (unit quaternion x, y, z, w)
// from A's output system into B's, through the processing frames
// (aRot2bRot). A waypoint that does not convert keeps its values (warning).
void convertCameraPath(std::shared_ptr<CameraPath>& path, const geo::OutCoordSystemConverter& conv);

// Converts the origin (indices 0-2) and the four lengths (6-9); the angles
// (3-5) are kept. False, orthoplane unchanged, when the converter is not
// valid or the origin does not convert (then with a warning).
bool convertOrthoplane(std::shared_ptr<Orthoplane>& plane, const geo::OutCoordSystemConverter& conv);

// Moves every track position from A's processing frame into B's. A position
// that does not convert is kept as it was; their number is logged as a
// warning.
void convertProcessingCoords(PointTrackVector& tracks, const geo::OutCoordSystemConverter& conv);

} // namespace zomra
