#include "libvelkad/zomra_initial_processing_driver.h"

#include "libvelkad/zomra_sky_segmentation.h"

#include "libvelkad/zomra_initial_report.h"
#include "libvelkad/zomra_processing_entries.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/zomra_feature_processing.h"
#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_calibration.h"
#include "libzomra/init/zomra_camera_filter.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_georeference_processing.h"
#include "libzomra/init/zomra_georeferencing.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_gcp_processing.h"
#include "libzomra/init/zomra_merge_processing.h"
#include "libzomra/init/zomra_matching.h"
#include "libzomra/init/zomra_rig_processing.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_initial_report.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/report/zomra_failure_message.h"
#include "libzomra/report/zomra_stage_failure.h"
#include "libzomra/services/param_service.h"
#include "libzomra/zomra_processing_interface_helpers.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ScopedDisablePowerSave.h>
#include <zomra/framework/Services.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/Random.h>

#include <omp.h>

#include <algorithm>
#include <exception>

namespace zomra {

namespace {

const char* const kStars = "*****************************************************";

void banner(const char* line)
{
    log_info() << kStars;
    log_info() << line;
    log_info() << kStars;
}

bool stopRequested()
{
    return serviceProgress()->shouldStop();
}

// Records failure `code` and logs its message.
void fail(int code, const QString& text = QString())
{
    serviceApplicationState()->setProcFailure(code, text, QString());
    log_error() << failure_message::message();
}

StageResult result(bool ok)
{
    return ok ? StageResult::Ok : StageResult::Failed;
}

StageResult setupFromInputs(InitialWorkingSet& ws)
{
    Inputs& inputs = ws.param.inputs();
    if (!inputs.compatibleCameras(true)) {
        fail(2);
        return StageResult::Abort;
    }
    inputs.makeOutCSFixed();
    if (!inputs.fixGeotags(false).empty())
        log_warning() << "Some geotags were invalid and therefore removed.";
    cameraImageVectorLoader::initFromInputs(ws.cameras, inputs);
    ws.controlPoints.init(inputs, inputs.gcps, inputs.images);
    if (ws.controlPoints.controlPoints.size() < inputs.gcps.size()) {
        fail(3);
        return StageResult::Abort;
    }
    ws.converter = inputs;
    ws.tracks = PointTrackVector();
    return initialSetupChecks(ws);
}

} // namespace

StageResult initialSetupChecks(InitialWorkingSet& ws)
{
    const Inputs& inputs = ws.param.inputs();
    if (!ws.converter.outCS.valid()) {
        fail(4);
        return StageResult::Failed;
    }
    const InitialParams& initial = ws.param.initial();
    if (initial.calibrationMethod == CalibrationAlternative && initial.geometricallyVerifiedMatching != 1) {
        fail(14);
        return StageResult::Failed;
    }
    ws.cameras.write(resultsCamerasPath(ws.param));
    ws.controlPoints.write(resultsGCPsPath(ws.param));
    ws.converter.write(coordSystemsPath(ws.param));
    if (!inputs.images.empty() && inputs.images.front().exif.gyroRate > 0 && initial.targetCameraDist > 0)
        filterCamerasWithGyroRate(ws.param, ws.cameras);
    return StageResult::Ok;
}

namespace {

// Failure 17 unless some camera is calibrated and enabled and some track
// exists.
StageResult calibratedOrFail(InitialWorkingSet& ws)
{
    if (ws.cameras.nrCalibratedAndEnabled() == 0 || ws.tracks.tracks.empty()) {
        fail(17);
        return StageResult::Failed;
    }
    return StageResult::Ok;
}

// The keypoints the keypoint stage left in the working set; null when that
// stage did not run here (the later stages then read the keypoint file).
FeatureSet* heldKeypoints(InitialWorkingSet& ws)
{
    return ws.features ? ws.features->getSet() : nullptr;
}

StageResult calibrateStage(InitialWorkingSet& ws)
{
    if (!calibrateCameras(ws.param, ws.converter, ws.cameras, ws.controlPoints, ws.tracks, ws.matches,
                          heldKeypoints(ws)))
        return StageResult::Failed;
    if (ws.param.initial().calibrationMethod == CalibrationStandard) {
        const time::Debugger probe(QStringLiteral("INSTRUMENTATION: move scene to global frame"));
        // One block is moved onto its geotags in memory (or normalised in its
        // own frame when it has too few); several are each placed from their
        // block files, by geotags and then control points, and merged.
        if (reconstructionClusterPaths(ws.param).size() == 1) {
            Random random;
            PointTrackControlVector noControls;
            GeoreferenceProcessing(ws.param, ws.converter)
                .transformGeoReference(ws.cameras, ws.tracks, noControls, random);
        } else {
            GeoreferenceProcessing(ws.param, ws.converter).transformGeoReferenceClusters();
            if (!ws.controlPoints.controlPoints.empty()) {
                ScaleConstraintVector scales(ws.param.inputs());
                OrientationConstraintVector orientations(ws.param.inputs());
                GCPProcessing(ws.param, ws.converter, ws.cameras, ws.tracks, ws.controlPoints, scales, orientations)
                    .transformGeoReferenceClusters();
            }
            const time::Debugger merge(QStringLiteral("INSTRUMENTATION: merge blocks"));
            MergeProcessing(ws.param, ws.cameras, ws.tracks, ws.converter).mergeClusters();
        }
    }
    return calibratedOrFail(ws);
}

StageResult relativePipelineStage(InitialWorkingSet& ws)
{
    if (!initialProcessingRelativePipeline(ws.param, nullptr, ws.cameras, ws.tracks))
        return StageResult::Failed;
    return calibratedOrFail(ws);
}

// Where the marked control points disagree with the geotags, the GCP stage
// is run once more as a simulated reoptimisation; then the uncertainties.
StageResult uncertaintiesStage(InitialWorkingSet& ws)
{
    if (ws.controlPoints.countNrProjected3D() != 0 &&
        static_cast<double>(ws.cameras.nrCalibratedWithInlierGeo()) <
            0.9 * static_cast<double>(ws.cameras.nrCalibratedWithGeo())) {
        const time::Debugger probe(QStringLiteral("INSTRUMENTATION: simulate reoptimise"));
        processGCPs(ws.param, ws.converter, ws.cameras, ws.tracks, ws.controlPoints, 2);
    }
    return result(computeUncertainties(ws.param, ws.cameras, ws.tracks, ws.controlPoints,
                                       OrientationConstraintVector(ws.param.inputs()),
                                       ScaleConstraintVector(ws.param.inputs()), ws.converter));
}

StageResult rematchStage(InitialWorkingSet& ws)
{
    const time::Debugger probe(QStringLiteral("INSTRUMENTATION: rematch"));
    try {
        if (rematchTracks(ws.param, ws.converter, ws.cameras, ws.tracks, ws.controlPoints)) {
            ws.cameras.write(resultsCamerasPath(ws.param));
            ws.tracks.write(resultsTracksPath(ws.param));
        }
    } catch (const std::exception& e) {
        serviceApplicationState()->setProcFailure(18, QString::fromUtf8(e.what()), QString());
        log_error() << failure_message::message();
        return StageResult::Failed;
    }
    return StageResult::Ok;
}

StageResult resultsStage(InitialWorkingSet& ws)
{
    if (ws.cameras.nrCalibratedAndEnabled() <= 2) {
        fail(17);
        return StageResult::Failed;
    }
    if (!colorizeTracksWithThumbnails(ws.param, ws.cameras, ws.tracks))
        return StageResult::Failed;
    const bool written = ws.cameras.write(resultsCamerasPath(ws.param)) && ws.tracks.write(resultsTracksPath(ws.param))
        && ws.controlPoints.write(resultsGCPsPath(ws.param)) && ws.converter.write(coordSystemsPath(ws.param));
    return result(written);
}

void setStep(int step)
{
    serviceApplicationState()->setProcessingStep(step);
}

void zeroUsage(int key)
{
    serviceUsageStats()->setValue(static_cast<UsageStatsService::UsageKey>(key), 0);
}

// The chain between the preparation and the closing; false when a stage
// failed (the run still closes), Abort passed on through `abort`.
bool runStages(const InitialStages& s, InitialWorkingSet& ws, bool& abort)
{
    auto run = [&](const InitialStages::Stage& stage) {
        const StageResult r = stage(ws);
        abort = r == StageResult::Abort;
        return r == StageResult::Ok;
    };
    if (!run(s.setup))
        return false;

    banner("************ Keypoints       ************************");
    setStep(0);
    if (!run(s.keypoints))
        return false;
    if (stopRequested())
        return true;

    if (ws.param.initial().isRelativePipeline()) {
        setStep(1);
        if (!run(s.relativePipeline))
            return false;
    } else {
        banner("************ Pairs           ************************");
        setStep(1);
        if (!run(s.pairs))
            return false;
        if (stopRequested())
            return true;
        banner("************ matching        ************************");
        if (!run(s.matching))
            return false;
        if (stopRequested())
            return true;
        banner("************ build tracks        ********************");
        if (!run(s.rawTracks))
            return false;
        if (stopRequested())
            return true;

        banner("************ calibrate          *********************");
        setStep(2);
        if (!run(s.calibration))
            return false;
    }
    if (stopRequested())
        return true;
    if (!run(s.rollingShutter))
        return false;
    if (ws.param.initial().rematch) {
        setStep(3);
        if (!run(s.rematch))
            return false;
    }
    if (!run(s.addCameras))
        return false;
    if (stopRequested())
        return true;
    setStep(4);
    if (!run(s.gcps))
        return false;
    if (!ws.cameras.rigs.empty()) {
        setStep(5);
        if (!run(s.rigs))
            return false;
    }
    setStep(2);
    if (!run(s.uncertainties))
        return false;
    setStep(-1);
    return run(s.results) && !stopRequested();
}

} // namespace

int rollingShutterIterations(unsigned long calibratedCameras)
{
    const long n = static_cast<long>(4000 / (calibratedCameras + 1));
    return static_cast<int>(std::clamp<long>(n, 10, 40));
}

InitialStages::Stage rollingShutterStage(RollingShutterBundle bundle)
{
    return [bundle](InitialWorkingSet& ws) {
        if (!ws.cameras.hasAnyRollingShutter() || ws.param.initial().externalParamOptimization != OptimExtMotionModel)
            return StageResult::Ok;
        const int iterations = rollingShutterIterations(ws.cameras.nrCalibratedAndEnabled());
        log_processing() << "Optimizing with rolling shutter";
        const bool ok = bundle(ws, iterations);
        serviceProgress()->setProgress(100, "Optimizing with rolling shutter");
        if (!ok) {
            log_info() << "bundle rolling shutter failed";
            fail(1);
            return StageResult::Failed;
        }
        return StageResult::Ok;
    };
}

InitialStages defaultInitialStages()
{
    InitialStages s;
    s.setup = setupFromInputs;
    s.keypoints = [](InitialWorkingSet& ws) {
        ws.features = computeKeypoints(ws.param, ws.cameras, &ws.newKeypointImages);
        return result(ws.features != nullptr);
    };
    s.pairs = [](InitialWorkingSet& ws) {
        return result(
            generateImagePairs(ws.param, ws.converter, ws.cameras, ws.controlPoints, ws.matches, heldKeypoints(ws)));
    };
    s.matching = [](InitialWorkingSet& ws) {
        return result(matchImagePairs(ws.param, ws.cameras, ws.matches, &ws.relations, heldKeypoints(ws)));
    };
    s.rawTracks = [](InitialWorkingSet& ws) {
        return result(buildRawTracks(ws.param, ws.cameras, ws.matches, heldKeypoints(ws)));
    };
    s.calibration = calibrateStage;
    s.relativePipeline = relativePipelineStage;
    s.rollingShutter = rollingShutterStage([](InitialWorkingSet& ws, int iterations) {
        return bundle::bundleLatticeGPSGCP(ws.param, ws.tracks, ws.cameras, ws.converter, iterations,
                                           "Optimizing with rolling shutter");
    });
    s.rematch = rematchStage;
    s.addCameras = [](InitialWorkingSet& ws) {
        if (ws.cameras.nrCalibrated() >= ws.cameras.cameras.size())
            return StageResult::Ok;
        return result(addCamerasWithPosition(ws.param, ws.converter, ws.cameras, ws.tracks));
    };
    s.gcps = [](InitialWorkingSet& ws) {
        return result(processGCPs(ws.param, ws.converter, ws.cameras, ws.tracks, ws.controlPoints,
                                  ws.param.initial().isRelativePipeline() ? 2 : 1));
    };
    s.rigs = [](InitialWorkingSet& ws) {
        return result(processRigs(ws.param, ws.converter, ws.cameras, ws.tracks, ws.controlPoints));
    };
    s.uncertainties = uncertaintiesStage;
    s.results = resultsStage;
    s.report = [](InitialWorkingSet& ws, bool failed) {
        return writeInitialReport(ws.param, ws.converter, ws.cameras, ws.tracks, ws.controlPoints, "Initial Processing",
                                  QString::fromStdString(time::elapsed(ws.runStart, false)), failed);
    };
    return s;
}

bool runInitialProcessing(const InitialStages& stages)
{
    ScopedDisablePowerSave awake;
    try {
        Param& param = serviceParam()->param();
        if (!processingInterfaceHelpers::removeExistingResults(true, false, false, false))
            return false;
        makeFirstStepDirs(param);
        serviceApplicationState()->clearProcFailure();
        omp_set_num_threads(getProcessingResources()->maxCPUs());
        param.inputs().sortImages();
        runSkySegmentation(param);

        InitialWorkingSet ws(param);
        ws.runStart = time::now();
        bool abort = false;
        const bool success = runStages(stages, ws, abort);
        if (abort)
            return false;
        if (stopRequested())
            return false;
        const bool reported = stages.report(ws, !success);
        if (!reported || !success) {
            const QString message = failure_message::message();
            if (!message.isEmpty())
                log_error() << "Error e0046: Processing failed. " << message;
            zeroUsage(5);
            zeroUsage(3);
            zeroUsage(4);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        log_error() << "Caught exception <" << e.what() << "> during initial processing!";
    } catch (...) {
        log_error() << "Caught unknown exception during initial processing!";
    }
    return false;
}

bool doInitialProcessing()
{
    return runInitialProcessing(defaultInitialStages());
}

} // namespace zomra
