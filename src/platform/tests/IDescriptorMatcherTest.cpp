#include <zomra/features/FeatureCreators.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/IDescriptorMatcher.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

namespace {

using zomra::DescMat;

std::unique_ptr<zomra::IDescriptorMatcher> distFrac()
{
    zomra::registerMainDescriptorMatchers();
    return zomra::extensibleFactoryInstance<zomra::IDescriptorMatcher>().create("DistFrac");
}

DescMat floats(const std::vector<std::vector<float>>& rows)
{
    DescMat m(int(rows.size()), int(rows.empty() ? 0 : rows[0].size()), DescMat::F32);
    for (std::size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), m.rowF32(int(r)));
    return m;
}

// The ratio test keeps a distinctive nearest neighbour and drops an
// ambiguous one; the distance limit drops a far one.
TEST(IDescriptorMatcher, RatioTestAndDistanceLimit)
{
    auto m = distFrac();
    zomra::setDescriptorMatcherDistFracParams(*m, 5.0f, 0.66f);
    const DescMat a = floats({{0, 0}, {10, 0}, {190, 190}});
    // a0: nearest b0 (0.1), second b2 (~10.0) -> kept; a1: b1 and b2 at the
    // same distance -> dropped; a2: distinctive b3, but 14 away -> dropped.
    const DescMat b = floats({{0.1f, 0}, {10, 1}, {10, -1}, {200, 200}});
    const auto matches = m->match(a, b);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].queryIdx, 0u);
    EXPECT_EQ(matches[0].trainIdx, 0u);
    EXPECT_GT(matches[0].weight, 0.9f);

    zomra::setDescriptorMatcherDistFracParams(*m, 1000.0f, 0.66f);
    EXPECT_EQ(m->match(a, b).size(), 2u); // a2 now passes
    EXPECT_TRUE(m->match(a, DescMat()).empty());
    EXPECT_THROW(m->match(a, DescMat(2, 16, DescMat::U8)), std::invalid_argument);
    EXPECT_THROW(zomra::setDescriptorMatcherDistFracParams(*m, 1.0f, 1.5f), std::invalid_argument);
}

TEST(IDescriptorMatcher, BitStringsUseHammingBits)
{
    auto m = distFrac();
    zomra::setDescriptorMatcherDistFracParams(*m, 10u, 0.8f);
    DescMat a(2, 16, DescMat::U8), b(3, 16, DescMat::U8);
    std::fill(a.rowU8(1), a.rowU8(1) + 16, 0xFF);
    b.rowU8(0)[0] = 0x03;                            // 2 bits from a0
    std::fill(b.rowU8(1), b.rowU8(1) + 16, 0xF0);    // 64 bits from both
    std::fill(b.rowU8(2), b.rowU8(2) + 16, 0xFF);    // equal to a1
    b.rowU8(2)[3] = 0x7F;                            // 1 bit from a1
    const auto matches = m->match(a, b);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].trainIdx, 0u);
    EXPECT_EQ(matches[1].trainIdx, 2u);
}

TEST(IDescriptorMatcher, SubsetPositionsAreWithinTheSubsets)
{
    auto m = distFrac();
    zomra::setDescriptorMatcherDistFracParams(*m, 1000.0f, 0.8f);
    const DescMat a = floats({{0, 0}, {50, 50}, {90, 0}});
    const DescMat b = floats({{91, 0}, {0, 1}, {49, 50}});
    const auto matches = m->matchSubset(a, b, {2, 0}, {1, 0});
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].queryIdx, 0u); // row 2 of a
    EXPECT_EQ(matches[0].trainIdx, 1u); // row 0 of b
    EXPECT_EQ(matches[1].queryIdx, 1u);
    EXPECT_EQ(matches[1].trainIdx, 0u);
    EXPECT_THROW(m->matchSubset(a, b, {3}, {0}), std::out_of_range);
}

