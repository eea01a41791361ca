#include "libvelkad/zomra_merge_driver.h"
#include "libzomra/report/zomra_initial_report.h"

#include "libvelkad/zomra_initial_report.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_feature_processing.h"
#include "libzomra/init/zomra_init_proc_project.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matching.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_project_merge.h"
#include "libzomra/init/zomra_rig_processing.h"
#include "libzomra/init/zomra_undist_processing.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_file_copier.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_failure_message.h"
#include "libzomra/results/initial.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ScopedDisablePowerSave.h>
#include <zomra/framework/Services.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <QDir>
#include <QFileInfo>

#include <omp.h>

#include <map>
#include <memory>

namespace zomra {

namespace {

void fail(int code)
{
    serviceApplicationState()->setProcFailure(code, QString(), QString());
    log_error() << failure_message::message();
}

bool stopRequested()
{
    return serviceProgress()->shouldStop();
}

void banner(const char* middle)
{
    log_info() << "*****************************************************";
    log_info() << middle;
    log_info() << "*****************************************************";
}

// For each image of the project, the index of the same image in the open
// project, or all bits set.
std::vector<std::uint64_t> imageMap(const Inputs& open, const Param& project)
{
    std::vector<std::uint64_t> map;
    for (const InputImage& image : project.inputs().images) {
        const std::uint64_t i = open.indexOfImage(image.path);
        map.push_back(i < open.images.size() ? i : ~std::uint64_t(0));
    }
    return map;
}

// Copies the existing files of every mapped image of every project, as
// `pathOf` names them in the project and in the open project.
void copyImageFiles(const Param& open, const std::vector<Param>& projects,
                    const std::vector<std::vector<std::uint64_t>>& maps,
                    const std::vector<QString (*)(const Param&, std::uint64_t)>& kinds, const QString& title,
                    bool warn, const char* failure)
{
    QStringList sources, destinations;
    for (std::size_t p = 0; p < projects.size(); ++p)
        for (std::size_t j = 0; j < maps[p].size(); ++j) {
            if (maps[p][j] == ~std::uint64_t(0))
                continue;
            for (auto pathOf : kinds) {
                const QString source = pathOf(projects[p], j);
                if (QFileInfo::exists(source)) {
                    sources << source;
                    destinations << pathOf(open, maps[p][j]);
                }
            }
        }
    if (sources.isEmpty())
        return;
    FileCopier copier(sources, destinations);
    if (!Worker::manage(copier, title, 1)) {
        if (warn)
            log_warning() << failure;
        else
            log_error() << failure;
    }
}

// The undistorted images of the calibrated cameras, when the step-1 option
// asks for them; true when there is nothing to do.
bool saveUndistortedCameras(const Param& param, const CameraImageVector& cameras)
{
    if (!param.initial().exportUndistortedImages)
        return true;
    UndistProcessing undistort(param, cameras);
    return Worker::manage(undistort, QStringLiteral("Undistorting images"),
                          static_cast<unsigned long>(getProcessingResources()->maxCPUs()));
}

// The closing report of the merge.
bool closeMerge(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                PointTrackVector& tracks, const PointTrackControlVector& controlPoints, bool result)
{
    if (stopRequested())
        return false;
    // The merged tracks give the orthomosaic resolution whatever the result.
    const geo::CoordSystem& out = param.inputs().outCS;
    setOrthoResolutionFromTracks(param.ortho(), tracks, out.unit(), out.linearUnitFactor());
    // The quality report alone: the exports of the step-1 report (tie points
    // included) are not the merge's, and a failed merge exports nothing.
    installReportHooks();
    const QString temp = tempDir(param);
    const bool reported = QDir().mkpath(temp)
        && writeInitialQualityReport(param, converter, cameras, tracks, controlPoints, QStringLiteral("Merge"),
                                     QString(), !result);
    QDir(temp).removeRecursively();
    if (!result)
        return false;
    PointTrackControlVector saved = controlPoints;
    // Both exports are attempted whatever the other gives.
    const bool parameters = saveParameters(param, converter, cameras, tracks, saved);
    const bool undistorted = saveUndistortedCameras(param, cameras);
    return parameters && reported && undistorted;
}

} // namespace

bool doMergeProcessing(const std::vector<Param>& projects, bool rigFlag)
{
    const ScopedDisablePowerSave awake;
    Param& param = serviceParam()->param();
    Inputs& inputs = param.inputs();
    omp_set_num_threads(getProcessingResources()->maxCPUs());

    if (!inputs.compatibleCameras(true)) {
        fail(2);
        return false;
    }
    inputs.sortImages();
    inputs.makeOutCSFixed();
    CameraImageVector cameras;
    cameraImageVectorLoader::initFromInputs(cameras, inputs);
    PointTrackControlVector controlPoints;
    controlPoints.init(inputs, inputs.gcps, inputs.images);
    if (controlPoints.controlPoints.size() < inputs.gcps.size()) {
        fail(3);
        return false;
    }
    ProcCoordConverter converter = inputs;
    PointTrackVector tracks;
    const time::TimePoint start = time::now();
    bool rigMerge = rigFlag && cameras.rigs.size() == 1;
    for (const Param& p : projects)
        rigMerge = rigMerge && p.inputs().rigs.empty();

    if (!converter.outCS.valid()) {
        fail(4);
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    }
    param.setRoi({});
    if (!cameras.write(resultsCamerasPath(param)) || !cameras.write(initCamerasPath(param))
        || !controlPoints.write(resultsGCPsPath(param)) || !converter.write(coordSystemsPath(param))) {
        log_error() << "Merge: writing the step-1 files failed";
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    }
    std::vector<std::vector<std::uint64_t>> maps;
    for (const Param& p : projects)
        maps.push_back(imageMap(inputs, p));

    log_debug() << "copy segment files";
    copyImageFiles(param, projects, maps, {segmentTreePath, segmentPixelsPath, segmentLabelPath},
                   QStringLiteral("Copying segment files"), true, "Error copying segment files");
    banner("************ Keypoints       ************************");
    log_debug() << "Copying normalised images";
    copyImageFiles(param, projects, maps, {normalisedImagePath}, QStringLiteral("Copying normalized images"), true,
                   "Error copying normalised images");

    std::vector<std::uint32_t> computed;
    {
        FeatureManager features(param);
        const bool merged = features.merge(projects) && features.getSet()
            && !doAnyImagesNeedProcessing(cameras, *features.getSet());
        if (merged) {
            markAllImagesDone(inputs);
            if (!features.write())
                return closeMerge(param, converter, cameras, tracks, controlPoints, false);
        } else if (!computeKeypoints(param, cameras, &computed)) {
            return closeMerge(param, converter, cameras, tracks, controlPoints, false);
        }
    }
    log_debug() << "TIME for keypoints " << time::elapsedMinutes(start);
    if (stopRequested())
        return false;

    log_debug() << "copying thumbnails";
    serviceProgress()->setProgress(0, "Copying thumbnails");
    log_processing() << "Copying thumbnails";
    QDir().mkpath(thumbnailDir(param));
    copyImageFiles(param, projects, maps, {thumbnailImagePath}, QStringLiteral("Copying thumbnails"), false,
                   "Error copying thumbnails");

    banner("************ Pairs           ************************");
    MatchSet generated;
    if (!generateImagePairs(param, converter, cameras, controlPoints, generated))
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    if (stopRequested())
        return false;
    banner("************ matching        ************************");
    MatchSet matches = io::ZrbMatchSet::readMerge(param, projects);
    matches.addPairsAndSort(inputs.images, generated.pairs);
    matches.removeMatchesWithImageIndices(computed);
    if (!io::ZrbMatchSet::write(matchesPath(param), matches))
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    log_debug() << "TIME for matching " << time::elapsedMinutes(start);
    if (stopRequested())
        return false;
    banner("************ build tracks        ********************");
    if (!buildRawTracks(param, cameras, matches))
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    matches = MatchSet();
    if (!converter.write(coordSystemsPath(param)))
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);

