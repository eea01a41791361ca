#pragma once
// Ground control points of a project and their marks on images.
//
// Plain values; copies are deep. Nothing here throws except gcps_t::at for a
// missing id (std::out_of_range).

#include <zomra/PlatformExport.h>

#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <QString>

#include <cstdint>
#include <map>

namespace zomra {

// A ground control point, check point or manual tie point.
struct ZOMRA_PLATFORM_EXPORT Gcp {
    std::uint64_t id = 0;
    QString label;
    GCPType type = GCP_3D;
    // Surveyed position in the GCP coordinate system (east, north, up order).
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    // The same point in WGS84: (altitude, latitude, longitude), degrees.
    Eigen::Vector3d wgs84Position = Eigen::Vector3d::Zero();
    // A 3D position could be computed from the image marks.
    bool projected3dPosition = false;
    // The 3D position was given explicitly (tie-point kinds).
    bool explicit3dPosition = false;
    double accuracyXY = 0.02; // horizontal accuracy, unit of `position`
    double accuracyZ = 0.02;  // vertical accuracy
    // Transient: the record was changed in memory and still has to be
    // stored back. Never written to the project file and not compared by
    // operator==.
    bool update = false;

    Gcp() = default;
    Gcp(const QString& label, const Eigen::Vector3d& position, const Eigen::Vector3d& wgs84Position, GCPType type,
        double accuracyXY, double accuracyZ, std::uint64_t id);

    // Number of coordinates the point constrains: 3 for GCP_3D and
    // CHECK_POINT, 2 for GCP_2D, 0 for GCP_UNCONSTRAINED; for the tie-point
    // kinds (MANUAL_TIE_POINT, MTP_CHECK_POINT) 3 when explicit3dPosition is
    // set and ignoreTiePointPosition is false, else 0; 0 for any other value.
    int dimensions(bool ignoreTiePointPosition) const;

    // True when the point carries a surveyed position that is usable: never
    // for the tie-point kinds; otherwise gpsValid(wgs84Position) when wgs84
    // is set (the GCP system is WGS84), else xyzValid(position).
    bool geotagged(bool wgs84) const;

    // projected3dPosition or explicit3dPosition.
    bool valid3dPosition() const { return projected3dPosition || explicit3dPosition; }

    // A control point proper: GCP_3D, GCP_2D or GCP_UNCONSTRAINED (not a
    // check point, not a tie point).
    bool isGCP() const;
    // MANUAL_TIE_POINT or MTP_CHECK_POINT.
    bool isTiePoint() const;

    // All recorded fields equal (exact); the transient update flag is not
    // compared.
    bool operator==(const Gcp& o) const;
    bool operator!=(const Gcp& o) const { return !(*this == o); }
};

// One mark of a GCP on one image: pixel position (origin at the top-left
// corner of the image, x along the rows, y downwards) and the zoom scale at
// which it was placed.
struct ZOMRA_PLATFORM_EXPORT GcpOnImage {
    std::uint64_t gcpId = 0;
    double x = 0.0;
    double y = 0.0;
    double scale = 1.0;

    // Bounds of a mark scale.
    static constexpr double kMinScale = 0.25;
    static constexpr double kMaxScale = 64.0;

    GcpOnImage() = default;
    GcpOnImage(std::uint64_t gcpId, double x, double y, double scale) : gcpId(gcpId), x(x), y(y), scale(scale) {}

    // The scale limited to [kMinScale, kMaxScale]; NaN gives 1. Always
    // positive.
    static double trimScale(double scale);

    bool operator==(const GcpOnImage& o) const;
    bool operator!=(const GcpOnImage& o) const { return !(*this == o); }
};

// The GCPs of a project by id, iterated in ascending id.
class ZOMRA_PLATFORM_EXPORT gcps_t : public std::map<std::uint64_t, Gcp>
{
public:
    bool contains(std::uint64_t id) const { return find(id) != end(); }

    // An id that no point uses: the largest id plus one, 0 for an empty set;
    // when the largest id is the all-ones value, the smallest unused id.
    std::uint64_t genNewId() const;

    // True when some point is geotagged (Gcp::geotagged(wgs84)); with
    // gcpsOnly only control points proper (Gcp::isGCP) count.
    bool hasGeotags(bool wgs84, bool gcpsOnly) const;

    // The first point, in id order, that should carry a surveyed position but
    // whose WGS84 position fails gpsValid: true with its id in `id`. Tie
    // points are looked at only when includeTiePoints is set. `id` is left
    // unchanged when false is returned.
    bool hasInvalidGPS(std::uint64_t& id, bool includeTiePoints) const;

    bool hasAnyManualTiePoint() const;
    // True when the set is not empty and holds only tie points.
    bool hasOnlyManualTiePoints() const;
    // True when at least one point has a surveyed position (is not a tie
    // point) and none of them has a valid WGS84 position.
    bool allGPSsAreInvalid() const;
};

} // namespace zomra
