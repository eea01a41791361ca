// Coordinate-system definitions: kinds, WKT, units, definitions, output
// systems, site calibrations and the texts of the geo enumerations.

#include <zomra/geo/CoordSystem.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/TestSupport.h>

#include <functional>

using namespace zomra::geo;
using velkad::test::arbitrary;
using velkad::test::EigenNear;
using velkad::test::kSouthOrientedWkt;

namespace {

const char* kGeocentricWkt =
    "GEOCCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
    "AXIS[\"Geocentric X\",OTHER],AXIS[\"Geocentric Y\",OTHER],AXIS[\"Geocentric Z\",NORTH],"
    "AUTHORITY[\"EPSG\",\"4978\"]]";

// A local system written by some other program, in international feet.
const char* kForeignLocalWkt =
    "LOCAL_CS[\"Site grid\",LOCAL_DATUM[\"Site\",32767],UNIT[\"foot\",0.3048],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]";

} // namespace

TEST(GeoCoordSystem, KindsAndQueries)
{
    struct Case
    {
        const char* label;
        CoordSystem cs;
        int type;
        bool geog, proj, wgs84, arb, zomraArb, south, convertable;
        const char* unit;
        LinearUnits unitType;
        int epsg;
        int utmZone;
    };
    const Case cases[] = {
        {"WGS84", CoordSystem("WGS84"), 0, true, false, true, false, false, false, true, "deg", UnitMeter, 4326, 0},
        {"UTM 32N", CoordSystem(32, true), 2, false, true, false, false, false, false, true, "m", UnitMeter, 32632,
         32},
        {"UTM 56S", CoordSystem(56, false), 2, false, true, false, false, false, false, true, "m", UnitMeter, 32756,
         56},
        {"arbitrary m", arbitrary(UnitMeter), 3, false, false, false, true, true, false, false, "m", UnitMeter, -1,
         0},
        {"arbitrary ftUS", arbitrary(UnitFootUS), 3, false, false, false, true, true, false, false, "ft",
         UnitFootUS, -1, 0},
        {"foreign local", CoordSystem(kForeignLocalWkt), 3, false, false, false, true, false, false, false, "foot",
         UnitOther, -1, 0},
        {"geocentric", CoordSystem(kGeocentricWkt), 1, false, false, false, false, false, false, true, "m",
         UnitMeter, 4978, 0},
        {"south oriented", CoordSystem(kSouthOrientedWkt), 2, false, true, false, false, false, true, true, "m",
         UnitMeter, 2053, 0},
        {"empty", CoordSystem(), -1, false, false, false, false, false, false, false, "m", UnitMeter, -1, 0},
        {"garbage", CoordSystem("GEOGCS[broken"), -1, false, false, false, false, false, false, false, "m",
         UnitMeter, -1, 0},
        {"marker", CoordSystem("DISABLED_OUT_CS"), -1, false, false, false, false, false, false, false, "m",
         UnitMeter, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.cs.wktType(), c.type);
        EXPECT_EQ(c.cs.isGeogCS(), c.geog);
        EXPECT_EQ(c.cs.isProjCS(), c.proj);
        EXPECT_EQ(c.cs.isWGS84(), c.wgs84);
        EXPECT_EQ(c.cs.isArbitraryCS(), c.arb);
        EXPECT_EQ(c.cs.isZomraArbitraryCS(), c.zomraArb);
        EXPECT_EQ(c.cs.isSouthOriented(), c.south);
        EXPECT_EQ(c.cs.convertable(), c.convertable);
        EXPECT_EQ(c.cs.unit(), QString::fromLatin1(c.unit));
        EXPECT_EQ(c.cs.linearUnitType(), c.unitType);
        EXPECT_EQ(c.cs.epsg(), c.epsg);
        bool north = false;
        EXPECT_EQ(c.cs.getUTMzone(&north), c.utmZone);
        EXPECT_EQ(c.cs.wkt().isEmpty(), c.type < 0);
        // The free kind tests agree with the members.
        EXPECT_EQ(isGeogCS(c.cs.wkt()), c.geog);
        EXPECT_EQ(isArbitraryCS(c.cs.wkt()), c.arb);
        EXPECT_EQ(isZomraArbitraryCS(c.cs.wkt()), c.zomraArb);
    }

    const CoordSystem utm(32, true);
    EXPECT_EQ(utm.name(), "WGS 84 / UTM zone 32N");
    EXPECT_EQ(utm.getEllipsoidName(), "WGS 84");
    EXPECT_TRUE(utm.wgs84Ellipsoid());
    EXPECT_TRUE(utm.isEastNorthUp());
    EXPECT_FALSE(CoordSystem("WGS84").isEastNorthUp());
    EXPECT_FALSE(CoordSystem(kSouthOrientedWkt).isEastNorthUp());
    EXPECT_TRUE(CoordSystem(kSouthOrientedWkt).wgs84Ellipsoid());
    EXPECT_EQ(arbitrary(UnitMeter).name(), "Arbitrary (m)");
    EXPECT_TRUE(arbitrary(UnitMeter).getEllipsoidName().isEmpty());
    EXPECT_FALSE(CoordSystem(61, true).isProjCS()); // no such zone
    EXPECT_FALSE(CoordSystem(0, false).isProjCS());
}

