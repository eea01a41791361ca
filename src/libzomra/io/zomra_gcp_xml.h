#pragma once
// The "GCP" element of the project file: one ground control point, check
// point or manual tie point (zomra::Gcp). Its marks on the images are stored
// with the images (see ImageXml.h), not here.
//
// Every value is an attribute of GCP, written in this order:
//   label                      text
//   alt lat lng                precision 10; WGS84 altitude and degrees
//   x y z                      precision 10; position in the GCP system
//   tiePoint3D                 boolean (Gcp::explicit3dPosition)
//   id                         unsigned integer
//   accuracyXY accuracyZ       precision 9
//   type                       the stored text of the GCPType
//
// Which coordinates are written depends on the GCP coordinate system CS of
// the converter:
// - CS convertible: alt is the position's z; lat and lng are the position's
//   x and y when CS is WGS84, else the record's own WGS84 latitude and
//   longitude. Not convertible: alt, lat and lng are 0.
// - CS WGS84: x, y and z are 0; otherwise they are the position.
// The record's own WGS84 altitude is never written. The reader converts
// nothing: it puts alt/lat/lng into Gcp::wgs84Position and x/y/z into
// Gcp::position, so for a WGS84 system the coordinates come back in the
// geographic fields and the position reads as 0, 0, 0.
//
// Both functions work only on their arguments and keep no state.

#include <zomra/model/Gcp.h>

#include <QDomElement>
#include <QXmlStreamWriter>

namespace zomra {
class ProcCoordConverter;
}

namespace zomra::io {

// Writes one GCP element at the writer's position. Uses only the GCP
// coordinate system of `converter`. Performs no checks.
void writeGcp(QXmlStreamWriter& writer, const Gcp& gcp, const ProcCoordConverter& converter);

// Builds a control point from one GCP element. Missing attributes take the
// defaults: label "none", coordinates 0, tiePoint3D false, id 0, accuracies
// 0.02, type GCP_3D; a number or boolean that does not convert reads as its
// default. A type text that names no GCPType throws text::bad_cast (a
// std::runtime_error). Neither the label nor the id is checked for
// uniqueness.
Gcp readGcp(const QDomElement& element);

} // namespace zomra::io
