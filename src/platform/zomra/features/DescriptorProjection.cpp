#include "zomra/features/DescriptorProjection.h"

#include <Eigen/Core>

#include <cstring>

namespace zomra::features_detail {
namespace {

// splitmix64: a small generator whose output is fixed by its definition,
// unlike the standard library's distributions.
struct SplitMix64
{
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

constexpr std::uint64_t kProjectionSeed = 0x5EED0F7E47u;
constexpr std::uint64_t kVocabularySeed = 0x5EED0B0C4Bu;

// Row i of the projection: the sign of element j is bit j of the two words.
struct Projection
{
    std::array<float, kFloatWords * kFloatWords> signs;
    Projection()
    {
        SplitMix64 rng{kProjectionSeed};
        for (int i = 0; i < kFloatWords; ++i) {
            const std::uint64_t lo = rng.next();
            const std::uint64_t hi = rng.next();
            for (int j = 0; j < kFloatWords; ++j) {
                const std::uint64_t bit = j < 64 ? (lo >> j) & 1u : (hi >> (j - 64)) & 1u;
                signs[std::size_t(i * kFloatWords + j)] = bit ? 1.0f : -1.0f;
            }
        }
    }
};

const Projection& projection()
{
    static const Projection p;
    return p;
}

} // namespace

void projectToBits(const float* descriptor, std::uint8_t* out)
{
    float mean = 0.0f;
    for (int j = 0; j < kFloatWords; ++j)
        mean += descriptor[j];
    mean /= float(kFloatWords);
    float centred[kFloatWords];
    for (int j = 0; j < kFloatWords; ++j)
        centred[j] = descriptor[j] - mean;

    const float* signs = projection().signs.data();
    std::memset(out, 0, kBitBytes);
    for (int i = 0; i < kFloatWords; ++i) {
        const float* row = signs + std::size_t(i) * kFloatWords;
        float sum = 0.0f;
        for (int j = 0; j < kFloatWords; ++j)
            sum += row[j] * centred[j];
        if (sum > 0.0f)
            out[i / 8] = std::uint8_t(out[i / 8] | (1u << (i % 8)));
    }
}

void projectRowsToBits(const float* rows, int n, std::uint8_t* out)
{
    using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMatrix> descriptors(rows, n, kFloatWords);
    const Eigen::Map<const RowMatrix> signs(projection().signs.data(), kFloatWords, kFloatWords);
    // Centring each row subtracts its mean times the row sums of the signs.
    const Eigen::VectorXf means = descriptors.rowwise().mean();
    const Eigen::RowVectorXf signSums = signs.rowwise().sum().transpose();
    const RowMatrix projected = descriptors * signs.transpose() - means * signSums;
    for (int r = 0; r < n; ++r) {
        std::uint8_t* bits = out + std::size_t(r) * kBitBytes;
        std::memset(bits, 0, kBitBytes);
        for (int i = 0; i < kFloatWords; ++i)
            if (projected(r, i) > 0.0f)
                bits[i / 8] = std::uint8_t(bits[i / 8] | (1u << (i % 8)));
    }
}

const std::array<Word, 256>& vocabulary()
{
    static const std::array<Word, 256> words = [] {
        std::array<Word, 256> w{};
        SplitMix64 rng{kVocabularySeed};
        for (Word& word : w)
            word = {rng.next(), rng.next()};
        return w;
    }();
    return words;
}

int hamming16(const std::uint8_t* a, const std::uint8_t* b)
{
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + 8, 8);
    return __builtin_popcountll(a0 ^ b0) + __builtin_popcountll(a1 ^ b1);
}

} // namespace zomra::features_detail
