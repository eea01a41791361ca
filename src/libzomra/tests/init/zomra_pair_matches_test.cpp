#include "libzomra/init/zomra_pair_matches.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <zomra/camera/CameraModels.h>

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

std::shared_ptr<const CalibCamera> camera(std::uint32_t w, std::uint32_t h)
{
    return makeCalibCamera(std::make_shared<PerspectiveCamera0>(1000.0, w / 2.0, h / 2.0, w, h), ShutterGlobal);
}

struct Keys
{
    std::vector<Eigen::Vector3d> rays1, rays2;
    std::vector<Eigen::Vector3f> kp1, kp2;
    void add(float x1, float y1, float x2, float y2)
    {
        kp1.emplace_back(x1, y1, 1.f);
        kp2.emplace_back(x2, y2, 1.f);
        rays1.emplace_back(x1 / 1000.0, y1 / 1000.0, 1.0);
        rays2.emplace_back(x2 / 1000.0, y2 / 1000.0, 1.0);
    }
    PairMatches<VelkadPolicy> matches(std::vector<DMatch> m, std::shared_ptr<const CalibCamera> c1,
                                      std::shared_ptr<const CalibCamera> c2) const
    {
        return PairMatches<VelkadPolicy>(0, 1, std::move(c1), std::move(c2), rays1, rays2, kp1, kp2, std::move(m));
    }
};

} // namespace

TEST(PairMatchesTest, WeightsAreSpreadOverTheGrid)
{
    // A 1000 x 1000 image: divisions 4 behave as 10, so cells are 100 px.
    Keys k;
    k.add(10, 10, 10, 10);   // 0: cell (0,0) in both, weaker than 1
    k.add(20, 20, 520, 520); // 1: strongest of (0,0) in the first image
    k.add(30, 30, 530, 530); // 2: weak in the first, strongest of (5,5) in the second? no: 1 is stronger
    k.add(900, 900, 900, 900);
    const auto pm = k.matches({DMatch(0, 0, 0.5f), DMatch(1, 1, 0.9f), DMatch(2, 2, 0.2f), DMatch(3, 3, 0.f)},
                              camera(1000, 1000), camera(1000, 1000));
    const auto dist = pm.matchesDist(4);
    ASSERT_EQ(dist.size(), 4u);
    EXPECT_EQ(dist[0].weight, 0.5f); // strongest of its cell in the second image
    EXPECT_EQ(dist[1].weight, 0.9f);
    EXPECT_EQ(dist[2].weight, 0.0f);
    EXPECT_EQ(dist[3].weight, 0.0f); // a cell of score 0 votes for nobody

    const auto samples = pm.matchedPointsDist(4);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples.numFiltered, 2u);
    EXPECT_EQ(samples[1].first, k.rays1[1]);
    EXPECT_EQ(samples[1].weight, static_cast<double>(0.9f));
}

TEST(PairMatchesTest, BadInputCostsVotesNotTheRun)
{
    Keys k;
    k.add(10, 10, 10, 10);
    k.add(5000, 10, 10, 10); // outside the first image
    velkad::test::LogCapture log;
    const auto pm = k.matches({DMatch(0, 0, 0.5f), DMatch(1, 1, 0.7f), DMatch(9, 0, 1.f)}, camera(1000, 1000),
                              camera(1000, 1000));
    const auto dist = pm.matchesDist(10);
    EXPECT_EQ(dist[0].weight, 0.5f); // strongest of its cell in the first image
    EXPECT_EQ(dist[1].weight, 0.0f); // off the first grid, beaten in the second
    EXPECT_EQ(dist[2].weight, 1.0f); // only its second keypoint exists
    EXPECT_EQ(log.atLeast(log::error), 1); // the tile outside the grid
    // A match naming a keypoint the pair lacks keeps its position with
    // weight 0.
    const auto samples = pm.matchedPointsDist(10);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].weight, 0.0);
    EXPECT_FALSE(samples[2].first.allFinite());

    // An image without a size gives no votes instead of failing.
    const auto noSize = k.matches({DMatch(0, 0, 0.5f)}, camera(0, 0), camera(1000, 1000));
    EXPECT_EQ(noSize.matchesDist(10)[0].weight, 0.5f);
    const auto neither = k.matches({DMatch(0, 0, 0.5f)}, camera(0, 0), nullptr);
    EXPECT_EQ(neither.matchesDist(10)[0].weight, 0.0f);
}

TEST(PairMatchesTest, RemoveDuplicateMatches)
{
    Keys k;
    auto pm = k.matches({DMatch(3, 1, 1.f), DMatch(1, 2, 1.f), DMatch(3, 1, 1.f), DMatch(1, 2, 1.f),
                         DMatch(0, 5, 1.f)},
                        nullptr, nullptr);
    pm.removeDuplicateMatches();
    EXPECT_EQ(pm.matches, (std::vector<DMatch>{DMatch(0, 5, 1.f), DMatch(1, 2, 1.f), DMatch(3, 1, 1.f)}));
    EXPECT_TRUE(PairMatches<VelkadPolicy>::compareMatches(DMatch(7, 0, 0.f), DMatch(4294967295u, 0, 0.f)));
    EXPECT_FALSE(PairMatches<VelkadPolicy>::compareMatches(DMatch(4294967295u, 0, 0.f), DMatch(7, 9, 0.f)));
}

TEST(PairMatchesTest, SharedKeypointsResolvedByTheHomography)
{
    Keys k;
    k.add(100, 100, 300, 300); // 0
    k.add(200, 200, 100, 100); // 1: the image of keypoint 0 under the identity
    k.add(400, 400, 400, 400); // 2
    TwoImageRelationHomography relation;
    relation.H = Eigen::Matrix3d::Identity();
    auto pm = k.matches({DMatch(0, 0, 1.f), DMatch(0, 1, 1.f), DMatch(2, 2, 1.f), DMatch(2, 2, 1.f)},
                        camera(1000, 1000), camera(1000, 1000));
    pm.removeDuplicateMatchesHom(relation);
    EXPECT_EQ(pm.matches, (std::vector<DMatch>{DMatch(0, 1, 1.f), DMatch(2, 2, 1.f)}));

    // No finite image: the shared keypoint loses its match.
    relation.H = Eigen::Matrix3d::Zero();
    auto bad = k.matches({DMatch(0, 0, 1.f), DMatch(0, 1, 1.f), DMatch(2, 2, 1.f)}, camera(1000, 1000),
                         camera(1000, 1000));
    bad.removeDuplicateMatchesHom(relation);
    EXPECT_EQ(bad.matches, (std::vector<DMatch>{DMatch(2, 2, 1.f)}));
}

TEST(PairMatchesTest, UnwrapMergedInliersPerPair)
{
    SupersetWrapper<PairSamples<PairSample>> w;
    w.offsets = {0, 10, 25};
    const std::vector<std::uint64_t> inliers = {2, 12, 30};
    EXPECT_EQ(w.unwrapIndicesSortedNext(inliers), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(w.unwrapIndicesSortedNext(inliers), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(w.unwrapIndicesSortedNext(inliers), (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(w.unwrapIndicesSortedNext(inliers).empty());
}
