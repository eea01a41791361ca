#include "libvelkad/services/zomra_coord_system_service.h"

#include "libvelkad/services/zomra_velkad_services.h"

#include <gtest/gtest.h>

using zomra::CoordSystemInfo;
using zomra::CoordSystemService;
using zomra::geo::CoordSystem;
using zomra::geo::CoordSystemListEntry;

namespace {

// A transverse Mercator system no registry knows.
const QString kCustomWkt = QStringLiteral(
    "PROJCS[\"Site grid\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",13.123],PARAMETER[\"scale_factor\",0.9999],"
    "PARAMETER[\"false_easting\",123456],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]");

// The catalogue built from the projection database, shared by the tests.
const CoordSystemService& catalogue() { return *zomra::coordSystemsAppService(); }

int datumIndex(const CoordSystemService& s, const QString& datum) { return s.datums().indexOf(datum); }

const CoordSystemInfo* entry(const CoordSystemService& s, int code)
{
    for (const QList<CoordSystemInfo>& list : s.csInfos())
        for (const CoordSystemInfo& info : list)
            if (info.epsg == code)
                return &info;
    return nullptr;
}

CoordSystemListEntry fake(int code, const QString& name, const QString& datum, bool geographic,
                          zomra::geo::LinearUnits unit = zomra::geo::UnitMeter)
{
    CoordSystemListEntry e;
    e.code = code;
    e.name = name;
    e.datum = datum;
    e.geographic = geographic;
    e.unit = unit;
    e.wkt = QStringLiteral("WKT %1").arg(code);
    if (!geographic) {
        e.baseCode = 9000 + code;
        e.baseName = QStringLiteral("geog of ") + datum;
        e.baseWkt = QStringLiteral("GEOGWKT %1").arg(code);
    }
    return e;
}

} // namespace

