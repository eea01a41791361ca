#include "libzomra/init/zomra_essential_matrix_decomposer.h"
#include "libzomra/init/zomra_essential_matrix_estimator.h"
#include "libzomra/init/zomra_essential_matrix_hartley.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <zomra/camera/CameraModels.h>

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::LogCapture;
using Samples = PairSamples<PairSample>;
using Model = EssentialMatrixModel<EssentialMatrix5PtAlgorithm>;

namespace {

// Candidate i of the model scores as row i of a table (inliers, error sum).
struct TableEstimator : ErrorEstimatorThresholdBase
{
    std::vector<std::pair<std::uint64_t, double>> table;
    template <class M, class S>
    void compute(const M& model, const S&)
    {
        const auto& row = table[model.solutionIndex];
        inliers.clear();
        for (std::uint64_t i = 0; i < row.first; ++i)
            inliers.push_back(i);
        errorSum = row.second;
        sampleCount = 100;
    }
};

Model withCandidates(std::size_t n)
{
    Model m;
    m.solutions.assign(n, Eigen::Matrix3d::Zero());
    return m;
}

// E of a pure translation along x.
Eigen::Matrix3d translationX()
{
    Eigen::Matrix3d E;
    E << 0, 0, 0, 0, 0, -1, 0, 1, 0;
    return E;
}

Samples oneSample(const Eigen::Vector3d& x1, const Eigen::Vector3d& x2)
{
    Samples s;
    s.push_back(PairSample(x1, x2, 1.0));
    return s;
}

} // namespace

TEST(EssentialMatrixEstimatorTest, ModelSelectionAndMinimalSampleCheck)
{
    Model m;
    m.selectSolution(Model::none);
    ASSERT_EQ(m.solutions.size(), 1u);
    EXPECT_EQ(m.solutions[0], Eigen::Matrix3d::Identity());
    EXPECT_EQ(m.solutionIndex, 0u);

    Model k = withCandidates(3);
    k.lowestError = 3.0;
    k.selectSolution(2, 5.0);
    EXPECT_EQ(k.solutionIndex, 2u);
    EXPECT_EQ(k.lowestError, 3.0);
    k.selectSolution(1, 1.5);
    EXPECT_EQ(k.lowestError, 1.5);

    Samples s;
    s.push_back(PairSample(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(1, 0, 1), 1));
    s.push_back(PairSample(Eigen::Vector3d(0, 0, 1 + 1e-6), Eigen::Vector3d(5, 0, 1), 1)); // same first ray
    s.push_back(PairSample(Eigen::Vector3d(3, 0, 1), Eigen::Vector3d(1, 0, 1), 1));        // same second ray
    s.push_back(PairSample(Eigen::Vector3d(3, 3, 1), Eigen::Vector3d(4, 4, 1), 1));
    EXPECT_TRUE(k.checkMinimalSampleConstraint(s, {}, 1));
    EXPECT_FALSE(k.checkMinimalSampleConstraint(s, {0}, 1));
    EXPECT_FALSE(k.checkMinimalSampleConstraint(s, {0}, 2));
    EXPECT_TRUE(k.checkMinimalSampleConstraint(s, {0}, 3));
}

TEST(EssentialMatrixEstimatorTest, HartleySolverUsesTheFirstFiveSamples)
{
    const auto pair = velkad::test::makeTwoViewPair(3, 8, 0.0, 0.0);
    Samples s = pair.samples;
    for (std::size_t i = 5; i < 8; ++i)
        s.pairs[i].second = Eigen::Vector3d(9, 9, 1); // garbage beyond the fifth
    EssentialMatrix5PtAlgorithmHartley hartley;
    const auto out = hartley.compute(IndexSubsetWrapperW<Samples>(s, {0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.size(), hartley.matrices.size());
    double best = 1e9;
    for (const auto& E : out)
        best = std::min({best, (E - pair.essential().normalized()).norm(), (E + pair.essential().normalized()).norm()});
    EXPECT_LT(best, 1e-6);
}

TEST(EssentialMatrixEstimatorTest, SampsonThresholdsAndMsacCost)
{
    // Squared Sampson error of (x1, x2) under translationX is (y1 - y2)^2 / 2
    // for rays on z = 1: pick offsets for errors 1e-4 and 1.1e-4.
    Samples s;
    s.push_back(PairSample(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, std::sqrt(2e-4), 1), 1));
    s.push_back(PairSample(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, std::sqrt(2.2e-4), 1), 1));
    Model m;
    m.solutions = {translationX()};
    TwoSidedSampsonErrorEstimator e(0.01);
    e.compute(m, s);
    EXPECT_EQ(e.inliers, (std::vector<std::uint64_t>{0}));
    EXPECT_NEAR(e.errorSum, 1e-4, 1e-15);
    EXPECT_EQ(e.sampleCount, 2u);

    Samples t;
    for (double d : {0.00005, 0.5, 0.00002})
        t.push_back(PairSample(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, std::sqrt(2 * d), 1), 1));
    TwoSidedSampsonMSACErrorEstimator msac(0.01);
    msac.errorSum = 42.0;
    msac.compute(m, t);
    EXPECT_NEAR(msac.msacCost, 0.00005 + 0.0001 + 0.00002, 1e-15);
    EXPECT_EQ(msac.inliers, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(msac.errorSum, 42.0);
    // A scored result beats an unscored one.
    EXPECT_TRUE(msac.isBetterThan(TwoSidedSampsonMSACErrorEstimator(0.01)));
    EXPECT_FALSE(TwoSidedSampsonMSACErrorEstimator(0.01).isBetterThan(msac));
}

