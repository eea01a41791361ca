#pragma once
// Queries over a project's rig list.
//
// Pure functions of their arguments: reentrant, nothing is changed, nothing
// throws.

#include "libzomra/params/Rig.h"

#include <cstdint>
#include <vector>

namespace zomra::rig {

// Index of the first rig in which `id` is the camera id of an enabled
// secondary camera (Rig::secCameraIndexOf not negative); -1 (all bits set)
// when none. Reference cameras are not considered.
std::uint64_t secondaryCameraIndex(const std::vector<Rig>& rigs, std::uint64_t id);

} // namespace zomra::rig