TEST(CoordSystemService, CatalogueFromTheProjectionDatabaseGroupedByDatum)
{
    const CoordSystemService& s = catalogue();
    ASSERT_GT(s.datums().size(), 200) << "projection database unavailable";
    ASSERT_EQ(s.csInfos().size(), s.datums().size());
    for (int i = 1; i < s.datums().size(); ++i)
        EXPECT_LT(s.datums().at(i - 1), s.datums().at(i));
    // Each datum: projected systems by name (case-insensitively), then its
    // geographic system.
    for (int d = 0; d < s.datums().size(); ++d) {
        const QList<CoordSystemInfo>& list = s.csInfos(d);
        ASSERT_FALSE(list.isEmpty());
        for (int i = 1; i < list.size(); ++i)
            EXPECT_FALSE(list.at(i) < list.at(i - 1)) << s.datums().at(d).toStdString();
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const CoordSystemInfo& c) { return c.geographic; }), 1)
            << s.datums().at(d).toStdString();
    }

    struct Case
    {
        int code;
        const char* name;
        const char* datum;
        zomra::geo::LinearUnits unit;
    };
    const Case cases[] = {
        {2001, "Antigua 1943 / British West Indies Grid", "Antigua 1943", zomra::geo::UnitMeter},
        {32632, "WGS 84 / UTM zone 32N", "World Geodetic System 1984", zomra::geo::UnitMeter},
        {27700, "OSGB36 / British National Grid", "Ordnance Survey of Great Britain 1936", zomra::geo::UnitMeter},
        {2264, "NAD83 / North Carolina (ftUS)", "North American Datum 1983", zomra::geo::UnitFootUS},
        {2222, "NAD83 / Arizona East (ft)", "North American Datum 1983", zomra::geo::UnitOther},
        {102629, "NAD_1983_StatePlane_Alabama_East_FIPS_0101_Feet", "North American Datum 1983",
         zomra::geo::UnitFootUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int d = datumIndex(s, c.datum);
        ASSERT_GE(d, 0);
        const QList<CoordSystemInfo>& list = s.csInfos(d);
        const auto it = std::find_if(list.begin(), list.end(), [&](const CoordSystemInfo& i) { return i.epsg == c.code; });
        ASSERT_NE(it, list.end());
        EXPECT_EQ(it->displayName, c.name);
        EXPECT_EQ(it->linearUnit, c.unit);
        EXPECT_FALSE(it->geographic);
        EXPECT_FALSE(it->deprecated);
        EXPECT_EQ(it->epsgString(), QString::number(c.code));
        EXPECT_TRUE(s.containsUnit(d, c.unit));
        QString wkt;
        ASSERT_TRUE(s.wktFromEPSG(c.code, wkt));
        EXPECT_EQ(wkt, it->wkt);
        EXPECT_TRUE(CoordSystem(wkt).isProjCS());
        ASSERT_TRUE(s.wktFromCoord(c.name, wkt));
        EXPECT_EQ(wkt, it->wkt);
    }

    // The first datum in the list of "Antigua 1943": its grid, then its
    // geographic system.
    const QList<CoordSystemInfo>& antigua = s.csInfos(datumIndex(s, "Antigua 1943"));
    ASSERT_EQ(antigua.size(), 2);
    EXPECT_EQ(antigua[0].displayName, "Antigua 1943 / British West Indies Grid");
    EXPECT_TRUE(antigua[1].geographic);
    EXPECT_EQ(antigua[1].epsg, 4601);
    EXPECT_EQ(CoordSystem(antigua[1].wkt).epsg(), 4601);

    // WGS 84 ends with its geographic system in the catalogue's fixed form.
    const QList<CoordSystemInfo>& wgs84 = s.csInfos(datumIndex(s, "World Geodetic System 1984"));
    EXPECT_EQ(wgs84.last().epsg, 4326);
    EXPECT_EQ(wgs84.last().displayName, "WGS 84");
    EXPECT_TRUE(wgs84.last().geographic);
    EXPECT_EQ(wgs84.last().linearUnit, zomra::geo::UnitMeter);
    EXPECT_TRUE(wgs84.last().wkt.startsWith("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\""));
    EXPECT_TRUE(wgs84.last().wkt.contains("TOWGS84[0,0,0,0,0,0,0]"));
    EXPECT_TRUE(wgs84.last().wkt.contains("UNIT[\"degree\",0.01745329251994328,AUTHORITY[\"EPSG\",\"9122\"]]"));
    EXPECT_TRUE(CoordSystem(wgs84.last().wkt).isWGS84());

    // Deprecated systems are listed and marked.
    const CoordSystemInfo* old = entry(s, 2036);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->deprecated);
    EXPECT_EQ(old->displayName, "NAD83(CSRS98) / New Brunswick Stereo (deprecated)");
    EXPECT_EQ(old->epsgString(), "2036 (deprecated)");

    QString wkt = "stale";
    for (int code : {-5, 1}) {
        EXPECT_FALSE(s.wktFromEPSG(code, wkt));
        EXPECT_TRUE(wkt.isEmpty());
        wkt = "stale";
    }
    EXPECT_FALSE(s.wktFromCoord(QString(), wkt));
    EXPECT_TRUE(wkt.isEmpty());
    wkt = "stale";
    EXPECT_FALSE(s.wktFromCoord("Antigua 1943 / British West Indies", wkt));
    EXPECT_TRUE(wkt.isEmpty());
}

