#include "libzomra/init/zomra_essential_matrix_relation.h"
#include "libzomra/init/zomra_pair_matches.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <zomra/camera/CameraModels.h>

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <thread>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

// The keypoints, rays and matches of a synthetic pair seen by two cameras
// of focal length 1000 px and 4000 x 3000 px.
struct PairData
{
    explicit PairData(const velkad::test::TwoViewPair& pair,
                      std::shared_ptr<const CalibCamera> cam = velkad::test::perspectiveCamera())
        : camera(std::move(cam))
    {
        for (std::uint32_t i = 0; i < pair.samples.size(); ++i) {
            const Eigen::Vector3d a = pair.samples[i].first, b = pair.samples[i].second;
            rays1.push_back(a);
            rays2.push_back(b);
            kp1.emplace_back(float(1000 * a.x() + 2000), float(1000 * a.y() + 1500), 1.f);
            kp2.emplace_back(float(1000 * b.x() + 2000), float(1000 * b.y() + 1500), 1.f);
            matches.emplace_back(i, i, 1.0f + 0.001f * float(i % 7));
        }
    }
    PairMatches<VelkadPolicy> pairMatches() const
    {
        return PairMatches<VelkadPolicy>(3, 8, camera, camera, rays1, rays2, kp1, kp2, matches);
    }

    std::shared_ptr<const CalibCamera> camera;
    std::vector<Eigen::Vector3d> rays1, rays2;
    std::vector<Eigen::Vector3f> kp1, kp2;
    std::vector<DMatch> matches;
};

} // namespace

TEST(EssentialMatrixRelationTest, EstimatesThePairAndDecomposesOnRequest)
{
    const auto pair = velkad::test::makeTwoViewPair(61, 600, 0.3, 0.5);
    const PairData data(pair);
    TwoImageRelationEssentialMatrix relation;
    relation.setRansacMethod(ransac::FinalRefit);
    LogCapture log(log::debug);
    ASSERT_EQ(relation.calculate(data.pairMatches(), 1.5, 50, true), RelationComputed);
    EXPECT_EQ(relation.status, RelationComputed);
    EXPECT_EQ(relation.firstImage, 3u);
    EXPECT_EQ(relation.secondImage, 8u);
    EXPECT_EQ(relation.sampleCount, 600u);
    EXPECT_FALSE(relation.refined);
    EXPECT_GE(relation.inliers.size(), 400u);
    EXPECT_LT(velkad::test::rotationErrorDeg(relation.rotation, pair.R), 0.1);
    EXPECT_LT(velkad::test::directionErrorDeg(relation.secondCentre, -pair.R.transpose() * pair.t), 0.5);
    bool found = false;
    for (const auto& l : log.lines())
        found |= l.message.startsWith(QStringLiteral("Essential matrix RANSAC found, ")) &&
                 l.message.endsWith(QStringLiteral("/600 inlier"));
    EXPECT_TRUE(found);

    // Every combination of solver, estimator and wrapper runs.
    for (auto alg : {EssentialMatrixHartley, EssentialMatrixNister, EssentialMatrixFivePoint})
        for (auto est : {ErrorTwoSidedSampson, ErrorTwoSidedSampsonMSAC, ErrorScalingTwoSidedSampson,
                         ErrorEpipolarLineDistance}) {
            TwoImageRelationEssentialMatrix r;
            r.setEssentialMatrixAlgorithm(alg);
            r.setErrorEstimatorAlgorithm(est);
            EXPECT_EQ(r.calculate(data.pairMatches(), 1.5, 50, false), RelationComputed) << alg << " " << est;
            EXPECT_GE(r.inliers.size(), 380u) << alg << " " << est;
            EXPECT_EQ(r.rotation, Eigen::Matrix3d::Identity()); // no decomposition asked for
        }
}

TEST(EssentialMatrixRelationTest, UnsupportedSettingsLeaveTheRelationAlone)
{
    const PairData data(velkad::test::makeTwoViewPair(62, 50, 0.0, 0.0));
    struct Case
    {
        int alg, est, multi;
        const char* message;
    };
    for (const Case& c : {Case{3, 0, 0, "Unsupported essential matrix algorithm"},
                          Case{2, 4, 0, "Unsupported error estimator type for TwoImageRelationEssentialMatrix: 4"},
                          Case{2, 0, 2, "Unsupported multiple error estimator type"}}) {
        TwoImageRelationEssentialMatrix r;
        r.setEssentialMatrixAlgorithm(static_cast<EssentialMatrixType>(c.alg));
        r.setErrorEstimatorAlgorithm(static_cast<ErrorEstimatorType>(c.est));
        r.setMultipleSolutionErrorEstimatorAlgorithm(static_cast<MultipleSolutionErrorEstimatorType>(c.multi));
        LogCapture log(log::error);
        EXPECT_EQ(r.calculate(data.pairMatches(), 1.0, 50, false), RelationNew);
        EXPECT_TRUE(log.has(log::error, QString::fromLatin1(c.message))) << c.message;
        EXPECT_EQ(r.status, RelationNew);
        EXPECT_EQ(r.sampleCount, 0u);
        EXPECT_EQ(r.firstImage, 0u);
    }
}

