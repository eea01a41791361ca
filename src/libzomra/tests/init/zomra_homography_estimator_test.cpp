#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_homography_relation.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

using namespace zomra;
using Samples = PairSamples<PairSample>;

namespace {

Eigen::Matrix3d knownH()
{
    Eigen::Matrix3d H;
    H << 1.1, 0.05, 0.2, -0.03, 0.95, -0.1, 0.02, 0.01, 1.0;
    return H;
}

Samples mapped(const Eigen::Matrix3d& H, const std::vector<Eigen::Vector2d>& points)
{
    Samples s;
    for (const auto& p : points) {
        const Eigen::Vector3d q = H * Eigen::Vector3d(p.x(), p.y(), 1.0);
        s.push_back(PairSample(Eigen::Vector3d(p.x(), p.y(), 1.0), q / q.z(), 1.0));
    }
    return s;
}

std::vector<std::uint64_t> all(std::size_t n)
{
    std::vector<std::uint64_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

} // namespace

TEST(HomographyEstimatorTest, DltIsExactOnFourPairsAndSkipsPointsAtInfinity)
{
    Samples s = mapped(knownH(), {{0, 0}, {1, 0}, {0, 1}, {1, 1.2}, {0.4, 0.3}});
    HomographyModel m;
    ASSERT_TRUE(m.estimateDLT(IndexSubsetWrapperW<Samples>(s, {0, 1, 2, 3})));
    EXPECT_LT((m.H - knownH()).norm(), 1e-10);
    EXPECT_EQ(m.H(2, 2), 1.0);

    s.pairs[4].first.z() = 0.0; // unusable: the other four still give H
    HomographyModel n;
    ASSERT_TRUE(n.estimateDLT(IndexSubsetWrapperW<Samples>(s, {4, 0, 1, 2, 3})));
    EXPECT_LT((n.H - knownH()).norm(), 1e-10);

    s.pairs[3].second.z() = -1.0;
    HomographyModel k(Eigen::Matrix3d::Identity());
    EXPECT_FALSE(k.estimateDLT(IndexSubsetWrapperW<Samples>(s, {4, 0, 1, 2, 3})));
    EXPECT_EQ(k.H, Eigen::Matrix3d::Identity());
}

TEST(HomographyEstimatorTest, ValidityAndPointTransform)
{
    EXPECT_FALSE(HomographyModel().valid());
    Eigen::Matrix3d bad = Eigen::Matrix3d::Identity();
    bad(0, 1) = std::nan("");
    EXPECT_FALSE(HomographyModel(bad).valid());
    EXPECT_TRUE(HomographyModel(Eigen::Matrix3d::Identity()).valid());

    // Centroid (1, 1); every point at distance 1, so m = 1 and s = sqrt(2).
    const Eigen::Matrix3d T = HomographyModel::obtainPointTransform({{0, 1}, {2, 1}, {1, 0}, {1, 2}});
    EXPECT_DOUBLE_EQ(T(0, 0), 1.4142135623730951);
    EXPECT_DOUBLE_EQ(T(0, 2), -1.0);
    EXPECT_DOUBLE_EQ(T(1, 2), -1.0);
}

TEST(HomographyEstimatorTest, MinimalSampleRefusesRepeatsAndCollinearPoints)
{
    const Samples s = mapped(knownH(), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, 1}});
    const HomographyModel m;
    EXPECT_TRUE(m.checkMinimalSampleConstraint(s, {}, 2));
    EXPECT_TRUE(m.checkMinimalSampleConstraint(s, {0}, 2));
    EXPECT_FALSE(m.checkMinimalSampleConstraint(s, {0, 1}, 2)); // collinear in the first image
    EXPECT_TRUE(m.checkMinimalSampleConstraint(s, {0, 1}, 3));
    EXPECT_FALSE(m.checkMinimalSampleConstraint(s, {3}, 4));    // the same point
    // Through a view: positions are mapped through its index list.
    const IndexSubsetWrapperW<Samples> view(s, {4, 1, 0, 2});
    EXPECT_FALSE(m.checkMinimalSampleConstraint(view, {1, 2}, 3));
    EXPECT_TRUE(m.checkMinimalSampleConstraint(view, {1, 2}, 0));
}

