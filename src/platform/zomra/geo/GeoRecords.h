#pragma once
// Geo operations on project records: geotags from image metadata, camera
// orientations from yaw/pitch/roll, control-point locations and processing
// areas.

#include <zomra/PlatformExport.h>

#include <zomra/geo/CoordSystem.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>
#include <zomra/model/UserObject.h>

#include <Eigen/Core>

namespace zomra::geo {

// The camera-to-world rotation (see RotationMatrix::setYawPitchRoll) of a
// platform attitude at `position` (coordinates of cs), through the local
// East/North/Up axes of cs there. False, R unchanged, when ypr is not valid
// or the axes cannot be computed.
ZOMRA_PLATFORM_EXPORT bool RotationMatrixFromYawPitchRoll(const YawPitchRoll& ypr, const Eigen::Vector3d& position, const CoordSystem& cs,
                                    RotationMatrix& R, bool perpCamera = true);
// The same; throws std::runtime_error on failure.
ZOMRA_PLATFORM_EXPORT RotationMatrix RotationMatrixFromYawPitchRoll(const YawPitchRoll& ypr, const Eigen::Vector3d& position,
                                              const CoordSystem& cs, bool perpCamera = true);

// Photogrammetric omega/phi/kappa of a platform attitude at `position`
// (coordinates of cs). On success opk holds the angles in its own unit,
// valid, and true is returned; on failure opk is reset to unset (in its
// unit) and false is returned.
ZOMRA_PLATFORM_EXPORT bool computeOPK(const CoordSystem& cs, const Eigen::Vector3d& position, const YawPitchRoll& ypr,
                OmegaPhiKappa& opk, bool perpCamera = true);

// The geotag that image metadata give, in the image system: the WGS84
// position, its position in imageCS (imageCS.fromWGS84; unset when that
// fails), the accuracies (metres in the metadata, expressed in imageCS's
// linear unit), the yaw/pitch/roll (degrees; the platform's attitude with
// the camera looking along its down axis, so perpCamera stays true) and the
// capture time. Values that are absent or invalid stay unset.
ZOMRA_PLATFORM_EXPORT GeoData geoFromExif(const ExifInfo& exif, const CoordSystem& imageCS);

// Whether two control points stand at the same place: their positions in the
// GCP system within tolXY horizontally and tolZ vertically (metres). A WGS84
// GCP system compares the WGS84 positions. Heights are not compared when one
// of the points is a 2D GCP. False when a position is not finite.
ZOMRA_PLATFORM_EXPORT bool gcpsInSameLocation(const Gcp& a, const Gcp& b, const CoordSystem& gcpCS, double tolXY, double tolZ);

} // namespace zomra::geo

namespace zomra {

// Merges `other` into `into`: the ring becomes the union of both rings (the
// convex hull of both when they do not overlap, so that the result is one
// ring), and the altitude range the union of both ranges; a limit that one
// region does not set is not set in the result. A region without ring
// contributes nothing; when `into` has none it takes `other`'s ring and
// limits. The result ring is clockwise (x east, y north) and closed (its
// last point repeats the first).
ZOMRA_PLATFORM_EXPORT void mergeROIs(RegionOfInterest& into, const RegionOfInterest& other);

} // namespace zomra