TEST(EssentialMatrixRelationTest, FailuresAreStoredAndKeepTheEarlierResult)
{
    const auto pair = velkad::test::makeTwoViewPair(63, 200, 0.2, 0.5);
    PairData data(pair);
    TwoImageRelationEssentialMatrix relation;
    ASSERT_EQ(relation.calculate(data.pairMatches(), 1.5, 50, false), RelationComputed);
    const Eigen::Matrix3d E = relation.essentialMatrix;
    const auto inliers = relation.inliers;

    data.matches.clear();
    LogCapture log(log::warning);
    EXPECT_EQ(relation.calculate(data.pairMatches(), 1.5, 50, false), RelationFitFailed);
    EXPECT_EQ(relation.status, RelationFitFailed);
    EXPECT_EQ(relation.sampleCount, 0u);
    EXPECT_EQ(relation.essentialMatrix, E);
    EXPECT_EQ(relation.inliers, inliers);
    EXPECT_TRUE(log.has(log::warning, QStringLiteral("Essential matrix RANSAC failed: ") +
                                          RANSAC::errorString(ransac::NotEnoughSamples)));
}

TEST(EssentialMatrixRelationTest, SphericalImagesFailThePairInsteadOfThrowing)
{
    auto spherical = makeCalibCamera(std::make_shared<SphericalCamera>(4000, 3000), ShutterGlobal);
    const PairData data(velkad::test::makeTwoViewPair(64, 100, 0.0, 0.0), spherical);
    TwoImageRelationEssentialMatrix relation;
    relation.setErrorEstimatorAlgorithm(ErrorEpipolarLineDistance);
    LogCapture log(log::warning);
    EXPECT_EQ(relation.calculate(data.pairMatches(), 2.0, 50, false), RelationFitFailed);
    EXPECT_EQ(relation.status, RelationFitFailed);
    EXPECT_EQ(log.atLeast(log::warning), 1);
}

TEST(TwoImageRelationMatrixTest, LookupOrderAndConcurrentStores)
{
    TwoImageRelationMatrix matrix;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t i = 0; i < 200; ++i)
        pairs.emplace_back(i, i + 1);
    matrix.setPairs(pairs, {});
    EXPECT_EQ(matrix.pairIndex(5, 6), 5);
    EXPECT_EQ(matrix.pairIndex(6, 5), 5);
    EXPECT_EQ(matrix.pairIndex(5, 7), -1);

    // Relations stored from several threads while others add pairs.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::uint32_t k = static_cast<std::uint32_t>(t); k < 200; k += 4) {
                auto r = std::make_shared<TwoImageRelationEssentialMatrix>();
                r->firstImage = k;
                r->secondImage = k + 1;
                matrix.setRelation(k, r);
                matrix.addPair(200 + k, {1000 + k, 2000 + k});
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(matrix.size(), 400u);
    for (std::uint32_t k = 0; k < 200; ++k)
        ASSERT_TRUE(matrix.relations[k]);
    EXPECT_EQ(matrix.pairIndex(2000 + 7, 1000 + 7), 207);

    const TwoImageRelationRef forward = matrix.ref(matrix.pairIndex(5, 6), 5, 6);
    const TwoImageRelationRef backward = matrix.ref(matrix.pairIndex(6, 5), 6, 5);
    ASSERT_TRUE(forward);
    EXPECT_FALSE(forward.reversed);
    EXPECT_TRUE(backward.reversed);
    EXPECT_FALSE(matrix.ref(-1, 0, 0));

    auto h = std::make_shared<TwoImageRelationHomography>();
    h->firstImage = 6;
    h->secondImage = 5;
    EXPECT_EQ(matrix.addRelationU(h, true), 5u); // the pair exists: same index
    EXPECT_EQ(matrix.relationsNotOfType(RelationHomography).size(), 199u);
    const TwoImageRelationMatrix copy(matrix);
    EXPECT_EQ(copy.relations[5], matrix.relations[5]); // shared
}
