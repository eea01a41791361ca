#pragma once
// The project file (".zrd"): one XML document holding a whole parameter set.
// The entry points are members of zomra::Param (saveToFile, saveToString,
// loadFromFile, parseDomDocument, saveInformation), defined in
// ProjectFile.cpp; this header holds the format constants, the options
// section that templates share, and the vertical-definition element that the
// coordinate-system section shares with other documents. The project file
// orchestrates: each option group reads and writes its own element, the
// io/*Xml element readers the elements of the inputs.
//
// Document, in the order written (one tab per nesting level):
//   <?xml version="1.0" encoding="UTF-8"?>     encoding only for a file
//   <velkad>
//     <software>
//       <projectVersion>..</projectVersion>    Param::projectVersion()
//       <zrdVersion>9</zrdVersion>
//       <cameraModelVersion>19</cameraModelVersion>
//     </software>
//     <options>                                the four option groups,
//       <initial/> <dense/> <ortho/> <index/>  advanced form (see
//     </options>                               writeProcessingOptions)
//     <inputs>
//       <cameras>                              camera models (ascending id),
//         <camera/>... <rig/>...               then rigs in rig order
//       </cameras>
//       <coordinateSystems>
//         <southingWesting>..</southingWesting>  !geo::falseSouthOriented()
//         <siteCalibration>                     arbitrary output system with
//           <wkt>..</wkt>                       an enabled calibration only
//           <verticalDef/>
//           <transform transX transY transZ rotX rotY rotZ scale/>
//         </siteCalibration>                    (precision 10; rotations are
//                                               the Euler angles in radians)
//         <output><WKT/><verticalDef/></output>  "DISABLED_OUT_CS" kept as is
//         <gcp><WKT/><verticalDef/></gcp>
//         <image><WKT/><verticalDef/></image>
//       </coordinateSystems>
//       <gcps><GCP/>...</gcps>                  ascending GCP id
//       <images><image/>...</images>            project order
//       <processingArea/>                       only with >= 3 distinct vertices
//       <indexRegions/> <indexClasses/>         of the index options
//       <objects><object/>...</objects>         user objects by type name
//     </inputs>
//   </velkad>
//
// Reading (Param::parseDomDocument):
// - The first node must be the XML declaration and the node right after it
//   the element `velkad`; otherwise the load fails silently.
// - Sections are found by name anywhere among their siblings; a missing
//   section or value keeps what the parameter set holds (the inputs, the
//   processing area and the stored output definition are reset first;
//   the option groups keep their values key by key). Unknown elements and
//   comments are ignored everywhere: lists are read from the child elements
//   of their own name only (`camera`, `rig`, `GCP`, `image`, `object`).
// - `loadTemplate` inside `options` is read into Param::templateToLoad() and
//   never written.
// - A std::exception of any element reader (a text that does not convert, a
//   duplicated image path) fails the load as a whole: logged at error level as
//   "Error during zrd loading: " + its message; what was read stays.
// - The load sets the process-wide false-south setting of the geo library.
//
// Writing never changes the parameter set. Param::saveToFile writes through a
// temporary file beside the target that replaces it only when everything was
// written: a file that cannot be created, a failed write (disk full) or an
// exception of an element writer (a value without a text form) gives false,
// logged at error level, and leaves an existing file untouched.
// Param::saveToString hands back an empty text in that last case, never part
// of a document. The string form carries no encoding in its declaration.

#include <zomra/geo/CoordSystem.h>

#include <QDomElement>
#include <QString>
#include <QXmlStreamWriter>

namespace zomra {

class ProcessingOptions;

namespace io {
// Written as software/zrdVersion.
constexpr int kZrdVersion = 9;
// Written as software/cameraModelVersion, and the version every camera and
// rig of a project file is read with, whatever the file says.
constexpr unsigned long kProjectCameraModelVersion = 19;

// The options section, which project files and templates share.
//
// Writes the four group elements, in the order initial, dense, ortho, index,
// as children of the element open on w (no wrapper element of its own).
// `advanced` is the project-file form: the expert options of `initial` and
// `ortho` are written, and the index formulas are all written that check Ok,
// enabled or not; without it (templates) only the enabled formulas are.
// An exception of a group writer (a value without a text form) passes
// through; the groups before it are then already written.
void writeProcessingOptions(QXmlStreamWriter& w, const ProcessingOptions& options, bool advanced);

// Reads the groups in the order initial, dense, ortho, index from the first
// child element of `parent` named after each. A missing group element leaves
// that group unchanged; within a group every missing key keeps its current
// value, so a partial section changes only what it names. Exceptions of the
// group readers (texts that do not convert) pass through unchanged; the
// groups and keys read before keep their new values.
void readProcessingOptions(const QDomElement& parent, ProcessingOptions& options);
} // namespace io

namespace impl {

// Writes the element `name` without children: attribute `model`, the text of
// def.ref, and, for the geoid-height reference only, `geoidHeight` with six
// significant digits (QString::number(h, 'g', 6)).
void writeVertSystemDef(QXmlStreamWriter& w, const QString& name, const geo::VerticalDef& def);

// The vertical definition of the first child element `name` of `element`.
// A missing element or `model` attribute gives the default reference
// (geo::VerticalDef()); `geoidHeight` is read whenever present, whatever the
// model (0 when absent or not a number). A `model` text that names no
// reference throws text::bad_cast.
geo::VerticalDef readVertSystemDef(const QDomElement& element, const QString& name);

} // namespace impl
} // namespace zomra
