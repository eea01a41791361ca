#include "libzomra/init/zomra_pair_matches.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/features/FeatureRegistry.h>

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

TEST(PairMatchesTest, BorderPointsStayBoundedForCollinearInliers)
{
    std::ranlux48 rng;
    const auto box = PairMatches<VelkadPolicy>::borderPoints({{0, 0}, {100, 50}}, rng);
    // Step 0.5 along both: about 2 x 201 points along x and 2 x 101 along y.
    EXPECT_NEAR(static_cast<double>(box.size()), 2 * 201 + 2 * 101, 4);
    for (const auto& p : box) {
        EXPECT_GE(p.x(), -0.01);
        EXPECT_LE(p.x(), 100.01);
    }
    // Nearly collinear: without a bound the step would follow the 0.01 side.
    const auto line = PairMatches<VelkadPolicy>::borderPoints({{0, 0}, {4000, 0}, {2000, 1e-9}}, rng);
    EXPECT_LT(line.size(), 2500u);
    // The same generator state gives the same jitter.
    std::ranlux48 a, b;
    EXPECT_EQ(PairMatches<VelkadPolicy>::borderPoints({{0, 0}, {1, 1}}, a),
              PairMatches<VelkadPolicy>::borderPoints({{0, 0}, {1, 1}}, b));
    EXPECT_TRUE(PairMatches<VelkadPolicy>::borderPoints({}, a).empty());
}

namespace {

// Keypoints with the same position and descriptor in both images: a
// descriptor matcher pairs keypoint k only with keypoint k.
struct RematchScene
{
    Keys keys;
    DescMat desc;
    explicit RematchScene(const std::vector<Eigen::Vector2f>& at) : desc(int(at.size()), 8, DescMat::F32)
    {
        for (std::size_t k = 0; k < at.size(); ++k) {
            keys.add(at[k].x(), at[k].y(), at[k].x(), at[k].y());
            for (int c = 0; c < 8; ++c)
                desc.rowF32(int(k))[c] = float((k * 7 + std::size_t(c) * 13) % 17) + (c == int(k % 8) ? 50.f : 0.f);
        }
    }
    PairMatches<VelkadPolicy> matches(std::vector<DMatch> m) const
    {
        return PairMatches<VelkadPolicy>(0, 1, camera(1000, 1000), camera(1000, 1000), desc, desc, keys.rays1,
                                         keys.rays2, keys.kp1, keys.kp2, std::move(m));
    }
};

std::unique_ptr<IDescriptorMatcher> floatMatcher()
{
    registerMainDescriptorMatchers();
    auto m = extensibleFactoryInstance<IDescriptorMatcher>().create("DistFrac");
    setDescriptorMatcherDistFracParams(*m, 1000000.0f, 0.66f);
    return m;
}

} // namespace

TEST(PairMatchesTest, Rematch2DPointsAddsTheKeypointsAroundTheInliers)
{
    // 0-8: a grid of inliers; 9 lies beside the middle one, 10 far outside
    // the frame of the inliers.
    std::vector<Eigen::Vector2f> at;
    for (int i = 0; i < 9; ++i)
        at.emplace_back(200.f + 300.f * float(i % 3), 200.f + 300.f * float(i / 3));
    at.emplace_back(520.f, 510.f);
    at.emplace_back(2000.f, 2000.f);
    const RematchScene s(at);
    std::vector<DMatch> m{DMatch(2, 3, 1.f)}; // an outlier first
    TwoImageRelationEssentialMatrix relation;
    for (std::uint32_t i = 0; i < 9; ++i) {
        m.emplace_back(i, i, 1.f);
        relation.inliers.push_back(i + 1);
    }
    relation.inliers.push_back(99); // names no match
    auto pm = s.matches(m);
    const auto matcher = floatMatcher();

    auto untouched = pm;
    untouched.rematch2DPoints(*matcher, relation); // not a valid estimate
    EXPECT_EQ(untouched.matches, pm.matches);

    relation.status = RelationComputed;
    pm.rematch2DPoints(*matcher, relation);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const DMatch& d : pm.matches)
        got.emplace_back(d.queryIdx, d.trainIdx);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
    for (std::uint32_t i = 0; i < 10; ++i)
        want.emplace_back(i, i);
    EXPECT_EQ(got, want);
}

TEST(PairMatchesTest, Rematch2DPointsOnCollinearInliersStaysBounded)
{
    // Inliers on one line: the frame is thin and no keypoint off the line is
    // taken; the call must neither hang nor throw.
    std::vector<Eigen::Vector2f> at;
    for (int i = 0; i < 20; ++i)
        at.emplace_back(10.f + 45.f * float(i), 500.f);
    at.emplace_back(500.f, 800.f);
    const RematchScene s(at);
    std::vector<DMatch> m;
    TwoImageRelationEssentialMatrix relation;
    relation.status = RelationComputed;
    for (std::uint32_t i = 0; i < 20; ++i) {
        m.emplace_back(i, i, 1.f);
        relation.inliers.push_back(i);
    }
    auto pm = s.matches(m);
    pm.rematch2DPoints(*floatMatcher(), relation);
    ASSERT_EQ(pm.matches.size(), 20u);
    EXPECT_EQ(pm.matches.back(), DMatch(19, 19, 1.f));
}

TEST(PairMatchesTest, RematchHomographyFindsTheKeypointsUnderTheHomography)
{
    // Image 2 is image 1 shifted by 50 px; keypoint 4 was not matched yet,
    // keypoint 5 has its twin 40 px away from where H puts it.
    const RematchScene s({{100, 100}, {900, 100}, {100, 900}, {900, 900}, {500, 500}, {300, 700}});
    auto pm = s.matches({DMatch(0, 0, 1.f), DMatch(1, 2, 1.f), DMatch(1, 1, 1.f), DMatch(2, 2, 1.f), DMatch(3, 3, 1.f)});
    std::vector<Eigen::Vector3d> rays2 = s.keys.rays2;
    for (auto& r : rays2)
        r.x() += 0.05;
    rays2[5].x() += 0.04;
    pm.rays2 = &rays2;
    TwoImageRelationHomography relation;
    relation.H << 1, 0, 0.05, 0, 1, 0, 0, 0, 1;
    relation.inliers = {0, 2, 3, 4};
    const auto matcher = floatMatcher();

    auto untouched = pm;
    untouched.rematchHomography(*matcher, relation, 10.0); // not a valid estimate
    EXPECT_EQ(untouched.matches, pm.matches);

    relation.status = RelationComputed;
    pm.rematchHomography(*matcher, relation, 10.0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const DMatch& d : pm.matches)
        got.emplace_back(d.queryIdx, d.trainIdx);
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}
