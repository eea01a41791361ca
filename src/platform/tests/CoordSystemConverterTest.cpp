// Converters between coordinate systems and processing frames. Reference
// coordinates come from PROJ's cs2cs, run independently of this code.

#include <zomra/geo/CoordSystemConverter.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/TestSupport.h>

#include <cmath>

using namespace zomra;
using namespace zomra::geo;
using velkad::test::arbitrary;
using velkad::test::EigenNear;

namespace {

const double kFtUS = 1200.0 / 3937.0;

// NAD83(2011) / Colorado North (ftUS).
CoordSystem coloradoNorthFt()
{
    return CoordSystem(QStringLiteral(
        "PROJCS[\"NAD83(2011) / Colorado North (ftUS)\",GEOGCS[\"NAD83(2011)\",DATUM[\"NAD83_National_Spatial_"
        "Reference_System_2011\",SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],"
        "AUTHORITY[\"EPSG\",\"1116\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
        "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"6318\"]],"
        "PROJECTION[\"Lambert_Conformal_Conic_2SP\"],PARAMETER[\"latitude_of_origin\",39.3333333333333],"
        "PARAMETER[\"central_meridian\",-105.5],PARAMETER[\"standard_parallel_1\",40.7833333333333],"
        "PARAMETER[\"standard_parallel_2\",39.7166666666667],PARAMETER[\"false_easting\",3000000],"
        "PARAMETER[\"false_northing\",1000000],UNIT[\"US survey foot\",0.304800609601219,AUTHORITY[\"EPSG\","
        "\"9003\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"6430\"]]"));
}

} // namespace