TEST(GeoCoordSystem, WktAndDefinitionRoundTrips)
{
    const VerticalDef vd(AltMslEgm96, 0.0);
    const std::vector<CoordSystem> systems = {CoordSystem("WGS84", vd),  CoordSystem(32, true, vd),
                                              CoordSystem(56, false, vd), arbitrary(UnitFootUS),
                                              CoordSystem(kSouthOrientedWkt, vd), CoordSystem(kGeocentricWkt, vd)};
    for (const CoordSystem& cs : systems) {
        SCOPED_TRACE(cs.name().toStdString());
        ASSERT_FALSE(cs.wkt().isEmpty());
        EXPECT_FALSE(cs.wkt().contains('\n'));
        EXPECT_TRUE(cs.wktNice().contains('\n'));
        // The stored form reads back to itself: files stay byte-identical.
        const CoordSystem back(cs.wkt(), cs.vertDef());
        EXPECT_EQ(back.wkt(), cs.wkt());
        EXPECT_EQ(back.epsg(), cs.epsg());
        EXPECT_TRUE(back.equal(cs));
        EXPECT_TRUE(CoordSystem(cs.def()).equal(cs));
        EXPECT_TRUE(cs.equalDefs(cs.def()));
        EXPECT_EQ(cs.def().wkt, cs.wkt());
        EXPECT_EQ(cs.def().vertDef, cs.vertDef());
        // A different vertical definition is a different system.
        EXPECT_FALSE(cs.equal(CoordSystem(cs.wkt(), VerticalDef(AltGeoidHeight, 12.5))));
        EXPECT_TRUE(equal(cs.def(), SystemDef(cs.wkt(), VerticalDef(cs.vertDef().ref, cs.vertDef().height + 0.5)),
                          1.0));
        EXPECT_FALSE(equal(cs.def(), SystemDef(cs.wkt(), VerticalDef(AltArbitrary, 0.0)), 1.0));
    }

    // Same system from different texts; different systems.
    CoordSystem fromWkt(CoordSystem(32, true).wkt());
    EXPECT_TRUE(fromWkt.equal(CoordSystem(32, true)));
    EXPECT_FALSE(CoordSystem(32, true).equal(CoordSystem(33, true)));
    EXPECT_FALSE(CoordSystem(32, true).equal(CoordSystem(32, false)));
    EXPECT_TRUE(CoordSystem("WGS84").equalDefs(SystemDef("WGS84")));
    EXPECT_FALSE(CoordSystem("WGS84").equalDefs(SystemDef()));
    EXPECT_TRUE(CoordSystem().equalDefs(SystemDef()));
    EXPECT_FALSE(arbitrary(UnitMeter).equal(arbitrary(UnitFootUS)));

    // Setters: a bad text leaves the system as it was.
    CoordSystem cs(32, true, vd);
    EXPECT_FALSE(cs.setWkt("not a wkt"));
    EXPECT_FALSE(cs.set(SystemDef("DISABLED_OUT_CS")));
    EXPECT_EQ(cs.epsg(), 32632);
    EXPECT_EQ(cs.vertDef(), vd);
    EXPECT_TRUE(cs.setWkt(CoordSystem(33, true).wkt()));
    EXPECT_EQ(cs.epsg(), 32633);
    EXPECT_EQ(cs.vertDef(), vd);
    EXPECT_TRUE(cs.setUTM(Eigen::Vector3d(0, -33.9, 151.2), VerticalDef(AltArbitrary, 0)));
    EXPECT_EQ(cs.epsg(), 32756);
    EXPECT_EQ(cs.vertDef().ref, AltArbitrary);
    cs.setWGS84();
    EXPECT_TRUE(cs.isWGS84());
    EXPECT_EQ(cs.vertDef(), VerticalDef());
}

