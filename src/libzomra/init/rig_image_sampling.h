#pragma once
// Queries over a project's rig list, and the sub-sampling of rig instances
// for the processing mode that optimises the relative rotation with a subset
// of secondary images.
//
// The queries are pure functions of their arguments: reentrant, nothing is
// changed, nothing throws. subSample changes only the given camera set.

#include "libzomra/params/zomra_rig.h"

#include <cstdint>
#include <vector>

namespace zomra {
class CameraImageVector;
}

namespace zomra::rig {

// Some rig has a mode from 2 to 5.
bool anyOptimized(const std::vector<Rig>& rigs);
// Some rig has a mode of 5 or less.
bool anyStandard(const std::vector<Rig>& rigs);
// Some rig adjusts its reference camera.
bool hasAdjustedRefCam(const std::vector<Rig>& rigs);

// Index of the first rig in which `id` is the camera id of an enabled
// secondary camera (Rig::secCameraIndexOf not negative); -1 (all bits set)
// when none. Reference cameras are not considered.
std::uint64_t secondaryCameraIndex(const std::vector<Rig>& rigs, std::uint64_t id);

// Ascending indices of the rigs in mode 2 (optimise with a subset).
std::vector<std::uint64_t> getOptimizeWithsubsetIndices(const std::vector<Rig>& rigs);

struct SamplingSettings_t {
    std::int32_t pairMode = 1; // 1: pairs of consecutive instances; else single instances
    float fraction = 0.1f;     // share of instances that keeps its secondaries, clamped to [0, 1]
};

// One ascending list per rig of the camera set: the enabled primary cameras
// (enabled 2, rigCameraIndex -1) of the rigs asked for; others stay empty.
std::vector<std::vector<std::uint64_t>> getPrimaryEnabledIndicesPerRig(const CameraImageVector& cams,
                                                                        const std::vector<std::uint64_t>& rigIndices);

// Marks as featureless the enabled secondary images of the instances that
// the sampling leaves out: rigs with more than 8 enabled primaries keep at
// least 4 pairs (8 instances in single mode) or the fraction, chosen by a
// generator seeded with 4 on every call (the same set gives the same
// choice). No flag is ever cleared.
void subSample(CameraImageVector& cams, const std::vector<std::uint64_t>& rigIndices, const SamplingSettings_t& settings);

} // namespace zomra::rig