TEST(GeoConverter, PositionsAgainstReferences)
{
    const CoordSystem wgs84(QStringLiteral("WGS84"));
    const CoordSystem utm33(33, true), utm32(32, true), utm13(13, true);
    const CoordSystem ftus = coloradoNorthFt();
    ASSERT_TRUE(ftus.isProjCS());
    ASSERT_EQ(ftus.linearUnitType(), UnitFootUS);

    struct Case
    {
        const char* what;
        CoordSystem a, b;
        Eigen::Vector3d pa, pb; // pb from cs2cs; heights ellipsoidal, in each system's unit
        double tol;             // in units of b
    };
    const Case cases[] = {
        {"WGS84 to UTM 33N", wgs84, utm33, {55.7, 13.19, 100}, {386248.267221, 6174175.700425, 100}, 1e-4},
        {"UTM 33N to UTM 32N (outside its zone)", utm33, utm32, {386248.267221, 6174175.700425, 100},
         {763256.122881, 6180648.946274, 100}, 1e-4},
        {"UTM 13N to a State Plane in US feet", utm13, ftus, {500000, 4427757.218738, 100},
         {3140076.052978, 1243241.745532, 100 / kFtUS}, 1e-3},
        {"same system", utm33, utm33, {1, 2, 3}, {1, 2, 3}, 0},
        {"same arbitrary system", arbitrary(), arbitrary(), {-5, 7, 9}, {-5, 7, 9}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoordSystemConverter conv(c.a, c.b);
        EXPECT_TRUE(conv.valid());
        Eigen::Vector3d q;
        ASSERT_TRUE(conv.a2b(c.pa, q));
        EXPECT_THAT(q, EigenNear(c.pb, c.tol));
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(conv.a2b(c.pa[0], c.pa[1], c.pa[2], x, y, z));
        EXPECT_THAT(Eigen::Vector3d(x, y, z), EigenNear(q, 0.0));
        Eigen::Vector3d back;
        ASSERT_TRUE(conv.b2a(q, back));
        EXPECT_THAT(back, EigenNear(c.pa, c.a.isGeogCS() ? 1e-9 : 1e-5));
        EXPECT_TRUE(conv.validTransformation(c.pa));
    }
}

TEST(GeoConverter, ValidityAndFailures)
{
    const CoordSystem utm33(33, true);
    struct Case
    {
        const char* what;
        CoordSystem a, b;
        bool valid;
    };
    const Case cases[] = {
        {"projected to projected", utm33, CoordSystem(QStringLiteral("WGS84")), true},
        {"arbitrary to projected", arbitrary(), utm33, false},
        {"projected to arbitrary", utm33, arbitrary(), false},
        {"arbitrary metres to arbitrary feet", arbitrary(), arbitrary(UnitFootUS), false},
        {"empty system", CoordSystem(), utm33, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoordSystemConverter conv(c.a, c.b);
        EXPECT_EQ(conv.valid(), c.valid);
        Eigen::Vector3d q(7, 8, 9);
        double x = 1, y = 2, z = 3;
        if (!c.valid) {
            EXPECT_FALSE(conv.a2b(Eigen::Vector3d(1, 2, 3), q));
            EXPECT_FALSE(conv.a2b(1, 2, 3, x, y, z));
            EXPECT_FALSE(conv.validTransformation(Eigen::Vector3d(1, 2, 3)));
            EXPECT_THAT(q, EigenNear(Eigen::Vector3d(7, 8, 9), 0.0));
            EXPECT_EQ(Eigen::Vector3d(x, y, z), Eigen::Vector3d(1, 2, 3));
        }
        // Non-finite input never converts and leaves the output alone.
        EXPECT_FALSE(conv.a2b(Eigen::Vector3d(NAN, 2, 3), q));
        EXPECT_THAT(q, EigenNear(Eigen::Vector3d(7, 8, 9), 0.0));
    }

    // A position that converts but does not come back to itself (a
    // longitude beyond 180 degrees) is not a valid transformation.
    const CoordSystemConverter conv(CoordSystem(QStringLiteral("WGS84")), utm33);
    EXPECT_TRUE(conv.validTransformation(Eigen::Vector3d(55.7, 13.19, 0)));
    Eigen::Vector3d wrapped;
    ASSERT_TRUE(conv.a2b(Eigen::Vector3d(55.7, 373.19, 0), wrapped));
    EXPECT_FALSE(conv.validTransformation(Eigen::Vector3d(55.7, 373.19, 0)));
    EXPECT_FALSE(conv.validTransformation(Eigen::Vector3d(95.0, 13.19, 0)));

    CoordSystemConverter reset(utm33, utm33);
    ASSERT_TRUE(reset.valid());
    reset.reset();
    EXPECT_FALSE(reset.valid());
}

TEST(GeoConverter, DistancesFollowTheUnits)
{
    const CoordSystem utm13(13, true), ftus = coloradoNorthFt();
    const CoordSystemConverter m2ft(utm13, ftus), ft2m(ftus, utm13), same(utm13, utm13);
    EXPECT_NEAR(m2ft.aDist2bDist(1.0), 1.0 / kFtUS, 1e-12);
    EXPECT_NEAR(m2ft.bDist2Meters(1.0), kFtUS, 1e-15);
    EXPECT_NEAR(m2ft.a2bLinearUnitsFactor(), 1.0 / kFtUS, 1e-12);
    EXPECT_NEAR(ft2m.aDist2bDist(3937.0), 1200.0, 1e-9);
    EXPECT_DOUBLE_EQ(ft2m.bDist2Meters(2.0), 2.0);
    EXPECT_DOUBLE_EQ(same.aDist2bDist(2.5), 2.5);
}

TEST(GeoConverter, ProcessingFramesAndOrientations)
{
    const Eigen::Vector3d offA(386000, 6174000, 50);
    const OutCoordSystem a(CoordSystem(33, true), offA);
    Eigen::Vector3d offB;
    ASSERT_TRUE(CoordSystem(33, true).toOtherCS(offA, offB, CoordSystem(32, true)));
    offB = Eigen::Vector3d(std::round(offB[0]), std::round(offB[1]), 50);
    const OutCoordSystem b(CoordSystem(32, true), offB);
    const OutCoordSystemConverter conv(a, b);
    ASSERT_TRUE(conv.valid());
    EXPECT_THAT(conv.xyzMeanA(), EigenNear(offA, 0.0));
    EXPECT_THAT(conv.xyzMeanB(), EigenNear(offB, 0.0));

    // aProc2bProc = toB(p + offA) - offB, checked against the cs2cs point.
    const Eigen::Vector3d p = Eigen::Vector3d(386248.267221, 6174175.700425, 100) - offA;
    const Eigen::Vector3d expected = Eigen::Vector3d(763256.122881, 6180648.946274, 100) - offB;
    EXPECT_THAT(conv.aProc2bProc(p), EigenNear(expected, 1e-4));
    EXPECT_THAT(conv.aProc2bProc(p[0], p[1], p[2]), EigenNear(expected, 1e-4));

    // Orientations turn with the grids: a camera looking at nadir with its
    // image top to true north must look at nadir with its top to true north
    // in B as well. True north in each grid comes from two converted points.
    auto northInGrid = [](const CoordSystem& cs, double lat, double lon) {
        Eigen::Vector3d s, n;
        EXPECT_TRUE(cs.fromWGS84(Eigen::Vector3d(0, lat, lon), s));
        EXPECT_TRUE(cs.fromWGS84(Eigen::Vector3d(0, lat + 1e-4, lon), n));
        return Eigen::Vector3d(n - s).normalized();
    };
    Eigen::Vector3d w;
    ASSERT_TRUE(a.toWGS84(offA, w));
    const Eigen::Vector3d nA = northInGrid(a, w[1], w[2]), nB = northInGrid(b, w[1], w[2]);
    auto nadirNorthUp = [](const Eigen::Vector3d& north) {
        const Eigen::Vector3d up(0, 0, 1), east = north.cross(up);
        Eigen::Matrix3d m;
        m << east, -north, -up;
        return RotationMatrix(m);
    };
    Eigen::Vector3d pb;
    RotationMatrix Rb;
    ASSERT_TRUE(conv.aRot2bRot(p, nadirNorthUp(nA), pb, Rb));
    EXPECT_THAT(pb, EigenNear(expected, 1e-4));
    EXPECT_THAT(Rb.matrix(), EigenNear(nadirNorthUp(nB).matrix(), 1e-6));
    // The two grids differ by about three degrees of convergence here.
    EXPECT_GT(std::acos(nA.dot(nB)), 0.03);

    // A local transform replaces the geodetic conversion.
    OutCoordSystem la(arbitrary(), Eigen::Vector3d(10, 20, 0)), lb(CoordSystem(33, true), Eigen::Vector3d(1000, 0, 0));
    OutCoordSystemConverter local(la, lb);
    EXPECT_FALSE(local.valid());
    RotationMatrix rz(Eigen::Matrix3d((Eigen::Matrix3d() << 0, -1, 0, 1, 0, 0, 0, 0, 1).finished()));
    local.setLocalTransf(RigidTransform3D(rz, Eigen::Vector3d(100, 200, 300), 2.0));
    ASSERT_TRUE(local.valid());
    // p = (1, 0, 0) -> output (11, 20, 0) -> 2 * Rz * (11, 20, 0) + t = (60, 222, 300) -> minus offset B
    EXPECT_THAT(local.aProc2bProc(Eigen::Vector3d(1, 0, 0)), EigenNear(Eigen::Vector3d(-940, 222, 300), 1e-9));
    EXPECT_DOUBLE_EQ(local.aDist2bDist(1.5), 3.0);
    ASSERT_TRUE(local.aRot2bRot(Eigen::Vector3d(1, 0, 0), RotationMatrix(), pb, Rb));
    EXPECT_THAT(Rb.matrix(), EigenNear(rz.matrix(), 0.0));

    // A failed conversion gives NaNs from the value form and false from aRot2bRot.
    const OutCoordSystemConverter none(la, b);
    EXPECT_FALSE(none.aProc2bProc(Eigen::Vector3d(1, 2, 3)).allFinite());
    pb = Eigen::Vector3d(4, 5, 6);
    EXPECT_FALSE(none.aRot2bRot(Eigen::Vector3d(1, 2, 3), RotationMatrix(), pb, Rb));
    EXPECT_EQ(pb, Eigen::Vector3d(4, 5, 6));
}
