// Choice of the reference camera of a rig.
#include "libzomra/init/zomra_rig_processing.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_track_stats.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/log/Log.h>

#include <functional>
#include <map>

namespace zomra {

namespace {

// Gives rig `i` the camera of the highest score as its reference; ties keep
// the earlier camera (the reference first). `label` names the score in the
// debug lines.
void chooseReference(const Param& param, CameraImageVector& cameras, unsigned long i, const char* label,
                     const std::function<double(std::uint64_t)>& score, bool withRigName)
{
    const CamerasData& models = param.inputs().cameras;
    CameraRig rig = cameras.rigs[i];
    double best = score(rig.referenceCameraId);
    std::uint64_t chosen = kNoCameraId;
    if (withRigName)
        log_debug() << "rig " << i << " <" << rig.name << "> ref cam (" << models.cameraUniqueName(rig.referenceCameraId)
                    << ", ID " << static_cast<unsigned long long>(rig.referenceCameraId) << label << best;
    else
        log_debug() << "rig " << i << " ref cam (" << models.cameraUniqueName(rig.referenceCameraId) << ", ID "
                    << static_cast<unsigned long long>(rig.referenceCameraId) << ")" << label << best;
    for (std::size_t j = 0; j < rig.secondaries.size(); ++j) {
        const std::uint64_t id = rig.secondaries[j].cameraId;
        const double s = score(id);
        log_debug() << "rig " << i << " cam " << static_cast<unsigned long>(j) << " (" << models.cameraUniqueName(id)
                    << ", ID " << static_cast<unsigned long long>(id) << ")" << label << s;
        if (s > best) {
            best = s;
            chosen = id;
        }
    }
    if (chosen == kNoCameraId)
        return;
    log_info() << "Rig <" << rig.name << ">: changing reference camera to ID " << static_cast<unsigned long long>(chosen)
               << " " << models.cameraUniqueName(chosen);
    rig.changeReferenceCamera(chosen);
    cameras.updateRig(i, rig);
}

} // namespace

void CameraRigProcessing::setMostMatchesAsPrimary(const Param& param, CameraImageVector& cameras,
                                                  const PointTrackStructVector& tracks)
{
    TrackStats stats;
    stats.compute(param, cameras, tracks);
    const auto median = [&stats](std::uint64_t id) {
        const auto it = stats.perCamera.find(static_cast<unsigned long>(id));
        return it == stats.perCamera.end() ? 0.0 : it->second.median;
    };
    const std::vector<Rig>& definitions = param.inputs().rigs;
    for (unsigned long i = 0; i < cameras.rigs.size(); ++i) {
        if (i >= definitions.size() || !definitions[i].adjustRefCamera)
            continue;
        switch (definitions[i].mode) {
        case RigFixedRelatives:
        case RigOptimizeRotation:
        case RigOptimizeRotationTranslation:
        case RigOptimizeIndependently: break;
        default: continue;
        }
        chooseReference(param, cameras, i, " med matches ", median, true);
    }
}

void CameraRigProcessing::setMostTirAsPrimary(const Param& param, CameraImageVector& cameras,
                                              const TwoImageRelationMatrix& relations)
{
    const Inputs& inputs = param.inputs();
    std::map<std::uint64_t, unsigned long> counts;
    for (const auto& relation : relations.relations) {
        if (!relation || !relation->valid())
            continue;
        const std::uint64_t a = relation->firstImage, b = relation->secondImage;
        if (a >= inputs.images.size() || b >= inputs.images.size())
            continue;
        const std::uint64_t id = inputs.image(a).cameraId;
        if (id == inputs.image(b).cameraId)
            ++counts[id];
    }
    const auto count = [&counts](std::uint64_t id) {
        const auto it = counts.find(id);
        return it == counts.end() ? 0.0 : double(it->second);
    };
    for (unsigned long i = 0; i < cameras.rigs.size(); ++i)
        chooseReference(param, cameras, i, " # rel ", count, false);
}

} // namespace zomra
