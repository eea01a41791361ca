#include <zomra/math/Random.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace zomra {

Random::Random() : Random(defaultSeed) {}

Random::Random(std::uint32_t seed) : m_engine(seed), m_normal(0.0, 1.0) {}

void Random::initialise(std::uint32_t seed)
{
    m_engine.seed(seed);
    m_normal.reset();
}

std::vector<long long> Random::drawDistinct(long long first, long long last, std::size_t count)
{
    std::vector<long long> out;
    if (count == 0)
        return out;
    if (first > last)
        throw std::invalid_argument("randomIndices: empty range");
    // Span as unsigned so that the full range of long long does not overflow.
    const unsigned long long span =
        static_cast<unsigned long long>(last) - static_cast<unsigned long long>(first);
    if (span < count - 1)
        throw std::invalid_argument("randomIndices: more indices asked than the range holds");

    out.reserve(count);
    if (span < 2 * static_cast<unsigned long long>(count)) {
        // Dense: a partial Fisher-Yates shuffle of the whole range. The range
        // holds at most 2 * count + 1 values here, so it fits in memory.
        std::vector<long long> all(static_cast<std::size_t>(span) + 1);
        std::iota(all.begin(), all.end(), first);
        for (std::size_t i = 0; i < count; ++i) {
            std::uniform_int_distribution<std::size_t> pick(i, all.size() - 1);
            std::swap(all[i], all[pick(m_engine)]);
        }
        out.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        return out;
    }
    // Sparse: draw and reject repeats; at most half the range is taken, so
    // fewer than two draws per index are expected.
    std::uniform_int_distribution<unsigned long long> offset(0, span);
    std::unordered_set<long long> seen;
    seen.reserve(count * 2);
    while (out.size() < count) {
        const long long v = static_cast<long long>(static_cast<unsigned long long>(first) + offset(m_engine));
        if (seen.insert(v).second)
            out.push_back(v);
    }
    return out;
}

double Random::normal(double mean, double sd)
{
    return mean + sd * m_normal(m_engine);
}

double Random::uniform(double a, double b)
{
    if (a == b)
        return a;
    if (b < a)
        std::swap(a, b);
    return std::uniform_real_distribution<double>(a, b)(m_engine);
}

} // namespace zomra
