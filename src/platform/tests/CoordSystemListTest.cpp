// Listing coordinate systems from the projection database.

#include <zomra/geo/CoordSystemList.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zomra::geo;

namespace {

const CoordSystemListEntry* find(const std::vector<CoordSystemListEntry>& list, int code)
{
    const auto it = std::find_if(list.begin(), list.end(), [code](const CoordSystemListEntry& e) { return e.code == code; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

TEST(CoordSystemList, ProjectedSystemsWithNamesDatumsUnitsAndBases)
{
    const std::vector<CoordSystemListEntry> list = listCoordSystems();
    ASSERT_GT(list.size(), 3000u) << "projection database unavailable";
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const CoordSystemListEntry& a, const CoordSystemListEntry& b) { return a.code < b.code; }));
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const CoordSystemListEntry& e) { return e.geographic; }));

    struct Case
    {
        int code;
        const char* name;
        const char* datum;
        LinearUnits unit;
        double factor;
        int baseCode;
    };
    const Case cases[] = {
        {32632, "WGS 84 / UTM zone 32N", "World Geodetic System 1984", UnitMeter, 1.0, 4326},
        {27700, "OSGB36 / British National Grid", "Ordnance Survey of Great Britain 1936", UnitMeter, 1.0, 4277},
        {2264, "NAD83 / North Carolina (ftUS)", "North American Datum 1983", UnitFootUS, 1200.0 / 3937.0, 4269},
        {2222, "NAD83 / Arizona East (ft)", "North American Datum 1983", UnitOther, 0.3048, 4269},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const CoordSystemListEntry* e = find(list, c.code);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->authority, "EPSG");
        EXPECT_EQ(e->name, c.name);
        EXPECT_EQ(e->datum, c.datum);
        EXPECT_EQ(e->unit, c.unit);
        EXPECT_NEAR(e->unitFactor, c.factor, 1e-12);
        EXPECT_FALSE(e->deprecated);
        EXPECT_EQ(e->baseCode, c.baseCode);
        EXPECT_TRUE(e->baseWkt.startsWith("GEOGCS[")) << e->baseWkt.toStdString();
        // The listed text is one the geo module reads back as the same system.
        const CoordSystem cs(e->wkt);
        EXPECT_TRUE(cs.isProjCS());
        EXPECT_EQ(cs.epsg(), c.code);
        EXPECT_EQ(cs.linearUnitType(), c.unit);
        EXPECT_EQ(CoordSystem(e->baseWkt).epsg(), c.baseCode);
    }
    // Deprecated systems are listed and marked.
    const CoordSystemListEntry* old = find(list, 2036);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->deprecated);
    EXPECT_EQ(old->name, "NAD83(CSRS98) / New Brunswick Stereo");
}

TEST(CoordSystemList, FiltersByKindCodeAndDeprecation)
{
    CoordSystemListFilter geog;
    geog.projected = false;
    geog.geographic = true;
    geog.minCode = 4326;
    geog.maxCode = 4326;
    const std::vector<CoordSystemListEntry> wgs84 = listCoordSystems(geog);
    ASSERT_EQ(wgs84.size(), 1u);
    EXPECT_EQ(wgs84[0].name, "WGS 84");
    EXPECT_TRUE(wgs84[0].geographic);
    EXPECT_EQ(wgs84[0].datum, "World Geodetic System 1984");
    EXPECT_EQ(wgs84[0].unit, UnitMeter);
    EXPECT_EQ(wgs84[0].baseCode, -1);
    EXPECT_TRUE(CoordSystem(wgs84[0].wkt).isWGS84());

    CoordSystemListFilter current;
    current.minCode = 2000;
    current.maxCode = 2100;
    current.deprecated = false;
    const std::vector<CoordSystemListEntry> noOld = listCoordSystems(current);
    current.deprecated = true;
    const std::vector<CoordSystemListEntry> withOld = listCoordSystems(current);
    EXPECT_FALSE(noOld.empty());
    EXPECT_LT(noOld.size(), withOld.size());
    EXPECT_EQ(find(noOld, 2036), nullptr);
    EXPECT_NE(find(withOld, 2036), nullptr);
    for (const CoordSystemListEntry& e : withOld) {
        EXPECT_GE(e.code, 2000);
        EXPECT_LE(e.code, 2100);
    }

    CoordSystemListFilter esri;
    esri.authority = "ESRI";
    esri.minCode = 102629;
    esri.maxCode = 102629;
    const std::vector<CoordSystemListEntry> plane = listCoordSystems(esri);
    ASSERT_EQ(plane.size(), 1u);
    EXPECT_EQ(plane[0].authority, "ESRI");
    EXPECT_EQ(plane[0].datumCode, 6269);
    EXPECT_EQ(plane[0].unit, UnitFootUS);

    CoordSystemListFilter nothing;
    nothing.projected = false;
    EXPECT_TRUE(listCoordSystems(nothing).empty());
    CoordSystemListFilter unknown;
    unknown.authority = "NO_SUCH_AUTHORITY";
    EXPECT_TRUE(listCoordSystems(unknown).empty());
}
