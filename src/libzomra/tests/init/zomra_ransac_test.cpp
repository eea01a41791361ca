#include "libzomra/init/zomra_essential_matrix_decomposer.h"
#include "libzomra/init/zomra_essential_matrix_estimator.h"
#include "libzomra/init/zomra_essential_matrix_hartley.h"
#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_ransac.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::makeTwoViewPair;
using Samples = PairSamples<PairSample>;

namespace {

// Recovers the pose of a pair with the given solver and the multiple-solution
// Sampson estimator; returns the RANSAC status.
template <class Alg>
ransac::Status fitPose(const velkad::test::TwoViewPair& pair, ransac::Method method, Eigen::Matrix3d& R,
                       Eigen::Vector3d& t, std::vector<std::uint64_t>& inliers)
{
    EssentialMatrixModel<Alg> model;
    MultipleSolutionErrorEstimator<TwoSidedSampsonErrorEstimator> estimator(TwoSidedSampsonErrorEstimator(0.0015));
    RANSAC ransac;
    const ransac::Status status = ransac.estimate(model, pair.samples, estimator, method, 0.999, 5000, 0);
    if (status == ransac::Success) {
        inliers = estimator.inliers;
        essentialMatrixDecomposer::decompose(model.selected(),
                                             IndexSubsetWrapper<Samples>(pair.samples, estimator.inliers), R, t);
    }
    return status;
}

// A model that accepts every sample set and refuses every candidate when
// asked to.
struct CountingModel
{
    static constexpr std::uint64_t minimalSampleSize = 4;
    bool refuseAll = false;
    template <class S>
    void estimate(const S&)
    {
    }
    template <class S>
    bool checkMinimalSampleConstraint(const S&, const std::vector<std::uint64_t>&, std::uint64_t) const
    {
        return !refuseAll;
    }
};

// Scores every model as having the first `inlierCount` samples as inliers.
struct FixedEstimator : ErrorEstimatorThresholdBase
{
    std::uint64_t inlierCount = 0;
    template <class M, class S>
    void compute(const M&, const S& samples)
    {
        inliers.clear();
        for (std::uint64_t i = 0; i < inlierCount && i < samples.size(); ++i)
            inliers.push_back(i);
        sampleCount = samples.size();
    }
};

Samples weighted(const std::vector<double>& weights)
{
    Samples s;
    for (std::size_t i = 0; i < weights.size(); ++i)
        s.push_back(PairSample(Eigen::Vector3d(double(i), 0.5 * double(i * i), 1.0),
                               Eigen::Vector3d(double(i), 1.0, 2.0 + double(i)), weights[i]));
    return s;
}

} // namespace

TEST(RansacTest, AdaptiveBound)
{
    // Inlier fraction 0.5, sample of four, confidence 0.99: log(0.01) / log(1 - 0.0625).
    EXPECT_EQ(RANSAC::adaptiveBound(0.5, 4, 0.99, 5000), 71u);
    EXPECT_EQ(RANSAC::adaptiveBound(1.0, 5, 0.99, 5000), 0u);      // every sample an inlier
    EXPECT_EQ(RANSAC::adaptiveBound(0.5, 4, 0.99, 50), 50u);       // capped
    EXPECT_EQ(RANSAC::adaptiveBound(1e-9, 5, 0.99, 5000), 5000u);  // 1 - p rounds to 1
    EXPECT_EQ(RANSAC::adaptiveBound(0.0, 5, 0.99, 5000), 5000u);
    EXPECT_GT(RANSAC::adaptiveBound(0.5, 4, 1.0, 1u << 30), 500u); // confidence 1 uses epsilon
}

