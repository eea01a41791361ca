// Coordinate conversions. Reference coordinates come from PROJ's cs2cs and
// cct command-line tools, run independently of this code.

#include <zomra/geo/CoordSystem.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/TestSupport.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace zomra::geo;
using velkad::test::arbitrary;
using velkad::test::EigenNear;
using velkad::test::kSouthOrientedWkt;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kFtUS = 1200.0 / 3937.0;

// Sets the process-wide false-south flag for one scope.
struct FalseSouth
{
    explicit FalseSouth(bool on) : old(falseSouthOriented()) { setFalseSouthOriented(on); }
    ~FalseSouth() { setFalseSouthOriented(old); }
    bool old;
};

bool gridInstalled(const char* name)
{
    return QFile::exists(QStringLiteral("/usr/share/proj/") + name);
}

} // namespace

TEST(GeoConversion, UtmZones)
{
    struct Case
    {
        double lat, lon;
        bool ok;
        int zone;
        bool north;
    };
    const Case cases[] = {
        {46.5, 6.6, true, 32, true},   {-33.87, 151.21, true, 56, false}, {0.0, 0.0, true, 31, true},
        {60.0, 5.0, true, 32, true},   {60.0, 2.0, true, 31, true},       {64.0, 5.0, true, 31, true},
        {78.0, 8.0, true, 31, true},   {78.0, 10.0, true, 33, true},      {78.0, 25.0, true, 35, true},
        {78.0, 40.0, true, 37, true},  {78.0, 43.0, true, 38, true},      {0.0, 180.0, true, 60, true},
        {0.0, -180.0, true, 1, true},  {-0.0001, 3.0, true, 31, false},   {91.0, 0.0, false, 0, false},
        {0.0, 181.0, false, 0, false}, {std::nan(""), 0.0, false, 0, false},
    };
    for (const Case& c : cases) {
        int zone = -7;
        bool north = !c.north;
        ASSERT_EQ(getUTMzone(c.lat, c.lon, zone, north), c.ok) << c.lat << " " << c.lon;
        if (c.ok) {
            EXPECT_EQ(zone, c.zone) << c.lat << " " << c.lon;
            EXPECT_EQ(north, c.north) << c.lat << " " << c.lon;
        }
    }
    EXPECT_TRUE(validUTMzone(1));
    EXPECT_TRUE(validUTMzone(60));
    EXPECT_FALSE(validUTMzone(0));
    EXPECT_FALSE(validUTMzone(61));
}

TEST(GeoConversion, UtmRoundTrips)
{
    struct Case
    {
        Eigen::Vector3d wgs84; // altitude, latitude, longitude
        int zone;
        bool north;
        Eigen::Vector2d en; // cs2cs EPSG:4326 -> EPSG:326xx / 327xx
    };
    const Case cases[] = {
        {{400, 46.5, 6.6}, 32, true, {315846.220213, 5152401.864980}},
        {{50, -33.8688, 151.2093}, 56, false, {334368.633648, 6250948.345385}},
        {{0, 60.0, 5.0}, 32, true, {276979.926401, 6658157.202407}}, // the Norway exception
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const CoordSystem cs(c.wgs84, VerticalDef());
        bool north = !c.north;
        ASSERT_EQ(cs.getUTMzone(&north), c.zone);
        EXPECT_EQ(north, c.north);
        EXPECT_TRUE(cs.equal(CoordSystem(c.zone, c.north)));

        Eigen::Vector3d xyz, back;
        ASSERT_TRUE(cs.fromWGS84(c.wgs84, xyz));
        EXPECT_THAT(xyz, EigenNear(Eigen::Vector3d(c.en[0], c.en[1], c.wgs84[0]), 1e-5));
        ASSERT_TRUE(cs.toWGS84(xyz, back));
        EXPECT_THAT(back, EigenNear(c.wgs84, 1e-9));

        // The same through a geographic system in (lat, lon, alt) order.
        const CoordSystem geog("WGS84");
        const Eigen::Vector3d latLonAlt(c.wgs84[1], c.wgs84[2], c.wgs84[0]);
        ASSERT_TRUE(geog.toOtherCS(latLonAlt, xyz, cs));
        EXPECT_THAT(xyz, EigenNear(Eigen::Vector3d(c.en[0], c.en[1], c.wgs84[0]), 1e-5));
        ASSERT_TRUE(geog.toWGS84(latLonAlt, back));
        EXPECT_THAT(back, EigenNear(c.wgs84, 1e-12));
    }

    // Zone to zone (cs2cs EPSG:32632 -> EPSG:32631), in place.
    Eigen::Vector3d p(315846.220213, 5152401.864980, 400);
    const CoordSystem z32(32, true), z31(31, true);
    EXPECT_TRUE(z32.convertable(z31));
    ASSERT_TRUE(z32.toOtherCS(p, p, z31));
    EXPECT_THAT(p, EigenNear(Eigen::Vector3d(776225.447800, 5155902.130110, 400), 1e-5));
    ASSERT_TRUE(z31.toOtherCS(p, p, z32));
    EXPECT_THAT(p, EigenNear(Eigen::Vector3d(315846.220213, 5152401.864980, 400), 1e-6));
}

