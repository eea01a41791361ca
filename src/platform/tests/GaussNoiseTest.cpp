#include <zomra/math/GaussNoise.h>

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/log/Log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

using Noise2 = GaussNoise<double, 2>;
using Noise1 = GaussNoise<double, 1>;

Noise2 model2(const Eigen::Matrix2d& c, double minVariance, double maxVariance = 1e20)
{
    Noise2 n;
    n.covariance = c;
    n.minVariance = minVariance;
    n.maxVariance = maxVariance;
    return n;
}

} // namespace

TEST(GaussNoise, AccumulatesWeightedOuterProducts)
{
    Noise2 n;
    n.addMultiplyVVtr(Eigen::Vector2d(1, 2), 2.0);
    n.addMultiplyVVtr(Eigen::Vector2d(-3, 0), 1.0);
    EXPECT_EQ(n.weightSum, 3.0);
    EXPECT_EQ(n.covariance, (Eigen::Matrix2d() << 11, 4, 4, 8).finished());
    ASSERT_TRUE(n.finish());
    EXPECT_TRUE(n.covariance.isApprox((Eigen::Matrix2d() << 11, 4, 4, 8).finished() / 3.0));
    EXPECT_TRUE((n.covariance * n.inverseCovariance).isApprox(Eigen::Matrix2d::Identity()));
    EXPECT_NEAR(n.normaliser, 1.0 / std::sqrt(39.47841760435743 * n.covariance.determinant()), 1e-15);
    EXPECT_EQ(n.likelihood(Eigen::Vector2d::Zero()), n.normaliser);
    const Eigen::Vector2d v(0.5, -1.0);
    EXPECT_NEAR(n.likelihood(v), n.normaliser * std::exp(-0.5 * v.dot(n.inverseCovariance * v)), 1e-15);

    // Longer residuals add only their leading block; shorter ones are refused.
    Noise2 d;
    Eigen::VectorXd five(5);
    five << 1, 2, 7, 7, 7;
    d.addMultiplyVVtr(five, 2.0);
    EXPECT_EQ(d.covariance, (Eigen::Matrix2d() << 2, 4, 4, 8).finished());
    EXPECT_THROW(d.addMultiplyVVtr(Eigen::VectorXd(1), 1.0), std::invalid_argument);
    Noise1 s;
    s.addMultiplyVVtr(Eigen::VectorXd(Eigen::VectorXd::Constant(1, 3.0)), 0.5);
    EXPECT_EQ(s.covariance(0, 0), 4.5);
}

TEST(GaussNoise, FinishWithoutWeightGivesTheWidestModel)
{
    LogCapture logs;
    Noise2 n = model2(Eigen::Matrix2d::Identity(), 16.0);
    EXPECT_FALSE(n.finish());
    EXPECT_EQ(n.covariance, Eigen::Matrix2d::Identity() * 1e10);
    EXPECT_TRUE(logs.has(log::info, QStringLiteral("GaussNoise: non-positive weightSum 0")));

    Noise1 s;
    s.maxVariance = 100.0;
    EXPECT_FALSE(s.finish());
    EXPECT_EQ(s.covariance(0, 0), 100.0);
    EXPECT_EQ(s.inverseCovariance(0, 0), 0.01);
    EXPECT_TRUE(logs.has(log::debug, QStringLiteral("Covariance 100 more than maxVariance 100")));
}

// The determinant bounds: result, resulting determinant, and whether the
// covariance keeps its shape (rescaled) or becomes isotropic.
struct BoundCase
{
    const char* name;
    Eigen::Matrix2d covariance;
    double minVariance;
    double maxVariance;
    bool result;
    double determinant;
    bool isotropic;
};

class GaussNoiseBounds : public ::testing::TestWithParam<BoundCase>
{
};

TEST_P(GaussNoiseBounds, KeepTheDeterminantWithinTheBounds)
{
    const BoundCase& c = GetParam();
    Noise2 n = model2(c.covariance, c.minVariance, c.maxVariance);
    EXPECT_EQ(n.inverse(), c.result);
    EXPECT_NEAR(n.determinant(), c.determinant, 1e-9 * std::max(1.0, c.determinant));
    if (c.isotropic)
        EXPECT_EQ(n.covariance(0, 1), 0.0);
    EXPECT_TRUE(std::isfinite(n.normaliser));
    EXPECT_TRUE(n.inverseCovariance.allFinite());
    for (const Eigen::Vector2d v : {Eigen::Vector2d(0, 0), Eigen::Vector2d(1, 0), Eigen::Vector2d(3, -2)})
        EXPECT_TRUE(std::isfinite(n.likelihood(v)));
}

const Eigen::Matrix2d kCorrelated = (Eigen::Matrix2d() << 4, 1, 1, 2).finished(); // det 7