TEST(RansacTest, FailuresAndIterationLimits)
{
    CountingModel model;
    {
        // Four positive weights for a sample of four plus zeros: enough; three: not.
        FixedEstimator e;
        e.inlierCount = 10;
        RANSAC r;
        EXPECT_EQ(r.estimate(model, weighted({1, 0, 1, 0, 1}), e, ransac::Plain, 0.99, 100, 0),
                  ransac::NotEnoughSamples);
        EXPECT_TRUE(e.inliers.empty()); // untouched
    }
    {
        LogCapture log(log::debug);
        FixedEstimator e;
        RANSAC r;
        EXPECT_EQ(r.estimate(model, weighted({1, 1, 1, 1, 1}), e, ransac::Plain, 0.99, 0, 0),
                  ransac::NotEnoughInliers);
        EXPECT_TRUE(log.has(log::debug, QStringLiteral("0 iterations.")));
    }
    {
        // minIterations above maxIterations: exactly minIterations run,
        // although every sample is an inlier.
        LogCapture log(log::debug);
        FixedEstimator e;
        e.inlierCount = 6;
        RANSAC r;
        EXPECT_EQ(r.estimate(model, weighted({1, 1, 1, 1, 1, 1}), e, ransac::Plain, 0.99, 3, 17), ransac::Success);
        EXPECT_TRUE(log.has(log::debug, QStringLiteral("17 iterations.")));
    }
    {
        // Five positive samples of which two share the first ray: after the
        // first refusal only four usable ones are left.
        Samples s = weighted({1, 1, 1, 1, 1});
        s.pairs[3].first = s.pairs[1].first;
        EssentialMatrixModel<EssentialMatrix5PtAlgorithm> em;
        MultipleSolutionErrorEstimator<TwoSidedSampsonErrorEstimator> e(TwoSidedSampsonErrorEstimator(0.01));
        RANSAC r;
        EXPECT_EQ(r.estimate(em, s, e, ransac::Plain, 0.99, 100, 0), ransac::SamplingFailed);
    }
}

TEST(RansacTest, DiceIndicesDrawsPositiveWeightsOnlyAndGivesUpRefusingAfterAHundred)
{
    RANSAC r;
    CountingModel model;
    const Samples s = weighted({0, 1, 0, 2, 3, 0, 1, 0});
    std::vector<std::uint64_t> idx;
    for (int k = 0; k < 200; ++k) {
        ASSERT_TRUE(r.diceIndices(idx, model, s, 4));
        EXPECT_EQ(idx, (std::vector<std::uint64_t>{1, 3, 4, 6})); // ascending, zero weights never drawn
    }
    EXPECT_FALSE(r.diceIndices(idx, model, s, 5));
    EXPECT_TRUE(r.diceIndices(idx, model, s, 0));
    EXPECT_TRUE(idx.empty());

    // A check that refuses everything: after the hundredth refusal the
    // refused positions are taken as drawn, with one warning.
    model.refuseAll = true;
    const Samples many = weighted(std::vector<double>(110, 1.0));
    LogCapture log(log::warning);
    ASSERT_TRUE(r.diceIndices(idx, model, many, 4));
    EXPECT_EQ(idx.size(), 4u);
    EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end()));
    EXPECT_EQ(log.count(log::warning, QStringLiteral("Generating index set: rejection reached max")), 1);
}

TEST(RansacTest, EssentialMatrixRecoversThePoseWithThirtyPercentOutliers)
{
    for (unsigned seed = 11; seed < 21; ++seed) {
        const auto pair = makeTwoViewPair(seed, 400, 0.3, 0.5);
        Eigen::Matrix3d R;
        Eigen::Vector3d t;
        std::vector<std::uint64_t> in5, inN, inH;
        ASSERT_EQ(fitPose<EssentialMatrix5PtAlgorithm>(pair, ransac::FinalRefit, R, t, in5), ransac::Success);
        EXPECT_LT(velkad::test::rotationErrorDeg(R, pair.R), 0.1) << seed;
        EXPECT_LT(velkad::test::directionErrorDeg(t, pair.t), 0.5) << seed;
        ASSERT_EQ(fitPose<EssentialMatrix5PtAlgorithmNister>(pair, ransac::FinalRefit, R, t, inN),
                  ransac::Success);
        EXPECT_LT(velkad::test::rotationErrorDeg(R, pair.R), 0.1) << seed;
        EXPECT_LT(velkad::test::directionErrorDeg(t, pair.t), 0.5) << seed;
        // This solver fits five samples even when refitting on inliers, so
        // its pose has the precision of a minimal sample.
        ASSERT_EQ(fitPose<EssentialMatrix5PtAlgorithmHartley>(pair, ransac::LocalOptimisation, R, t, inH),
                  ransac::Success);
        EXPECT_LT(velkad::test::rotationErrorDeg(R, pair.R), 1.0) << seed;
        EXPECT_LT(velkad::test::directionErrorDeg(t, pair.t), 3.0) << seed;
        // The inliers are the true correspondences.
        std::size_t wrong = 0;
        for (std::uint64_t i : in5)
            wrong += pair.outlier[i];
        EXPECT_LE(wrong, 5u);
        EXPECT_GE(in5.size(), 270u);
    }
}

