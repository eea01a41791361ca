#include "libzomra/init/zomra_rig_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/rig_image_sampling.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_bundle_rig_relatives.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_initial_processing_core.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_rematch_processing.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/report/zomra_stage_failure.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/log/LogEigen.h>
#include <zomra/text/Text.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace zomra {

namespace {

const char* const kCalibrateText = "Calibrate rig cameras";

bool placedByCalibrate(RigSecondaryProcType mode)
{
    return mode != RigCalibrate && mode != RigCalibrateRotation;
}

} // namespace

CameraRigProcessing::CameraRigProcessing(const Param& param, const ProcCoordConverter& converter,
                                         CameraImageVector& cameras, PointTrackVector& tracks,
                                         PointTrackControlVector& controlPoints)
    : m_param(param), m_converter(converter), m_cameras(cameras), m_tracks(tracks), m_controlPoints(controlPoints)
{
}

int CameraRigProcessing::iterations(unsigned long calibrated)
{
    const unsigned long n = 4000 / (calibrated + 1);
    return static_cast<int>(std::clamp<unsigned long>(n, 30, 60));
}

RigSecondaryProcType CameraRigProcessing::modeOfRig(std::size_t rig) const
{
    const std::vector<Rig>& definitions = m_param.inputs().rigs;
    return rig < definitions.size() ? definitions[rig].mode : RigRelyOnRelatives;
}

RigSecondaryProcType CameraRigProcessing::modeOfImage(unsigned long i) const
{
    try {
        return m_param.inputs().rig(i).mode;
    } catch (const std::exception&) {
        // An image whose camera no definition names: its rig's own mode.
        const int rig = m_cameras[i].rigIndex;
        return rig >= 0 ? modeOfRig(std::size_t(rig)) : RigRelyOnRelatives;
    }
}

void CameraRigProcessing::runNormal()
{
    if (m_cameras.rigs.empty())
        return;
    if (m_cameras.nrEnabledSecondary() == 0) {
        log_info() << "No secondary rig cameras";
        return;
    }
    log_info() << "********************************";
    log_info() << "******** rig processing ********";
    log_info() << "********************************";
    printRigs();
    const auto [placed, alreadyCalibrated] = calibrate();

    bool allRelyOnRelatives = true;
    for (std::size_t r = 0; r < m_cameras.rigs.size(); ++r)
        allRelyOnRelatives = allRelyOnRelatives && modeOfRig(r) == RigRelyOnRelatives;
    if (allRelyOnRelatives)
        return;
    if (placed <= alreadyCalibrated)
        return;

    const OptimizerType optimizer = m_param.initial().optimizerType;
    if (rig::anyOptimized(m_param.inputs().rigs)) {
        ReMatchProcessing::rematchRig(m_param, m_converter, m_cameras, m_tracks,
                                      ReMatchProcessing::GeometryEstimateRig, ReMatchProcessing::SkipRigRematchNo);
        const int n = iterations(m_cameras.nrCalibrated());
        bundle::bundleRigRelatives(m_param, m_tracks, m_cameras, OptimIntNone, OptimExtNone, false, n, 100.0,
                                   optimizer);
    } else {
        ReMatchProcessing::rematchRig(m_param, m_converter, m_cameras, m_tracks,
                                      ReMatchProcessing::GeometryEstimateNone, ReMatchProcessing::SkipRigRematchNo);
    }
    optimise(false);
}

void CameraRigProcessing::runEstRel()
{
    if (estimateRelatives(m_param, m_cameras, m_tracks, OptimRigNone))
        optimise(true);
}

std::pair<std::uint32_t, std::uint32_t> CameraRigProcessing::calibrate()
{
    log_processing() << kCalibrateText;
    const unsigned long n = m_cameras.size();
    std::uint32_t placed = 0, alreadyCalibrated = 0;
    for (unsigned long i = 0; i < n; ++i) {
        serviceProgress()->setProgress(i, n, QString::fromLatin1(kCalibrateText));
        CameraImage& image = m_cameras[i];
        if (image.rigIndex < 0 || image.rigCameraIndex < 0 || image.enabled != 2)
            continue;
        if (!placedByCalibrate(modeOfImage(i)))
            continue;
        if (image.isCal) {
            log_debug() << "Secondary camera " << image.fileName << " already calibrated";
            ++alreadyCalibrated;
            continue;
        }
        const std::uint64_t primary = image.rigInstance;
        if (primary >= n || !m_cameras[primary].isCal || !m_cameras[primary].calibCamera || !image.calibCamera)
            continue;
        RigCameraPose pose;
        try {
            pose = m_cameras.rigSecondaryCameraPose(i);
        } catch (const std::out_of_range&) {
            log_debug() << "No rig pose for " << image.fileName;
            continue;
        }
        CameraExternals& ext = image.calibCamera->ext();
        const Eigen::RowVector3d angles = pose.R.eulerAngles();
        double* p = ext.ownParameters();
        p[0] = angles(0);
        p[1] = angles(1);
        p[2] = angles(2);
        ext.initMotion();
        p[3] = pose.c.x();
        p[4] = pose.c.y();
        p[5] = pose.c.z();
        ext.initMotion();
        image.isCal = true;
        log_debug() << "Calibrated secondary camera " << image.fileName;
        ++placed;
    }
    serviceProgress()->setProgress(100, QString::fromLatin1(kCalibrateText));
    if (placed > 0)
        log_info() << "Calibrated " << placed << " secondary rig cameras";
    return {placed, alreadyCalibrated};
}

