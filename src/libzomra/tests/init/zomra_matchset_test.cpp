#include "libzomra/init/zomra_matchset.h"

#include <zomra/model/InputImage.h>

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

using zomra::DMatch;
using zomra::MatchSet;

namespace {

std::vector<zomra::InputImage> images(const QStringList& paths)
{
    std::vector<zomra::InputImage> out;
    for (const QString& p : paths) {
        zomra::InputImage image;
        image.setPath(p);
        out.push_back(image);
    }
    return out;
}

// Pairs (0, 1), (1, 2), (2, 0) of a, b, c: processed with one match each,
// except the last.
MatchSet threePairs()
{
    return MatchSet({"a", "b", "c"}, {{0, 1}, {1, 2}, {2, 0}}, {true, true, false},
                    {{DMatch(1, 1, 1.f)}, {DMatch(2, 2, 2.f)}, {}});
}

} // namespace

TEST(MatchSetTest, FindPairIndexIsOrdered)
{
    const MatchSet set = threePairs();
    EXPECT_EQ(set.findPairIndex({1, 2}), 1u);
    EXPECT_EQ(set.findPairIndex({2, 1}), MatchSet::kNoPair);
    EXPECT_EQ(set.findPairIndex("c", "a"), 2u);
    EXPECT_EQ(set.findPairIndex("a", "c"), MatchSet::kNoPair);
    EXPECT_EQ(set.findPairIndex("a", "x"), MatchSet::kNoPair);

    MatchSet cleared = set;
    cleared.clear();
    EXPECT_EQ(cleared.paths.size(), 3);
    EXPECT_EQ(cleared.findPairIndex({0, 1}), MatchSet::kNoPair);
    EXPECT_FALSE(cleared.needsProcessing());
    EXPECT_TRUE(cleared.unprocessedPairIndices().empty());
}

TEST(MatchSetTest, AddPairKeepsOneCopy)
{
    MatchSet set = threePairs();
    velkad::test::LogCapture log(zomra::log::debug);
    EXPECT_EQ(set.addPair({0, 2}), 3u);
    EXPECT_EQ(set.addPair({0, 2}), 3u);
    EXPECT_TRUE(log.has(zomra::log::debug, QStringLiteral("Trying to add existing pair: [3] 0, 2")));
    EXPECT_EQ(set.pairs.size(), 4u);
    EXPECT_EQ(set.matches.size(), 4u);
    EXPECT_EQ(set.unprocessedPairIndices(), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_TRUE(set.needsProcessing());
}

TEST(MatchSetTest, AddPairsAndSortCarriesWorkOverByPath)
{
    MatchSet set = threePairs();
    // The images reordered and one added; (b, c) and (a, b) survive, the
    // reversed (a, c) does not find (c, a), and an index beyond the images
    // starts empty.
    set.addPairsAndSort(images({"c", "b", "d", "a"}), {{1, 0}, {3, 1}, {3, 0}, {2, 3}, {7, 0}});
    EXPECT_EQ(set.paths, (QStringList{"c", "b", "d", "a"}));
    ASSERT_EQ(set.matches.size(), 5u);
    EXPECT_EQ(set.matches[0], (std::vector<DMatch>{DMatch(2, 2, 2.f)}));
    EXPECT_EQ(set.matches[1], (std::vector<DMatch>{DMatch(1, 1, 1.f)}));
    EXPECT_TRUE(set.matches[2].empty());
    EXPECT_EQ(set.processed, (std::vector<bool>{true, true, false, false, false}));

    set.addPairsAndSort(images({"a"}), {});
    EXPECT_TRUE(set.pairs.empty());
    EXPECT_TRUE(set.processed.empty());
    EXPECT_TRUE(set.matches.empty());
    EXPECT_EQ(set.paths, QStringList{"a"});
}

TEST(MatchSetTest, RemoveMatchesWithImageIndices)
{
    MatchSet set = threePairs();
    set.removeMatchesWithImageIndices({});
    set.removeMatchesWithImageIndices({7});
    EXPECT_EQ(set.processed, (std::vector<bool>{true, true, false}));
    set.removeMatchesWithImageIndices({2});
    EXPECT_EQ(set.processed, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(set.matches[0].size(), 1u);
    EXPECT_TRUE(set.matches[1].empty());
    EXPECT_EQ(set.pairs.size(), 3u);
}
