#include "libzomra/init/zomra_match_processing.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"

#include <velkad/test/LogCapture.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/IDescriptorMatcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zomra {
namespace {

constexpr int kRows = 300;

// Image 1 holds image 0's descriptors in reverse order with a few bits
// flipped; image 2 holds unrelated ones.
struct Keypoints {
    FeatureSet set{FeatureSetSettings(3), QString(), QString(), QString()};

    Keypoints()
    {
        registerMainDescriptorMatchers();
        std::mt19937 g(11);
        DescMat a(kRows, 16, DescMat::U8), b(kRows, 16, DescMat::U8), c(kRows, 16, DescMat::U8);
        for (int r = 0; r < kRows; ++r)
            for (int k = 0; k < 16; ++k) {
                a.rowU8(r)[k] = std::uint8_t(g());
                c.rowU8(r)[k] = std::uint8_t(g());
            }
        for (int r = 0; r < kRows; ++r)
            for (int k = 0; k < 16; ++k)
                b.rowU8(kRows - 1 - r)[k] = std::uint8_t(a.rowU8(r)[k] ^ (k == r % 16 ? 0x11 : 0));
        set.setDescriptors({a, b, c});
        for (int i = 0; i < 3; ++i)
            set.paths().append(QStringLiteral("/img/IMG_%1.JPG").arg(i));
    }
};

TEST(MatchProcessing, MatchesUnprocessedPairsAndLeavesFailuresForTheNextRun)
{
    Keypoints k;
    MatchSet set(k.set.paths(), {{0, 1}, {0, 2}, {1, 3}, {1, 0}}, {false, false, false, true},
                 {{}, {}, {}, {DMatch(5, 6, 1.0f)}});
    velkad::test::LogCapture log;
    MatchProcessing worker(2, CameraImageVector(), k.set, set);
    ASSERT_TRUE(Worker::manage(worker, QStringLiteral("Computing matches"), 3));

    EXPECT_EQ(worker.matchedPairs(), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_TRUE(set.processed[0]);
    ASSERT_EQ(set.matches[0].size(), std::size_t(kRows));
    for (const DMatch& m : set.matches[0])
        EXPECT_EQ(m.trainIdx, kRows - 1 - m.queryIdx);
    EXPECT_FALSE(set.processed[1]);
    EXPECT_TRUE(set.matches[1].empty());
    EXPECT_FALSE(set.processed[2]);
    EXPECT_EQ(set.matches[3].size(), 1u); // already processed: untouched
    EXPECT_TRUE(log.has(log::info, QStringLiteral("Matching: need to process 3 pairs")));
    EXPECT_TRUE(log.has(log::info, QStringLiteral("Matching: ignoring invalid matching pair indices: 1 3")));
    EXPECT_TRUE(log.has(log::info, QStringLiteral("Empty matches for match pair 1 Descriptor sizes: 0, 0")));
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Matched pair 0: <IMG_0.JPG(0,")));
    EXPECT_FALSE(log.hasPart(log::info, QStringLiteral(" | ")));

    // Nothing left but the failures; a set with nothing unprocessed has no step.
    MatchSet done(k.set.paths(), {{0, 1}}, {true}, {{}});
    MatchProcessing idle(1, CameraImageVector(), k.set, done);
    unsigned long steps = 7;
    EXPECT_FALSE(idle.do_init(steps));
    EXPECT_EQ(steps, 0u);
}

TEST(MatchProcessing, MatcherSettingsFollowTheDescriptorType)
{
    registerMainDescriptorMatchers();
    velkad::test::LogCapture log;
    const auto bits = MatchProcessingCommon::createMatcher(DescriptorType(0));
    EXPECT_FALSE(log.hasPart(log::debug, QStringLiteral("Matcher: Setting float params")));
    const auto floats = MatchProcessingCommon::createMatcher(DescriptorType(1));
    EXPECT_TRUE(log.has(log::debug, QStringLiteral("Matcher: Setting float params")));

    // 60 differing bits pass no bit-string matcher (limit 50 bits).
    DescMat a(1, 16, DescMat::U8), b(1, 16, DescMat::U8);
    for (int k = 0; k < 16; ++k)
        b.rowU8(0)[k] = std::uint8_t(k < 7 ? 0xFF : (k == 7 ? 0x0F : 0));
    EXPECT_TRUE(bits->match(a, b).empty());
    for (int k = 5; k < 16; ++k)
        b.rowU8(0)[k] = 0;
    b.rowU8(0)[5] = 0x0F; // 44 bits
    EXPECT_EQ(bits->match(a, b).size(), 1u);
}

} // namespace
} // namespace zomra
