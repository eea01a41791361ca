#pragma once
// Seeded pseudo-random numbers for the processing algorithms.
//
// A default-constructed generator always starts from the same seed, so a run
// of the same data gives the same result. The sequences come from
// std::mt19937 and the standard distributions of the C++ library in use.
//
// Not thread-safe: give every thread its own Random.

#include <zomra/PlatformExport.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT Random
{
public:
    // The seed of a default-constructed generator.
    static constexpr std::uint32_t defaultSeed = 5489u;

    Random();
    explicit Random(std::uint32_t seed);

    // Restarts the sequence from seed; a cached normal value is dropped.
    void initialise(std::uint32_t seed);

    // Fills out with count distinct integers drawn uniformly from
    // [first, last] (both inclusive), in the order drawn; out is replaced.
    // count 0 gives an empty out. Throws std::invalid_argument when
    // first > last (with count > 0) or count exceeds the range's size.
    template <class Index>
    void randomIndices(long long first, long long last, std::size_t count, std::vector<Index>& out);

    // A normal deviate; sd 0 gives mean.
    double normal(double mean, double sd);
    // Uniform in [a, b) (the bounds may be given in either order; a = b gives a).
    double uniform(double a, double b);

    std::mt19937& engine() { return m_engine; }

private:
    std::vector<long long> drawDistinct(long long first, long long last, std::size_t count);

    std::mt19937 m_engine;
    std::normal_distribution<double> m_normal;
};

template <class Index>
void Random::randomIndices(long long first, long long last, std::size_t count, std::vector<Index>& out)
{
    static_assert(std::is_integral<Index>::value, "randomIndices gives integers");
    const std::vector<long long> drawn = drawDistinct(first, last, count);
    out.assign(drawn.begin(), drawn.end());
}

} // namespace zomra
