#pragma once
// A raw track of the matching stage: the keypoint observations of one scene
// point before any camera is calibrated, at most one per image.
//
// Only the data is here so far; the raw tracks file and the observation-list
// operations come with the matching stage.
//
// A plain value type; no member is thread-safe for concurrent writing.

#include "libzomra/coord/zomra_point_track_control.h"

#include <cstdint>
#include <vector>

namespace zomra {

struct PointTrackStruct
{
    // `count` default observations (count >= 0), filter 0, weight 0.
    explicit PointTrackStruct(int count = 0) : points(count > 0 ? static_cast<size_t>(count) : 0) {}

    std::vector<RawImagePoint> points; // in matching order
    std::uint8_t filter = 0;
    double weight = 0.0;               // summed strength of the matches that built the track
};

} // namespace zomra
