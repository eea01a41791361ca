#include "libzomra/params/Rig.h"

namespace zomra {

std::uint64_t Rig::cameraId(std::uint64_t position) const
{
    if (position >= cameraCount())
        return kNoCameraId;
    if (position == refIndex)
        return refCamera.id;
    // Secondary camera k sits at position k before the reference camera and
    // at k + 1 after it.
    const std::uint64_t k = position < refIndex ? position : position - 1;
    if (k >= secCameras.size())
        return kNoCameraId;
    return secCameras[k].attr.id;
}

std::int64_t Rig::cameraIndex(std::uint64_t id) const
{
    if (id == refCamera.id)
        return static_cast<std::int64_t>(refIndex);
    for (std::size_t k = 0; k < secCameras.size(); ++k) {
        const RigCameraAttr& attr = secCameras[k].attr;
        if (attr.enabled && attr.id == id)
            return static_cast<std::int64_t>(k < refIndex ? k : k + 1);
    }
    return -1;
}

} // namespace zomra
