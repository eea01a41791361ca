#pragma once
// The control-point statistics elements of the XML quality report.
//
// writeStatsControlPoints writes an element named by the caller (the report
// uses "statsControlPoints"):
//   <NAME>
//     <gcps>                      GCP_3D and GCP_2D points
//       <avg x y z/> <stdev x y z/> <rms x y z/>   only when every axis has values
//       <inliers>  point elements: gcp3d for GCP_3D, then gcp2d for GCP_2D  </inliers>
//       <outliers> the same for the points that did not count               </outliers>
//     </gcps>
//     <checkPoints>               CHECK_POINT points, same layout; point
//                                 elements named by the type's text
//     </checkPoints>
//   </NAME>
// with a point element
//   <gcp3d name="label" inliers="n" valid="n">
//     <error x y [z] pixel/>      z left out for GCP_2D
//   </gcp3d>
// Position errors and statistics vectors are turned from east/north/up into
// the output system's own axis order and signs (CoordSystem::enu2xyz) and
// written with 10 decimals, as is the mean reprojection error `pixel`.
//
// writeStatsMTPCheckPoints writes, only when an inlier or outlier list holds
// a point of type MTP_CHECK_POINT:
//   <statsMTPCheckPoints>
//     <reProjectionError avg min max stdev/>      only when there are values
//     <inliers>  <MTP_CHECK_POINT label reprojectionError inliers total>
//                  <observed x y scale weight cameraIndex [reprojectionError]/> ...
//                </MTP_CHECK_POINT> ...  </inliers>
//     <outliers> the same </outliers>
//   </statsMTPCheckPoints>
// with 3 decimals for every non-integer value. An observation without a
// recorded error (getObservationError below 0 or not a number) has no
// reprojectionError attribute.
//
// Written only. The writers report nothing; a failing device is the caller's
// to detect. Lists missing from the statistics maps are taken as empty.
// Both functions touch only their arguments and are reentrant.

#include <QString>
#include <QXmlStreamWriter>

namespace zomra {
class ProcCoordConverter;
class StatsControlPoints;
} // namespace zomra

namespace zomra::io {

void writeStatsControlPoints(QXmlStreamWriter& writer, const StatsControlPoints& stats,
                             const ProcCoordConverter& converter, const QString& name);

void writeStatsMTPCheckPoints(QXmlStreamWriter& writer, const StatsControlPoints& stats);

} // namespace zomra::io
