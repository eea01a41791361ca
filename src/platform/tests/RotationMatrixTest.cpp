#include <zomra/math/RotationMatrix.h>

#include <velkad/test/TestSupport.h>

#include <Eigen/Geometry>

#include <cmath>
#include <vector>

using zomra::RotationMatrix;
using velkad::test::EigenNear;

namespace {

constexpr double kPi = 3.14159265358979323846;

double deg(double d) { return d * kPi / 180.0; }

Eigen::Matrix3d active(const Eigen::Vector3d& axis, double angle)
{
    return Eigen::AngleAxisd(angle, axis).toRotationMatrix();
}

Eigen::Matrix3d diagFlip() { return Eigen::Vector3d(1, -1, -1).asDiagonal(); }

// Angles strictly inside the ranges eulerAngles() and getOmegaPhiKappa()
// return: first and third in (-pi, pi], second in (-pi/2, pi/2).
std::vector<Eigen::Vector3d> angleGrid()
{
    std::vector<Eigen::Vector3d> grid;
    const double outer[] = {-3.1, -2.0, -0.7, 0.0, 0.3, 1.6, 3.0, kPi};
    const double middle[] = {-1.5, -0.9, 0.0, 0.4, 1.2, 1.5};
    for (double a : outer)
        for (double b : middle)
            for (double c : outer)
                grid.emplace_back(a, b, c);
    return grid;
}

} // namespace

TEST(RotationMatrix, IdentityAndZeroAngles)
{
    EXPECT_EQ(RotationMatrix().matrix(), Eigen::Matrix3d::Identity());
    EXPECT_EQ(RotationMatrix(0, 0, 0).matrix(), Eigen::Matrix3d::Identity());
    EXPECT_THAT(RotationMatrix().eulerAngles(), EigenNear(Eigen::RowVector3d::Zero(), 0.0));
    // The identity looks straight up: omega is pi.
    EXPECT_THAT(RotationMatrix().getOmegaPhiKappa(), EigenNear(Eigen::Vector3d(kPi, 0, 0), 1e-15));
}

TEST(RotationMatrix, EulerMatrixByHandAndAsElementaryRotations)
{
    // E(30, 45, 60 degrees), written out from the element formulas.
    Eigen::Matrix3d expected;
    expected << 0.353553390593, 0.926776695297, 0.126826484044,  //
        -0.612372435696, 0.126826484044, 0.780330085890,         //
        0.707106781187, -0.353553390593, 0.612372435696;
    const RotationMatrix r(deg(30), deg(45), deg(60));
    EXPECT_THAT(r.matrix(), EigenNear(expected, 1e-11));

    for (const Eigen::Vector3d& a : angleGrid()) {
        const Eigen::Matrix3d composed = (active(Eigen::Vector3d::UnitX(), a[0]) *
                                          active(Eigen::Vector3d::UnitY(), a[1]) *
                                          active(Eigen::Vector3d::UnitZ(), a[2]))
                                             .transpose();
        RotationMatrix s;
        s.set(a[0], a[1], a[2]);
        ASSERT_THAT(s.matrix(), EigenNear(composed, 1e-14)) << a.transpose();
    }
}

TEST(RotationMatrix, EulerAnglesRoundTrip)
{
    for (const Eigen::Vector3d& a : angleGrid()) {
        const RotationMatrix r(a[0], a[1], a[2]);
        ASSERT_THAT(r.eulerAngles(), EigenNear(Eigen::RowVector3d(a.transpose()), 1e-12)) << a.transpose();
        ASSERT_THAT(r.eulerAnglesAsDegree(), EigenNear(Eigen::RowVector3d(a.transpose() * 180.0 / kPi), 1e-10));
    }
    // Outside the canonical range the angles differ but give the same matrix.
    for (const Eigen::Vector3d& a : {Eigen::Vector3d(0.3, 2.0, -1.0), Eigen::Vector3d(1.0, kPi / 2, 0.4),
                                     Eigen::Vector3d(-0.2, -kPi / 2, 2.5)}) {
        const RotationMatrix r(a[0], a[1], a[2]);
        const Eigen::RowVector3d e = r.eulerAngles();
        EXPECT_LE(std::abs(e[1]), kPi / 2);
        EXPECT_THAT(RotationMatrix(e[0], e[1], e[2]).matrix(), EigenNear(r.matrix(), 1e-12)) << a.transpose();
    }
}

TEST(RotationMatrix, OmegaPhiKappa)
{
    RotationMatrix r;
    r.setOmegaPhiKappa(0, 0, 0);
    EXPECT_EQ(r.matrix(), diagFlip()); // nadir, image top north

    for (const Eigen::Vector3d& a : angleGrid()) {
        r.setOmegaPhiKappa(a[0], a[1], a[2]);
        ASSERT_THAT(r.matrix(), EigenNear(RotationMatrix(a[0], a[1], a[2]).matrix().transpose() * diagFlip(), 1e-15));
        ASSERT_THAT(r.getOmegaPhiKappa(), EigenNear(a, 1e-12)) << a.transpose();
        double o, p, k;
        r.getOmegaPhiKappa(o, p, k);
        ASSERT_THAT(Eigen::Vector3d(o, p, k), EigenNear(a, 1e-12));

        r.setOmegaPhiKappaRelative(a[0], a[1], a[2]);
        ASSERT_THAT(r.matrix(), EigenNear(RotationMatrix(a[0], a[1], a[2]).matrix().transpose(), 0.0));
    }
}

