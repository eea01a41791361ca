// Geotags from image metadata, control-point locations and processing areas.

#include <zomra/geo/GeoRecords.h>

#include <velkad/test/TestSupport.h>

#include <cfloat>

using namespace zomra;
using namespace zomra::geo;
using velkad::test::EigenNear;

namespace {

const double kFtUS = 1200.0 / 3937.0;

ExifInfo geotaggedExif()
{
    ExifInfo e;
    e.gps = Eigen::Vector3d(100, 55.7, 13.19);
    e.gpsPresent = true;
    e.accuracyXY = 3.0;
    e.accuracyZ = 6.0;
    e.accuracyPresent = true;
    e.ypr = Eigen::Vector3d(45, -90, 0);
    e.yprPresent = true;
    e.captureTime = 1.5e9;
    return e;
}

double ringArea(const RegionOfInterest::Ring& r)
{
    double a = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        a += r[i].x() * r[i + 1].y() - r[i + 1].x() * r[i].y();
    return 0.5 * a; // negative for a clockwise ring
}

RegionOfInterest square(double x0, double y0, double size, double altMin = DBL_MAX, double altMax = -DBL_MAX)
{
    RegionOfInterest r(QStringLiteral("roi"),
                       {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}});
    r.setAltMin(altMin);
    r.setAltMax(altMax);
    return r;
}

} // namespace

