#include "libzomra/init/zomra_edge_info_matrix.h"
#include "libzomra/init/zomra_homography_decomposer.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <thread>

using namespace zomra;

TEST(HomographyDecomposerTest, VisibilityKeepsThePoseOfThePlane)
{
    const auto pair = velkad::test::makeTwoViewPair(71, 50, 0.0, 0.0, true);
    HomographyDecomposer d(3.0 * pair.H); // any scale
    d.decompose(true);
    ASSERT_EQ(d.solutions.size(), 4u);
    velkad::test::LogCapture log(log::debug);
    d.visibilityConstraint(PairSamplesWrapperFirst(pair.samples));
    ASSERT_GE(d.solutions.size(), 1u);
    ASSERT_LE(d.solutions.size(), 2u);
    EXPECT_TRUE(log.has(log::debug, QStringLiteral("HomDecomposer: Visibility constraint with 50 points "
                                                    "(currently 4 solutions)")));
    bool truePose = false;
    for (const auto& s : d.solutions)
        truePose |= velkad::test::rotationErrorDeg(HomographyDecomposer::rotation(s), pair.R) < 1e-6 &&
                    velkad::test::directionErrorDeg(HomographyDecomposer::translation(s), pair.t) < 1e-6;
    EXPECT_TRUE(truePose);

    // No samples: every solution stays.
    HomographyDecomposer all(pair.H);
    all.decompose(true);
    PairSamples<PairSample> none;
    all.visibilityConstraint(PairSamplesWrapperFirst(none));
    EXPECT_EQ(all.solutions.size(), 4u);
}

TEST(EdgeInfoMatrixTest, LookupInBothOrders)
{
    TwoImageRelationMatrix base;
    base.setPairs({{0, 1}, {1, 2}}, {"a", "b", "c"});
    auto h = std::make_shared<TwoImageRelationHomography>();
    h->firstImage = 0;
    h->secondImage = 1;
    h->H << 1.1, 0.05, 0.2, -0.03, 0.95, -0.1, 0.02, 0.01, 1.0;
    HomographyDecomposer::Solution s{};
    s[3] = s[7] = s[11] = 1.0; // identity rotation
    s[17] = 1.0;               // normal (0, 0, 1)
    h->solutions = {s};
    base.setRelation(0, h);

    EdgeInfoMatrix m(base);
    ASSERT_EQ(m.edges.size(), 2u);
    EXPECT_EQ(m.edges[0], Eigen::Vector3d::Zero());
    const EdgeInfoRef forward = m(0, 1);
    const EdgeInfoRef backward = m(1, 0);
    ASSERT_TRUE(forward);
    ASSERT_TRUE(backward);
    EXPECT_EQ(forward.homographyFrom(), h->H);
    EXPECT_LT((backward.homographyFrom() * h->H - Eigen::Matrix3d::Identity()).norm(), 1e-12);
    EXPECT_LT((forward.homographyFrom() * forward.homographyTo() - Eigen::Matrix3d::Identity()).norm(), 1e-12);
    EXPECT_EQ(forward.normalsFrom()[0], Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(forward.edge, &m.edges[0]);
    EXPECT_FALSE(m(0, 2));
    EXPECT_EQ(m(0, 2).edge, nullptr);

    m.setPairs({{0, 1}, {1, 2}, {2, 3}}, {});
    EXPECT_EQ(m.edges.size(), 3u);
}

TEST(EdgeInfoMatrixTest, AddFromSeveralThreads)
{
    TwoImageRelationMatrix base;
    EdgeInfoMatrix m(base);
    HomographyDecomposer d(Eigen::Matrix3d::Identity());
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::uint32_t k = t; k < 400; k += 4)
                m.add(k, k + 1, 30, d, {1, 2}, {3}, false);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(m.size(), 400u);
    EXPECT_EQ(m.edges.size(), 400u);
    for (std::uint32_t k = 0; k < 400; ++k) {
        const EdgeInfoRef r = m(k, k + 1);
        ASSERT_TRUE(r) << k;
        EXPECT_EQ(r.relation->status, RelationComputed);
        EXPECT_EQ(r.relation->count(), 30u);
    }
}
