#include <zomra/math/AdjacencyMap.h>

#include <velkad/test/TestSupport.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

using zomra::AdjacencyMap;

namespace {

using Edges = std::vector<std::pair<std::size_t, std::size_t>>;
using Blocks = std::vector<std::set<std::size_t>>;

Blocks blocksOf(const AdjacencyMap& map)
{
    Blocks out;
    for (std::size_t i = 0; i < map.blocks(); ++i)
        out.push_back(map.getBlock(i));
    return out;
}

} // namespace

TEST(AdjacencyMap, ComponentsOrderedBySmallestMember)
{
    struct Case
    {
        const char* name;
        Edges edges;
        Blocks expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"self registers a lone node", {{3, 3}}, {{3}}},
        {"chain", {{0, 1}, {1, 2}, {2, 3}}, {{0, 1, 2, 3}}},
        {"two blocks given largest first", {{9, 7}, {5, 8}, {1, 9}}, {{1, 7, 9}, {5, 8}}},
        {"late edge merges two blocks", {{4, 5}, {1, 2}, {6, 6}, {5, 2}}, {{1, 2, 4, 5}, {6}}},
        {"repeated and reversed edges", {{2, 0}, {0, 2}, {2, 0}, {4, 4}, {4, 4}}, {{0, 2}, {4}}},
        {"sparse large ids", {{1000000, 7}, {42, 42}, {7, 5000000000ull}}, {{7, 1000000, 5000000000ull}, {42}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdjacencyMap map;
        for (const auto& e : c.edges)
            map.connect(e.first, e.second);
        EXPECT_EQ(blocksOf(map), c.expected);
    }
}

TEST(AdjacencyMap, NumberingDoesNotDependOnEdgeOrder)
{
    Edges edges;
    for (std::size_t i = 0; i < 60; ++i) {
        if (i % 7 != 0)
            edges.emplace_back(i, (i * 13) % 60 / 3 * 3); // a few dozen blocks of varied shape
    }
    AdjacencyMap reference;
    for (const auto& e : edges)
        reference.connect(e.first, e.second);
    const Blocks expected = blocksOf(reference);
    ASSERT_GT(expected.size(), 1u);
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_LT(*expected[i - 1].begin(), *expected[i].begin());

    for (int rep = 0; rep < 5; ++rep) {
        std::shuffle(edges.begin(), edges.end(), velkad::test::rng());
        AdjacencyMap map;
        for (const auto& e : edges)
            map.connect(e.second, e.first);
        EXPECT_EQ(blocksOf(map), expected);
    }
}

TEST(AdjacencyMap, QueriesBetweenConnectsSeeEveryEdgeAndBadIndexThrows)
{
    AdjacencyMap map;
    map.connect(2, 3);
    map.connect(0, 0);
    EXPECT_EQ(map.blocks(), 2u);
    EXPECT_EQ(map.getBlock(1), (std::set<std::size_t>{2, 3}));
    map.connect(3, 0);
    EXPECT_EQ(map.blocks(), 1u);
    EXPECT_EQ(map.getBlock(0), (std::set<std::size_t>{0, 2, 3}));
    EXPECT_THROW(map.getBlock(1), std::out_of_range);
}