TEST(GeoRecords, GeotagFromExif)
{
    // UTM 33N reference from cs2cs: 386248.267221 6174175.700425.
    const GeoData utm = geoFromExif(geotaggedExif(), CoordSystem(33, true));
    EXPECT_THAT(utm.gps, EigenNear(Eigen::Vector3d(100, 55.7, 13.19), 0.0));
    EXPECT_THAT(utm.xyz, EigenNear(Eigen::Vector3d(386248.267221, 6174175.700425, 100), 1e-4));
    EXPECT_DOUBLE_EQ(utm.accXY, 3.0);
    EXPECT_DOUBLE_EQ(utm.accZ, 6.0);
    EXPECT_TRUE(utm.ypr.valid());
    EXPECT_DOUBLE_EQ(utm.ypr.yawDeg(), 45);
    EXPECT_DOUBLE_EQ(utm.ypr.pitchDeg(), -90);
    EXPECT_FALSE(utm.opk.valid());
    EXPECT_FALSE(utm.opkSelected);
    EXPECT_TRUE(utm.perpCamera);
    EXPECT_DOUBLE_EQ(utm.time, 1.5e9);

    // A geographic image system takes (lat, lon, alt); accuracies stay metres.
    const GeoData wgs = geoFromExif(geotaggedExif(), CoordSystem(QStringLiteral("WGS84")));
    EXPECT_THAT(wgs.xyz, EigenNear(Eigen::Vector3d(55.7, 13.19, 100), 1e-9));
    EXPECT_DOUBLE_EQ(wgs.accXY, 3.0);

    // A foot system gets its accuracies in feet.
    CoordSystem ft(33, true);
    ASSERT_TRUE(ft.setLinearUnit(UnitFootUS));
    const GeoData feet = geoFromExif(geotaggedExif(), ft);
    EXPECT_NEAR(feet.accXY, 3.0 / kFtUS, 1e-9);
    EXPECT_NEAR(feet.xyz[0], 386248.267221 / kFtUS, 1e-3);

    // Absent or broken values stay unset.
    struct Case
    {
        const char* what;
        void (*spoil)(ExifInfo&);
    };
    const Case cases[] = {
        {"no GPS", [](ExifInfo& e) { e.gpsPresent = false; }},
        {"GPS out of range", [](ExifInfo& e) { e.gps[1] = 91; }},
        {"GPS NaN", [](ExifInfo& e) { e.gps[2] = NAN; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExifInfo e = geotaggedExif();
        c.spoil(e);
        const GeoData g = geoFromExif(e, CoordSystem(33, true));
        EXPECT_EQ(g.gps, Eigen::Vector3d::Zero());
        EXPECT_EQ(g.xyz, Eigen::Vector3d::Zero());
    }
    ExifInfo e = geotaggedExif();
    e.ypr[0] = INFINITY;
    e.accuracyXY = -1;
    const GeoData g = geoFromExif(e, CoordSystem(33, true));
    EXPECT_FALSE(g.ypr.valid());
    EXPECT_EQ(g.accXY, 5.0); // an unusable accuracy leaves that of a plain fix
    EXPECT_DOUBLE_EQ(g.accZ, 6.0);
    // A position without accuracies gets 5 m and 10 m, never an exact 0.
    ExifInfo bare = geotaggedExif();
    bare.accuracyPresent = false;
    const GeoData fix = geoFromExif(bare, CoordSystem(33, true));
    EXPECT_EQ(fix.accXY, 5.0);
    EXPECT_EQ(fix.accZ, 10.0);

    // An arbitrary image system cannot take a WGS84 position.
    CoordSystem arb;
    arb.setArbitraryCS(UnitMeter);
    const GeoData local = geoFromExif(geotaggedExif(), arb);
    EXPECT_THAT(local.gps, EigenNear(Eigen::Vector3d(100, 55.7, 13.19), 0.0));
    EXPECT_EQ(local.xyz, Eigen::Vector3d::Zero());
}

TEST(GeoRecords, GcpsInSameLocation)
{
    const CoordSystem utm(33, true), wgs(QStringLiteral("WGS84"));
    CoordSystem ft(33, true);
    ASSERT_TRUE(ft.setLinearUnit(UnitFootUS));
    auto gcp = [](Eigen::Vector3d pos, Eigen::Vector3d wgs84, GCPType type = GCP_3D) {
        return Gcp(QStringLiteral("g"), pos, wgs84, type, 0.02, 0.02, 1);
    };
    const Eigen::Vector3d base(386248.0, 6174175.0, 100.0), w(100, 55.7, 13.19);
    struct Case
    {
        const char* what;
        CoordSystem cs;
        Gcp a, b;
        bool same;
    };
    const double dLat = 0.005 / 6378137.0 * 180.0 / M_PI; // 5 mm northward
    const Case cases[] = {
        {"identical", utm, gcp(base, w), gcp(base, w), true},
        {"5 mm apart", utm, gcp(base, w), gcp(base + Eigen::Vector3d(0.003, 0.004, 0), w), true},
        {"2 cm apart", utm, gcp(base, w), gcp(base + Eigen::Vector3d(0.02, 0, 0), w), false},
        {"2 cm higher", utm, gcp(base, w), gcp(base + Eigen::Vector3d(0, 0, 0.02), w), false},
        {"2 cm higher, one is 2D", utm, gcp(base, w), gcp(base + Eigen::Vector3d(0, 0, 5), w, GCP_2D), true},
        {"0.02 ft apart in a foot system", ft, gcp(base, w), gcp(base + Eigen::Vector3d(0.02, 0, 0), w), true},
        {"WGS84: 5 mm apart", wgs, gcp(base, w), gcp(base * 2, w + Eigen::Vector3d(0, dLat, 0)), true},
        {"WGS84: 1 m apart", wgs, gcp(base, w), gcp(base, w + Eigen::Vector3d(0, 200 * dLat, 0)), false},
        {"NaN", utm, gcp(base, w), gcp(Eigen::Vector3d(NAN, 0, 0), w), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gcpsInSameLocation(c.a, c.b, c.cs, 0.01, 0.01), c.same);
        EXPECT_EQ(gcpsInSameLocation(c.b, c.a, c.cs, 0.01, 0.01), c.same);
    }
}

TEST(GeoRecords, MergeProcessingAreas)
{
    // Overlapping squares: union area 4 + 4 - 1 = 7, the range of both.
    RegionOfInterest a = square(0, 0, 2, 10, 20);
    mergeROIs(a, square(1, 1, 2, 5, 15));
    EXPECT_NEAR(std::abs(ringArea(a.roi())), 7.0, 1e-12);
    EXPECT_LT(ringArea(a.roi()), 0); // clockwise
    EXPECT_EQ(a.roi().front(), a.roi().back());
    EXPECT_EQ(a.altMin(), 5);
    EXPECT_EQ(a.altMax(), 20);

    // Disjoint unit squares at x 0..1 and 2..3: their convex hull, 3 x 1.
    RegionOfInterest d = square(0, 0, 1);
    mergeROIs(d, square(2, 0, 1));
    EXPECT_NEAR(std::abs(ringArea(d.roi())), 3.0, 1e-12);

    // A limit set on one side only does not limit the union.
    struct Case
    {
        double minA, maxA, minB, maxB, minR, maxR;
    };
    const Case cases[] = {
        {DBL_MAX, -DBL_MAX, 5, 15, DBL_MAX, -DBL_MAX},
        {10, -DBL_MAX, 5, 15, 5, -DBL_MAX},
        {DBL_MAX, 30, 5, 15, DBL_MAX, 30},
        {10, 20, 12, 18, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minA << " " << c.maxA << " " << c.minB << " " << c.maxB);
        RegionOfInterest r = square(0, 0, 2, c.minA, c.maxA);
        mergeROIs(r, square(1, 1, 2, c.minB, c.maxB));
        EXPECT_EQ(r.altMin(), c.minR);
        EXPECT_EQ(r.altMax(), c.maxR);
    }

    // Empty sides: nothing to add, or take the other as it is.
    RegionOfInterest keep = square(0, 0, 2, 1, 2);
    const RegionOfInterest before = keep;
    mergeROIs(keep, RegionOfInterest(QStringLiteral("empty")));
    EXPECT_EQ(keep, before);
    RegionOfInterest empty(QStringLiteral("empty"));
    mergeROIs(empty, square(3, 3, 1, 7, 8));
    EXPECT_EQ(empty.roi(), square(3, 3, 1).roi());
    EXPECT_EQ(empty.altMin(), 7);
    EXPECT_EQ(empty.altMax(), 8);

    // Non-finite coordinates are refused, unchanged.
    RegionOfInterest bad = square(0, 0, 2);
    RegionOfInterest nanRoi(QStringLiteral("nan"), {{0, 0}, {NAN, 1}, {1, 1}});
    mergeROIs(bad, nanRoi);
    EXPECT_EQ(bad.roi(), square(0, 0, 2).roi());
}
