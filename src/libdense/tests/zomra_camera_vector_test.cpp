#include <gtest/gtest.h>

#include "libdense/zomra_camera_vector.h"

#include <thread>
#include <vector>

using zomra::dense::CameraVector;

namespace {

CameraVector holding(std::uint64_t n, const std::vector<std::pair<std::uint64_t, std::int32_t>>& counts)
{
    CameraVector v(n);
    for (const auto& [i, c] : counts)
        v.setCamera(i, c);
    return v;
}

} // namespace

TEST(CameraVector, EmptyVector)
{
    CameraVector e(0), f(0);
    EXPECT_TRUE(e.equals(f));
    EXPECT_TRUE(e.contains(f));
    EXPECT_EQ(e.hammingDistance(f), 0u);
    EXPECT_EQ(e.coverDistance(f), 0u);
    EXPECT_EQ(e.getNoUniqueCameras(), 0u);
    EXPECT_EQ(e.getNoOverlapCameras(), 0u);
    e.setFlag(0);
    e.merge(f);
    e.reset();
    EXPECT_EQ(e.getFlag(), 1);
    EXPECT_EQ(e.getNoCameras(), 0u);
}

TEST(CameraVector, SetRelations)
{
    const CameraVector a = holding(4, {{0, 1}, {1, 1}, {2, 1}}); // {0, 1, 2}
    const CameraVector b = holding(4, {{1, 1}, {2, 1}});         // {1, 2}
    const CameraVector c = holding(4, {{0, 2}, {2, 5}});         // {0, 2}, larger counts
    const CameraVector d = holding(4, {{0, 1}, {2, 1}});
    const CameraVector none(4);

    EXPECT_TRUE(a.contains(b));
    EXPECT_FALSE(b.contains(a));
    EXPECT_TRUE(b.contains(none));
    EXPECT_TRUE(c.equals(d)); // counts do not matter
    EXPECT_FALSE(a.equals(b));
    EXPECT_EQ(holding(4, {{0, 1}, {1, 1}}).hammingDistance(holding(4, {{1, 1}, {2, 1}})), 2u);
    EXPECT_EQ(a.hammingDistance(a), 0u);
    EXPECT_EQ(c.getEdge(0, 2), 2);
    EXPECT_EQ(b.getEdge(1, 3), 0); // holds 1 but not 3

    // Coverage of the clusters {0, 1} and {1, 2}.
    CameraVector cover(4);
    cover.merge(std::vector<CameraVector>{holding(4, {{0, 1}, {1, 1}}), holding(4, {{1, 1}, {2, 1}})});
    EXPECT_EQ(cover.getCamera(0), 1);
    EXPECT_EQ(cover.getCamera(1), 2);
    EXPECT_EQ(cover.getCamera(2), 1);
    EXPECT_EQ(cover.getNoUniqueCameras(), 3u);
    EXPECT_EQ(cover.getNoOverlapCameras(), 4u);
    EXPECT_EQ(cover.coverDistance(holding(4, {{2, 1}, {3, 1}})), 1u);

    // A merge adds 1 whatever the other count is.
    CameraVector m(4);
    m.merge(c);
    EXPECT_EQ(m.getCamera(2), 1);
    EXPECT_EQ(m.getCamera(1), 0);
}

TEST(CameraVector, ResetKeepsTheLength)
{
    CameraVector v(3);
    v.addCamera(1);
    v.addLink(2);
    v.addScore(0, 0.5f);
    v.setFlag(2);
    CameraVector copy = v;
    v.reset();
    EXPECT_EQ(v.getNoCameras(), 3u);
    EXPECT_EQ(v.getFlag(), 1);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v.getCamera(i), 0);
        EXPECT_EQ(v.getNoLinks(i), 0);
        EXPECT_EQ(v.getScore(i), 0.0f);
    }
    // The copy is independent and kept everything.
    EXPECT_EQ(copy.getFlag(), 2);
    EXPECT_EQ(copy.getCamera(1), 1);
    EXPECT_EQ(copy.getNoLinks(2), 1);
    EXPECT_EQ(copy.getScore(0), 0.5f);
}

TEST(CameraVector, ConcurrentUpdatesAreNotLost)
{
    CameraVector v(2);
    const int perThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < perThread; ++k) {
                v.addCamera(0);
                v.addLink(1);
                v.addScore(1, 0.25f); // exact in binary, so the sum is exact
                v.removeCamera(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(v.getCamera(0), 4 * perThread);
    EXPECT_EQ(v.getCamera(1), -4 * perThread);
    EXPECT_EQ(v.getNoLinks(1), 4 * perThread);
    EXPECT_EQ(v.getScore(1), 0.25f * 4 * perThread);
    v.removeScore(1, 0.25f * 4 * perThread);
    v.removeLink(1);
    EXPECT_EQ(v.getScore(1), 0.0f);
    EXPECT_EQ(v.getNoLinks(1), 4 * perThread - 1);
}
