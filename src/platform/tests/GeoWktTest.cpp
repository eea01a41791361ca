// Kind tests on WKT texts, the standard foot-based system and site
// calibration files.

#include <zomra/geo/CoordSystem.h>

#include <velkad/test/TestSupport.h>

#include <QFile>

using namespace zomra;
using namespace zomra::geo;
using velkad::test::tempPath;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

SiteCalibration sampleCalibration()
{
    SiteCalibration sc;
    CoordSystem proj(33, true, VerticalDef(AltGeoidHeight, 31.25));
    sc.set(proj, RigidTransform3D::fromParameters(0.01, -0.02, 1.2, -386000.5, -6174000.25, -12.125,
                                                  0.99987654321));
    return sc;
}

} // namespace

TEST(GeoWkt, KindTests)
{
    CoordSystem arb;
    arb.setArbitraryCS(UnitMeter);
    const QString nad83Geog = QStringLiteral(
        "GEOGCS[\"NAD27\",DATUM[\"North_American_Datum_1927\",SPHEROID[\"Clarke 1866\",6378206.4,294.978698213898]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    struct Case
    {
        const char* what;
        QString wkt;
        bool standard, wgs84Ellipsoid;
    };
    const Case cases[] = {
        {"WGS84 name", QStringLiteral("WGS84"), true, true},
        {"UTM", CoordSystem(33, true).wkt(), true, true},
        {"Clarke 1866", nad83Geog, true, false},
        {"arbitrary", arb.wkt(), false, false},
        {"empty", QString(), false, false},
        {"blank", QStringLiteral("  "), false, false},
        {"garbage", QStringLiteral("PROJCS[broken"), false, false},
        {"a path is not a definition", QStringLiteral("/etc/passwd"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isStandardWkt(c.wkt), c.standard);
        EXPECT_EQ(hasWGS84Ellipsoid(c.wkt), c.wgs84Ellipsoid);
    }
}

TEST(GeoWkt, StandardFootSystem)
{
    // Expected zones from the projection database (projinfo); the smallest
    // area of use wins where areas overlap.
    struct Case
    {
        double lat, lon;
        const char* name; // empty: none
    };
    const Case cases[] = {
        {37.5, -106.0, "NAD83(2011) / Colorado South (ftUS)"},
        {40.8, -105.0, "NAD83(2011) / Colorado North (ftUS)"},
        {25.77, -80.19, "NAD83(2011) / Florida East (ftUS)"},
        {55.7, 13.19, ""},   // Sweden
        {-33.9, 151.2, ""},  // Australia
        {NAN, -105.0, ""},
        {95.0, -105.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        const QString wkt = wktStdFoot(c.lat, c.lon);
        if (*c.name == 0) {
            EXPECT_TRUE(wkt.isEmpty()) << wkt.toStdString();
            continue;
        }
        ASSERT_FALSE(wkt.isEmpty());
        const CoordSystem cs(wkt);
        EXPECT_EQ(cs.name().toStdString(), c.name);
        EXPECT_TRUE(cs.isProjCS());
        EXPECT_EQ(cs.linearUnitType(), UnitFootUS);
        EXPECT_EQ(wkt, cs.wkt()); // the stored form
        EXPECT_TRUE(wkt.startsWith(QLatin1String("PROJCS[")));
    }
}

TEST(GeoWkt, SiteCalibrationFileRoundTrip)
{
    const SiteCalibration sc = sampleCalibration();
    for (char sep : {',', ';', '\t', ' '}) {
        SCOPED_TRACE(testing::Message() << "separator " << int(sep));
        const QString path = tempPath(QStringLiteral("site_%1.txt").arg(int(sep)));
        ASSERT_TRUE(writeSiteCalibration(path, sc, sep));
        SiteCalibration read;
        ASSERT_TRUE(readSiteCalibration(path, read));
        EXPECT_TRUE(read.enabled());
        EXPECT_TRUE(read.equal(sc));
        EXPECT_EQ(read.projCS().vertDef(), VerticalDef(AltGeoidHeight, 31.25));
        // The same outputs for the same inputs.
        const Eigen::Vector3d p(386100, 6174100, 80);
        EXPECT_LT((read.transf().transform(p) - sc.transf().transform(p)).norm(), 1e-8);
    }

    // Unusable separators and calibrations without a system are refused.
    EXPECT_FALSE(writeSiteCalibration(tempPath(QStringLiteral("sep.txt")), sc, '.'));
    EXPECT_FALSE(writeSiteCalibration(tempPath(QStringLiteral("sep.txt")), sc, '\n'));
    EXPECT_FALSE(writeSiteCalibration(tempPath(QStringLiteral("none.txt")), SiteCalibration()));
    EXPECT_FALSE(writeSiteCalibration(tempPath(QStringLiteral("no/such/dir/x.txt")), sc));
}

TEST(GeoWkt, SiteCalibrationFileRejectsBadInput)
{
    const QByteArray wkt = CoordSystem(33, true).wkt().toUtf8();
    CoordSystem arb;
    arb.setArbitraryCS(UnitMeter);
    struct Case
    {
        const char* what;
        QByteArray text;
        bool ok;
    };
    const Case cases[] = {
        {"minimal, no header, no vertical offset", "0 0 0 1 2 3 1\n" + wkt + "\n", true},
        {"six parameters", "# h\n0,0,0,1,2,3\n" + wkt + "\n0\n", false},
        {"eight parameters", "# h\n0,0,0,1,2,3,1,9\n" + wkt + "\n0\n", false},
        {"a word for a number", "# h\n0,0,0,1,x,3,1\n" + wkt + "\n0\n", false},
        {"infinite value", "# h\n0,0,0,1,inf,3,1\n" + wkt + "\n0\n", false},
        {"zero scale", "# h\n0,0,0,1,2,3,0\n" + wkt + "\n0\n", false},
        {"negative scale", "# h\n0,0,0,1,2,3,-1\n" + wkt + "\n0\n", false},
        {"no WKT", "# h\n0,0,0,1,2,3,1\n", false},
        {"geographic WKT", "# h\n0,0,0,1,2,3,1\nWGS84\n0\n", false},
        {"arbitrary WKT", "# h\n0,0,0,1,2,3,1\n" + arb.wkt().toUtf8() + "\n0\n", false},
        {"bad vertical offset", "# h\n0,0,0,1,2,3,1\n" + wkt + "\nabc\n", false},
        {"empty file", "", false},
        {"oversized file", "# h\n0,0,0,1,2,3,1\n" + wkt + "\n0\n" + QByteArray(1 << 20, ' '), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tempPath(QStringLiteral("bad_site.txt"));
        ASSERT_TRUE(writeFile(path, c.text));
        SiteCalibration sc = sampleCalibration();
        const SiteCalibration before = sc;
        EXPECT_EQ(readSiteCalibration(path, sc), c.ok);
        if (!c.ok)
            EXPECT_TRUE(sc.equal(before));
        else
            EXPECT_TRUE(sc.enabled());
    }
    SiteCalibration sc;
    EXPECT_FALSE(readSiteCalibration(tempPath(QStringLiteral("missing.txt")), sc));
    EXPECT_FALSE(sc.enabled());
}

TEST(GeoWkt, GeographicPartDatumAndName)
{
    const QString utm = CoordSystem(33, true).wkt();
    const QString geog = extractGEOGCS(utm);
    ASSERT_TRUE(geog.startsWith(QStringLiteral("GEOGCS[\"WGS 84\""))) << geog.toStdString();
    EXPECT_TRUE(isGeogCS(geog));
    EXPECT_TRUE(extractGEOGCS(QStringLiteral("PROJCS[broken")).isEmpty());

    QString datum = QStringLiteral("x"), coord = QStringLiteral("y");
    getDatumAndCoord(utm, datum, coord);
    EXPECT_EQ(datum, QStringLiteral("WGS_1984"));
    EXPECT_EQ(coord, QStringLiteral("WGS 84 / UTM zone 33N"));
    getDatumAndCoord(QString(), datum, coord);
    EXPECT_TRUE(datum.isEmpty());
    EXPECT_TRUE(coord.isEmpty());

    // Definitions parse the same with the cache of parsed texts off.
    setCacheImportedWkt(false);
    EXPECT_EQ(CoordSystem(utm).epsg(), 32633);
    setCacheImportedWkt(true);
    EXPECT_EQ(CoordSystem(utm).epsg(), 32633);
}

// A registered catalogue text of a standard foot-based system is what
// wktStdFoot answers for its code; other systems are not kept.
TEST(GeoWkt, RegisteredStandardFootSystem)
{
    const QString fromDatabase = wktStdFoot(37.5, -106.0);
    ASSERT_FALSE(fromDatabase.isEmpty());
    const CoordSystem database(fromDatabase);
    ASSERT_GE(database.epsg(), 0);

    QString renamed = fromDatabase;
    renamed.replace(QLatin1String("Colorado South (ftUS)"), QLatin1String("Colorado South (catalogue)"));
    ASSERT_NE(renamed, fromDatabase);
    const CoordSystem catalogue(renamed);
    ASSERT_EQ(catalogue.epsg(), database.epsg());
    EXPECT_TRUE(registerStdNAD83ft(catalogue));
    EXPECT_EQ(wktStdFoot(37.5, -106.0), catalogue.wkt());
    EXPECT_EQ(wktStdFoot(40.8, -105.0), CoordSystem(wktStdFoot(40.8, -105.0)).wkt()) << "other codes unchanged";

    EXPECT_FALSE(registerStdNAD83ft(CoordSystem(33, true)));           // metres
    EXPECT_FALSE(registerStdNAD83ft(CoordSystem(QStringLiteral("WGS84")))); // geographic
    EXPECT_FALSE(registerStdNAD83ft(CoordSystem()));

    EXPECT_TRUE(registerStdNAD83ft(database)); // as it was for the tests that follow
    EXPECT_EQ(wktStdFoot(37.5, -106.0), fromDatabase);
}
