#pragma once
// The "image" element of the project file: one input image (zomra::InputImage)
// with its path, group, camera, capture time, geotag, orientation and the
// marks of ground control points measured in it.
//
// Element, in the order written (precision = digits after the decimal point):
//   <image path group enabled>
//     <camera name id/>                  camera model name (given by the
//                                        caller) and the image's camera id
//     <time>..</time>                    only for a time other than 0
//     <gps alt lat lng/>                 see below
//     <xyz x y z/>                       see below
//     <accuracyXY>..</accuracyXY>        precision 10
//     <accuracyZ>..</accuracyZ>          precision 10
//     <ori yaw pitch roll perpCamera/>   degrees, precision 10; or
//     <opk omega phi kappa/>             degrees, precision 10; or neither
//     <imageGCP x y id scale/>           one per mark, ascending GCP id;
//                                        pixels and scale, precision 10
//   </image>
//
// Geotag, with CS the image coordinate system of the converter:
// - gps: when CS is convertible, alt is the position's z and lat, lng are the
//   position's x, y for a WGS84 CS, else the record's GPS latitude and
//   longitude; all with precision 17. A CS that is not convertible writes
//   0, 0, 0 with precision 10. The record's GPS altitude is never written.
// - xyz: 0, 0, 0 with precision 10 for a WGS84 CS, else the position with
//   precision 17.
// The reader converts nothing between the two: gps goes into GeoData::gps,
// xyz into GeoData::xyz.
//
// Orientation: `ori` is written when the yaw/pitch/roll triple is set and
// omega/phi/kappa is not selected (GeoData::opkSelected), else `opk` when the
// omega/phi/kappa triple is set. On reading, a triple whose three angles are
// exactly 0 counts as not set; a non-zero `opk` wins over `ori`.
//
// Both functions work only on their arguments and keep no state.

#include <zomra/model/InputImage.h>

#include <QDomElement>
#include <QString>
#include <QXmlStreamWriter>

namespace zomra {
class ProcCoordConverter;
}

namespace zomra::io {

// Writes one image element at the writer's position. The path is written
// exactly as held. Uses only the image coordinate system of `converter`.
// Performs no checks.
void writeImage(QXmlStreamWriter& writer, const InputImage& image, const QString& cameraName,
                const ProcCoordConverter& converter);

// Builds an image record from one image element. `workspace` is the
// directory of the project file.
//
// - path: backslashes become "/"; when no file or directory exists at the
//   result but one exists at workspace + "/" + path, that becomes the path.
//   An empty path, or an empty workspace, is never resolved. A path found
//   nowhere is kept as read.
// - group: a name starting with a digit 0-9 gets "w" in front.
// - Missing values keep their defaults: enabled true, camera id all ones
//   (no camera), time 0, gps lat/lng 0 and alt -10000, xyz x/y 0 and
//   z -10000, accuracies as a new record holds them, angles 0, perpCamera
//   true; a mark without id is stored under 0, its scale defaults to 1 and
//   is passed through GcpOnImage::trimScale. A number or boolean that does
//   not convert reads as its default.
// - Marks follow the rules of the marks files (zomra_import_checks.h): one
//   whose x or y is not a finite number is skipped with the coded warning
//   w0072; a scale the trimming changes is logged with w0073.
// - Only child elements named imageGCP are marks, in document order;
//   comments and elements of other names between them are skipped. A later
//   mark with the same id replaces the earlier one.
// `camera.name` is not read here: the caller resolves the camera. Nothing is
// checked against the project (camera id, file existence, GCP ids). Throws
// only what the helpers it calls throw.
InputImage readImage(const QDomElement& element, const QString& workspace);

} // namespace zomra::io