TEST(GeoConversion, VerticalDefinitions)
{
    const Eigen::Vector3d wgs(400, 46.5, 6.6);
    struct Case
    {
        const char* label;
        CoordSystem cs;
        double z; // height of wgs in cs
    };
    CoordSystem feet(32, true, VerticalDef(AltGeoidHeight, 100.0)); // N in feet
    ASSERT_TRUE(feet.setLinearUnit(UnitFootUS));
    const Case cases[] = {
        {"ellipsoidal", CoordSystem(32, true, VerticalDef(AltGeoidHeight, 0.0)), 400.0},
        {"constant N", CoordSystem(32, true, VerticalDef(AltGeoidHeight, 30.0)), 370.0},
        {"negative N", CoordSystem(32, true, VerticalDef(AltGeoidHeight, -12.5)), 412.5},
        {"feet", feet, 400.0 / kFtUS - 100.0},
        {"geographic N", CoordSystem("WGS84", VerticalDef(AltGeoidHeight, 10.0)), 390.0},
        {"arbitrary heights", CoordSystem(32, true, VerticalDef(AltArbitrary, 55.0)), 400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Eigen::Vector3d xyz, back;
        ASSERT_TRUE(c.cs.fromWGS84(wgs, xyz));
        EXPECT_NEAR(xyz[2], c.z, 1e-6);
        ASSERT_TRUE(c.cs.toWGS84(xyz, back));
        EXPECT_THAT(back, EigenNear(wgs, 1e-8));
    }

    // Between systems: N to N; an arbitrary reference on either side carries
    // the height over unchanged, whatever the units.
    const CoordSystem n30(32, true, VerticalDef(AltGeoidHeight, 30.0)), n10(31, true, VerticalDef(AltGeoidHeight, 10.0));
    const CoordSystem noConv(32, true, VerticalDef(AltArbitrary, 0.0));
    Eigen::Vector3d q;
    ASSERT_TRUE(n30.toOtherCS(Eigen::Vector3d(315846.22, 5152401.86, 370.0), q, n10));
    EXPECT_NEAR(q[2], 390.0, 1e-6);
    ASSERT_TRUE(noConv.toOtherCS(Eigen::Vector3d(315846.22, 5152401.86, 123.0), q, n10));
    EXPECT_EQ(q[2], 123.0);
    ASSERT_TRUE(feet.toOtherCS(Eigen::Vector3d(1036239.2, 16904210.5, 77.0), q, CoordSystem(32, true, VerticalDef(AltArbitrary))));
    EXPECT_EQ(q[2], 77.0);
}

TEST(GeoConversion, GeoidGrids)
{
    if (!gridInstalled("egm96_15.gtx"))
        GTEST_SKIP() << "EGM96 grid of proj-data not installed";
    // N of EGM96 from cct +proj=vgridshift +grids=egm96_15.gtx +multiplier=1.
    struct Case
    {
        double lat, lon, n;
    };
    const Case cases[] = {{46.5, 6.6, 49.8631}, {0.0, 0.0, 17.1616}};
    const CoordSystem msl(32, true, VerticalDef(AltMslEgm96)), geog("WGS84", VerticalDef(AltMslEgm96));
    for (const Case& c : cases) {
        const Eigen::Vector3d wgs(400, c.lat, c.lon);
        Eigen::Vector3d xyz, back;
        ASSERT_TRUE(msl.fromWGS84(wgs, xyz)) << c.lat;
        EXPECT_NEAR(xyz[2], 400.0 - c.n, 1e-3);
        ASSERT_TRUE(msl.toWGS84(xyz, back));
        EXPECT_THAT(back, EigenNear(wgs, 1e-8));
        ASSERT_TRUE(geog.fromWGS84(wgs, xyz));
        EXPECT_NEAR(xyz[2], 400.0 - c.n, 1e-3);
    }
    // MSL heights into constant-N heights: h = H + N_grid, then h - 30.
    Eigen::Vector3d q;
    ASSERT_TRUE(msl.toOtherCS(Eigen::Vector3d(315846.22, 5152401.86, 100.0), q,
                              CoordSystem(32, true, VerticalDef(AltGeoidHeight, 30.0))));
    EXPECT_NEAR(q[2], 100.0 + 49.8631 - 30.0, 2e-3);
}

TEST(GeoConversion, TangentAxes)
{
    Eigen::Vector3d e1, e2, e3;
    // UTM 32N, west of the central meridian: grid north lies 1.7414 degrees
    // west of true north (convergence from PROJ's proj -V).
    const CoordSystem utm(32, true);
    ASSERT_TRUE(utm.getTangentAxes(Eigen::Vector3d(315846.220213, 5152401.864980, 400), e1, e2, e3));
    Eigen::Matrix3d axes;
    axes << e1, e2, e3;
    EXPECT_THAT((axes.transpose() * axes).eval(), EigenNear(Eigen::Matrix3d::Identity(), 1e-12));
    EXPECT_THAT(e3, EigenNear(Eigen::Vector3d::UnitZ(), 1e-9));
    const double gamma = 1.74138564 * kPi / 180.0;
    EXPECT_THAT(e2, EigenNear(Eigen::Vector3d(std::sin(gamma), std::cos(gamma), 0), 1e-7));
    EXPECT_THAT(e1, EigenNear(Eigen::Vector3d(std::cos(gamma), -std::sin(gamma), 0), 1e-7));
    EXPECT_NEAR(axes.determinant(), 1.0, 1e-12);

    struct Case
    {
        const char* label;
        CoordSystem cs;
        Eigen::Vector3d p, e1, e2, e3;
        double tol;
    };
    const Case cases[] = {
        {"geographic", CoordSystem("WGS84"), {46.5, 6.6, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 1e-9},
        {"arbitrary", arbitrary(), {12, -3, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.0},
        // On the central meridian of the south-oriented system, native axes.
        {"south oriented", CoordSystem(kSouthOrientedWkt), {0, 2876834.57, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.cs.getTangentAxes(c.p, e1, e2, e3));
        EXPECT_THAT(e1, EigenNear(c.e1, c.tol));
        EXPECT_THAT(e2, EigenNear(c.e2, c.tol));
        EXPECT_THAT(e3, EigenNear(c.e3, c.tol));
        // The axis reordering says the same.
        EXPECT_THAT(c.cs.enu2xyz(Eigen::Vector3d::UnitX()), EigenNear(c.e1, 1e-3));
        EXPECT_THAT(c.cs.xyz2enu(c.cs.enu2xyz(Eigen::Vector3d(1, 2, 3))), EigenNear(Eigen::Vector3d(1, 2, 3), 0.0));
    }
}

TEST(GeoConversion, FalseSouth)
{
    EXPECT_FALSE(falseSouthOriented()); // the default
    const CoordSystem south(kSouthOrientedWkt), utm(35, false);
    const Eigen::Vector3d wgs(10, -26.0, 29.5);
    // cs2cs EPSG:4326 -> EPSG:2053: westing, southing.
    const Eigen::Vector3d native(-50059.251320, 2876930.325294, 10);
    struct Case
    {
        bool flag;
        Eigen::Vector3d xyz, enuX;
        bool eastNorthUp;
    };
    const Case cases[] = {
        {false, native, {-1, 0, 0}, false},
        {true, {-native[0], -native[1], native[2]}, {1, 0, 0}, true},
    };
    Eigen::Vector3d utmXyz[2];
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        FalseSouth flag(c.flag);
        Eigen::Vector3d xyz, back;
        ASSERT_TRUE(south.fromWGS84(wgs, xyz)) << c.flag;
        EXPECT_THAT(xyz, EigenNear(c.xyz, 1e-5)) << c.flag;
        ASSERT_TRUE(south.toWGS84(xyz, back));
        EXPECT_THAT(back, EigenNear(wgs, 1e-9));
        EXPECT_EQ(south.enu2xyz(Eigen::Vector3d::UnitX()), c.enuX);
        EXPECT_EQ(south.isEastNorthUp(), c.eastNorthUp);
        EXPECT_EQ(south.shouldFixAxes(), c.flag);
        // Other projections do not change.
        ASSERT_TRUE(utm.fromWGS84(wgs, utmXyz[i]));
        EXPECT_TRUE(utm.isEastNorthUp());
        EXPECT_EQ(utm.enu2xyz(Eigen::Vector3d(1, 2, 3)), Eigen::Vector3d(1, 2, 3));
    }
    EXPECT_EQ(utmXyz[0], utmXyz[1]);
}

TEST(GeoConversion, FailuresLeaveOutputsUnchanged)
{
    const Eigen::Vector3d sentinel(7, 8, 9);
    const CoordSystem empty, arb = arbitrary(), utm(32, true);
    const Eigen::Vector3d utmPoint(315846.22, 5152401.86, 400), wgs(400, 46.5, 6.6);
    using Conversion = std::function<bool(Eigen::Vector3d&)>;
    std::vector<std::pair<const char*, Conversion>> cases = {
        {"empty to WGS84", [&](Eigen::Vector3d& q) { return empty.toWGS84(utmPoint, q); }},
        {"empty from WGS84", [&](Eigen::Vector3d& q) { return empty.fromWGS84(wgs, q); }},
        {"arbitrary to WGS84", [&](Eigen::Vector3d& q) { return arb.toWGS84(utmPoint, q); }},
        {"arbitrary from WGS84", [&](Eigen::Vector3d& q) { return arb.fromWGS84(wgs, q); }},
        {"arbitrary to UTM", [&](Eigen::Vector3d& q) { return arb.toOtherCS(utmPoint, q, utm); }},
        {"UTM to arbitrary", [&](Eigen::Vector3d& q) { return utm.toOtherCS(utmPoint, q, arb); }},
        {"UTM to empty", [&](Eigen::Vector3d& q) { return utm.toOtherCS(utmPoint, q, empty); }},
        {"not finite", [&](Eigen::Vector3d& q) { return utm.toWGS84(Eigen::Vector3d(std::nan(""), 0, 0), q); }},
        {"latitude 95", [&](Eigen::Vector3d& q) { return utm.fromWGS84(Eigen::Vector3d(0, 95, 6), q); }},
        {"tangent axes, empty",
         [&](Eigen::Vector3d& q) {
             Eigen::Vector3d e2 = sentinel, e3 = sentinel;
             const bool ok = empty.getTangentAxes(utmPoint, q, e2, e3);
             return ok || e2 != sentinel || e3 != sentinel;
         }},
    };
    if (!gridInstalled("egm08_25.gtx") && !gridInstalled("us_nga_egm08_25.tif")) {
        const CoordSystem egm2008(32, true, VerticalDef(AltMslEgm2008));
        cases.emplace_back("missing geoid grid", [=](Eigen::Vector3d& q) { return egm2008.fromWGS84(wgs, q); });
    }
    for (const auto& [label, convert] : cases) {
        Eigen::Vector3d q = sentinel;
        EXPECT_FALSE(convert(q)) << label;
        EXPECT_EQ(q, sentinel) << label;
    }

    EXPECT_FALSE(arb.convertable(utm));
    EXPECT_FALSE(empty.convertable(empty));
    EXPECT_TRUE(arb.convertable(arbitrary()));
    Eigen::Vector3d q;
    ASSERT_TRUE(arb.toOtherCS(Eigen::Vector3d(1, 2, 3), q, arbitrary()));
    EXPECT_EQ(q, Eigen::Vector3d(1, 2, 3));
}

TEST(GeoConversion, EqualCoordsInMetres)
{
    CoordSystem feet(32, true);
    ASSERT_TRUE(feet.setLinearUnit(UnitFootUS));
    struct Case
    {
        const char* label;
        CoordSystem cs;
        Eigen::Vector3d a, b;
        bool same;
    };
    const double degPerMetre = 180.0 / kPi / 6378137.0;
    const Case cases[] = {
        {"utm 5 mm", CoordSystem(32, true), {500000, 5e6, 10}, {500000.003, 5e6 + 0.004, 10.009}, true},
        {"utm 2 cm", CoordSystem(32, true), {500000, 5e6, 10}, {500000.02, 5e6, 10}, false},
        {"utm height", CoordSystem(32, true), {500000, 5e6, 10}, {500000, 5e6, 10.02}, false},
        {"feet 0.02 ft", feet, {1e6, 1.6e7, 0}, {1e6 + 0.02, 1.6e7, 0}, true},
        {"feet 0.04 ft", feet, {1e6, 1.6e7, 0}, {1e6 + 0.04, 1.6e7, 0}, false},
        {"geographic 5 mm", CoordSystem("WGS84"), {46.5, 6.6, 0}, {46.5 + 0.005 * degPerMetre, 6.6, 0}, true},
        {"geographic 2 cm", CoordSystem("WGS84"), {46.5, 6.6, 0}, {46.5 + 0.02 * degPerMetre, 6.6, 0}, false},
        {"geographic east", CoordSystem("WGS84"), {60, 6.6, 0}, {60, 6.6 + 0.015 * degPerMetre, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cs.equalCoords(c.a, c.b, 0.01, 0.01), c.same) << c.label;
}

TEST(GeoConversion, ConcurrentUseOfOneSystem)
{
    const CoordSystem utm(32, true, VerticalDef(AltGeoidHeight, 30.0));
    const CoordSystem other(31, true);
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < 200; ++i)
        points.emplace_back(300000 + 100.0 * i, 5150000 + 37.0 * i, i);
    std::vector<Eigen::Vector3d> expected(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        ASSERT_TRUE(utm.toOtherCS(points[i], expected[i], other));

    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const CoordSystem copy = utm; // copies share the definition
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < points.size(); ++i) {
                    Eigen::Vector3d q, w;
                    if (!copy.toOtherCS(points[i], q, other) || q != expected[i] || !copy.toWGS84(points[i], w))
                        ++mismatches[t];
                }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
