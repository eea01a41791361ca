#pragma once
// How the adjustments treat the images of camera rigs: which images are
// adjusted on their own (primaries), which are bound to their rig's primary
// through the rig's relative pose (rig-bound secondaries), how those relative
// poses are adjusted, and which secondary poses are re-derived from the rig.
// Decided from the run's override, the processing mode each project rig
// stores and the caller's detachModeFive flag. All functions are pure.

#include "libzomra/init/zomra_bundle_generic_entry.h"

#include <zomra/model/Enums.h>
#include <zomra/text/Text.h>

#include <QString>

#include <vector>

namespace zomra {

class CameraImage;
class CameraImageVector;
class Param;
class Rig;

namespace bundle {
namespace rigs {

// A secondary image of a rig in processing mode `mode` is bound to its rig.
bool isBoundToRig(RigProcOverride rigOverride, RigSecondaryProcType mode, bool detachModeFive);

bool areRelativesEstimated(RigProcOverride rigOverride);
bool treatSecondaryAsPrimary(const Param& param, RigProcOverride rigOverride, const Rig& rig, const CameraImage& image,
                             bool detachModeFive);
// Inputs::rig(index) throws std::runtime_error for a secondary on no project rig.
bool isSecondaryOptimized(const Param& param, RigProcOverride rigOverride, int index, const CameraImage& image,
                          bool detachModeFive);
bool treatAsPrimary(const CameraImage& image, unsigned index, const Param& param, RigProcOverride rigOverride,
                    bool detachModeFive);
bool getRigSecondaryUpdate(const CameraImage& image, RigProcOverride rigOverride, RigSecondaryProcType mode,
                           bool detachModeFive);
std::vector<bool> getRigSecondaryUpdate(const CameraImageVector& cameras, const Param& param,
                                        RigProcOverride rigOverride, bool detachModeFive);
bool hasPrior(RigSecondaryProcType mode, OptimRigType policy);
OptimRigType getRigAdjustementPolicy(RigProcOverride rigOverride, RigSecondaryProcType mode, bool detachModeFive);
std::vector<OptimRigType> getRigAdjustementPolicy(const CameraImageVector& cameras,
                                                  const std::vector<unsigned>& indexes, const Param& param,
                                                  RigProcOverride rigOverride, bool detachModeFive);
// Appends to both lists.
void filterPrimariesSecondaries(const std::vector<unsigned>& indexes, const CameraImageVector& cameras,
                                const Param& param, RigProcOverride rigOverride, bool detachModeFive,
                                std::vector<unsigned>& primaries, std::vector<unsigned>& secondaries);

} // namespace rigs
} // namespace bundle

namespace text {
// "", "rig_static", "cal_opt", "rig_ignore"; empty for any other value.
template <>
QString toString<bundle::RigProcOverride>(const bundle::RigProcOverride& value);
} // namespace text

} // namespace zomra
