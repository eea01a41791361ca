#include "libzomra/init/rig_image_sampling.h"

namespace zomra::rig {

std::uint64_t secondaryCameraIndex(const std::vector<Rig>& rigs, std::uint64_t id)
{
    for (std::uint64_t r = 0; r < rigs.size(); ++r)
        if (rigs[r].secCameraIndexOf(id) >= 0)
            return r;
    return kNoCameraId;
}

} // namespace zomra::rig
