#pragma once
// Validity tests of positions (image geotags, GCP coordinates).
//
// A geographic position is the triple (altitude, latitude, longitude), angles
// in degrees. A position in any other system is (x, y, z). An unset position
// is all zeros; an unknown altitude or z is written as kNoAltitude (or below)
// by the project file. Every test is false for NaN or infinite values in the
// parts it looks at; a NaN never counts as zero.
//
// All functions are pure and thread-safe.

#include <zomra/PlatformExport.h>

#include <Eigen/Core>

namespace zomra {

// Altitude (or z) that stands for "unknown".
constexpr double kNoAltitude = -10000.0;

// Latitude in [-90, 90] and longitude in [-180, 180], both finite, and not
// both exactly 0 (the unset position).
ZOMRA_PLATFORM_EXPORT bool gpsValidLatLng(double latitude, double longitude);
// Longitude finite and in [-180, 180].
ZOMRA_PLATFORM_EXPORT bool gpsValidLng(double longitude);
// gpsValidLatLng of (v[1], v[2]) and a finite altitude v[0].
ZOMRA_PLATFORM_EXPORT bool gpsValid(const Eigen::Vector3d& altLatLng);
// gpsValid and a known altitude: v[0] above kNoAltitude.
ZOMRA_PLATFORM_EXPORT bool gpsValidAlt(const Eigen::Vector3d& altLatLng);

// x, y and z finite and not all three exactly 0.
ZOMRA_PLATFORM_EXPORT bool xyzValid(const Eigen::Vector3d& p);
// x and y finite and not both exactly 0.
ZOMRA_PLATFORM_EXPORT bool xyValid(const Eigen::Vector3d& p);
// z finite and above kNoAltitude.
ZOMRA_PLATFORM_EXPORT bool zValid(const Eigen::Vector3d& p);

} // namespace zomra
