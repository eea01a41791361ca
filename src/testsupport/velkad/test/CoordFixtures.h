#pragma once
// Coordinate systems that the geo, element and converter tests share. Header
// only: the test programs that use it link the platform library.

#include <zomra/geo/CoordSystem.h>

namespace velkad::test {

inline zomra::geo::CoordSystem wgs84()
{
    zomra::geo::CoordSystem cs;
    cs.setWGS84();
    return cs;
}

inline zomra::geo::CoordSystem utm32n() { return zomra::geo::CoordSystem(32, true); }

// The built-in arbitrary (local) system in the given unit.
inline zomra::geo::CoordSystem arbitrary(zomra::geo::LinearUnits unit = zomra::geo::UnitMeter)
{
    zomra::geo::CoordSystem cs;
    cs.setArbitraryCS(unit);
    return cs;
}

// A south-oriented transverse Mercator system (EPSG:2053).
inline constexpr const char* kSouthOrientedWkt =
    "PROJCS[\"Hartebeesthoek94 / Lo29\",GEOGCS[\"Hartebeesthoek94\",DATUM[\"Hartebeesthoek94\","
    "SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6148\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4148\"]],"
    "PROJECTION[\"Transverse_Mercator_South_Orientated\"],PARAMETER[\"latitude_of_origin\",0],"
    "PARAMETER[\"central_meridian\",29],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\",0],"
    "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
    "AUTHORITY[\"EPSG\",\"2053\"]]";

} // namespace velkad::test