TEST(GeoCoordSystem, LinearUnits)
{
    const double ftUS = 1200.0 / 3937.0;
    CoordSystem cs(32, true);
    EXPECT_TRUE(cs.inMeters());
    EXPECT_EQ(cs.linearUnit(), std::make_pair(QString("m"), 1.0));

    const Eigen::Vector3d wgs(400, 46.5, 6.6);
    Eigen::Vector3d inMetres, inFeet;
    ASSERT_TRUE(cs.fromWGS84(wgs, inMetres));
    ASSERT_TRUE(cs.setLinearUnit(UnitFootUS));
    EXPECT_TRUE(cs.inFeet());
    EXPECT_FALSE(cs.inMeters());
    EXPECT_EQ(cs.linearUnitType(), UnitFootUS);
    EXPECT_EQ(cs.linearUnit().first, "ft");
    EXPECT_NEAR(cs.linearUnitFactor(), ftUS, 1e-15);
    EXPECT_EQ(cs.epsg(), -1); // the code named the metre system
    EXPECT_EQ(cs.name(), "WGS 84 / UTM zone 32N (ftUS)");
    EXPECT_EQ(cs.getUTMzone(), 32);
    ASSERT_TRUE(cs.fromWGS84(wgs, inFeet));
    EXPECT_THAT(inFeet, EigenNear(Eigen::Vector3d(inMetres / ftUS), 1e-6));
    Eigen::Vector3d back;
    ASSERT_TRUE(cs.toWGS84(inFeet, back));
    EXPECT_THAT(back, EigenNear(wgs, 1e-8));
    // The system survives its own WKT.
    EXPECT_EQ(CoordSystem(cs.wkt()).linearUnitType(), UnitFootUS);

    ASSERT_TRUE(cs.setLinearUnit(UnitMeter));
    EXPECT_TRUE(cs.equal(CoordSystem(32, true)));
    EXPECT_EQ(cs.name(), "WGS 84 / UTM zone 32N");
    EXPECT_FALSE(cs.setLinearUnit(UnitOther));
    CoordSystem geog("WGS84");
    EXPECT_FALSE(geog.setLinearUnit(UnitFootUS));
    EXPECT_TRUE(geog.isWGS84());

    CoordSystem arb = arbitrary(UnitMeter);
    ASSERT_TRUE(arb.setLinearUnit(UnitFootUS));
    EXPECT_TRUE(arb.isZomraArbitraryCS());
    EXPECT_EQ(arb.linearUnitType(), UnitFootUS);
    EXPECT_TRUE(CoordSystem(kForeignLocalWkt).inFeet());
}

TEST(GeoCoordSystem, ArbitraryDefinitionsAreNormalised)
{
    struct Case
    {
        QString wkt;
        bool changed;
        LinearUnits unit;
    };
    const Case cases[] = {
        {kForeignLocalWkt, true, UnitMeter}, // international feet: no built-in system
        {arbitrary(UnitFootUS).wkt(), true, UnitFootUS},
        {QString(arbitrary(UnitMeter).wktNice()), true, UnitMeter},
        {CoordSystem(32, true).wkt(), false, UnitMeter},
        {"WGS84", false, UnitMeter},
        {"DISABLED_OUT_CS", false, UnitMeter},
        {"", false, UnitMeter},
    };
    for (const Case& c : cases) {
        SystemDef def(c.wkt, VerticalDef(AltArbitrary, 0), 5, 6);
        EXPECT_EQ(def.validateArbitraryWkt(), c.changed) << c.wkt.toStdString();
        if (c.changed) {
            EXPECT_TRUE(isZomraArbitraryCS(def.wkt));
            EXPECT_EQ(def.wkt, arbitrary(c.unit).wkt());
            EXPECT_EQ(def.epsg, -1);
        } else {
            EXPECT_EQ(def.wkt, c.wkt);
        }
        EXPECT_EQ(def.vertDef, VerticalDef(AltArbitrary, 0));
    }
    SystemDef def("WGS84", VerticalDef(AltMslEgm96), 4326, 1);
    def.clear();
    EXPECT_EQ(def, SystemDef());
    EXPECT_EQ(def.vertDef, VerticalDef(AltGeoidHeight, 0.0));
    EXPECT_EQ(def.epsg, -1);
}

