// Reoptimisation of the loaded step-1 project, its georeferencing by a rigid
// transform, and the writing of the step-1 result files.

#include "libzomra/init/zomra_init_proc_project.h"

#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_calc_rigid_transfroms.h"
#include "libzomra/init/zomra_gcp_processing.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_rematch_processing.h"
#include "libzomra/init/zomra_rig_processing.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/results/initial.h"
#include "libzomra/services/param_service.h"

#include <zomra/file/File.h>
#include <zomra/framework/ScopedDisablePowerSave.h>
#include <zomra/framework/Services.h>
#include <zomra/log/Log.h>

#include <QDir>

#include <exception>

namespace zomra {

namespace {

bool stopRequested()
{
    return serviceProgress()->shouldStop();
}

// All six step-1 result files of the state held, each write checked.
bool writeResultFiles(const Param& p, const ProcCoordConverter& conv, const CameraImageVector& cams,
                      const PointTrackVector& trks, const PointTrackControlVector& ctrls,
                      const ScaleConstraintVector& scales, const OrientationConstraintVector& oris)
{
    return cams.write(resultsCamerasPath(p)) && trks.write(resultsTracksPath(p)) && ctrls.write(resultsGCPsPath(p))
        && scales.write(resultsScalesPath(p)) && oris.write(resultsOrisPath(p)) && conv.write(coordSystemsPath(p));
}

// The rig relatives of a reoptimised block. Blocks without rigs have none to
// estimate (their adjustment is the rig-less one of the georeferencing);
// blocks with rigs go through the rig processing, which adjusts with the rig
// lattice. Kept in one place so the coordinator can switch the rig route.
bool estimateRigRelatives(Param& p, ProcCoordConverter& conv, CameraImageVector& cams, PointTrackVector& trks,
                          PointTrackControlVector& ctrls)
{
    if (cams.rigs.empty())
        return true;
    return processRigs(p, conv, cams, trks, ctrls);
}

} // namespace

bool InitProcProject::reoptimize(const Param& param, bool rematch)
{
    Param P = param;
    log_info() << (rematch ? "Rematch and reoptimize" : "Reoptimize");
    if (cameras.empty()) {
        log_error() << "Cannot reoptimize a project which has not been processed yet!";
        return false;
    }
    const ProcCoordConverter& inputsConv = P.inputs();
    if (!converter.equal(inputsConv)) {
        log_error() << "Cannot reoptimize: coordinate systems of param and processing results are not the same!";
        return false;
    }
    cameras.georeferenced = 0;
    scaleConstraints.set(P.inputs());
    orientationConstraints.set(P.inputs());
    if (stopRequested())
        return false;

    // The state before the adjustment: a failed write fails the call, so the
    // result files never silently lag behind what is reported.
    if (!writeResultFiles(P, converter, cameras, tracks, controlPoints, scaleConstraints, orientationConstraints)) {
        log_error() << "Reoptimize: writing the result files failed";
        return false;
    }
    CameraImageVector fresh;
    cameraImageVectorLoader::initFromInputs(fresh, P.inputs());
    if (!fresh.write(initCamerasPath(P))) {
        log_error() << "Reoptimize: writing the initial cameras failed";
        return false;
    }
    if (stopRequested())
        return false;

    if (rematch) {
        PointTrackStructVector raw;
        if (raw.read(initTracksPath(P), cameras.size())) {
            ReMatchProcessing rm(P, converter, cameras, tracks, controlPoints, raw);
            if (!rm.rematch(true))
                return false;
        }
    }
    if (stopRequested())
        return false;
    if (!estimateRigRelatives(P, converter, cameras, tracks, controlPoints))
        log_warning() << "Reoptimize: the rig relatives were not estimated";

    InitialProcessing::printProjectionStatistics(cameras, tracks, QStringLiteral("reoptimize atp"));
    InitialProcessing::printProjectionStatistics(cameras, controlPoints, QStringLiteral("reoptimize mtp"));
    GCPProcessing(P, converter, cameras, tracks, controlPoints, scaleConstraints, orientationConstraints)
        .transformGeoReference(rematch ? GCPProcessing::RematchReoptimize : GCPProcessing::Reoptimize);
    if (stopRequested())
        return false;

    for (PointTrackControl& p : controlPoints.controlPoints)
        triangulateControlPoint(p, cameras, converter);
    correctTiePointsCoordinates(controlPoints, converter);

    try {
        if (stopRequested())
            return false;
        if (!writeResultFiles(P, converter, cameras, tracks, controlPoints, scaleConstraints,
                              orientationConstraints)) {
            log_error() << "Reoptimize: writing the result files failed";
            return false;
        }
        if (stopRequested())
            return false;
        const ScopedDisablePowerSave awake;
        if (!saveParameters(P, converter, cameras, tracks, controlPoints))
            log_warning() << "Reoptimize: the parameter files were not written";
        return hasAllFirstStepResults(P);
    } catch (const std::exception&) {
        log_error() << "Exception during reoptimize!";
        return false;
    }
}

bool InitProcProject::applyRigidTransform()
{
    const Param& param = serviceParam()->param();
    ProgressStatusService* progress = serviceProgress();
    log_info() << "apply rigid transformation()";
    progress->setProgress(0ul, 7ul, QStringLiteral("Calculating transformation matrix."));
    log_processing() << "Calculating transformation matrix.";
    std::uint64_t step = 1;

    RigidTransform3D T;
    bool flag = false;
    if (!optimizedRigidTransform::calculateFull(converter, cameras, controlPoints, scaleConstraints,
                                                orientationConstraints, T, flag)) {
        progress->setProgress(6ul, 7ul, QStringLiteral("Calculation of the transformation failed."));
        return false;
    }
    const Eigen::Vector3d d = converter.outCS.offset - param.inputs().outCS.offset;
    T.addTranslation(d);
    converter.outCS.offset = param.inputs().outCS.offset;

    progress->setProgress(1ul, 7ul, QStringLiteral("Transforming the points."));
    log_processing() << "Transforming the points.";
    step = 2;
    InitialProcessing::transform(tracks, controlPoints, cameras, T);
    cameras.georeferenced = flag ? 1 : 0;

    const bool ok = writeProjectResults(converter, cameras, tracks, controlPoints, scaleConstraints, step, 7);
    if (!ok)
        progress->setProgress(6ul, 7ul, QStringLiteral("Writing result files failed."));
    return ok;
}

bool writeProjectResults(const ProcCoordConverter& conv, const CameraImageVector& cams, const PointTrackVector& trks,
                         const PointTrackControlVector& ctrls, const ScaleConstraintVector& scales,
                         std::uint64_t& step, std::uint64_t total)
{
    const Param& param = serviceParam()->param();
    auto next = [&](const char* text) {
        serviceProgress()->setProgress(static_cast<unsigned long>(step), static_cast<unsigned long>(total),
                                       QString::fromLatin1(text));
        log_processing() << text;
        ++step;
    };
    next("Save cameras.");
    if (!cams.write(resultsCamerasPath(param)))
        return false;
    next("Save automatic tie points.");
    if (!trks.write(resultsTracksPath(param)))
        return false;
    next("Save GCPs.");
    if (!ctrls.write(resultsGCPsPath(param)))
        return false;
    next("Save scale constraints.");
    if (!scales.write(resultsScalesPath(param)))
        return false;
    next("Save coord.system.");
    if (!conv.write(coordSystemsPath(param)))
        return false;
    next("Save output coordinate system data.");
    return doWriteOutCSFiles();
}

bool doWriteOutCSFiles()
{
    const ScopedDisablePowerSave awake;
    const Param& param = serviceParam()->param();
    if (!param.initial().exportCameraParamsAATBBA)
        return true;
    QDir().mkpath(paramsDir(param));
    const geo::OutCoordSystem& out = param.inputs().outCS;
    if (!file::writeText(paramsOutPRJPath(param), out.wkt()))
        return false;
    const QString offset = QStringLiteral("%1 %2 %3")
                               .arg(out.offset.x(), 0, 'f', 3)
                               .arg(out.offset.y(), 0, 'f', 3)
                               .arg(out.offset.z(), 0, 'f', 3);
    return file::writeText(paramsOutXYZPath(param), offset);
}

} // namespace zomra
