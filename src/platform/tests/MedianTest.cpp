#include <zomra/math/Median.h>

#include <velkad/test/TestSupport.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using zomra::math::median;

TEST(Median, ValueOfRankAndPartition)
{
    struct Case
    {
        std::vector<double> values;
        std::size_t k;
        double expected;
    };
    const Case cases[] = {
        {{7.0}, 0, 7.0},
        {{3.0, 1.0, 2.0}, 1, 2.0},            // odd count: the middle
        {{4.0, 1.0, 3.0, 2.0}, 2, 3.0},       // even count, k = n/2: the upper middle
        {{5.0, -1.0, 9.0, 0.5}, 0, -1.0},     // rank 0: the minimum
        {{5.0, -1.0, 9.0, 0.5}, 3, 9.0},      // last rank: the maximum
        {{2.0, 2.0, 1.0, 2.0, 1.0}, 2, 2.0},  // duplicates
        {{-3.5, -7.25, -1.0, -9.0, -2.0}, 2, -3.5},
    };
    for (const Case& c : cases) {
        std::vector<double> v = c.values;
        EXPECT_EQ(median(v, c.k), c.expected);
        // Reordered, not changed: same values, partitioned around rank k.
        std::vector<double> sortedIn = c.values, sortedOut = v;
        std::sort(sortedIn.begin(), sortedIn.end());
        std::sort(sortedOut.begin(), sortedOut.end());
        EXPECT_EQ(sortedOut, sortedIn);
        EXPECT_EQ(v[c.k], c.expected);
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_TRUE(i < c.k ? v[i] <= c.expected : v[i] >= c.expected) << i;
    }

    std::vector<int> ints{9, 4, 7, 1, 8, 2};
    EXPECT_EQ(median(ints, ints.size() / 2), 7);
}

TEST(Median, EmptyAndRankBeyondEndThrow)
{
    std::vector<double> empty;
    try {
        median(empty, 0);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "empty container");
    }

    std::vector<double> v{3.0, 1.0, 2.0};
    EXPECT_THROW(median(v, 3), std::out_of_range);
    EXPECT_EQ(v, (std::vector<double>{3.0, 1.0, 2.0}));
}
