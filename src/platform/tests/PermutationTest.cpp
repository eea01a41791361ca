#include <zomra/math/Permutation.h>

#include <velkad/test/TestSupport.h>

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using zomra::apply_permutation;
using zomra::inverse_permutation;
using zomra::isUnitPermutation;

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
using Perm = std::vector<std::uint64_t>;

} // namespace

TEST(Permutation, UnitPermutation)
{
    struct Case
    {
        Perm p;
        bool unit;
    };
    const Case cases[] = {
        {{}, true},
        {{0}, true},
        {{0, 1, 2, 3}, true},
        {{1, 0}, false},
        {{0, 1, kNone}, false},
        {{0, 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUnitPermutation(c.p), c.unit) << ::testing::PrintToString(c.p);
    EXPECT_TRUE(isUnitPermutation(std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(isUnitPermutation(std::vector<int>{-1, 1, 2}));
}

TEST(Permutation, ApplyReordersDropsRepeatsAndFillsEmpty)
{
    const std::vector<std::string> src{"a", "b", "c", "d"};
    struct Case
    {
        Perm p;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {"a", "b", "c", "d"}},
        {{3, 2, 1, 0}, {"d", "c", "b", "a"}},
        {{2, 0}, {"c", "a"}},                         // drop
        {{1, 1, 3}, {"b", "b", "d"}},                 // repeat
        {{kNone, 0, kNone, 3, 1}, {"", "a", "", "d", "b"}}, // empty positions
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_permutation(src, c.p), c.expected) << ::testing::PrintToString(c.p);
        QStringList qsrc;
        for (const auto& s : src)
            qsrc << QString::fromStdString(s);
        QStringList qexpected;
        for (const auto& s : c.expected)
            qexpected << QString::fromStdString(s);
        EXPECT_EQ(apply_permutation(qsrc, c.p), qexpected);
    }
    EXPECT_EQ(src, (std::vector<std::string>{"a", "b", "c", "d"})); // source untouched

    // A chosen empty element, and a signed index type whose empty mark is -1.
    EXPECT_EQ(apply_permutation(std::vector<int>{10, 20}, Perm{kNone, 1}, -5), (std::vector<int>{-5, 20}));
    EXPECT_EQ(apply_permutation(std::vector<int>{10, 20}, std::vector<int>{1, -1, 0}), (std::vector<int>{20, 0, 10}));
    // Vectors of vectors: an empty entry is an empty vector.
    const std::vector<std::vector<float>> rows{{1.f, 2.f}, {3.f}};
    const auto moved = apply_permutation(rows, Perm{1, kNone});
    EXPECT_EQ(moved[0], (std::vector<float>{3.f}));
    EXPECT_TRUE(moved[1].empty());
}

TEST(Permutation, ApplyRefusesEntriesOutsideTheSource)
{
    const std::vector<int> src{1, 2, 3};
    EXPECT_THROW(apply_permutation(src, Perm{0, 3}), std::out_of_range);
    EXPECT_THROW(apply_permutation(src, std::vector<int>{0, -2}), std::out_of_range);
    EXPECT_THROW(apply_permutation(QStringList{"x"}, Perm{1}), std::out_of_range);
    EXPECT_THROW(apply_permutation(std::vector<int>{}, Perm{0}), std::out_of_range);
}

TEST(Permutation, InverseTable)
{
    struct Case
    {
        Perm p;
        Perm expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{0, 1, 2}, {0, 1, 2}},
        {{2, 0, 1}, {1, 2, 0}},
        {{3, 1, 0, 2}, {2, 1, 3, 0}},
        {{kNone, 0}, {1, kNone}},      // an inserted empty position
        {{4, 0}, {1, kNone, kNone, kNone, 0}}, // sources 1..3 dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(inverse_permutation(c.p), c.expected) << ::testing::PrintToString(c.p);

    EXPECT_THROW(inverse_permutation(Perm{1, 1}), std::invalid_argument);
    EXPECT_THROW(inverse_permutation(std::vector<int>{0, -3}), std::out_of_range);
}

TEST(Permutation, InverseUndoesApplyOnRandomPermutations)
{
    for (std::size_t n : {1u, 2u, 17u, 200u}) {
        Perm p(n);
        std::iota(p.begin(), p.end(), 0);
        std::shuffle(p.begin(), p.end(), velkad::test::rng());
        std::vector<double> src(n);
        for (std::size_t i = 0; i < n; ++i)
            src[i] = static_cast<double>(i) * 1.5;
        const Perm q = inverse_permutation(p);
        EXPECT_EQ(apply_permutation(apply_permutation(src, p), q), src);
        EXPECT_EQ(inverse_permutation(q), p);
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_EQ(q[p[k]], k);
    }
}