TEST(CoordSystemService, LookupsByWktAndSummaries)
{
    const CoordSystemService& s = catalogue();
    QString wkt2001;
    ASSERT_TRUE(s.wktFromEPSG(2001, wkt2001));
    const int antigua = datumIndex(s, "Antigua 1943");

    // Any text the geo module reads as code 2001 finds that entry.
    for (const QString& text : {wkt2001, CoordSystem(wkt2001).wktNice(), CoordSystem(wkt2001).wkt()}) {
        int d = -2;
        int c = -2;
        s.getDatumAndCoordIndex(text, d, c);
        EXPECT_EQ(d, antigua);
        EXPECT_EQ(c, 0);
    }
    int d = -2;
    int c = -2;
    s.getDatumAndCoordIndex(QString(), d, c);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(c, -1);
    s.getDatumAndCoordIndex(kCustomWkt, d, c);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(c, -1);

    QString datum;
    QString coord;
    s.getDatumAndCoord(wkt2001, datum, coord);
    EXPECT_EQ(datum, "Antigua 1943");
    EXPECT_EQ(coord, "Antigua 1943 / British West Indies Grid");
    // A system the catalogue does not hold: the names its WKT carries.
    s.getDatumAndCoord(kCustomWkt, datum, coord);
    EXPECT_EQ(datum, "WGS 1984");
    EXPECT_EQ(coord, "Site grid");

    QString summary;
    const CoordSystem cs2001(wkt2001, zomra::geo::VerticalDef(zomra::geo::AltMslEgm96));
    EXPECT_TRUE(s.getSummary(cs2001, false, summary));
    EXPECT_EQ(summary, "Datum: Antigua 1943; Coordinate System: Antigua 1943 / British West Indies Grid (MSL EGM96)");
    EXPECT_TRUE(s.getSummary(cs2001, true, summary));
    EXPECT_EQ(summary, "Datum: Antigua 1943\nCoordinate System: Antigua 1943 / British West Indies Grid (MSL EGM96)");
    CoordSystem arbitrary;
    arbitrary.setArbitraryCS(zomra::geo::UnitMeter);
    EXPECT_TRUE(s.getSummary(arbitrary, false, summary));
    EXPECT_EQ(summary, QStringLiteral("Coordinate System: ") + arbitrary.name());

    // Datums by unit, appended without emptying the lists.
    QStringList names;
    QList<int> indices;
    s.getDatumsWithUnit(zomra::geo::UnitFootUS, names, indices);
    const int once = names.size();
    ASSERT_GT(once, 0);
    EXPECT_TRUE(names.contains("North American Datum 1983"));
    EXPECT_FALSE(names.contains("Antigua 1943"));
    EXPECT_FALSE(s.containsUnit(antigua, zomra::geo::UnitFootUS));
    s.getDatumsWithUnit(zomra::geo::UnitFootUS, names, indices);
    ASSERT_EQ(names.size(), 2 * once);
    ASSERT_EQ(indices.size(), 2 * once);
    for (int i = 0; i < once; ++i) {
        EXPECT_EQ(names.at(i), names.at(once + i));
        EXPECT_EQ(names.at(i), s.datums().at(indices.at(i)));
    }
}

TEST(CoordSystemService, GroupsAndOrdersWhatTheSourceGives)
{
    const CoordSystemService s([] {
        return std::vector<CoordSystemListEntry>{
            fake(10, "zeta grid", "b", false),
            fake(11, "Alpha grid", "b", false, zomra::geo::UnitFootUS),
            fake(12, "beta grid", "b", false),
            fake(20, "a grid", "a", false),
            fake(30, "B geog", "B", true),
            fake(-1, "no code", "a", false),
        };
    });
    EXPECT_EQ(s.datums(), QStringList({"B", "a", "b"}));
    ASSERT_EQ(s.csInfos().size(), 3);
    QStringList b;
    for (const CoordSystemInfo& i : s.csInfos(2))
        b << i.displayName;
    // Only the first projected system of a datum brings the geographic one.
    EXPECT_EQ(b, QStringList({"Alpha grid", "beta grid", "zeta grid", "geog of b"}));
    EXPECT_EQ(s.csInfos(2).last().epsg, 9010);
    EXPECT_EQ(s.csInfos(2).last().wkt, "GEOGWKT 10");
    EXPECT_EQ(s.csInfos(0).size(), 1);
    EXPECT_EQ(s.csInfos(1).size(), 2);

    // A text without a code matches only the same text.
    int d = -2;
    int c = -2;
    s.getDatumAndCoordIndex("WKT 12", d, c);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(c, 1);
    s.getDatumAndCoordIndex("WKT 12 ", d, c);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(c, -1);
}

TEST(CoordSystemService, NoSourceLeavesEveryLookupEmpty)
{
    const CoordSystemService s([] { return std::vector<CoordSystemListEntry>(); });
    EXPECT_TRUE(s.datums().isEmpty());
    EXPECT_TRUE(s.csInfos().isEmpty());
    QString wkt = "stale";
    EXPECT_FALSE(s.wktFromEPSG(4326, wkt));
    EXPECT_TRUE(wkt.isEmpty());
    EXPECT_FALSE(s.wktFromCoord("WGS 84", wkt));
    int d = -2;
    int c = -2;
    s.getDatumAndCoordIndex(CoordSystem(QStringLiteral("WGS84")).wkt(), d, c);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(c, -1);
    QStringList names;
    QList<int> indices;
    s.getDatumsWithUnit(zomra::geo::UnitMeter, names, indices);
    EXPECT_TRUE(names.isEmpty());
    // Names still come from the WKT itself.
    QString datum;
    QString coord;
    s.getDatumAndCoord(kCustomWkt, datum, coord);
    EXPECT_EQ(coord, "Site grid");
}
