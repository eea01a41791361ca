#include "libzomra/params/zomra_camera_merge.h"

#include <algorithm>

namespace zomra {

namespace cameras_ext {

QStringList collectCameraNames(const CamerasData& cameras)
{
    QStringList names;
    names.reserve(int(cameras.size()));
    for (const auto& kv : cameras)
        names.append(cameras.cameraUniqueName(kv.first));
    return names;
}

QMap<QString, std::pair<double, double>> collectSensorSizes(const CamerasData& cameras)
{
    QMap<QString, std::pair<double, double>> sizes;
    // Ascending ids: a later model of the same name overwrites an earlier one.
    for (const auto& kv : cameras) {
        const QString name = cameras.cameraUniqueName(kv.first);
        if (!name.isEmpty())
            sizes.insert(name, {kv.second.params.sensorWidth, kv.second.params.sensorHeight});
    }
    return sizes;
}

} // namespace cameras_ext

namespace {

std::uint64_t mappedId(const std::map<std::uint64_t, std::uint64_t>& ids, std::uint64_t id)
{
    const auto it = ids.find(id);
    return it == ids.end() ? kNoCameraId : it->second;
}

bool sameCameras(const Rig& a, const Rig& b)
{
    return a.refCamera.id == b.refCamera.id && a.secCameras == b.secCameras;
}

} // namespace

std::map<std::uint64_t, std::uint64_t> mergeCameras(const CamerasData& source, CamerasData& destination,
                                                    const std::vector<Rig>& sourceRigs,
                                                    std::vector<Rig>& destinationRigs, const QString& suffix)
{
    std::map<std::uint64_t, std::uint64_t> ids;
    for (const auto& kv : source) {
        const CameraData& s = kv.second;
        if (!suffix.isEmpty()) {
            ids[kv.first] = destination.add(s);
            continue;
        }
        std::uint64_t chosen = kNoCameraId;
        for (const std::uint64_t candidate : destination.findAll(s.name())) {
            if (!destination.at(candidate).exchangeable(s))
                continue;
            if (candidate == kv.first) {
                chosen = candidate;
                break;
            }
            if (chosen == kNoCameraId)
                chosen = candidate;
        }
        ids[kv.first] = chosen != kNoCameraId ? chosen : destination.add(s);
    }

    for (const Rig& r : sourceRigs) {
        Rig copy = r;
        copy.refCamera.id = mappedId(ids, copy.refCamera.id);
        for (auto& sec : copy.secCameras)
            sec.attr.id = mappedId(ids, sec.attr.id);
        if (!suffix.isEmpty()) {
            copy.name += suffix;
            destinationRigs.push_back(copy);
            continue;
        }
        const bool present = std::any_of(destinationRigs.begin(), destinationRigs.end(),
                                         [&copy](const Rig& d) { return sameCameras(d, copy); });
        if (!present)
            destinationRigs.push_back(copy);
    }
    return ids;
}

} // namespace zomra