TEST(GeoCoordSystem, OutputSystems)
{
    struct Case
    {
        QString wkt;
        bool valid;
    };
    const Case cases[] = {
        {CoordSystem(32, true).wkt(), true}, {arbitrary(UnitFootUS).wkt(), true},
        {kSouthOrientedWkt, true},           {"WGS84", false},
        {kGeocentricWkt, false},             {"DISABLED_OUT_CS", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutCoordSystem::validWktOut(c.wkt), c.valid) << c.wkt.toStdString();
        const OutCoordSystem out(c.wkt, VerticalDef(), Eigen::Vector3d(500000, 5000000, 400));
        EXPECT_EQ(out.valid(), c.valid) << c.wkt.toStdString();
    }
    OutCoordSystem out(CoordSystem(32, true), Eigen::Vector3d(1, 2, std::nan("")));
    EXPECT_FALSE(out.valid());
    out.offset.setZero();
    EXPECT_TRUE(out.valid());
    EXPECT_TRUE(out.setWkt(CoordSystem(31, true).wkt()));
    EXPECT_EQ(out.epsg(), 32631);
    EXPECT_EQ(out.offset, Eigen::Vector3d::Zero());
}

TEST(GeoCoordSystem, SiteCalibration)
{
    SiteCalibration sc;
    EXPECT_FALSE(sc.enabled());
    EXPECT_TRUE(sc.transf().identity());
    EXPECT_TRUE(sc.equal(SiteCalibration()));

    const auto transform = zomra::RigidTransform3D::fromParameters(0.01, -0.02, 0.3, -315000, -5152000, -380, 1.0002);
    sc.set(CoordSystem(32, true).def(), transform);
    EXPECT_TRUE(sc.enabled());
    EXPECT_EQ(sc.projCS().epsg(), 32632);
    EXPECT_EQ(sc.transf(), transform);
    EXPECT_FALSE(sc.equal(SiteCalibration()));

    SiteCalibration copy = sc;
    EXPECT_TRUE(copy.equal(sc));
    copy.enable(false);
    EXPECT_FALSE(copy.equal(sc));
    copy.enable(true);
    copy.setProjCS(CoordSystem(33, true));
    EXPECT_FALSE(copy.equal(sc));

    // A change of unit keeps every place where it was in the output system.
    const double ftUS = 1200.0 / 3937.0;
    SiteCalibration feet = sc;
    ASSERT_TRUE(feet.changeProjCSLinearUnit(UnitFootUS));
    EXPECT_EQ(feet.projCS().linearUnitType(), UnitFootUS);
    const Eigen::Vector3d pMetres(315846.22, 5152401.86, 400.0);
    EXPECT_THAT(feet.transf().transform(pMetres / ftUS), EigenNear(sc.transf().transform(pMetres), 1e-6));
    ASSERT_TRUE(feet.changeProjCSLinearUnit(UnitMeter));
    EXPECT_TRUE(feet.equal(sc));

    SiteCalibration geographic;
    geographic.set(SystemDef("WGS84"), transform);
    EXPECT_FALSE(geographic.changeProjCSLinearUnit(UnitFootUS));
    EXPECT_EQ(geographic.transf(), transform);
}

TEST(GeoCoordSystem, EnumerationTexts)
{
    using zomra::text::fromString;
    using zomra::text::toString;
    const std::pair<AltReference, const char*> refs[] = {{AltArbitrary, "arbitrary"},
                                                         {AltMslEgm84, "egm84"},
                                                         {AltMslEgm96, "egm96"},
                                                         {AltMslEgm2008, "egm2008"},
                                                         {AltGeoidHeight, "geoidHeight"}};
    for (const auto& [v, t] : refs) {
        EXPECT_EQ(toString(v), t);
        EXPECT_EQ(fromString<AltReference>(t), v);
    }
    const std::pair<LinearUnits, const char*> units[] = {
        {UnitMeter, "meter"}, {UnitFootUS, "footUS"}, {UnitOther, "other"}};
    for (const auto& [v, t] : units) {
        EXPECT_EQ(toString(v), t);
        EXPECT_EQ(fromString<LinearUnits>(t), v);
    }
    const std::pair<GeoIdModel, const char*> models[] = {
        {GeoidEGM84, "egm84"}, {GeoidEGM96, "egm96"}, {GeoidEGM2008, "egm2008"}};
    for (const auto& [v, t] : models) {
        EXPECT_EQ(toString(v), t);
        EXPECT_EQ(fromString<GeoIdModel>(t), v);
    }
    EXPECT_EQ(fromString<AltReference>(" egm96 "), AltMslEgm96);
    for (const char* bad : {"", "EGM96", "msl", "4"}) {
        EXPECT_THROW(fromString<AltReference>(bad), zomra::text::bad_cast) << bad;
        EXPECT_THROW(fromString<GeoIdModel>(bad), zomra::text::bad_cast) << bad;
        EXPECT_THROW(fromString<LinearUnits>(bad), zomra::text::bad_cast) << bad;
    }
    EXPECT_EQ(toString(static_cast<AltReference>(9)), "Invalid(9)");
}