TEST(RotationMatrix, ProductsAndTranspose)
{
    const RotationMatrix a(0.3, -0.2, 1.1), b(-1.4, 0.7, 0.2);
    EXPECT_THAT((a * b).matrix(), EigenNear(a.matrix() * b.matrix(), 1e-15));
    EXPECT_THAT((a * a.transpose()).matrix(), EigenNear(Eigen::Matrix3d::Identity(), 1e-15));
    const Eigen::Vector3d v(1, -2, 3);
    EXPECT_THAT(a * v, EigenNear(a.matrix() * v, 1e-15));
    EXPECT_EQ(a(2, 0), a.matrix()(2, 0));
}

TEST(RotationMatrix, YawPitchRoll)
{
    const Eigen::Vector3d E(1, 0, 0), N(0, 1, 0), U(0, 0, 1);
    struct Case
    {
        double yaw, pitch, roll;
        bool perp;
        Eigen::Vector3d camX, camY, camZ; // camera axes in world (east, north, up)
    };
    const Case cases[] = {
        // Camera looking down, image top to the front of the platform.
        {0, 0, 0, true, E, -N, -U},
        {90, 0, 0, true, -N, -E, -U},  // heading east: image top east
        {0, 0, 90, true, -U, -N, -E},  // right wing down: looks west
        // Gimbal form: pitch 0 looks at the horizon, -90 at nadir.
        {0, 0, 0, false, E, -U, N},
        {0, -90, 0, false, E, -N, -U},
        {-90, -90, 0, false, N, E, -U}, // heading west, looking down
    };
    for (const Case& c : cases) {
        RotationMatrix r;
        r.setYawPitchRoll(deg(c.yaw), deg(c.pitch), deg(c.roll), c.perp, E, N, U);
        Eigen::Matrix3d expected;
        expected << c.camX, c.camY, c.camZ;
        EXPECT_THAT(r.matrix(), EigenNear(expected, 1e-15))
            << "ypr " << c.yaw << " " << c.pitch << " " << c.roll << " perp " << c.perp;
    }

    // A nadir camera with no attitude has OPK (0, 0, 0); a rotated tangent
    // frame (meridian convergence) still gives a proper rotation.
    RotationMatrix nadir;
    nadir.setYawPitchRoll(0, 0, 0, true, E, N, U);
    EXPECT_THAT(nadir.getOmegaPhiKappa(), EigenNear(Eigen::Vector3d::Zero(), 1e-15));

    const Eigen::Matrix3d tilt = active(Eigen::Vector3d(0.2, -0.1, 1).normalized(), 0.05);
    RotationMatrix r;
    r.setYawPitchRoll(0.4, -0.3, 0.2, false, tilt * E, tilt * N, tilt * U);
    EXPECT_THAT((r.matrix().transpose() * r.matrix()).eval(), EigenNear(Eigen::Matrix3d::Identity(), 1e-14));
    EXPECT_NEAR(r.matrix().determinant(), 1.0, 1e-14);
}

TEST(AngleTriples, UnitsValidityAndConversion)
{
    using zomra::OmegaPhiKappa;
    using zomra::YawPitchRoll;
    const OmegaPhiKappa unset(zomra::UnitDegrees);
    EXPECT_FALSE(unset.valid());
    EXPECT_EQ(unset.unit(), zomra::UnitDegrees);
    EXPECT_EQ(unset.omegaDeg(), 0.0);

    OmegaPhiKappa opk(90, -45, 180, zomra::UnitDegrees, true);
    EXPECT_TRUE(opk.valid());
    EXPECT_DOUBLE_EQ(opk.omegaRad(), kPi / 2);
    EXPECT_DOUBLE_EQ(opk.phiRad(), -kPi / 4);
    EXPECT_DOUBLE_EQ(opk.kappaRad(), kPi);
    opk.convert(zomra::UnitRadians);
    EXPECT_EQ(opk.unit(), zomra::UnitRadians);
    EXPECT_DOUBLE_EQ(opk.omega(), kPi / 2);
    EXPECT_DOUBLE_EQ(opk.kappaDeg(), 180.0);
    opk.convert(zomra::UnitDegrees);
    EXPECT_DOUBLE_EQ(opk.phi(), -45.0);
    opk.reset(zomra::UnitRadians);
    EXPECT_FALSE(opk.valid());
    EXPECT_EQ(opk.unit(), zomra::UnitRadians);

    YawPitchRoll ypr(10, 20, 30, zomra::UnitDegrees);
    EXPECT_TRUE(ypr.valid());
    EXPECT_DOUBLE_EQ(ypr.pitchRad(), deg(20));
    struct Case
    {
        YawPitchRoll other;
        bool same;
    };
    const Case cases[] = {
        {YawPitchRoll(deg(10), deg(20), deg(30), zomra::UnitRadians), true},
        {YawPitchRoll(370, 20, 30 - 360, zomra::UnitDegrees), true}, // a full turn apart
        {YawPitchRoll(10, 20, 30 + 1e-6, zomra::UnitDegrees), false},
        {YawPitchRoll(10, 20, 30, zomra::UnitDegrees, false), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ypr.equalOrientation(c.other), c.same) << c.other;
    EXPECT_TRUE(YawPitchRoll().equalOrientation(YawPitchRoll(zomra::UnitRadians)));
}
