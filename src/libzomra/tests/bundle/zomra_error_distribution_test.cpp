#include "libzomra/bundle/zomra_error_distribution.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zomra::GaussNoise;
using zomra::GaussNoiseDiagonal;
using zomra::bundle::common::ErrorDistributionRootSquared;
using zomra::zomraCeres::ErrorDistributionGeneric;

Eigen::VectorXd vec(std::initializer_list<double> v)
{
    Eigen::VectorXd r(static_cast<Eigen::Index>(v.size()));
    Eigen::Index i = 0;
    for (double x : v)
        r(i++) = x;
    return r;
}

TEST(ErrorDistribution, RootSquaredSquaresWeightAndRootsProbability)
{
    ErrorDistributionGeneric<GaussNoise<double, 1>> generic;
    ErrorDistributionRootSquared<GaussNoise<double, 1>> root;
    generic.outlierDensity = root.outlierDensity = 0.01;
    generic.setZero();
    root.setZero();
    for (double r : {-1.0, 0.5, 1.5}) {
        generic.accumulate(vec({r}), 0.25);
        root.accumulate(vec({r}), 0.5);
    }
    EXPECT_DOUBLE_EQ(root.noise.weightSum, 0.75);
    ASSERT_TRUE(generic.finish());
    ASSERT_TRUE(root.finish());
    EXPECT_NEAR(root.covariance()(0, 0), generic.covariance()(0, 0), 1e-12);
    for (double r : {0.0, 1.0, 4.0})
        EXPECT_NEAR(root.probability(vec({r})), std::sqrt(generic.probability(vec({r}))), 1e-12) << r;
    // An inlier is likely, a far residual is an outlier.
    EXPECT_GT(generic.probability(vec({0.1})), 0.9);
    EXPECT_LT(generic.probability(vec({20.0})), 1e-6);
}

TEST(ErrorDistribution, DiagonalKindGivesVariancesAndForgetsOnSetZero)
{
    ErrorDistributionGeneric<GaussNoiseDiagonal<double, 3>> d;
    d.outlierDensity = 1e-3;
    d.setZero();
    d.accumulate(vec({1.0, 2.0, 3.0}), 1.0);
    d.accumulate(vec({-1.0, -2.0, -3.0}), 1.0);
    ASSERT_TRUE(d.finish());
    const Eigen::MatrixXd c = d.covariance();
    ASSERT_EQ(c.rows(), 3);
    ASSERT_EQ(c.cols(), 1);
    EXPECT_NEAR(c(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(c(2, 0), 9.0, 1e-12);
    EXPECT_GT(d.probability(vec({0.0, 0.0, 0.0})), 0.5);
    d.setZero();
    EXPECT_EQ(d.probability(vec({0.0, 0.0, 0.0})), 0.0);

    // The 2D kind keeps its previous estimate until finish.
    ErrorDistributionGeneric<GaussNoise<double, 2>> p;
    p.outlierDensity = 1e-5;
    p.setZero();
    p.accumulate(vec({1.0, 0.0}), 1.0);
    p.accumulate(vec({0.0, 1.0}), 1.0);
    ASSERT_TRUE(p.finish());
    const double before = p.probability(vec({0.5, 0.5}));
    p.setZero();
    EXPECT_EQ(p.probability(vec({0.5, 0.5})), before);
    EXPECT_EQ(p.covariance().rows(), 2);
    EXPECT_EQ(p.covariance().cols(), 2);
}

} // namespace