// Large float sets go through the kd-tree search and still find the
// counterparts of a shuffled, slightly disturbed copy.
TEST(IDescriptorMatcher, LargeFloatSetsFindTheirCounterparts)
{
    const int n = 4200, cols = 128;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    DescMat a(n, cols, DescMat::F32), b(n, cols, DescMat::F32);
    std::vector<int> shuffle(n);
    std::iota(shuffle.begin(), shuffle.end(), 0);
    std::shuffle(shuffle.begin(), shuffle.end(), rng);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c)
            a.rowF32(r)[c] = value(rng);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < cols; ++c)
            b.rowF32(shuffle[std::size_t(r)])[c] = a.rowF32(r)[c] + noise(rng);
    auto m = distFrac();
    zomra::setDescriptorMatcherDistFracParams(*m, 1000000.0f, 0.66f);
    const auto matches = m->match(a, b);
    int correct = 0;
    for (const zomra::DMatch& d : matches)
        correct += int(d.trainIdx) == shuffle[d.queryIdx] ? 1 : 0;
    EXPECT_GT(correct, n * 9 / 10);
    EXPECT_EQ(correct, int(matches.size()));
}

// The matches a plain loop over every pair gives: nearest and second nearest
// in row order (the first row wins a tie), then the distance limit and the
// ratio test.
std::vector<zomra::DMatch> referenceMatches(const DescMat& a, const DescMat& b, double maxDistance, float ratio)
{
    std::vector<zomra::DMatch> out;
    const double inf = std::numeric_limits<double>::infinity();
    for (int q = 0; q < a.rows(); ++q) {
        double best = inf, second = inf;
        int index = -1;
        for (int t = 0; t < b.rows(); ++t) {
            double d = 0;
            for (int c = 0; c < a.cols(); ++c) {
                if (a.type() == DescMat::U8) {
                    d += __builtin_popcount(unsigned(a.rowU8(q)[c] ^ b.rowU8(t)[c]));
                } else {
                    const double e = double(a.rowF32(q)[c]) - double(b.rowF32(t)[c]);
                    d += e * e;
                }
            }
            if (a.type() == DescMat::F32)
                d = std::sqrt(d);
            if (d < best) {
                second = best;
                best = d;
                index = t;
            } else if (d < second) {
                second = d;
            }
        }
        if (index < 0 || best > maxDistance)
            continue;
        const bool unique = second == inf;
        if (!unique && !(best < double(ratio) * second))
            continue;
        const float weight = unique ? 1.0f : float(1.0 - best / second);
        out.emplace_back(std::uint32_t(q), std::uint32_t(index), std::max(weight, 1e-6f));
    }
    return out;
}

// Counts the queries whose two nearest candidates tie and those whose
// nearest sits exactly at `ratio` times the second nearest (squared for
// floats, where the distances are square roots).
std::pair<int, int> tiesAndRatioEdges(const DescMat& a, const DescMat& b, int num, int den)
{
    int ties = 0, edges = 0;
    for (int q = 0; q < a.rows(); ++q) {
        std::vector<long> d;
        for (int t = 0; t < b.rows(); ++t) {
            long s = 0;
            for (int c = 0; c < a.cols(); ++c) {
                if (a.type() == DescMat::U8) {
                    s += __builtin_popcount(unsigned(a.rowU8(q)[c] ^ b.rowU8(t)[c]));
                } else {
                    const long e = long(a.rowF32(q)[c]) - long(b.rowF32(t)[c]);
                    s += e * e;
                }
            }
            d.push_back(s);
        }
        if (d.size() < 2)
            continue;
        std::partial_sort(d.begin(), d.begin() + 2, d.end());
        ties += d[0] == d[1] ? 1 : 0;
        const long n = a.type() == DescMat::U8 ? num : long(num) * num;
        const long m = a.type() == DescMat::U8 ? den : long(den) * den;
        edges += d[1] > 0 && d[0] * m == d[1] * n ? 1 : 0;
    }
    return {ties, edges};
}

