#include "libvelkad/zomra_processing_entries.h"

#include "libvelkad/zomra_initial_report.h"
#include "libzomra/dense/zomra_dense_matching.h"
#include "libzomra/dense/zomra_dense_report.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_georeferencing.h"
#include "libzomra/init/zomra_init_proc_project.h"
#include "libzomra/init/zomra_undist_processing.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_initial_report.h"
#include "libzomra/report/zomra_stage_failure.h"
#include "libzomra/results/initial.h"
#include "libzomra/services/param_service.h"
#include "libzomra/zomra_processing_interface_helpers.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ScopedDisablePowerSave.h>
#include <zomra/framework/Services.h>
#include <zomra/framework/Time.h>
#include <zomra/framework/Worker.h>
#include <zomra/log/Log.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <omp.h>

#include <exception>

namespace zomra {

namespace {

void setStep(int step)
{
    serviceApplicationState()->setProcessingStep(step);
}

// The track colours keep their RGB; the alpha becomes opaque.
void resetTrackAlpha(PointTrackVector& tracks)
{
    const long n = static_cast<long>(tracks.tracks.size());
#pragma omp parallel for
    for (long i = 0; i < n; ++i)
        tracks.tracks[i].color |= 0xFF000000u;
}

} // namespace

// --- step 2 ---------------------------------------------------------------

bool doDenseProcessing()
{
    const ScopedDisablePowerSave awake;
    Param& param = serviceParam()->param();
    log_info() << "*****************************************************";
    log_info() << "************* do dense ******************************";
    log_info() << "*****************************************************";
    try {
        if (!processingInterfaceHelpers::removeExistingResults(false, true, false, false))
            return false;
        makeSecondStepDirs(param);
        time::TimePoint start = time::now();
        setStep(9);
        DenseMatching driver(param);
        if (!Worker::manage(driver, "Dense matching", 1))
            return false;
        const std::uint64_t clusters = driver.getNoClusters();
        const QString denseTime = QString::fromStdString(time::elapsed(start, false));
        start = time::now();
        if (param.dense().pclTerrainClassf) {
            setStep(12);
            if (!doPCLClassification()) {
                log_error() << "Failed to classify point clouds";
                return false;
            }
        }
        const QString classificationTime = QString::fromStdString(time::elapsed(start, false));
        start = time::now();
        if (param.dense().meshGenerate3dTexturedMesh) {
            if (param.dense().addOnUseSGM) {
                log_warning() << "Cannot generate 3D textured mesh from Semi-Global-Matching results";
            } else if (!doGenerate3DTexturedMesh()) {
                log_error() << "Failed to generate 3D textured mesh";
                return false;
            }
        }
        const QString meshTime = QString::fromStdString(time::elapsed(start, false));
        if (!QFileInfo::exists(reportHTMLPath(param)))
            writeInitialReportFromResults();
        DenseReport report(param, denseTime, classificationTime, meshTime, clusters);
        setStep(20);
        if (!report.doReport())
            log_warning() << "Failed to generate dense report";
        return true;
    } catch (const std::exception& e) {
        log_error() << ">>>Dense matching<<< failed with error (" << e.what() << ")!";
    }
    return false;
}

bool doPCLClassification()
{
    const ScopedDisablePowerSave awake;
    serviceProgress()->setProgress(0, "Performing Point Cloud classification");
    log_processing() << "Performing Point Cloud classification";
    log_info() << "Performing terrain/objects classification...";
    return failStageNotBuilt("Point cloud classification");
}

bool doGenerate3DTexturedMesh()
{
    const ScopedDisablePowerSave awake;
    const Param& param = serviceParam()->param();
    CameraImageVector cameras;
    if (!cameras.read(resultsCamerasPath(param)))
        return false;
    return failStageNotBuilt("Textured mesh generation");
}

// --- single tasks on the step-1 results -------------------------------------

bool doReoptimize(const InitProcProject& project, bool rematch)
{
    const ScopedDisablePowerSave awake;
    const Param& param = serviceParam()->param();
    if (!processingInterfaceHelpers::removeExistingResults(true, false, false, false))
        return false;
    serviceProgress()->setProgress(0, "Initialize");
    log_processing() << "Initialize";
    omp_set_num_threads(getProcessingResources()->maxCPUs());

    InitProcProject copy(project);
    resetTrackAlpha(copy.tracks);
    if (!copy.reoptimize(param, rematch))
        return false;

    Param P = param;
    computeUncertainties(P, copy.cameras, copy.tracks, copy.controlPoints, copy.orientationConstraints,
                         copy.scaleConstraints, copy.converter);
    if (rematch) {
        colorizeTracksWithThumbnails(P, copy.cameras, copy.tracks);
        if (!copy.tracks.write(resultsTracksPath(P)))
            return false;
    }
    Param& open = serviceParam()->param();
    const geo::CoordSystem& out = open.inputs().outCS;
    setOrthoResolutionFromTracks(open.ortho(), copy.tracks, out.unit(), out.linearUnitFactor());
    return true;
}

bool writeInitialReportFromResults()
{
    Param& param = serviceParam()->param();
    ProcCoordConverter converter;
    CameraImageVector cameras;
    PointTrackVector tracks;
    PointTrackControlVector controlPoints;
    ScaleConstraintVector scales;
    OrientationConstraintVector orientations;
    if (!converter.read(coordSystemsPath(param)) || !cameras.read(resultsCamerasPath(param))
        || !tracks.read(resultsTracksPath(param), cameras.size()) || !controlPoints.read(resultsGCPsPath(param))
        || !scales.read(resultsScalesPath(param)) || !orientations.read(resultsOrisPath(param)))
        return false;
    return writeInitialReport(param, converter, cameras, tracks, controlPoints, QString(), QString(), false);
}

bool doReportProcessing()
{
    const ScopedDisablePowerSave awake;
    // The densification and orthomosaic sections come with their
    // subsystems; their failures would not count here.
    return writeInitialReportFromResults();
}

bool doExportReportPDF()
{
    const ScopedDisablePowerSave awake;
    const Param& param = serviceParam()->param();
    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf"));
    if (exporter.isEmpty())
        return failStageNotBuilt("The PDF report export");
    const QString html = reportHTMLPath(param), pdf = reportPDFPath(param);
    if (!QFileInfo::exists(html)) {
        log_error() << "No report to export: " << html;
        return false;
    }
    // The paths go to the exporter as separate arguments, never through a
    // shell.
    QProcess process;
    process.start(exporter, {QStringLiteral("--quiet"), QStringLiteral("--enable-local-file-access"), html, pdf});
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && QFileInfo::exists(pdf);
}

bool doSaveUndistorted()
{
    const ScopedDisablePowerSave awake;
    Param& param = serviceParam()->param();
    InitialParams& initial = param.initial();
    const bool remembered = initial.exportUndistortedImages;
    if (initial.exportCameraParamsAATBBA)
        initial.exportUndistortedImages = true;

    bool ok = false;
    CameraImageVector cameras;
    if (cameras.read(resultsCamerasPath(param))) {
        ok = true;
        if (initial.exportCameraParamsAATBBA) {
            ProcCoordConverter converter;
            PointTrackVector tracks;
            PointTrackControlVector controlPoints;
            const QString gcps = resultsGCPsPath(param);
            ok = converter.read(coordSystemsPath(param)) && tracks.read(resultsTracksPath(param), cameras.size())
                && (!QFileInfo::exists(gcps) || controlPoints.read(gcps))
                && saveParameters(param, converter, cameras, tracks, controlPoints);
        }
        if (ok && initial.exportUndistortedImages) {
            UndistProcessing undistort(param, cameras);
            ok = Worker::manage(undistort, QStringLiteral("Undistorting images"),
                                static_cast<unsigned long>(getProcessingResources()->maxCPUs()));
        }
    }
    initial.exportUndistortedImages = remembered;
    return ok;
}

// --- relative pipeline --------------------------------------------------------

bool initialProcessingRelativePipeline(Param&, std::unique_ptr<FeatureManager> featureManager, CameraImageVector&,
                                       PointTrackVector&)
{
    featureManager.reset();
    // The relative-orientation library is its own subsystem; until it is part
    // of the build the route fails with its recorded failure.
    return failStageNotBuilt("The relative pipeline");
}

} // namespace zomra
