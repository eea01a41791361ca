#include "libzomra/init/zomra_bundle_rig.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_bundle_lattice_core.h"
#include "libzomra/init/zomra_bundle_rig_policy.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <QString>

namespace zomra {
namespace bundle {

namespace {

bool usable(const CameraImage& c)
{
    return c.isCal && c.enabled == 2;
}

// Observations per camera that the classic solver would use: tracks (thinned
// on a grid for div >= 2) and control points, masked-out cameras zeroed.
std::vector<int> countVisible(PointTrackVector& tracks, PointTrackControlVector& controlPoints,
                              const CameraImageVector& cameras, int div, int& progress, const QString& title,
                              const std::vector<bool>& cameraMask)
{
    const std::size_t n = cameras.size();
    std::vector<int> nrVisible(n, -1);
    if (div < 2) {
        for (PointTrack& t : tracks.tracks) {
            t.useInBundle = true;
            for (const CalibratedImagePoint& o : t.points)
                if (o.cam >= 0 && std::size_t(o.cam) < n && usable(cameras[std::size_t(o.cam)]))
                    ++nrVisible[std::size_t(o.cam)];
        }
    } else {
        Bundle::filterTracksGrid(nrVisible, cameras, tracks, static_cast<double>(div), progress,
                                 progress == -1 ? QStringLiteral("Optimize init.") : title);
        nrVisible.resize(n, -1);
    }
    for (const PointTrackControl& c : controlPoints.controlPoints) {
        if (c.type == MTP_CHECK_POINT)
            continue;
        for (const CalibratedImagePoint& o : c.points)
            if (o.cam >= 0 && std::size_t(o.cam) < n && usable(cameras[std::size_t(o.cam)]))
                ++nrVisible[std::size_t(o.cam)];
    }
    if (cameraMask.size() == n && n != 0)
        for (std::size_t i = 0; i < n; ++i)
            if (!cameraMask[i])
                nrVisible[i] = 0;
    return nrVisible;
}

} // namespace

bool bundleLatticeGPSGCPRig(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                            OrientationConstraintVector& orientations, CameraImageVector& cameras,
                            const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType,
                            RigProcOverride rigOverride, bool detachModeFive, int div, double targetError,
                            double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                            double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                            const QString& title, const OptimizerType& optimizer, const std::vector<bool>& cameraMask)
{
    std::vector<unsigned> list;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameraMask.size() != cameras.size() || cameraMask[i])
            list.push_back(static_cast<unsigned>(i));
    switch (optimizer) {
    case OptimizerStandard:
        log_debug() << "Using CLASSIC bundle adjustment";
        return bundleLatticeGPSGCPRig(param, tracks, rawTracks, controlPoints, scales, orientations, cameras,
                                      converter, intType, extType, rigOverride, detachModeFive, div, targetError,
                                      minVariance, minVarianceMtp, startDamping, weiGPS, camOut, weiGCP, GCPout,
                                      weiRigRel, progress, title, cameraMask);
    case OptimizerGeneric:
        log_debug() << "Using CERES bundle adjustment";
        return runGenericBundle(list, div, 0, true, startDamping, 1e-10, targetError, minVariance, 0.001, extType,
                                intType, param, rigOverride, detachModeFive, true, progress, title, weiGPS, weiGCP,
                                weiRigRel, converter, cameras, rawTracks, tracks, controlPoints, scales,
                                orientations) != 0;
    default:
        return false;
    }
}

bool bundleLatticeGPSGCPRig(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                            OrientationConstraintVector& orientations, CameraImageVector& cameras,
                            const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType,
                            RigProcOverride rigOverride, bool detachModeFive, int div, double targetError,
                            double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                            double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                            const QString& title, const std::vector<bool>& cameraMask)
{
    const time::Debugger timer(QStringLiteral("bundleLatticeGPSGCPRig"));
    log_info() << "Bundle GPSGCP optimization: " << text::toString(intType) << " " << text::toString(extType) << " "
               << text::toString(rigOverride) << " div: " << div
               << " tracks: " << static_cast<unsigned long>(tracks.tracks.size())
               << " gcps: " << static_cast<unsigned long>(controlPoints.controlPoints.size());
    const std::vector<int> nrVisible = countVisible(tracks, controlPoints, cameras, div, progress, title, cameraMask);
    return bundleLatticeGPSGCPRig(param, tracks, rawTracks, controlPoints, scales, orientations, cameras, converter,
                                  nrVisible, 0, intType, extType, rigOverride, detachModeFive, targetError,
                                  minVariance, minVarianceMtp, startDamping, weiGPS, camOut, weiGCP, GCPout, weiRigRel,
                                  progress, title);
}

bool bundleLatticeGPSGCPRig(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                            PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                            OrientationConstraintVector& orientations, CameraImageVector& cameras,
                            const ProcCoordConverter& converter, const std::vector<int>& nrVisible, int minVisible,
                            OptimIntType intType, OptimExtType extType, RigProcOverride rigOverride,
                            bool detachModeFive, double targetError, double minVariance, double minVarianceMtp,
                            double startDamping, double weiGPS, double camOut, double weiGCP, double GCPout,
                            double weiRigRel, int progress, const QString& title)
{
    lattice::RigArgs rig;
    rig.nrVisible = &nrVisible;
    rig.minVisible = minVisible;
    rig.rigOverride = rigOverride;
    rig.detachModeFive = detachModeFive;
    rig.weiRigRel = weiRigRel;
    return lattice::runRig(lattice::Kind::Rig, param, tracks, rawTracks, controlPoints, scales, orientations, cameras,
                           converter, rig, intType, extType, targetError, minVariance, minVarianceMtp, startDamping,
                           weiGPS, camOut, weiGCP, GCPout, progress, title);
}

bool bundleGPSGCPRig(const Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                     const ProcCoordConverter& converter, const std::vector<int>& nrVisible, int minVisible,
                     OptimIntType intType, OptimExtType extType, RigProcOverride rigOverride, double targetError,
                     double minVariance, double minVarianceMtp, double startDamping, double weiGPS, double camOut,
                     double weiGCP, double GCPout, double weiRigRel, int progress, const QString& title,
                     const OptimizerType& optimizer)
{
    const time::Debugger timer(QStringLiteral("bundleLatticeGPSGCPRig"));
    log_info() << "Bundle GPSGCP optimization: " << text::toString(intType) << " " << text::toString(extType) << " "
               << text::toString(rigOverride) << " tracks: " << static_cast<unsigned long>(tracks.tracks.size());
    for (PointTrack& t : tracks.tracks)
        t.useInBundle = true;
    PointTrackStructVector rawTracks;
    PointTrackControlVector controlPoints;
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
    switch (optimizer) {
    case OptimizerStandard:
        return bundleLatticeGPSGCPRig(param, tracks, rawTracks, controlPoints, scales, orientations, cameras,
                                      converter, nrVisible, minVisible, intType, extType, rigOverride, false,
                                      targetError, minVariance, minVarianceMtp, startDamping, weiGPS, camOut, weiGCP,
                                      GCPout, weiRigRel, progress, title);
    case OptimizerGeneric: {
        std::vector<unsigned> list;
        for (std::size_t i = 0; i < nrVisible.size() && i < cameras.size(); ++i)
            if (nrVisible[i] > minVisible)
                list.push_back(static_cast<unsigned>(i));
        return runGenericBundle(list, -1, -1, true, startDamping, 1e-6, targetError, minVariance, 0.001, extType,
                                intType, param, rigOverride, false, true, progress, title, weiGPS, weiGCP, weiRigRel,
                                converter, cameras, rawTracks, tracks, controlPoints, scales, orientations) != 0;
    }
    default:
        return false;
    }
}

bool bundleLatticeGPSGCPRigCovariance(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                                      PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                                      OrientationConstraintVector& orientations, CameraImageVector& cameras,
                                      const ProcCoordConverter& converter, OptimIntType intType, OptimExtType extType,
                                      RigProcOverride rigOverride, bool detachModeFive, int div, double targetError,
                                      double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                                      double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                                      const QString& title, const std::vector<bool>& cameraMask)
{
    const std::vector<int> nrVisible = countVisible(tracks, controlPoints, cameras, div, progress, title, cameraMask);
    return bundleLatticeGPSGCPRigCovariance(param, tracks, rawTracks, controlPoints, scales, orientations, cameras,
                                            converter, nrVisible, 0, intType, extType, rigOverride, detachModeFive,
                                            targetError, minVariance, minVarianceMtp, startDamping, weiGPS, camOut,
                                            weiGCP, GCPout, weiRigRel, progress, title);
}

bool bundleLatticeGPSGCPRigCovariance(const Param& param, PointTrackVector& tracks, PointTrackStructVector& rawTracks,
                                      PointTrackControlVector& controlPoints, ScaleConstraintVector& scales,
                                      OrientationConstraintVector& orientations, CameraImageVector& cameras,
                                      const ProcCoordConverter& converter, const std::vector<int>& nrVisible,
                                      int minVisible, OptimIntType intType, OptimExtType extType,
                                      RigProcOverride rigOverride, bool detachModeFive, double targetError,
                                      double minVariance, double minVarianceMtp, double startDamping, double weiGPS,
                                      double camOut, double weiGCP, double GCPout, double weiRigRel, int progress,
                                      const QString& title)
{
    lattice::RigArgs rig;
    rig.nrVisible = &nrVisible;
    rig.minVisible = minVisible;
    rig.rigOverride = rigOverride;
    rig.detachModeFive = detachModeFive;
    rig.weiRigRel = weiRigRel;
    return lattice::runRig(lattice::Kind::RigCovariance, param, tracks, rawTracks, controlPoints, scales, orientations,
                           cameras, converter, rig, intType, extType, targetError, minVariance, minVarianceMtp,
                           startDamping, weiGPS, camOut, weiGCP, GCPout, progress, title);
}

} // namespace bundle
} // namespace zomra