// Candidates near the queries: copies with a few changed elements, some of
// them repeated, so that exact ties and distances at the ratio come up.
DescMat nearCopies(const DescMat& a, int rows, std::mt19937& rng)
{
    DescMat b(rows, a.cols(), a.type());
    for (int r = 0; r < rows; ++r) {
        if (r > 0 && rng() % 8 == 0) { // a repeated candidate
            const int from = int(rng() % unsigned(r));
            std::copy(b.rowU8(from), b.rowU8(from) + a.cols() * int(a.elemSize()), b.rowU8(r));
            continue;
        }
        const int source = int(rng() % unsigned(a.rows()));
        std::copy(a.rowU8(source), a.rowU8(source) + a.cols() * int(a.elemSize()), b.rowU8(r));
        const int changes = int(rng() % 6);
        for (int k = 0; k < changes; ++k) {
            const int c = int(rng() % unsigned(a.cols()));
            if (a.type() == DescMat::U8)
                b.rowU8(r)[c] ^= std::uint8_t(1u << (rng() % 8));
            else
                b.rowF32(r)[c] += float(int(rng() % 5) - 2);
        }
    }
    return b;
}

// Every distance kernel gives exactly the matches of the plain loop, on bit
// strings of several widths (whole and partial 64-bit words) and on
// integer-valued floats (whose distances are exact, so ties and ratio edges
// are real), for candidate counts around the kernels' block size.
TEST(IDescriptorMatcher, FastSearchGivesThePlainLoopsMatches)
{
    using zomra::features_detail::BitDistanceKernel;
    std::mt19937 rng(11);
    int ties[2] = {0, 0}, edges[2] = {0, 0}; // by element type
    struct Case
    {
        DescMat::ElemType type;
        int cols;
        float maxDistance;
        float ratio;
        int num, den; // the ratio as a fraction, to find its edges
    };
    const std::vector<Case> cases{{DescMat::U8, 16, 12.0f, 0.8f, 4, 5},  {DescMat::U8, 32, 20.0f, 0.75f, 3, 4},
                                  {DescMat::U8, 64, 30.0f, 0.5f, 1, 2},  {DescMat::U8, 5, 8.0f, 0.8f, 4, 5},
                                  {DescMat::U8, 20, 1000.0f, 1.0f, 1, 1}, {DescMat::F32, 8, 4.0f, 0.75f, 3, 4},
                                  {DescMat::F32, 128, 1e6f, 0.8f, 4, 5},  {DescMat::F32, 3, 1e6f, 0.5f, 1, 2},
                                  {DescMat::F32, 2, 1e6f, 0.8f, 4, 5},   {DescMat::F32, 4, 3.0f, 0.5f, 1, 2}};
    for (const Case& c : cases) {
        for (const int rows : {1, 2, 63, 64, 65, 300}) {
            DescMat a(rows == 1 ? 3 : 97, c.cols, c.type);
            for (int r = 0; r < a.rows(); ++r)
                for (int k = 0; k < c.cols; ++k) {
                    if (c.type == DescMat::U8)
                        a.rowU8(r)[k] = std::uint8_t(rng());
                    else
                        a.rowF32(r)[k] = float(int(rng() % 7) - 3);
                }
            const DescMat b = nearCopies(a, rows, rng);
            const auto expected = referenceMatches(a, b, double(c.maxDistance), c.ratio);
            const auto found = tiesAndRatioEdges(a, b, c.num, c.den);
            ties[c.type] += found.first;
            edges[c.type] += found.second;
            for (const BitDistanceKernel kernel :
                 {BitDistanceKernel::Portable, BitDistanceKernel::Popcnt, BitDistanceKernel::Avx512}) {
                auto m = distFrac();
                zomra::features_detail::capBitDistanceKernel(*m, kernel);
                if (c.type == DescMat::U8)
                    zomra::setDescriptorMatcherDistFracParams(*m, unsigned(c.maxDistance), c.ratio);
                else
                    zomra::setDescriptorMatcherDistFracParams(*m, c.maxDistance, c.ratio);
                EXPECT_EQ(m->match(a, b), expected)
                    << "type " << int(c.type) << ", " << c.cols << " columns, " << rows << " candidates, kernel "
                    << int(kernel);
            }
        }
    }
    // The data reaches the cases that matter.
    for (int type : {0, 1}) {
        EXPECT_GT(ties[type], 20) << type;
        EXPECT_GT(edges[type], 5) << type;
    }
}

