#pragma once
// Checks of the values of image geotags and image marks read from files: the
// geolocation and marks text files, and the marks of the project file. Every
// reader applies the same rules and reports with the same coded warnings:
//
//   "Warning w0071: <where>: geotag skipped: <problem>"
//     a position or angle that is not a finite number, an accuracy that is
//     negative or not a finite number;
//   "Warning w0072: <where>: mark skipped: <problem>"
//     an x or y that is not a finite number;
//   "Warning w0073: <where>: mark scale <scale> trimmed to <trimmed>"
//     a scale outside [GcpOnImage::kMinScale, GcpOnImage::kMaxScale] (or a
//     NaN) is kept as GcpOnImage::trimScale gives it.
//
// <where> names the file and line, or the image, as the reader knows them.
// Stateless; callable from any thread.

#include <QString>

namespace zomra::importcheck {

// Why a geotag cannot be used, or an empty text when it can. `angles` and
// `accuracies` point at `angleCount` and `accuracyCount` values (0 when the
// line gave none).
QString geotagProblem(const double position[3], const double* angles, int angleCount, const double* accuracies,
                      int accuracyCount);
// Logs the w0071 warning.
void warnGeotagSkipped(const QString& where, const QString& problem);

// Why a mark cannot be used, or an empty text when it can.
QString markProblem(double x, double y);
// Logs the w0072 warning.
void warnMarkSkipped(const QString& where, const QString& problem);
// The scale to store for a mark read with `scale`: GcpOnImage::trimScale,
// after logging the w0073 warning when that changes it.
double checkedMarkScale(const QString& where, double scale);

} // namespace zomra::importcheck