void CameraRigProcessing::optimise(bool calibrateRigs)
{
    const InitialParams& initial = m_param.initial();
    if (initial.internalParamOptimization == OptimIntNone && initial.externalParamOptimization == OptimExtNone)
        return;
    const int n = iterations(m_cameras.nrCalibrated());
    PointTrackStructVector noRawTracks;
    ScaleConstraintVector noScales;
    OrientationConstraintVector noOrientations;
    bundle::bundleLatticeGPSGCPRig(m_param, m_tracks, noRawTracks, m_controlPoints, noScales, noOrientations,
                                   m_cameras, m_converter, initial.internalParamOptimization,
                                   initial.externalParamOptimization,
                                   calibrateRigs ? bundle::RigProcOverrideCalOpt : bundle::RigProcOverrideNone, false,
                                   n, 0.4, 0.05, 0.1, 100, 1000, 1e-8, 1, 1e-8, 1.0, 0, QStringLiteral("Optimize"),
                                   initial.optimizerType, std::vector<bool>());
    InitialProcessing::removeTracksWeight(m_tracks);
    InitialProcessing::removeTracksProject(m_cameras, m_tracks);
    InitialProcessingCore::computeProjectionError(m_cameras, m_tracks);
    InitialProcessing::removeTracksError(m_tracks, 10.0);
    InitialProcessing::removeTracksRig(m_tracks, m_cameras);
    InitialProcessing::computeConsistentTracks(m_tracks, m_cameras, 2.5);
    InitialProcessingCore::printProjectionStatistics(m_cameras, m_tracks,
                                                     QStringLiteral("After removing measurments weight"));
}

void CameraRigProcessing::printRigs() const
{
    const CamerasData& models = m_param.inputs().cameras;
    for (std::size_t i = 0; i < m_cameras.rigs.size(); ++i) {
        const CameraRig& rig = m_cameras.rigs[i];
        const std::vector<Rig>& definitions = m_param.inputs().rigs;
        const bool adjust = i < definitions.size() && definitions[i].adjustRefCamera;
        log_info() << "Rig " << static_cast<unsigned long>(i) << " <" << rig.name << " processing "
                   << text::toString(modeOfRig(i)) << (adjust ? " adjust reference camera" : "") << "\n"
                   << " ref cam <" << models.cameraUniqueName(rig.referenceCameraId) << "> ID "
                   << static_cast<unsigned long long>(rig.referenceCameraId);
        for (std::size_t j = 0; j < rig.secondaries.size(); ++j) {
            const RigSecondaryCamera& sec = rig.secondaries[j];
            log_info() << " cam " << static_cast<unsigned long>(j) << " <" << models.cameraUniqueName(sec.cameraId)
                       << "> ID " << static_cast<unsigned long long>(sec.cameraId) << " R [°] "
                       << sec.R.eulerAnglesAsDegree() << " t " << sec.t;
        }
    }
}

bool processRigs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints)
{
    // The rigs of the camera set and the project's rig definitions are read
    // as parallel lists.
    const std::size_t defined = param.inputs().rigs.size();
    if (cameras.rigs.size() != defined)
        return failStage(QStringLiteral("Rig processing: the cameras have %1 rigs but the project defines %2.")
                        .arg(cameras.rigs.size())
                        .arg(defined));
    try {
        CameraRigProcessing rigs(param, converter, cameras, tracks, controlPoints);
        if (param.initial().calibrationMethod == CalibrationStandard)
            rigs.runNormal();
        rigs.runEstRel();
    } catch (const std::exception& e) {
        return failStage(QStringLiteral("Rig processing failed: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

} // namespace zomra