TEST(IDescriptorMatcher, RegistryHoldsBothNamesAndRefusesOthers)
{
    zomra::registerMainDescriptorMatchers();
    zomra::registerMainDescriptorMatchers();
    auto& registry = zomra::extensibleFactoryInstance<zomra::IDescriptorMatcher>();
    EXPECT_NE(registry.create("DistFracCuda"), nullptr);
    try {
        registry.create("Nope");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "zomra::IDescriptorMatcher - The type (Nope) is not registered");
    }
}

} // namespace

namespace {

using zomra::DMatch;

std::vector<std::uint32_t> queries(const std::vector<DMatch>& m)
{
    std::vector<std::uint32_t> q;
    for (const DMatch& d : m)
        q.push_back(d.queryIdx);
    return q;
}

} // namespace

TEST(MatchListOps, CopyBestMatchesKeepsTheStrongestShareInListOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<DMatch> m{{0, 0, 0.1f}, {1, 1, 0.9f}, {2, 2, nan}, {3, 3, 0.5f}, {4, 4, 0.9f}};
    struct Case
    {
        float fraction;
        std::vector<std::uint32_t> kept;
    };
    for (const Case& c : std::vector<Case>{{0.5f, {1, 3, 4}},
                                           {0.2f, {1}},
                                           {0.0f, {}},
                                           {1.0f, {0, 1, 2, 3, 4}},
                                           {7.0f, {0, 1, 2, 3, 4}},
                                           {-1.0f, {}},
                                           {0.8f, {0, 1, 3, 4}}})
        EXPECT_EQ(queries(zomra::copyBestMatches(m, c.fraction)), c.kept) << c.fraction;
    EXPECT_TRUE(zomra::copyBestMatches({}, 0.5f).empty());
}

TEST(MatchListOps, RemoveInfiniteMatchesDropsNonFiniteAndUnknownRays)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Eigen::Vector3d> a{{0, 0, 1}, {inf, 0, 1}, {1, 2, 1}, {0, 0, 0}};
    const std::vector<Eigen::Vector3d> b{{0, 0, 1}, {0, std::nan(""), 1}};
    std::vector<DMatch> m{{0, 0, 1.f}, {1, 0, 1.f}, {2, 1, 1.f}, {2, 0, 1.f}, {3, 0, 1.f}, {4, 0, 1.f}, {0, 2, 1.f}};
    zomra::removeInfiniteMatches(m, a, b);
    EXPECT_EQ(queries(m), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(m[1].trainIdx, 0u);
}

TEST(MatchListOps, UpdateWrappedIndicesMapsSubsetPositionsToRows)
{
    std::vector<DMatch> m{{0, 1, 0.5f}, {2, 0, 0.25f}};
    zomra::updateWrappedIndices(m, {7, 9, 11}, {40, 3});
    EXPECT_EQ(m[0], DMatch(7, 3, 0.5f));
    EXPECT_EQ(m[1], DMatch(11, 40, 0.25f));
    std::vector<DMatch> bad{{3, 0, 1.f}};
    EXPECT_THROW(zomra::updateWrappedIndices(bad, {7, 9, 11}, {40}), std::out_of_range);
}
