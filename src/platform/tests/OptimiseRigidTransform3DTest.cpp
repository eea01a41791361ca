#include <zomra/math/OptimiseRigidTransform3D.h>
#include <zomra/math/Random.h>

#include <velkad/test/TestSupport.h>

#include <cmath>
#include <random>

using zomra::OptimiseRigidTransform3D;
using zomra::OptimiseRigidTransformScaleOrient;
using zomra::RigidTransform3D;
using zomra::RotationMatrix;
using velkad::test::EigenNear;

namespace {

const RigidTransform3D kTruth(RotationMatrix(0.3, -0.2, 1.1), Eigen::Vector3d(120.0, -40.0, 15.0), 2.5);

struct Pairs
{
    std::vector<Eigen::Vector3d> targets, sources;
};

// n sources in a 100 m box, their images under kTruth with Gaussian noise,
// the last `outliers` targets moved by tens of metres.
Pairs makePairs(int n, double noise, int outliers)
{
    auto& g = velkad::test::rng();
    std::uniform_real_distribution<double> coord(-50.0, 50.0), far(30.0, 80.0);
    std::normal_distribution<double> err(0.0, noise > 0 ? noise : 1.0);
    Pairs p;
    for (int i = 0; i < n; ++i) {
        const Eigen::Vector3d x(coord(g), coord(g), coord(g) / 5);
        Eigen::Vector3d y = kTruth.transform(x);
        if (noise > 0)
            y += Eigen::Vector3d(err(g), err(g), err(g));
        if (i >= n - outliers)
            y += Eigen::Vector3d(far(g), -far(g), far(g));
        p.sources.push_back(x);
        p.targets.push_back(y);
    }
    return p;
}

void expectNearTruth(const RigidTransform3D& T, double tol)
{
    for (const Eigen::Vector3d& x : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(50, -30, 10)})
        EXPECT_THAT(T.transform(x), EigenNear(kTruth.transform(x), tol));
}

} // namespace

TEST(OptimiseRigidTransform3D, ExactPairsGiveTheTransform)
{
    const Pairs p = makePairs(3, 0.0, 0);
    OptimiseRigidTransform3D fit(p.targets, p.sources);
    ASSERT_TRUE(fit.init());
    EXPECT_TRUE(fit.compute());
    expectNearTruth(fit.getTransform(), 1e-8);
    EXPECT_NEAR(fit.getTransform().s, 2.5, 1e-10);
}

TEST(OptimiseRigidTransform3D, OutliersAreFoundAndLeftOut)
{
    // A third of the pairs are gross outliers, both with every triple tried
    // (20 pairs) and with drawn samples (60 pairs).
    for (int n : {20, 60}) {
        SCOPED_TRACE(n);
        const int outliers = n / 3;
        const Pairs p = makePairs(n, 0.02, outliers);
        zomra::Random random;
        OptimiseRigidTransform3D fit(p.targets, p.sources, nullptr);
        fit.threshold = 0.1;
        fit.sampleSize = 3;
        fit.random = &random;
        ASSERT_TRUE(fit.init());
        ASSERT_TRUE(fit.compute());
        expectNearTruth(fit.getTransform(), 0.1);
        EXPECT_EQ(fit.inlierCount(), static_cast<std::size_t>(n - outliers));
        for (int i = n - outliers; i < n; ++i)
            EXPECT_FALSE(fit.inliers()[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(OptimiseRigidTransform3D, FewPairsAndDegenerateInput)
{
    const Pairs p = makePairs(2, 0.0, 0);
    {
        // One pair: a translation carrying it onto its target.
        OptimiseRigidTransform3D fit({p.targets[0]}, {p.sources[0]});
        ASSERT_TRUE(fit.init());
        EXPECT_FALSE(fit.compute());
        EXPECT_THAT(fit.getTransform().transform(p.sources[0]), EigenNear(p.targets[0], 1e-9));
        EXPECT_DOUBLE_EQ(fit.getTransform().s, 1.0);
    }
    {
        // Two pairs: both met, with the scale of their distance.
        OptimiseRigidTransform3D fit(p.targets, p.sources);
        ASSERT_TRUE(fit.init());
        for (int i = 0; i < 2; ++i)
            EXPECT_THAT(fit.getTransform().transform(p.sources[i]), EigenNear(p.targets[i], 1e-8));
        EXPECT_NEAR(fit.getTransform().s, 2.5, 1e-10);
    }
    {
        OptimiseRigidTransform3D none({}, {});
        EXPECT_FALSE(none.init());
        EXPECT_FALSE(none.compute());
        EXPECT_TRUE(none.getTransform().identity());
        const Eigen::Vector3d x(1, 2, 3);
        OptimiseRigidTransform3D same({x, x + Eigen::Vector3d::UnitX(), x}, {x, x, x});
        EXPECT_FALSE(same.init());
    }
}

TEST(OptimiseRigidTransformScaleOrient, ScaleAndRotationFromLengthsAndDirections)
{
    const RotationMatrix R(0.2, 0.4, -0.7);
    const std::vector<Eigen::Vector3d> axes = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitX()};
    std::vector<Eigen::Vector3d> dirs;
    for (const auto& a : axes)
        dirs.push_back(R.matrix().transpose() * a * 3.0); // lengths of directions do not matter
    OptimiseRigidTransformScaleOrient fit({10.0, 20.0}, {4.0, 8.0}, axes, dirs);
    ASSERT_TRUE(fit.init());
    ASSERT_TRUE(fit.compute());
    EXPECT_NEAR(fit.transform.s, 2.5, 1e-12);
    EXPECT_TRUE(fit.transform.R.matrix().isApprox(R.matrix(), 1e-10));
    ASSERT_EQ(fit.residuals.size(), 2u);
    EXPECT_NEAR(fit.residuals[0], 0.0, 1e-7);

    // Lengths alone give a scale and no turn; nothing at all the identity.
    OptimiseRigidTransformScaleOrient scaleOnly({6.0}, {2.0}, {}, {});
    scaleOnly.init();
    EXPECT_NEAR(scaleOnly.transform.s, 3.0, 1e-12);
    EXPECT_TRUE(scaleOnly.transform.R.matrix().isIdentity(1e-12));
    OptimiseRigidTransformScaleOrient nothing({}, {}, {}, {});
    nothing.init();
    EXPECT_TRUE(nothing.transform.identity(true));

    // One direction: the smallest turn carrying it onto its axis.
    OptimiseRigidTransformScaleOrient one({}, {}, {Eigen::Vector3d::UnitZ()}, {Eigen::Vector3d(1, 0, 1)});
    one.init();
    EXPECT_THAT(Eigen::Vector3d(one.transform.R.matrix() * Eigen::Vector3d(1, 0, 1).normalized()),
                EigenNear(Eigen::Vector3d::UnitZ(), 1e-12));
}
