// Omega/phi/kappa from platform attitudes in real coordinate systems.

#include <zomra/geo/GeoRecords.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/TestSupport.h>

#include <stdexcept>

using namespace zomra;
using namespace zomra::geo;
using velkad::test::arbitrary;
using velkad::test::EigenNear;

TEST(RotationYawPitchRoll, ComputeOpkByHand)
{
    // Worked out on paper from the body -> north/east/down chain; the
    // arbitrary system's axes are exactly east, north and up.
    struct Case
    {
        double yaw, pitch, roll; // degrees
        bool perp;
        double omega, phi, kappa; // degrees
    };
    const Case cases[] = {
        {0, 0, 0, true, 0, 0, 0},        // nadir, image top north
        {90, 0, 0, true, 0, 0, -90},     // heading east
        {-90, 0, 0, true, 0, 0, 90},     // heading west
        {0, 0, 10, true, 0, 10, 0},      // right wing down: looks west of nadir
        {0, 10, 0, true, 10, 0, 0},      // nose up: looks north of nadir
        {0, -90, 0, false, 0, 0, 0},     // gimbal at nadir
        {90, -90, 0, false, 0, 0, -90},  // gimbal at nadir, heading east
        {0, -80, 0, false, 10, 0, 0},    // gimbal 10 degrees off nadir, forward
    };
    const CoordSystem cs = arbitrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ypr " << c.yaw << " " << c.pitch << " " << c.roll << " perp " << c.perp);
        OmegaPhiKappa opk(UnitDegrees);
        ASSERT_TRUE(computeOPK(cs, Eigen::Vector3d(5, 6, 7), YawPitchRoll(c.yaw, c.pitch, c.roll, UnitDegrees), opk,
                               c.perp));
        EXPECT_TRUE(opk.valid());
        EXPECT_EQ(opk.unit(), UnitDegrees);
        EXPECT_THAT(Eigen::Vector3d(opk.omega(), opk.phi(), opk.kappa()),
                    EigenNear(Eigen::Vector3d(c.omega, c.phi, c.kappa), 1e-12));
    }

    // Radian input and a radian record.
    OmegaPhiKappa rad(UnitRadians);
    ASSERT_TRUE(computeOPK(cs, Eigen::Vector3d::Zero(), YawPitchRoll(M_PI / 2, 0, 0, UnitRadians), rad));
    EXPECT_NEAR(rad.kappa(), -M_PI / 2, 1e-15);
}

TEST(RotationYawPitchRoll, MeridianConvergenceInUtm)
{
    // Lund in UTM 33N: west of the central meridian, so true north points
    // east of grid north by the convergence (proj -V: 1.49539688 degrees).
    const CoordSystem utm(33, true);
    Eigen::Vector3d p;
    ASSERT_TRUE(utm.fromWGS84(Eigen::Vector3d(50, 55.7, 13.19), p));
    OmegaPhiKappa opk(UnitDegrees);
    ASSERT_TRUE(computeOPK(utm, p, YawPitchRoll(0, 0, 0, UnitDegrees), opk));
    EXPECT_NEAR(opk.omega(), 0, 1e-5);
    EXPECT_NEAR(opk.phi(), 0, 1e-5);
    EXPECT_NEAR(opk.kappa(), -1.49539688, 1e-5);

    // On the central meridian the grid is true.
    ASSERT_TRUE(utm.fromWGS84(Eigen::Vector3d(50, 55.7, 15.0), p));
    ASSERT_TRUE(computeOPK(utm, p, YawPitchRoll(30, 0, 0, UnitDegrees), opk));
    EXPECT_NEAR(opk.kappa(), -30, 1e-5);

    // The rotation is the one the tangent axes give.
    Eigen::Vector3d e1, e2, e3;
    ASSERT_TRUE(utm.getTangentAxes(p, e1, e2, e3));
    RotationMatrix expected;
    expected.setYawPitchRoll(0.1, -0.2, 0.3, false, e1, e2, e3);
    const RotationMatrix R = RotationMatrixFromYawPitchRoll(YawPitchRoll(0.1, -0.2, 0.3, UnitRadians), p, utm, false);
    EXPECT_THAT(R.matrix(), EigenNear(expected.matrix(), 1e-15));
}

TEST(RotationYawPitchRoll, FailuresResetTheAngles)
{
    const CoordSystem utm(33, true), none;
    const YawPitchRoll good(10, 0, 0, UnitDegrees), unset(UnitDegrees), nan(NAN, 0, 0, UnitDegrees);
    struct Case
    {
        const char* what;
        const CoordSystem& cs;
        const YawPitchRoll& ypr;
    };
    const Case cases[] = {
        {"unset attitude", utm, unset},
        {"NaN attitude", utm, nan},
        {"system without definition", none, good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OmegaPhiKappa opk(1, 2, 3, UnitRadians, true);
        EXPECT_FALSE(computeOPK(c.cs, Eigen::Vector3d(386000, 6174000, 0), c.ypr, opk));
        EXPECT_FALSE(opk.valid());
        EXPECT_EQ(opk.unit(), UnitRadians);
        RotationMatrix R(0.1, 0.2, 0.3);
        const RotationMatrix before = R;
        EXPECT_FALSE(RotationMatrixFromYawPitchRoll(c.ypr, Eigen::Vector3d(386000, 6174000, 0), c.cs, R));
        EXPECT_EQ(R, before);
        EXPECT_THROW(RotationMatrixFromYawPitchRoll(c.ypr, Eigen::Vector3d(386000, 6174000, 0), c.cs),
                     std::runtime_error);
    }
}
