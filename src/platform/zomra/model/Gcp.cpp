#include <zomra/model/Gcp.h>

#include <zomra/model/Validity.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

Gcp::Gcp(const QString& label, const Eigen::Vector3d& position, const Eigen::Vector3d& wgs84Position, GCPType type,
         double accuracyXY, double accuracyZ, std::uint64_t id)
    : id(id), label(label), type(type), position(position), wgs84Position(wgs84Position), accuracyXY(accuracyXY),
      accuracyZ(accuracyZ)
{
}

int Gcp::dimensions(bool ignoreTiePointPosition) const
{
    switch (type) {
    case GCP_3D:
    case CHECK_POINT:
        return 3;
    case GCP_2D:
        return 2;
    case MANUAL_TIE_POINT:
    case MTP_CHECK_POINT:
        return explicit3dPosition && !ignoreTiePointPosition ? 3 : 0;
    default:
        return 0;
    }
}

bool Gcp::geotagged(bool wgs84) const
{
    if (isTiePoint())
        return false;
    return wgs84 ? gpsValid(wgs84Position) : xyzValid(position);
}

bool Gcp::isGCP() const
{
    return type == GCP_3D || type == GCP_2D || type == GCP_UNCONSTRAINED;
}

bool Gcp::isTiePoint() const
{
    return type == MANUAL_TIE_POINT || type == MTP_CHECK_POINT;
}

bool Gcp::operator==(const Gcp& o) const
{
    return id == o.id && label == o.label && type == o.type && position == o.position &&
           wgs84Position == o.wgs84Position && projected3dPosition == o.projected3dPosition &&
           explicit3dPosition == o.explicit3dPosition && accuracyXY == o.accuracyXY && accuracyZ == o.accuracyZ;
}

double GcpOnImage::trimScale(double scale)
{
    if (std::isnan(scale))
        return 1.0;
    return std::clamp(scale, kMinScale, kMaxScale);
}

bool GcpOnImage::operator==(const GcpOnImage& o) const
{
    return gcpId == o.gcpId && x == o.x && y == o.y && scale == o.scale;
}

std::uint64_t gcps_t::genNewId() const
{
    if (empty())
        return 0;
    const std::uint64_t last = rbegin()->first;
    if (last != std::numeric_limits<std::uint64_t>::max())
        return last + 1;
    // The keys are sorted: the first gap is the smallest unused id. A set
    // holding every 64-bit id cannot exist in memory.
    std::uint64_t expect = 0;
    for (const auto& kv : *this) {
        if (kv.first != expect)
            break;
        ++expect;
    }
    return expect;
}

bool gcps_t::hasGeotags(bool wgs84, bool gcpsOnly) const
{
    return std::any_of(begin(), end(), [&](const value_type& kv) {
        return (!gcpsOnly || kv.second.isGCP()) && kv.second.geotagged(wgs84);
    });
}

bool gcps_t::hasInvalidGPS(std::uint64_t& id, bool includeTiePoints) const
{
    for (const auto& kv : *this) {
        if (kv.second.isTiePoint() && !includeTiePoints)
            continue;
        if (!gpsValid(kv.second.wgs84Position)) {
            id = kv.first;
            return true;
        }
    }
    return false;
}

bool gcps_t::hasAnyManualTiePoint() const
{
    return std::any_of(begin(), end(), [](const value_type& kv) { return kv.second.isTiePoint(); });
}

bool gcps_t::hasOnlyManualTiePoints() const
{
    return !empty() && std::all_of(begin(), end(), [](const value_type& kv) { return kv.second.isTiePoint(); });
}

bool gcps_t::allGPSsAreInvalid() const
{
    bool any = false;
    for (const auto& kv : *this) {
        if (kv.second.isTiePoint())
            continue;
        any = true;
        if (gpsValid(kv.second.wgs84Position))
            return false;
    }
    return any;
}

} // namespace zomra
