#pragma once
// Coordinate systems that the element and converter tests share.

#include <zomra/geo/CoordSystem.h>

namespace zomra::test {

inline geo::CoordSystem wgs84()
{
    geo::CoordSystem cs;
    cs.setWGS84();
    return cs;
}

inline geo::CoordSystem utm32n() { return geo::CoordSystem(32, true); }

inline geo::CoordSystem arbitrary()
{
    geo::CoordSystem cs;
    cs.setArbitraryCS();
    return cs;
}

} // namespace zomra::test
