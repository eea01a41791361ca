#include <zomra/math/Random.h>

#include <velkad/test/TestSupport.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

using zomra::Random;

namespace {

// A mixed sequence of every kind of draw, to compare two generators.
std::vector<double> drawSequence(Random& r)
{
    std::vector<double> out;
    for (int i = 0; i < 5; ++i) {
        out.push_back(static_cast<double>(r.engine()()));
        out.push_back(r.normal(1.0, 2.0));
        out.push_back(r.uniform(-3.0, 4.0));
        std::vector<std::size_t> idx;
        r.randomIndices(0, 99, 3, idx);
        out.insert(out.end(), idx.begin(), idx.end());
    }
    return out;
}

} // namespace

TEST(Random, DefaultSeedIsFixedAndSeedsAreReproducible)
{
    Random a, b;
    EXPECT_EQ(drawSequence(a), drawSequence(b));

    Random fromDefault(Random::defaultSeed);
    Random c;
    EXPECT_EQ(drawSequence(c), drawSequence(fromDefault));

    // initialise restarts the sequence, dropping the half-used normal pair.
    Random seeded(77);
    const std::vector<double> expected = drawSequence(seeded);
    Random reused;
    reused.normal(0.0, 1.0);
    reused.initialise(77);
    EXPECT_EQ(drawSequence(reused), expected);

    Random other(78);
    EXPECT_NE(drawSequence(other), expected);
}

TEST(Random, RandomIndicesAreDistinctAndInRange)
{
    struct Case
    {
        long long first, last;
        std::size_t count;
    };
    const Case cases[] = {
        {0, 1, 2},        // both of two: the track-splitting call
        {0, 9, 10},       // the whole range: a permutation
        {5, 5, 1},        // a single value
        {0, 9, 6},        // dense path
        {0, 1000000, 50}, // sparse path
        {-10, 10, 7},     // negative bounds
        {3, 40, 0},       // nothing asked
    };
    Random r(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last << " x" << c.count);
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<long long> out{123456};
            r.randomIndices(c.first, c.last, c.count, out);
            ASSERT_EQ(out.size(), c.count);
            EXPECT_EQ(std::set<long long>(out.begin(), out.end()).size(), c.count);
            for (long long v : out) {
                EXPECT_GE(v, c.first);
                EXPECT_LE(v, c.last);
            }
        }
    }
    // The int form gives the same draws as the wide form.
    Random r1(5), r2(5);
    std::vector<int> small;
    std::vector<std::size_t> wide;
    r1.randomIndices(0, 30, 8, small);
    r2.randomIndices(0, 30, 8, wide);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), wide.begin(), wide.end(),
                           [](int a, std::size_t b) { return static_cast<std::size_t>(a) == b; }));
}

TEST(Random, RandomIndicesRefuseImpossibleRequests)
{
    Random r;
    std::vector<int> out;
    EXPECT_THROW(r.randomIndices(0, 4, 6, out), std::invalid_argument);
    EXPECT_THROW(r.randomIndices(5, 4, 1, out), std::invalid_argument);
    r.randomIndices(5, 4, 0, out);
    EXPECT_TRUE(out.empty());
}

TEST(Random, RandomIndicesAreUniformOverOrderedPairs)
{
    // 12 ordered pairs of distinct values of 0..3; each should come up about
    // 1/12 of the time, in both the first and the second place.
    Random r(3);
    std::map<std::pair<int, int>, int> counts;
    const int draws = 24000;
    for (int i = 0; i < draws; ++i) {
        std::vector<int> out;
        r.randomIndices(0, 3, 2, out);
        ++counts[{out[0], out[1]}];
    }
    ASSERT_EQ(counts.size(), 12u);
    for (const auto& entry : counts) {
        EXPECT_NE(entry.first.first, entry.first.second);
        // Expected 2000, standard deviation about 43: 6 sigma.
        EXPECT_NEAR(entry.second, draws / 12, 260) << entry.first.first << "," << entry.first.second;
    }
}

TEST(Random, NormalAndUniformMoments)
{
    Random r(9);
    const int n = 40000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        const double v = r.normal(5.0, 2.0);
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 5.0, 0.05);
    EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 2.0, 0.05);
    EXPECT_EQ(r.normal(3.5, 0.0), 3.5);

    double lo = 1e9, hi = -1e9, usum = 0;
    for (int i = 0; i < n; ++i) {
        const double v = r.uniform(2.0, -1.0); // bounds in either order
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        usum += v;
    }
    EXPECT_GE(lo, -1.0);
    EXPECT_LT(hi, 2.0);
    EXPECT_NEAR(usum / n, 0.5, 0.03);
    EXPECT_EQ(r.uniform(4.0, 4.0), 4.0);
}
