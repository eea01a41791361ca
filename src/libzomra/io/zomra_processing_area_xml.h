#pragma once
// The vertex list and altitude band of a planar area inside a project-file
// element: the project's processing area and each polygon of an index region.
//
// Content of the enclosing element (which the caller opens, names and closes):
//   <geoCoord2D x=".." y=".."/>   one per vertex, ring order, precision 9;
//                                 the closing repeat is never written
//   <z zMin=".." zMax=".."/>      optional altitude band, precision 10
// Files may also give a vertex in WGS84 as lat and lon (or lng); the writer
// never does.
//
// Rings are clockwise, x to the right and y up (the output coordinate system
// for the processing area). An unset lower altitude limit is DBL_MAX and an
// unset upper limit is -DBL_MAX.
//
// All functions work only on their arguments and are reentrant.

#include <zomra/model/UserObject.h>

#include <Eigen/Core>

#include <QDomElement>
#include <QXmlStreamWriter>

#include <cstddef>
#include <memory>

namespace zomra {
class ProcCoordConverter;
}

namespace zomra::io {

using Ring = RegionOfInterest::Ring;

// Closes an open ring and makes it clockwise: when it has at least three
// points and its last point differs from its first, the first is appended;
// then, when it has more than three points and its signed area is negative
// (counter-clockwise), the order is reversed. Coordinates within
// DBL_EPSILON * max(1, |a|, |b|) of each other count as equal.
void correctClockwiseRing(Ring& ring);

// The number of distinct vertices of a polygon, not counting a last point
// that repeats the first (within the tolerance above). A polygon needs three
// to enclose an area.
std::size_t distinctVertexCount(const Ring& polygon);

// Writes one geoCoord2D per vertex of `polygon` after closing and orienting a
// copy of it (see correctClockwiseRing), starting with the caller's first
// vertex and leaving out the closing repeat. Writes the z element only when
// `roi` is non-null and both its limits are set. Expects at least three
// distinct vertices: fewer are written as they come (two points give only the
// first, one point or none gives nothing).
void saveRoi(QXmlStreamWriter& writer, const Ring& polygon, std::shared_ptr<RegionOfInterest> roi);

// Replaces `polygon` with the geoCoord2D children of `element`, in document
// order (other children and comments are skipped), as stored: neither
// closed, oriented nor counted. A missing x or y reads as 0. With a non-null
// `geographic`, a vertex that has `lat` is read as (lon or lng, lat) and sets
// *geographic (cleared first); with a null one those attributes are ignored.
// zMin and zMax come from the first z child, unset (DBL_MAX, -DBL_MAX) when
// it or the attribute is missing.
void loadRoi(const QDomElement& element, Ring& polygon, double& zMin, double& zMax, bool* geographic);

// Converts `area`, read with vertices in WGS84 (x longitude, y latitude
// degrees), into the output coordinate system of `converter`. All or
// nothing: when any vertex fails to convert, the warning "Failed to convert
// the processing area to output coordinate system" is logged, `area` is
// reset to null (the area is dropped rather than kept with made-up vertices)
// and false is returned. On success `area` points to a new object (name and
// altitude band copied); the old one, which others may share, is never
// changed. A null area stays null and gives true.
bool convertRoiToOutput(const ProcCoordConverter& converter, std::shared_ptr<RegionOfInterest>& area);

// One WGS84 vertex (latitude, longitude in degrees) of a processing area in
// the output system. False, with the warning every caller gives, when it does
// not convert to finite coordinates: such a vertex must never enter an area
// as (0, 0), which would stretch the area to the origin of the output system.
bool areaVertexToOutput(const ProcCoordConverter& converter, double latitude, double longitude,
                        Eigen::Vector2d& out);

} // namespace zomra::io
