#pragma once
// The "rig" element of the project file (one camera rig, zomra::Rig) and the
// writers of the relatives of a secondary camera, which the quality report
// uses as well.
//
// Element, in the order written (numbers at precision 10; enumerations as
// their stored texts):
//   <rig name>
//     <processing mode adjustRefCamera/>
//     <cameraDetection>..</cameraDetection>
//     <referenceCamera id name detectionString/>
//         id: the reference position; name: the reference camera's camera
//         id, left out when it is kNoCameraId
//     <camera id detectionString rotX rotY rotZ translX translY translZ
//             tolRotX tolRotY tolRotZ tolTranslX tolTranslY tolTranslZ
//             enabled/>
//         one per secondary camera, in list order; id is the camera id;
//         rotations and their tolerances in degrees, translations and their
//         tolerances in millimetres
//     <cameraModelSource>..</cameraModelSource>
//   </rig>
// Detection strings are written empty when the rig detects its cameras from
// the metadata (RigDetectionMetadata), whatever the rig holds. The enabled
// flag of the reference camera is not stored: it reads as true.
//
// All functions work only on their arguments and keep no state.

#include "libzomra/params/zomra_rig.h"

#include <Eigen/Core>

#include <QDomElement>
#include <QXmlStreamWriter>

namespace zomra::io {

// Writes one rig element at the writer's position. Performs no checks.
void writeRig(QXmlStreamWriter& writer, const Rig& rig);

// Builds a rig from one rig element. `cameraModelVersion` is the format
// version of the file's camera elements: up to 12 the processing mode is read
// with the older texts (text::fromOldString), and adjustRefCamera is read
// only from version 17 on (true before).
//
// Missing values take these defaults: name empty; mode RigOptimizeRotation;
// adjustRefCamera true; camera detection RigDetectionMetadata; reference
// position 0 and camera kNoCameraId with an empty detection string;
// secondary camera id kNoCameraId, detection string empty, rotations and
// translations 0, tolerances 5, enabled true; camera model source
// CameraSourceProjectFile. The reference position is read as a signed 32-bit
// number and widened. A number or boolean that does not convert reads as its
// default.
//
// Only child elements named camera are secondary cameras, in document order;
// comments and elements of other names between them are skipped. Ids are
// not checked.
//
// A processing mode that does not convert (an absent one included) logs the
// warning "Unable to parse rig processing type: <reason>" and reads as
// RigOptimizeRotation. A camera detection or camera model source that does
// not convert throws text::bad_cast (a std::runtime_error).
Rig readRig(const QDomElement& element, unsigned long cameraModelVersion);

// Writes rotX, rotY, rotZ (degrees) into the open element.
void writeRigSecondaryRotation(QXmlStreamWriter& writer, const Eigen::Vector3d& rotation);

// Writes rotX, rotY, rotZ, then translX, translY, translZ (millimetres) into
// the open element.
void writeRigSecondaryRelatives(QXmlStreamWriter& writer, const Eigen::Vector3d& rotation,
                                const Eigen::Vector3d& translation);

// Writes the camera's rotation and translation as above, then tolRotX,
// tolRotY, tolRotZ, tolTranslX, tolTranslY, tolTranslZ into the open element.
void writeRigSecondaryRelatives(QXmlStreamWriter& writer, const SecRigCamera<RigCameraAttr>& camera);

} // namespace zomra::io