INSTANTIATE_TEST_SUITE_P(
    Cases, GaussNoiseBounds,
    ::testing::Values(BoundCase{"inside", kCorrelated, 1.0, 100.0, true, 7.0, false},
                      BoundCase{"exactlyMin", kCorrelated, 7.0, 100.0, true, 7.0, false},
                      BoundCase{"belowMinRescaled", kCorrelated, 28.0, 100.0, true, 28.0, false},
                      BoundCase{"singular", Eigen::Matrix2d::Zero(), 16.0, 1e20, false, 16.0, true},
                      BoundCase{"exactlyMax", kCorrelated, 1.0, 7.0, false, 7.0, true},
                      BoundCase{"aboveMax", kCorrelated * 10.0, 1.0, 100.0, false, 100.0, true},
                      // Sound replacements where the rescaling has no real value.
                      BoundCase{"negativeDeterminant", (Eigen::Matrix2d() << 1, 2, 2, 1).finished(), 4.0, 1e20,
                                false, 4.0, true},
                      BoundCase{"notFinite", Eigen::Matrix2d::Constant(std::nan("")), 4.0, 1e20, false, 4.0,
                                true},
                      BoundCase{"singularWithZeroMin", Eigen::Matrix2d::Zero(), 0.0, 1e20, false, 0.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GaussNoise, ZeroMinimumVarianceGivesZeroDensitiesNotNaN)
{
    LogCapture logs;
    Noise2 n = model2(Eigen::Matrix2d::Zero(), 0.0);
    n.weightSum = 1.0;
    EXPECT_FALSE(n.finish());
    EXPECT_EQ(n.normaliser, 0.0);
    EXPECT_EQ(n.likelihood(Eigen::Vector2d(0, 1)), 0.0);
    EXPECT_TRUE(logs.has(log::debug, QStringLiteral("Gauss noise small determinant 0")));
}

TEST(GaussNoise, ScalarForm)
{
    LogCapture logs;
    Noise1 s;
    s.minVariance = 0.01;
    s.maxVariance = 1e20;
    s.covariance(0, 0) = 0.004;
    s.weightSum = 1.0;
    EXPECT_TRUE(s.finish());
    EXPECT_NEAR(s.covariance(0, 0), 0.01, 1e-17);
    EXPECT_NEAR(s.normaliser, 1.0 / std::sqrt(6.283185307179586 * 0.01), 1e-12);
    EXPECT_TRUE(logs.has(log::debug, QStringLiteral("Gauss determinant close to zero (0.004), set to minVariance 0.01")));

    s.covariance(0, 0) = 0.0;
    EXPECT_FALSE(s.finish());
    EXPECT_EQ(s.covariance(0, 0), 0.01);
}

TEST(GaussNoise, TextForm)
{
    Noise2 n = model2((Eigen::Matrix2d() << 4, 1, 1, 2).finished(), 1.0);
    EXPECT_EQ(n.text(), "GaussNoise 2x2 determinant: 7 covariance: 4 1\n1 2");
}

// The three-dimensional model with the bounds the rig estimation uses.
TEST(GaussNoise, ThreeDimensionalBounds)
{
    using Noise3 = GaussNoise<double, 3>;
    const auto make = [] {
        Noise3 n;
        n.minVariance = 0.0175 * 0.0175 * 0.0175;
        n.maxVariance = 1e20;
        return n;
    };
    LogCapture logs;

    // No samples (or zero weights only): the widest isotropic model.
    Noise3 empty = make();
    empty.addMultiplyVVtr(Eigen::Vector3d(1, 2, 3), 0.0);
    EXPECT_EQ(empty.covariance, Eigen::Matrix3d::Zero());
    EXPECT_FALSE(empty.finish());
    EXPECT_TRUE(logs.has(log::info, QStringLiteral("GaussNoise: non-positive weightSum 0")));
    EXPECT_DOUBLE_EQ(empty.covariance(0, 0), std::pow(1e20, 0.3333333333333333));
    EXPECT_NEAR(empty.normaliser, 6.349e-12, 1e-15);
    EXPECT_EQ(empty.likelihood(Eigen::Vector3d::Zero()), empty.normaliser);

    // Samples on one line: isotropic at the lower bound, result false.
    Noise3 line = make();
    line.addMultiplyVVtr(Eigen::Vector3d(1, 2, 3), 1.0);
    line.addMultiplyVVtr(Eigen::Vector3d(-2, -4, -6), 1.0);
    EXPECT_FALSE(line.finish());
    EXPECT_TRUE(line.covariance.isApprox(Eigen::Matrix3d::Identity() * std::pow(line.minVariance, 1.0 / 3.0)));
    EXPECT_NEAR(line.determinant(), line.minVariance, 1e-18);

    // A small but regular covariance is rescaled: same shape, determinant at the bound.
    Noise3 small = make();
    const Eigen::Matrix3d shape = (Eigen::Matrix3d() << 4, 1, 0, 1, 2, 0, 0, 0, 1).finished() * 1e-3; // det 7e-9
    small.covariance = shape;
    small.weightSum = 1.0;
    ASSERT_GT(shape.determinant(), 1e-10);
    EXPECT_TRUE(small.finish());
    EXPECT_NEAR(small.determinant(), small.minVariance, 1e-15);
    EXPECT_NEAR(small.covariance(0, 1) / small.covariance(0, 0), 0.25, 1e-12);
    EXPECT_TRUE((small.covariance * small.inverseCovariance).isApprox(Eigen::Matrix3d::Identity()));

    // An ordinary model, and its text form on a stream.
    Noise3 n = make();
    n.addMultiplyVVtr(Eigen::Vector3d(1, 0, 0), 2.0);
    n.addMultiplyVVtr(Eigen::Vector3d(0, 2, 0), 1.0);
    n.addMultiplyVVtr(Eigen::Vector3d(0, 0, 3), 1.0);
    EXPECT_TRUE(n.finish());
    EXPECT_EQ(n.covariance, Eigen::Vector3d(0.5, 1.0, 2.25).asDiagonal().toDenseMatrix());
    EXPECT_NEAR(n.normaliser, 1.0 / std::sqrt(248.05021344239853 * 1.125), 1e-15);
    const Eigen::Vector3d v(1, -1, 3);
    EXPECT_NEAR(n.likelihood(v), n.normaliser * std::exp(-0.5 * (2.0 + 1.0 + 4.0)), 1e-15);
    std::ostringstream text;
    text << n;
    EXPECT_EQ(text.str(), "GaussNoise 3x3 determinant: 1.125 covariance:  0.5    0    0\n   0    1    0\n   0    0 2.25");
}
