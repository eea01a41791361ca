#include "libzomra/init/zomra_bundle_rig_policy.h"

#include "libzomra/init/zomra_camera_image.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_rig.h"

#include <map>

namespace zomra {
namespace bundle {
namespace rigs {

namespace {
bool isSecondary(const CameraImage& image)
{
    return image.rigIndex != -1 && image.rigCameraIndex != -1;
}

bool projectHasRigs(const Param& param)
{
    return !param.inputs().rigs.empty();
}
} // namespace

bool isBoundToRig(RigProcOverride o, RigSecondaryProcType m, bool detachModeFive)
{
    return (o != RigProcOverrideIgnore && m >= RigFixedRelatives && m <= RigOptimizeRotationTranslation) ||
           (!detachModeFive && m == RigOptimizeIndependently) ||
           (o == RigProcOverrideCalOpt && (m == RigCalibrate || m == RigCalibrateRotation));
}

bool areRelativesEstimated(RigProcOverride o)
{
    return o == RigProcOverrideCalOpt;
}

bool treatSecondaryAsPrimary(const Param&, RigProcOverride o, const Rig& rig, const CameraImage& image,
                             bool detachModeFive)
{
    if (!isSecondary(image))
        return true;
    if (isBoundToRig(o, rig.mode, detachModeFive))
        return false;
    return !image.isFeatureless;
}

bool isSecondaryOptimized(const Param& param, RigProcOverride o, int index, const CameraImage& image,
                          bool detachModeFive)
{
    if (!isSecondary(image) || o == RigProcOverrideIgnore || image.isFeatureless || !projectHasRigs(param))
        return false;
    return isBoundToRig(o, param.inputs().rig(static_cast<std::uint64_t>(index)).mode, detachModeFive);
}

bool treatAsPrimary(const CameraImage& image, unsigned index, const Param& param, RigProcOverride o,
                    bool detachModeFive)
{
    if (image.isFeatureless)
        return false;
    if (!isSecondary(image) || !projectHasRigs(param))
        return true;
    return !isBoundToRig(o, param.inputs().rig(index).mode, detachModeFive);
}

bool getRigSecondaryUpdate(const CameraImage& image, RigProcOverride o, RigSecondaryProcType m, bool detachModeFive)
{
    if (!isSecondary(image) || o == RigProcOverrideIgnore)
        return false;
    if (m == RigOptimizeIndependently)
        return !detachModeFive;
    if (m == RigCalibrate || m == RigCalibrateRotation)
        return o == RigProcOverrideCalOpt;
    return true;
}

std::vector<bool> getRigSecondaryUpdate(const CameraImageVector& cameras, const Param& param, RigProcOverride o,
                                        bool detachModeFive)
{
    std::vector<bool> update(cameras.size(), false);
    if (!projectHasRigs(param))
        return update;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& image = cameras[i];
        if (image.rigIndex != -1)
            update[i] = getRigSecondaryUpdate(image, o, param.inputs().rigs.at(std::size_t(image.rigIndex)).mode,
                                              detachModeFive);
    }
    return update;
}

bool hasPrior(RigSecondaryProcType mode, OptimRigType policy)
{
    return policy == OptimRigRotationTranslation && mode == RigOptimizeRotationTranslation;
}

OptimRigType getRigAdjustementPolicy(RigProcOverride o, RigSecondaryProcType m, bool detachModeFive)
{
    if ((o != RigProcOverrideStatic && m == RigOptimizeRotationTranslation) ||
        (o == RigProcOverrideCalOpt && m == RigCalibrate))
        return OptimRigRotationTranslation;
    if ((o != RigProcOverrideStatic && (m == RigOptimizeRotationSubset || m == RigOptimizeRotation)) ||
        (!detachModeFive && m == RigOptimizeIndependently))
        return OptimRigRotation;
    if (o == RigProcOverrideCalOpt && m == RigCalibrateRotation)
        return OptimRigRotation;
    return OptimRigNone;
}

std::vector<OptimRigType> getRigAdjustementPolicy(const CameraImageVector& cameras,
                                                  const std::vector<unsigned>& indexes, const Param& param,
                                                  RigProcOverride o, bool detachModeFive)
{
    std::vector<OptimRigType> policy(cameras.size(), OptimRigNone);
    if (!projectHasRigs(param))
        return policy;
    for (unsigned i : indexes) {
        const CameraImage& image = cameras[i];
        if (image.rigIndex != -1)
            policy[i] = getRigAdjustementPolicy(o, param.inputs().rigs.at(std::size_t(image.rigIndex)).mode,
                                                detachModeFive);
    }
    return policy;
}

void filterPrimariesSecondaries(const std::vector<unsigned>& indexes, const CameraImageVector& cameras,
                                const Param& param, RigProcOverride o, bool detachModeFive,
                                std::vector<unsigned>& primaries, std::vector<unsigned>& secondaries)
{
    for (unsigned i : indexes) {
        const CameraImage& image = cameras[i];
        if (treatAsPrimary(image, i, param, o, detachModeFive))
            primaries.push_back(i);
        else if (isSecondaryOptimized(param, o, static_cast<int>(i), image, detachModeFive))
            secondaries.push_back(i);
    }
}

} // namespace rigs
} // namespace bundle

namespace text {
template <>
QString toString<bundle::RigProcOverride>(const bundle::RigProcOverride& value)
{
    static const std::map<int, QString> texts = {{0, QString()},
                                                 {1, QStringLiteral("rig_static")},
                                                 {2, QStringLiteral("cal_opt")},
                                                 {3, QStringLiteral("rig_ignore")}};
    const auto it = texts.find(static_cast<int>(value));
    return it == texts.end() ? QString() : it->second;
}
} // namespace text

} // namespace zomra
