#include <zomra/model/Validity.h>

#include <cmath>

namespace zomra {

bool gpsValidLatLng(double latitude, double longitude)
{
    // The comparisons are false for NaN, so NaN fails without a separate test.
    if (!(latitude >= -90.0 && latitude <= 90.0) || !gpsValidLng(longitude))
        return false;
    return !(latitude == 0.0 && longitude == 0.0);
}

bool gpsValidLng(double longitude)
{
    return longitude >= -180.0 && longitude <= 180.0;
}

bool gpsValid(const Eigen::Vector3d& altLatLng)
{
    return std::isfinite(altLatLng[0]) && gpsValidLatLng(altLatLng[1], altLatLng[2]);
}

bool gpsValidAlt(const Eigen::Vector3d& altLatLng)
{
    return gpsValid(altLatLng) && altLatLng[0] > kNoAltitude;
}

bool xyzValid(const Eigen::Vector3d& p)
{
    return p.allFinite() && !(p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0);
}

bool xyValid(const Eigen::Vector3d& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && !(p[0] == 0.0 && p[1] == 0.0);
}

bool zValid(const Eigen::Vector3d& p)
{
    return std::isfinite(p[2]) && p[2] > kNoAltitude;
}

} // namespace zomra
