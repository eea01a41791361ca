#pragma once
// One keypoint match between the two images of an image pair.
//
// A 12-byte plain record that match lists and the matches file hold as it
// lies in memory: the keypoint index in the pair's first (query) image, the
// keypoint index in its second (train) image, and a positive score `weight`
// (higher is better) that only the matcher interprets; everything else
// copies and ranks it.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zomra {

struct DMatch
{
    DMatch() = default;
    DMatch(std::uint32_t query, std::uint32_t train, float w) : queryIdx(query), trainIdx(train), weight(w) {}

    std::uint32_t queryIdx = 0; // keypoint in the first image of the pair
    std::uint32_t trainIdx = 0; // keypoint in the second image of the pair
    float weight = 0.0f;        // score of the match, higher is better
};

static_assert(sizeof(DMatch) == 12, "DMatch is stored as a 12-byte record");
static_assert(std::is_trivially_copyable_v<DMatch>, "DMatch is copied as raw bytes");

// True for copies of one match: the weights are compared bit for bit, so a
// NaN weight still equals its copy.
inline bool operator==(const DMatch& a, const DMatch& b)
{
    return a.queryIdx == b.queryIdx && a.trainIdx == b.trainIdx &&
           std::memcmp(&a.weight, &b.weight, sizeof(float)) == 0;
}
inline bool operator!=(const DMatch& a, const DMatch& b) { return !(a == b); }

} // namespace zomra
