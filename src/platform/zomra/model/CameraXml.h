#pragma once
// The camera-model element of the project file: one "camera" element per
// camera model (CameraData).
//
// Element (numbers are written exactly, as text::niceDouble; enumerations as
// their stored texts; attributes and children in this order):
//   <camera id name serial source bandsFromUser vignettingFromExif
//           distortionFromExif>
//     <image width height/>
//     <model type shutter/>
//     <sensor width height pixelSize/>                      mm, mm, um
//     <principalPoint x y xMm yMm/>                          px, px, mm, mm
//     <perspective focalLength focalLengthPx distortionCount R1 R2 R3 T1 T2/>
//     <fisheye degree p0zero symAffine c d e f coefficients/>
//                                  coefficients: p0 .. p_degree, blank-separated
//     <radiometry correction dynamicStretching/>
//                                  dynamicStretching: DataType texts, blank-separated
//     <pixelRange type min max/>   one per stored range, in order
//     <bands name> <band name centralWaveLength width weight/>... </bands>
//   </camera>
//
// Every written camera reads back equal (CameraData::operator==).

#include <zomra/PlatformExport.h>

#include <zomra/model/CameraData.h>

#include <QDomElement>
#include <QXmlStreamWriter>

namespace zomra::io {

// The current format version of the camera element.
constexpr unsigned long kCameraModelVersion = 19;

// Writes one "camera" element at the writer's position.
ZOMRA_PLATFORM_EXPORT void writeCamera(QXmlStreamWriter& writer, const CameraData& camera);

// Reads one "camera" element. Missing attributes and elements keep the
// defaults of CameraData; unknown ones are ignored. A number that does not
// convert reads as its default (the rule of the xml value readers). Throws
// std::runtime_error, naming the camera, for an enumeration text or a
// coefficient list that does not convert, and for a version newer than
// kCameraModelVersion.
ZOMRA_PLATFORM_EXPORT CameraData readCamera(const QDomElement& element, unsigned long version);

} // namespace zomra::io