TEST(RansacTest, EveryMethodConvergesAndFixedSeedsRepeat)
{
    const auto pair = makeTwoViewPair(21, 300, 0.3, 0.5);
    for (auto method : {ransac::Plain, ransac::FinalRefit, ransac::RefitOnImprovement, ransac::LocalOptimisation,
                        static_cast<ransac::Method>(7)}) {
        Eigen::Matrix3d R1, R2;
        Eigen::Vector3d t1, t2;
        std::vector<std::uint64_t> in1, in2;
        ASSERT_EQ(fitPose<EssentialMatrix5PtAlgorithm>(pair, method, R1, t1, in1), ransac::Success);
        ASSERT_EQ(fitPose<EssentialMatrix5PtAlgorithm>(pair, method, R2, t2, in2), ransac::Success);
        EXPECT_EQ(in1, in2) << method;
        EXPECT_EQ(R1, R2) << method;
        EXPECT_LT(velkad::test::rotationErrorDeg(R1, pair.R), method == ransac::Plain ? 1.0 : 0.1) << method;
    }
}

TEST(RansacTest, FinalRefitKeepsASelectableSolution)
{
    // After a final refit the selected index always names a candidate.
    for (unsigned seed = 30; seed < 36; ++seed) {
        const auto pair = makeTwoViewPair(seed, 120, 0.3, 1.0);
        EssentialMatrixModel<EssentialMatrix5PtAlgorithmNister> model;
        MultipleSolutionErrorEstimator<TwoSidedSampsonErrorEstimator> e(TwoSidedSampsonErrorEstimator(0.003));
        RANSAC r;
        ASSERT_EQ(r.estimate(model, pair.samples, e, ransac::FinalRefit, 0.99, 5000, 0), ransac::Success);
        EXPECT_LT(model.solutionIndex, model.solutions.size());
        // The error state belongs to the model that is returned.
        MultipleSolutionErrorEstimator<TwoSidedSampsonErrorEstimator> check(TwoSidedSampsonErrorEstimator(0.003));
        auto copy = model;
        check.compute(copy, pair.samples);
        EXPECT_EQ(check.inliers, e.inliers);
    }
}

TEST(RansacTest, HomographyOnAPlanarSceneWithThirtyPercentOutliers)
{
    const auto pair = makeTwoViewPair(41, 400, 0.3, 0.5, true);
    HomographyModel model;
    ScaledSymmetricErrorEstimator e(velkad::test::perspectiveCamera(), velkad::test::perspectiveCamera(), 0.003);
    RANSAC r;
    ASSERT_EQ(r.estimate(model, pair.samples, e, ransac::LocalOptimisation, RANSAC::DEFAULT_CONFIDENCE, 5000, 0),
              ransac::Success);
    const Eigen::Matrix3d expected = pair.H / pair.H(2, 2);
    EXPECT_LT((model.H - expected).norm(), 2e-3);
    std::size_t wrong = 0;
    for (std::uint64_t i : e.inliers)
        wrong += pair.outlier[i];
    EXPECT_LE(wrong, 2u);
    EXPECT_GE(e.inliers.size(), 270u);
    // Same seed, same result.
    HomographyModel again;
    ScaledSymmetricErrorEstimator e2(velkad::test::perspectiveCamera(), velkad::test::perspectiveCamera(), 0.003);
    RANSAC r2;
    ASSERT_EQ(r2.estimate(again, pair.samples, e2, ransac::LocalOptimisation, RANSAC::DEFAULT_CONFIDENCE, 5000, 0),
              ransac::Success);
    EXPECT_EQ(again.H, model.H);
    EXPECT_EQ(e2.inliers, e.inliers);
}

TEST(RansacTest, ErrorStringsDiffer)
{
    EXPECT_NE(RANSAC::errorString(ransac::NotEnoughSamples), RANSAC::errorString(ransac::SamplingFailed));
    EXPECT_NE(RANSAC::errorString(ransac::SamplingFailed), RANSAC::errorString(ransac::NotEnoughInliers));
}
