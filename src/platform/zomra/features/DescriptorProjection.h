#pragma once
// Internal to the keypoint library: the 128-bit projection of float
// descriptors and the fixed vocabulary of the descriptor histogram. Both come
// from one fixed seed, so they are the same in every build and every stored
// keypoint file stays comparable.

#include <array>
#include <cstdint>

namespace zomra::features_detail {

constexpr int kFloatWords = 128; // floats per float descriptor
constexpr int kBitBytes = 16;    // bytes per bit-string descriptor

// Bit i of the result is set when the i-th of 128 fixed random +-1
// combinations of the mean-free descriptor is positive. `out` gets 16 bytes,
// bit i in byte i / 8 at position i % 8.
void projectToBits(const float* descriptor, std::uint8_t* out);

// projectToBits for `n` rows of 128 floats at once (one matrix product);
// `out` gets 16 bytes per row.
void projectRowsToBits(const float* rows, int n, std::uint8_t* out);

// The 128-bit vocabulary words, two 64-bit halves each.
using Word = std::array<std::uint64_t, 2>;
const std::array<Word, 256>& vocabulary();

// Hamming distance of two 16-byte strings.
int hamming16(const std::uint8_t* a, const std::uint8_t* b);

} // namespace zomra::features_detail
