#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/init/zomra_ceres_rotation.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>
#include <zomra/io/BinStreams.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zomra;
using namespace zomra::calibrationUncertainties;
using velkad::test::EigenNear;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;

Eigen::MatrixXd diag(std::initializer_list<double> values)
{
    Eigen::VectorXd d(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (double v : values)
        d(i++) = v;
    return d.asDiagonal();
}

// A symmetric positive definite n x n matrix from the test generator.
Eigen::MatrixXd randomCovariance(int n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd a(n, n);
    for (int i = 0; i < a.size(); ++i)
        a.data()[i] = u(velkad::test::rng());
    return a * a.transpose() + 0.1 * Eigen::MatrixXd::Identity(n, n);
}

// A 6 x 6 pose covariance whose position variances are (vx, vy, vz).
Eigen::MatrixXd poseWithPositionVariances(double vx, double vy, double vz)
{
    return diag({1e-4, 1e-4, 1e-4, vx, vy, vz});
}

TEST(UncertaintyReport, EmptyUntilAnyMapHasAnEntry)
{
    EXPECT_TRUE(CalibrationUncertaintiesReport().isEmpty());
    for (int which = 0; which < 3; ++which) {
        CovarianceData d;
        if (which == 0)
            d.internals[0] = diag({1});
        else if (which == 1)
            d.externals[0] = diag({1, 1, 1, 1, 1, 1});
        else
            d.rigRelatives[{0, 0}] = diag({1, 1, 1});
        EXPECT_FALSE(CalibrationUncertaintiesReport(std::move(d)).isEmpty()) << which;
    }

    CalibrationUncertaintiesReport report;
    CovarianceData d;
    d.externals[1] = diag({1, 1, 1, 1, 1, 1});
    report = std::move(d);
    EXPECT_FALSE(report.isEmpty());
    report = CovarianceData();
    EXPECT_TRUE(report.isEmpty());
}

TEST(UncertaintyReport, CameraSigmas)
{
    CovarianceData d;
    d.externals[2] = diag({0.01, 0.04, 0.09, 1, 4, 9});
    CalibrationUncertaintiesReport report(std::move(d));

    Eigen::Vector3d out;
    ASSERT_TRUE(report.rotationSigma(2, out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(0.1, 0.2, 0.3), 1e-15));
    ASSERT_TRUE(report.translationSigma(2, out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(1, 2, 3), 1e-15));
    EXPECT_FALSE(report.displacementSigma(2, out));
    EXPECT_FALSE(report.hasAnyDisplacementSigma());

    // A missing camera leaves `out` alone.
    out = Eigen::Vector3d(7, 7, 7);
    EXPECT_FALSE(report.translationSigma(3, out));
    EXPECT_FALSE(report.rotationSigma(3, out));
    EXPECT_FALSE(report.displacementSigma(3, out));
    EXPECT_EQ(out, Eigen::Vector3d(7, 7, 7));

    CovarianceData d9;
    d9.externals[0] = diag({0.01, 0.04, 0.09, 1, 4, 9, 16, 25, 36});
    d9.externals[1] = diag({1, 1, 1, 1, 1, 1});
    report = std::move(d9);
    ASSERT_TRUE(report.displacementSigma(0, out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(4, 5, 6), 1e-15));
    EXPECT_FALSE(report.displacementSigma(1, out));
    EXPECT_TRUE(report.hasAnyDisplacementSigma());

    // A negative variance comes out as NaN, not as an error.
    CovarianceData dn;
    dn.externals[0] = diag({1, 1, 1, -1, 4, 9});
    report = std::move(dn);
    ASSERT_TRUE(report.translationSigma(0, out));
    EXPECT_TRUE(std::isnan(out(0)));
    EXPECT_EQ(out(1), 2.0);
}

TEST(UncertaintyReport, RigRelativeSigmas)
{
    CovarianceData d;
    d.rigRelatives[{0, 1}] = diag({0.01, 0.04, 0.09});
    d.rigRelatives[{1, 0}] = diag({0.01, 0.04, 0.09, 1, 4, 9});
    CalibrationUncertaintiesReport report(std::move(d));

    Eigen::Vector3d out(7, 7, 7);
    ASSERT_TRUE(report.rigRelativesRotationSigma({0, 1}, out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(0.1, 0.2, 0.3), 1e-15));
    out = Eigen::Vector3d(7, 7, 7);
    EXPECT_FALSE(report.rigRelativesTranslationSigma({0, 1}, out));
    EXPECT_EQ(out, Eigen::Vector3d(7, 7, 7));

    ASSERT_TRUE(report.rigRelativesRotationSigma({1, 0}, out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(0.1, 0.2, 0.3), 1e-15));
    ASSERT_TRUE(report.rigRelativesTranslationSigma({1, 0}, out));
    EXPECT_THAT(out, EigenNear(Eigen::Vector3d(1, 2, 3), 1e-15));

    EXPECT_FALSE(report.rigRelativesRotationSigma({1, 1}, out));
}

TEST(UncertaintyReport, InternalsSigmas)
{
    CovarianceData d;
    d.internals[5] = diag({1, 4, 9, 16});
    CalibrationUncertaintiesReport report(std::move(d));

    Eigen::VectorXd out;
    ASSERT_TRUE(report.internalsSigma(5, out));
    ASSERT_EQ(out.size(), 4);
    EXPECT_THAT(out, EigenNear(Eigen::Vector4d(1, 2, 3, 4), 1e-15));

    velkad::test::LogCapture log(log::debug);
    EXPECT_FALSE(report.internalsSigma(12, out));
    EXPECT_EQ(out.size(), 4);
    EXPECT_TRUE(log.has(log::debug, "Could not find camera with id 12 in covariance map"));
}

// A damaged file may hold matrices too small for the parameters; the
// queries refuse them instead of reading past the matrix.
TEST(UncertaintyReport, MatricesTooSmallForTheParametersAreRefused)
{
    CovarianceData d;
    d.externals[0] = diag({1, 1});
    d.externals[1] = diag({1, 4, 9, 16, 25});
    d.externals[2] = poseWithPositionVariances(4, 1, 1);
    d.rigRelatives[{0, 0}] = diag({1, 1});
    CalibrationUncertaintiesReport report(CovarianceData{d});
    CalibrationUncertaintiesEllipsoids ellipsoids(CovarianceData{d});

    Eigen::Vector3d v;
    Eigen::Matrix3d m;
    Eigen::Matrix2d m2;
    for (std::size_t camera : {0u, 1u}) {
        EXPECT_FALSE(report.rotationSigma(camera, v)) << camera;
        EXPECT_FALSE(report.translationSigma(camera, v)) << camera;
        EXPECT_FALSE(report.displacementSigma(camera, v)) << camera;
        EXPECT_FALSE(report.rotationSigmaOPK(camera, RotationMatrix(), v)) << camera;
        EXPECT_FALSE(ellipsoids.translationCovariance(camera, m)) << camera;
        EXPECT_FALSE(ellipsoids.ellipsoidHalfAxes(camera, m)) << camera;
        EXPECT_FALSE(ellipsoids.ellipsoidHalfAxes2D(camera, Eigen::Vector2i(0, 1), m2)) << camera;
    }
    EXPECT_FALSE(report.rigRelativesRotationSigma({0, 0}, v));
    EXPECT_FALSE(report.rigRelativesRotationSigmaOPK({0, 0}, RotationMatrix(), v));
    // The median uses the one camera that has a position.
    EXPECT_DOUBLE_EQ(report.medianTranslationSigma(), 2.0);
    EXPECT_DOUBLE_EQ(ellipsoids.medianTranslationSigma(), 2.0);
    // Axes outside x, y, z.
    EXPECT_FALSE(ellipsoids.ellipsoidHalfAxes2D(2, Eigen::Vector2i(0, 3), m2));
    EXPECT_FALSE(ellipsoids.ellipsoidHalfAxes2D(2, Eigen::Vector2i(-1, 1), m2));
}

TEST(UncertaintyReport, RotationTemplatesFollowTheRotationMatrixConventions)
{
    for (const Eigen::Vector3d& e : {Eigen::Vector3d(0.3, -0.2, 1.1), Eigen::Vector3d(2.0, 0.4, -2.7),
                                     Eigen::Vector3d(-1.2, 1.3, 0.2)}) {
        const RotationMatrix r(e(0), e(1), e(2));
        const Eigen::Matrix3d m = zomraCeres::rotationMatrixFromEulerAngles(e(0), e(1), e(2));
        EXPECT_THAT(m, EigenNear(r.matrix(), 1e-15));
        EXPECT_THAT(zomraCeres::rotationMatrixToOPK<double>(m), EigenNear(r.getOmegaPhiKappa(), 1e-15));
    }
    EXPECT_THAT(zomraCeres::rotationMatrixToOPK<double>(Eigen::Matrix3d::Identity()),
                EigenNear(Eigen::Vector3d(M_PI, 0, 0), 0.0));
}

// The propagated covariance J C J^T, with J taken by central differences
// of the same map for comparison.
TEST(UncertaintyReport, RotationCovarianceToOPKUsesTheJacobianOfTheMap)
{
    const auto f = [](const Eigen::Vector3d& e) {
        return zomraCeres::rotationMatrixToOPK<double>(zomraCeres::rotationMatrixFromEulerAngles(e(0), e(1), e(2)));
    };
    for (const Eigen::Vector3d& e : {Eigen::Vector3d(0.3, -0.2, 1.1), Eigen::Vector3d(2.0, 0.4, -2.7),
                                     Eigen::Vector3d(-1.2, 1.3, 0.2)}) {
        Eigen::Matrix3d j;
        const double h = 1e-6;
        for (int c = 0; c < 3; ++c) {
            const Eigen::Vector3d step = Eigen::Vector3d::Unit(c) * h;
            Eigen::Vector3d diff = f(e + step) - f(e - step);
            for (int i = 0; i < 3; ++i)
                diff(i) = std::remainder(diff(i), 2 * M_PI); // omega lives near +-pi
            j.col(c) = diff / (2 * h);
        }
        const Eigen::Matrix3d c = randomCovariance(3);
        EXPECT_THAT(implCovarianceToOPK::rotationCovarianceToOPK(e, c), EigenNear(j * c * j.transpose(), 1e-7));
    }

    // At the zero angles the Jacobian is diag(-1, 1, 1).
    const Eigen::Matrix3d c = randomCovariance(3);
    const Eigen::Matrix3d s = Eigen::Vector3d(-1, 1, 1).asDiagonal();
    EXPECT_THAT(implCovarianceToOPK::rotationCovarianceToOPK(Eigen::Vector3d::Zero(), c),
                EigenNear(s * c * s, 1e-15));
}

TEST(UncertaintyReport, OPKSigmasOfCamerasAndRigCameras)
{
    Eigen::MatrixXd pose = randomCovariance(6);
    CovarianceData d;
    d.externals[4] = pose;
    d.rigRelatives[{0, 2}] = pose.topLeftCorner(3, 3);
    CalibrationUncertaintiesReport report(std::move(d));

    // The identity has Euler angles 0: the sigmas stay as they are.
    Eigen::Vector3d plain, opk;
    ASSERT_TRUE(report.rotationSigma(4, plain));
    ASSERT_TRUE(report.rotationSigmaOPK(4, RotationMatrix(), opk));
    EXPECT_THAT(opk, EigenNear(plain, 1e-15));

    const RotationMatrix r(0.4, -0.3, 2.2);
    const Eigen::Matrix3d expected = implCovarianceToOPK::rotationCovarianceToOPK(
        Eigen::Vector3d(0.4, -0.3, 2.2), pose.topLeftCorner<3, 3>());
    ASSERT_TRUE(report.rotationSigmaOPK(4, r, opk));
    EXPECT_THAT(opk, EigenNear(Eigen::Vector3d(expected.diagonal().cwiseSqrt()), 1e-12));
    ASSERT_TRUE(report.rigRelativesRotationSigmaOPK({0, 2}, r, opk));
    EXPECT_THAT(opk, EigenNear(Eigen::Vector3d(expected.diagonal().cwiseSqrt()), 1e-12));

    opk = Eigen::Vector3d(7, 7, 7);
    EXPECT_FALSE(report.rotationSigmaOPK(5, r, opk));
    EXPECT_FALSE(report.rigRelativesRotationSigmaOPK({0, 1}, r, opk));
    EXPECT_EQ(opk, Eigen::Vector3d(7, 7, 7));
}

TEST(UncertaintyEllipsoids, HalfAxesOfAlignedCovariances)
{
    CovarianceData d;
    d.externals[0] = poseWithPositionVariances(4, 1, 9);
    CalibrationUncertaintiesEllipsoids e(std::move(d));

    Eigen::Matrix3d c;
    ASSERT_TRUE(e.translationCovariance(0, c));
    EXPECT_EQ(c, Eigen::Matrix3d(Eigen::Vector3d(4, 1, 9).asDiagonal()));

    Eigen::Matrix3d h;
    ASSERT_TRUE(e.ellipsoidHalfAxes(0, h));
    // Longest first: 3 along z, 2 along x, 1 along y.
    EXPECT_THAT(h.cwiseAbs(), EigenNear(Eigen::Matrix3d((Eigen::Matrix3d() << 0, 2, 0, 0, 0, 1, 3, 0, 0).finished()),
                                        1e-12));

    Eigen::Matrix2d h2;
    ASSERT_TRUE(e.ellipsoidHalfAxes2D(0, Eigen::Vector2i(0, 1), h2));
    EXPECT_THAT(h2.cwiseAbs(), EigenNear(Eigen::Matrix2d(Eigen::Vector2d(2, 1).asDiagonal()), 1e-12));
    // The x-z plane: 3 along z, then 2 along x.
    ASSERT_TRUE(e.ellipsoidHalfAxes2D(0, Eigen::Vector2i(0, 2), h2));
    EXPECT_THAT(h2.cwiseAbs(), EigenNear(Eigen::Matrix2d((Eigen::Matrix2d() << 0, 2, 3, 0).finished()), 1e-12));

    h = Eigen::Matrix3d::Constant(7);
    EXPECT_FALSE(e.ellipsoidHalfAxes(1, h));
    EXPECT_FALSE(e.translationCovariance(1, h));
    EXPECT_EQ(h, Eigen::Matrix3d::Constant(7));
    EXPECT_FALSE(e.ellipsoidHalfAxes2D(1, Eigen::Vector2i(0, 1), h2));
}

// The half axes H of any covariance C satisfy H H^T = C, with orthogonal
// columns in decreasing length.
TEST(UncertaintyEllipsoids, HalfAxesReproduceTheCovariance)
{
    for (int trial = 0; trial < 5; ++trial) {
        const Eigen::Matrix3d c = randomCovariance(3);
        const Eigen::Matrix3d h = impl::computeEllipsoidHalfAxes(c);
        EXPECT_THAT(Eigen::Matrix3d(h * h.transpose()), EigenNear(c, 1e-12));
        const Eigen::Matrix3d g = h.transpose() * h;
        EXPECT_NEAR(g(0, 1), 0.0, 1e-12);
        EXPECT_NEAR(g(0, 2), 0.0, 1e-12);
        EXPECT_NEAR(g(1, 2), 0.0, 1e-12);
        EXPECT_GE(g(0, 0), g(1, 1));
        EXPECT_GE(g(1, 1), g(2, 2));

        const Eigen::Matrix2d h2 = impl::computeEllipsoidHalfAxes2d(Eigen::Vector2i(2, 0), c);
        Eigen::Matrix2d block;
        block << c(2, 2), c(2, 0), c(0, 2), c(0, 0);
        EXPECT_THAT(Eigen::Matrix2d(h2 * h2.transpose()), EigenNear(block, 1e-12));
    }
}

TEST(UncertaintyReport, MedianTranslationSigmaTakesTheUpperMiddleOfTheLargerHorizontalVariance)
{
    struct Case {
        std::vector<Eigen::Vector3d> variances; // x, y, z per camera
        double expected;
    };
    const std::vector<Case> cases = {
        {{{1, 0, 50}, {0, 4, 50}, {9, 1, 50}, {16, 16, 50}}, 3.0}, // rank 2 of 4 is 9; z never counts
        {{{9, 1, 0}, {1, 0, 0}, {4, 4, 0}}, 2.0},
        {{{0.25, 0.01, 0}}, 0.5},
    };
    for (const Case& c : cases) {
        CovarianceData d;
        for (std::size_t i = 0; i < c.variances.size(); ++i)
            d.externals[i * 3] = poseWithPositionVariances(c.variances[i](0), c.variances[i](1), c.variances[i](2));
        EXPECT_DOUBLE_EQ(CalibrationUncertaintiesReport(CovarianceData{d}).medianTranslationSigma(), c.expected);
        EXPECT_DOUBLE_EQ(CalibrationUncertaintiesEllipsoids(CovarianceData{d}).medianTranslationSigma(), c.expected);
    }
}

TEST(UncertaintyReport, MedianTranslationSigmaOfNoDataOrBadData)
{
    {
        velkad::test::LogCapture log;
        EXPECT_EQ(CalibrationUncertaintiesReport().medianTranslationSigma(), 0.0);
        EXPECT_EQ(CalibrationUncertaintiesEllipsoids().medianTranslationSigma(), 0.0);
        EXPECT_EQ(log.count(log::info, "No covariance data available, cannot compute average translation uncertainty"),
                  2);
    }
    {
        CovarianceData d;
        d.externals[0] = poseWithPositionVariances(-1, -4, 1);
        velkad::test::LogCapture log;
        EXPECT_EQ(CalibrationUncertaintiesReport(std::move(d)).medianTranslationSigma(), 0.0);
        EXPECT_TRUE(log.has(log::warning, "Bad data in uncertainty computations, found NaN"));
    }
}

TEST(UncertaintyReport, FileReaders)
{
    CovarianceData d;
    d.internals[1] = diag({1, 4});
    d.externals[0] = poseWithPositionVariances(4, 1, 9);
    d.rigRelatives[{0, 0}] = diag({1, 1, 1});
    const QString path = tempPath("cov.zrb");
    ASSERT_TRUE(writeCovarianceData(d, path));

    CalibrationUncertaintiesReport report;
    ASSERT_TRUE(readReportCovarianceData(report, path));
    EXPECT_EQ(report.internals, d.internals);
    EXPECT_EQ(report.externals, d.externals);
    EXPECT_EQ(report.rigRelatives, d.rigRelatives);
    CalibrationUncertaintiesEllipsoids ellipsoids;
    ASSERT_TRUE(readEllipsoidCovarianceData(ellipsoids, path));
    EXPECT_EQ(ellipsoids.externals, d.externals);

    // A missing file changes nothing.
    EXPECT_FALSE(readReportCovarianceData(report, tempPath("none.zrb")));
    EXPECT_FALSE(readEllipsoidCovarianceData(ellipsoids, tempPath("none.zrb")));
    EXPECT_EQ(report.externals, d.externals);
    EXPECT_EQ(ellipsoids.externals, d.externals);

    // A truncated file throws and changes nothing either.
    const QString cut = putFile(tempPath("cut.zrb"), fileBytes(path).left(40));
    EXPECT_THROW(readReportCovarianceData(report, cut), std::runtime_error);
    EXPECT_THROW(readEllipsoidCovarianceData(ellipsoids, cut), std::runtime_error);
    EXPECT_EQ(report.externals, d.externals);
    EXPECT_EQ(ellipsoids.externals, d.externals);

    // Another version empties the target.
    QByteArray v1 = fileBytes(path);
    v1[0] = 1;
    const QString other = putFile(tempPath("v1.zrb"), v1);
    EXPECT_FALSE(readReportCovarianceData(report, other));
    EXPECT_FALSE(readEllipsoidCovarianceData(ellipsoids, other));
    EXPECT_TRUE(report.isEmpty());
    EXPECT_TRUE(ellipsoids.externals.empty() && ellipsoids.internals.empty() && ellipsoids.rigRelatives.empty());
}

} // namespace
