#pragma once
// The coordinateSystem element of the XML quality report: the systems a
// project was processed in.
//
//   <coordinateSystem>
//     <images>  system block of the image (geotag) system  </images>
//     <gcp>     system block of the GCP system             </gcp>
//     <output>  system block of the output system
//       <xyzMean x=".." y=".." z=".."/>   the processing offset
//     </output>
//     <siteCalibration enabled="true|false">
//       system block of the calibration's projected system
//       <rigidTransform scale="..">
//         <translation x=".." y=".." z=".."/>
//         <rotation omega=".." phi=".." kappa="..">
//           <eulerAngles x=".." y=".." z=".."/>
//         </rotation>
//       </rigidTransform>
//     </siteCalibration>
//   </coordinateSystem>
//
// A system block is two sibling elements:
//   <horizontal wktVerbose="wkt()" wkt="wktNice()" linearUnits="unit text"/>
//   <vertical name="vertName()" altitudeReference="text" geoidHeight=".."/>
// Every number is written in fixed notation with 10 decimals. The texts and
// angles of the geo library (WKT, unit and vertical names, omega/phi/kappa
// and Euler angles in radians) are passed through unchanged. The site
// calibration is written in full whether it is enabled or not.
//
// Written only; nothing reads the element back.

#include <QXmlStreamWriter>

namespace zomra {
class ProcCoordConverter;
}

namespace zomra::io {

// Writes one coordinateSystem element at the writer's current position. No
// checks, no result: a failing device is the caller's to detect (the writer's
// hasError()). Touches only its arguments; reentrant.
void writeCoordinateSystemInformation(QXmlStreamWriter& writer, const ProcCoordConverter& converter);

} // namespace zomra::io
