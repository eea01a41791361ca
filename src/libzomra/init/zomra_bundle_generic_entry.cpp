#include "libzomra/init/zomra_bundle_generic_entry.h"

#include <zomra/log/Log.h>

#include <atomic>

namespace zomra {
namespace bundle {

namespace {
std::atomic<GenericBundleFn> g_generic{nullptr};
}

void setGenericBundle(GenericBundleFn fn)
{
    g_generic.store(fn);
}

GenericBundleFn genericBundle()
{
    return g_generic.load();
}

int runGenericBundle(const std::vector<unsigned>& imageIndexes, int div, int countThreshold, bool adjustStructure,
                     double initialDamping, double dampingThreshold, double minError, double minVariance,
                     double emThreshold, OptimExtType extType, OptimIntType intType, const Param& param,
                     RigProcOverride rigOverride, bool detachModeFive, bool flag, int progress, const QString& text,
                     double gpsFactor, double gcpFactor, double relativeFactor, const ProcCoordConverter& converter,
                     CameraImageVector& cameras, PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                     PointTrackControlVector& controlPoints, ScaleConstraintVector& scaleConstraints,
                     OrientationConstraintVector& orientationConstraints)
{
    const GenericBundleFn fn = g_generic.load();
    if (!fn) {
        log_error() << "The generic bundle adjustment is not available in this program.";
        return 0;
    }
    return fn(imageIndexes, div, countThreshold, adjustStructure, initialDamping, dampingThreshold, minError,
              minVariance, emThreshold, extType, intType, param, rigOverride, detachModeFive, flag, progress, text,
              gpsFactor, gcpFactor, relativeFactor, converter, cameras, rawTracks, tracks, controlPoints,
              scaleConstraints, orientationConstraints);
}

} // namespace bundle
} // namespace zomra