TEST(HomographyEstimatorTest, ScaledSymmetricErrorScoresEveryScorableSample)
{
    Samples s = mapped(knownH(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    s.pairs[1].second.x() += 0.1;     // outlier
    s.pairs[2].second.z() = -1.0;     // not scored
    ScaledSymmetricErrorEstimator e(velkad::test::perspectiveCamera(), velkad::test::perspectiveCamera(), 0.01);
    e.compute(HomographyModel(knownH()), s);
    EXPECT_EQ(e.inliers, (std::vector<std::uint64_t>{0, 3}));
    EXPECT_EQ(e.sampleCount, 4u);
    EXPECT_GT(e.errorSum, 0.0);
    EXPECT_LT(e.errorSum, 0.1 * 0.1); // mean of three errors, one of them about 0.1^2 + its back-transfer

    // A zero or singular H scores nothing.
    e.compute(HomographyModel(), s);
    EXPECT_TRUE(e.inliers.empty());
    EXPECT_EQ(e.errorSum, 0.0);
    Eigen::Matrix3d singular = knownH();
    singular.row(2) = singular.row(0);
    e.compute(HomographyModel(singular), s);
    EXPECT_TRUE(e.inliers.empty());

    // Without cameras nothing changes.
    velkad::test::LogCapture log(log::error);
    ScaledSymmetricErrorEstimator none(nullptr, nullptr, 0.01);
    none.inliers = {7};
    none.compute(HomographyModel(knownH()), s);
    EXPECT_EQ(none.inliers, (std::vector<std::uint64_t>{7}));
    EXPECT_TRUE(log.has(log::error, QStringLiteral("Cameras were not initialized correctly!")));
}

namespace {

struct Merged
{
    SupersetWrapper<Samples> wrapper;
    SupersetSelector<std::shared_ptr<const CalibCamera>> cameras;
    explicit Merged(const Samples& s)
    {
        wrapper.samples = s;
        wrapper.offsets = {0};
        cameras.items = {velkad::test::perspectiveCamera()};
        cameras.setOffsets(wrapper.offsets);
    }
};

} // namespace

TEST(HomographyRelationTest, PlanarSceneWithOutliersGivesTheHomographyAndThePose)
{
    const velkad::test::TwoViewPair truth = velkad::test::makeTwoViewPair(21, 400, 0.3, 0.3, true);
    const Merged m(truth.samples);
    TwoImageRelationHomography relation;
    ASSERT_EQ(relation.calculate(m.wrapper, 0, m.cameras, m.cameras, 2.0, true), RelationComputed);
    EXPECT_EQ(relation.sampleCount, 400u);
    std::size_t wrong = 0;
    for (std::uint64_t i : relation.inliers)
        wrong += truth.outlier[i] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(relation.inliers.size(), std::size_t(0.85 * 280));
    const Eigen::Matrix3d H = relation.H / relation.H(2, 2);
    EXPECT_LT((H - truth.H / truth.H(2, 2)).norm(), 1e-2 * H.norm());
    // One of the solutions left by visibility is the true pose.
    double best = 180.0, bestT = 180.0;
    for (const auto& s : relation.solutions) {
        best = std::min(best, velkad::test::rotationErrorDeg(HomographyDecomposer::rotation(s), truth.R));
        const Eigen::Vector3d t = HomographyDecomposer::translation(s).normalized();
        bestT = std::min(bestT, std::acos(std::min(1.0, t.dot(truth.t))) * 180.0 / 3.141592653589793);
    }
    EXPECT_LT(best, 0.1);
    EXPECT_LT(bestT, 0.5);

    // Too few samples: the fit fails.
    Samples few;
    for (std::size_t i = 0; i < 3; ++i)
        few.push_back(truth.samples[i + 200]);
    const Merged small(few);
    TwoImageRelationHomography none;
    EXPECT_EQ(none.calculate(small.wrapper, 0, small.cameras, small.cameras, 2.0, false), RelationFitFailed);
    EXPECT_TRUE(none.inliers.empty());
}