    banner("************ merge cameras and tie points ***********");
    if (!mergeProjectResults(param, projects, cameras, tracks, converter)) {
        serviceApplicationState()->setProcFailure(1, QStringLiteral("A project to merge has no readable results."),
                                                  QString());
        log_error() << failure_message::message();
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    }
    if (cameras.nrCalibratedAndEnabled() == 0 || tracks.tracks.empty()) {
        fail(17);
        return closeMerge(param, converter, cameras, tracks, controlPoints, false);
    }
    if (stopRequested())
        return false;
    if (rigMerge && cameras.rigs.size() == 1 && !inputs.rigs.empty()) {
        // The relatives of the one rig come from the merged calibration.
        CameraRigProcessing::estimateRelatives(param, cameras, tracks, OptimRigRotationTranslation);
        Rig rig = inputs.rigs[0];
        rig.loadOptimizedRelatives(cameras.rigs[0], inputs.outCS);
        inputs.replaceCameraRig(0, rig);
    }

    const bool written = cameras.write(resultsCamerasPath(param)) && tracks.write(resultsTracksPath(param))
        && controlPoints.write(resultsGCPsPath(param)) && converter.write(coordSystemsPath(param))
        && doWriteOutCSFiles();
    return closeMerge(param, converter, cameras, tracks, controlPoints, written && !stopRequested());
}

} // namespace zomra