TEST(EssentialMatrixEstimatorTest, ScalingSampsonCountsOutliersInTheSum)
{
    Samples s;
    s.push_back(PairSample(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, 1), 1));
    s.push_back(PairSample(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0.5, 1), 1));
    Model m;
    m.solutions = {translationX()};
    ScalingTwoSidedSampsonErrorEstimator e(velkad::test::perspectiveCamera(), velkad::test::perspectiveCamera(), 0.1);
    e.compute(m, s);
    EXPECT_EQ(e.inliers, (std::vector<std::uint64_t>{0}));
    EXPECT_NEAR(e.errorSum, 0.25 / 2.25, 1e-12);
}

TEST(EssentialMatrixEstimatorTest, EpipolarLineDistance)
{
    // Perspective: the line of (0.3, 0.2) is y = 0.2; (0.5, 0.25) lies 0.05 off.
    EXPECT_NEAR(EpipolarLineDistanceErrorEstimator::getDistanceSquared(Eigen::Vector2d(0.3, 0.2),
                                                                       Eigen::Vector2d(0.5, 0.25), translationX(),
                                                                       1000.0, CameraPerspective),
                2500.0, 1e-9);
    // Fisheye: a point on the line has distance 0.
    EXPECT_NEAR(EpipolarLineDistanceErrorEstimator::getDistanceSquared(Eigen::Vector2d(0.3, 0.2),
                                                                       Eigen::Vector2d(0.5, 0.2), translationX(),
                                                                       1000.0, CameraFisheye),
                0.0, 1e-12);
    EXPECT_TRUE(std::isinf(EpipolarLineDistanceErrorEstimator::getDistanceSquared(
        Eigen::Vector2d(0.3, 0.2), Eigen::Vector2d(0.5, 0.2), translationX(), 1000.0, static_cast<CameraType>(7))));
    try {
        EpipolarLineDistanceErrorEstimator::getDistanceSquared(Eigen::Vector2d(0.3, 0.2), Eigen::Vector2d(0.5, 0.2),
                                                               translationX(), 1000.0, CameraSpherical);
        FAIL() << "spherical cameras are not supported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "[zomra_essential_matrix_estimator:703] Epipolar line distance not implemented for spherical");
    }

    // A ray pointing backwards is skipped but counted.
    Samples s;
    s.push_back(PairSample(Eigen::Vector3d(0.3, 0.2, 1), Eigen::Vector3d(0.5, 0.2, 1), 1));
    s.push_back(PairSample(Eigen::Vector3d(0.3, 0.2, -0.5), Eigen::Vector3d(0.5, 0.2, 1), 1));
    Model m;
    m.solutions = {translationX()};
    EpipolarLineDistanceErrorEstimator e(velkad::test::perspectiveCamera(), velkad::test::perspectiveCamera(), 1.0);
    e.compute(m, s);
    EXPECT_EQ(e.inliers, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(e.sampleCount, 2u);
}

TEST(EssentialMatrixEstimatorTest, MultipleSolutionSelection)
{
    {
        TableEstimator base;
        base.table = {{40, 1.0}, {55, 3.0}, {55, 2.0}};
        MultipleSolutionErrorEstimator<TableEstimator> e(base);
        Model m = withCandidates(3);
        e.compute(m, Samples());
        EXPECT_EQ(m.solutionIndex, 2u);
        EXPECT_EQ(e.inliers.size(), 55u);
        EXPECT_EQ(m.lowestError, 2.0);
    }
    {
        TableEstimator base;
        base.table = {{55, 2.0}, {55, 2.0}};
        MultipleSolutionErrorEstimator<TableEstimator> e(base);
        Model m = withCandidates(2);
        m.solutionIndex = 1;
        e.compute(m, Samples());
        EXPECT_EQ(m.solutionIndex, 0u); // an exact tie keeps the earlier candidate
    }
    {
        TableEstimator base;
        MultipleSolutionErrorEstimator<TableEstimator> e(base);
        Model m;
        e.compute(m, Samples());
        ASSERT_EQ(m.solutions.size(), 1u);
        EXPECT_EQ(m.solutions[0], Eigen::Matrix3d::Identity());
        EXPECT_TRUE(e.inliers.empty());
    }
}

TEST(EssentialMatrixEstimatorTest, PosePriorDropsResultsBehindTheCameras)
{
    auto pair = velkad::test::makeTwoViewPair(5, 100, 0.0, 0.0);
    const essentialMatrixDecomposer::DecomposePrior prior(pair.R, pair.t, Eigen::Vector3d::Constant(0.05),
                                                          Eigen::Vector3d::Constant(0.05));
    auto run = [&](const Samples& s) {
        MultipleSolutionErrorEstimatorPosePrior<TwoSidedSampsonErrorEstimator> e(TwoSidedSampsonErrorEstimator(1e-3),
                                                                                 prior);
        Model m;
        m.solutions = {pair.essential().normalized()};
        e.compute(m, s);
        EXPECT_EQ(m.solutionIndex, 0u);
        return e.inliers.size();
    };
    EXPECT_EQ(run(pair.samples), 100u);
    // Mirrored rays satisfy the epipolar constraint but lie behind both
    // cameras: 20 of 100 still pass (80 kept), 21 do not.
    Samples s20 = pair.samples, s21 = pair.samples;
    for (std::size_t i = 0; i < 21; ++i) {
        if (i < 20) {
            s20.pairs[i].first = -s20.pairs[i].first;
            s20.pairs[i].second = -s20.pairs[i].second;
        }
        s21.pairs[i].first = -s21.pairs[i].first;
        s21.pairs[i].second = -s21.pairs[i].second;
    }
    EXPECT_EQ(run(s20), 80u);
    EXPECT_EQ(run(s21), 0u);
}

TEST(EssentialMatrixEstimatorTest, DecomposeVotesAndTriangulation)
{
    const auto pair = velkad::test::makeTwoViewPair(8, 50, 0.0, 0.0);
    LogCapture log(log::debug);
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    std::vector<std::uint64_t> all(50);
    for (std::uint64_t i = 0; i < 50; ++i)
        all[i] = i;
    essentialMatrixDecomposer::decompose(pair.essential(), IndexSubsetWrapper<Samples>(pair.samples, all), R, t);
    EXPECT_LT((R - pair.R).norm(), 1e-9);
    EXPECT_LT((t - pair.t).norm(), 1e-9);
    bool logged = false;
    for (const auto& l : log.lines())
        logged |= l.message.startsWith(QStringLiteral("votes are: ")) && l.message.contains(QStringLiteral(" -> 50"));
    EXPECT_TRUE(logged);

    // R = I, t = (-1, 0, 0), x1 = (0, 0, 1), x2 = (-1, 0, 1): the point (0, 0, 1).
    const Eigen::Vector3d X = essentialMatrixDecomposer::triangulate(
        Eigen::Matrix3d::Identity(), Eigen::Vector3d(-1, 0, 0), Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(-1, 0, 1));
    EXPECT_NEAR((X - Eigen::Vector3d(0, 0, 1)).norm(), 0.0, 1e-12);
    // Parallel rays give no finite point.
    EXPECT_FALSE(essentialMatrixDecomposer::triangulate(Eigen::Matrix3d::Identity(), Eigen::Vector3d(-1, 0, 0),
                                                        Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, 1))
                     .allFinite());
    const auto points = essentialMatrixDecomposer::triangulate(pair.R, pair.t, pair.samples);
    ASSERT_EQ(points.size(), 50u);
    const Eigen::Vector3d X2 = pair.R * points[7] + pair.t;
    EXPECT_NEAR((X2 / X2.z() - pair.samples[7].second).norm(), 0.0, 1e-9);
}
