#include "libvelkad/zomra_initial_processing_driver.h"

#include "libvelkad/zomra_sky_segmentation.h"

#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/report/zomra_failure_message.h"
#include "libzomra/services/param_service.h"
#include "libzomra/zomra_processing_interface_helpers.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ScopedDisablePowerSave.h>
#include <zomra/framework/Services.h>
#include <zomra/log/Log.h>

#include <omp.h>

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

InitialStages::Stage missing(const char* what)
{
    return [what](InitialWorkingSet&) {
        fail(1, QString::fromLatin1(what) + " is not available in this build.");
        return StageResult::Failed;
    };
}

StageResult setupFromInputs(InitialWorkingSet& ws)
{
    Inputs& inputs = ws.param.inputs();
    if (!inputs.compatibleCameras(true)) {
        fail(2);
        return StageResult::Abort;
    }
    cameraImageVectorLoader::initFromInputs(ws.cameras, inputs);
    return StageResult::Ok;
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
    setStep(5);
    if (!run(s.rigs))
        return false;
    setStep(2);
    if (!run(s.uncertainties))
        return false;
    setStep(-1);
    return run(s.results) && !stopRequested();
}

} // namespace

InitialStages defaultInitialStages()
{
    InitialStages s;
    s.setup = setupFromInputs;
    s.keypoints = missing("Keypoint extraction");
    s.pairs = missing("Image pair generation");
    s.matching = missing("Keypoint matching");
    s.rawTracks = missing("Track generation");
    s.calibration = missing("Camera calibration");
    s.rollingShutter = missing("Rolling-shutter optimisation");
    s.rematch = missing("Rematching");
    s.addCameras = missing("Adding cameras");
    s.gcps = missing("GCP processing");
    s.rigs = missing("Rig processing");
    s.uncertainties = missing("Uncertainty estimation");
    s.results = missing("Writing the step-1 results");
    s.report = [](InitialWorkingSet&, bool) { return false; };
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
