// The directory tree of a project, its per-image files, the step-1 result
// files with their presence checks, and the exported parameter files.

#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_param_paths_p.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

namespace zomra {

using paths_detail::safeComponent;
using paths_detail::under;

// --- the directory tree ------------------------------------------------------

QString resultDir(const Param& p)
{
    if (!p.isDefined())
        return QString();
    // workspaceDir() already ends with "/", so trimming it only removes
    // blanks at its start; a workspace given with its own trailing "/" keeps
    // the doubled slash.
    return p.workspaceDir().trimmed() + p.name().trimmed() + QLatin1Char('/');
}

QString initialDir(const Param& p) { return under(resultDir(p), QStringLiteral("1_initial/")); }
QString initialResultsDir(const Param& p) { return under(initialDir(p), QStringLiteral("project_data/")); }
QString normalisedImageDir(const Param& p) { return under(initialResultsDir(p), QStringLiteral("normalised/")); }
QString thumbnailDir(const Param& p) { return under(initialResultsDir(p), QStringLiteral("thumbnails/")); }
QString segmentDir(const Param& p) { return under(initialResultsDir(p), QStringLiteral("segments/")); }
QString initGainDir(const Param& p) { return under(initialResultsDir(p), QStringLiteral("gain/")); }
QString undistortedDir(const Param& p) { return under(initialDir(p), QStringLiteral("images/undistorted_images/")); }
QString reportDir(const Param& p) { return under(initialDir(p), QStringLiteral("report/")); }
QString htmlDir(const Param& p) { return under(reportDir(p), QStringLiteral("html/")); }
QString reportKMLDir(const Param& p) { return under(reportDir(p), QStringLiteral("google_tiles/")); }
QString paramsDir(const Param& p) { return under(initialDir(p), QStringLiteral("params/")); }
QString paramsPARDir(const Param& p) { return under(paramsDir(p), QStringLiteral("dvp/")); }

QString denseDir(const Param& p) { return under(resultDir(p), QStringLiteral("2_densification/")); }
QString meshDir(const Param& p) { return denseDir(p); }
QString denseDataDir(const Param& p) { return under(denseDir(p), QStringLiteral("project_data/")); }
QString meshDataDir(const Param& p) { return denseDataDir(p); }
QString pointsPartitionDir(const Param& p) { return under(denseDataDir(p), QStringLiteral("points_classification/")); }
QString denseGainDir(const Param& p) { return under(denseDataDir(p), QStringLiteral("gain/")); }
QString denseOutputDir(const Param& p) { return under(denseDir(p), QStringLiteral("point_cloud/")); }
QString meshOutputDir(const Param& p) { return under(denseDir(p), QStringLiteral("3d_mesh/")); }
QString pdf3dDir(const Param& p) { return meshOutputDir(p); }
QString denseReportDir(const Param& p) { return under(denseDir(p), QStringLiteral("report/")); }
QString denseReportHtmlDir(const Param& p) { return under(denseReportDir(p), QStringLiteral("html/")); }
QString denseSGMDir(const Param& p) { return under(denseDir(p), QStringLiteral("SGM/")); }

QString orthoDir(const Param& p) { return under(resultDir(p), QStringLiteral("3_dsm_ortho/")); }
QString orthoDataDir(const Param& p) { return under(orthoDir(p), QStringLiteral("project_data/")); }
QString mosaicEditorDir(const Param& p) { return under(orthoDataDir(p), QStringLiteral("meditor/")); }
QString mosaicEditorTilesDir(const Param& p) { return under(mosaicEditorDir(p), QStringLiteral("tiles/")); }
QString dsmDir(const Param& p) { return under(orthoDir(p), QStringLiteral("1_dsm/")); }
QString dsmTilesDir(const Param& p) { return under(dsmDir(p), QStringLiteral("tiles/")); }
QString mosaicDir(const Param& p) { return under(orthoDir(p), QStringLiteral("2_mosaic/")); }
QString mosaicTilesDir(const Param& p) { return under(mosaicDir(p), QStringLiteral("tiles/")); }
QString kmlDir(const Param& p) { return under(mosaicDir(p), QStringLiteral("google_tiles/")); }
QString dsmContourDir(const Param& p) { return under(orthoDir(p), QStringLiteral("extras/contours/")); }
QString dtmDir(const Param& p) { return under(orthoDir(p), QStringLiteral("dtm/")); }
QString dtmTilesDir(const Param& p) { return under(dtmDir(p), QStringLiteral("tiles/")); }

QString indexDir(const Param& p) { return under(resultDir(p), QStringLiteral("4_index/")); }
QString indexDataDir(const Param& p) { return under(indexDir(p), QStringLiteral("project_data/")); }
QString indexFullResDSMTilesDir(const Param& p) { return under(indexDataDir(p), QStringLiteral("dsm_gsd/tiles/")); }
QString indexFullResReflectanceTilesDir(const Param& p)
{
    return under(indexDataDir(p), QStringLiteral("reflectance_gsd/tiles/"));
}
QString indexReflectanceDir(const Param& p) { return under(indexDir(p), QStringLiteral("reflectance/")); }
QString indexReflectanceTilesDir(const Param& p) { return under(indexReflectanceDir(p), QStringLiteral("tiles/")); }
QString indexIndicesDir(const Param& p) { return under(indexDir(p), QStringLiteral("indices/")); }

QString indexIndexDir(const Param& p, const QString& index)
{
    // Index names come from project files and templates; as a bare directory
    // component they must not name "..", ".", or a deeper path.
    return under(indexIndicesDir(p), safeComponent(index) + QLatin1Char('/'));
}

QString indexIndexTilesDir(const Param& p, const QString& index)
{
    return under(indexIndexDir(p, index), QStringLiteral("tiles/"));
}

QString tempDir(const Param& p) { return under(resultDir(p), QStringLiteral("temp/")); }
QString uiTempDir(const Param& p) { return under(tempDir(p), QStringLiteral("vistrom/")); }
QString denseTempDir(const Param& p) { return under(tempDir(p), QStringLiteral("dense/")); }
QString denseSGMTempDir(const Param& p) { return under(denseTempDir(p), QStringLiteral("SGM/")); }
QString clasfTempDir(const Param& p) { return under(tempDir(p), QStringLiteral("classifier/")); }
QString meshTempDir(const Param& p) { return under(tempDir(p), QStringLiteral("mesh/")); }
QString orthoTempDir(const Param& p) { return under(tempDir(p), QStringLiteral("ortho/")); }
QString orthoplaneTempDir(const Param& p) { return under(tempDir(p), QStringLiteral("orthoplane/")); }
QString raysDir(const Param& p) { return under(tempDir(p), QStringLiteral("rays/")); }

void removeResultPath(const QString& path)
{
    if (!file::remove(path))
        log_debug() << "Failed to remove results: " << path;
}

// --- per-image files ---------------------------------------------------------

namespace {

QString uniqueName(const Param& p, std::uint64_t i)
{
    return p.inputs().imageUniqueName(i);
}

QString cameraName(const Param& p, std::uint64_t i)
{
    // Camera model names come from image metadata and project files and may
    // hold "/" (lens names such as "f/2.8"); the name stands as a whole
    // component of the mask's file name.
    return safeComponent(p.inputs().camera(i).uniqueName());
}

QString uiSegmentsDir(const Param& p)
{
    return under(uiTempDir(p), QStringLiteral("segments/"));
}

} // namespace

QString imagePath(const Param& p, std::uint64_t i)
{
    return p.isDefined() ? p.inputs().image(i).path : QString();
}

QString imageFilename(const Param& p, std::uint64_t i)
{
    return p.isDefined() ? file::filename(p.inputs().image(i).path) : QString();
}

QString imageBasename(const Param& p, std::uint64_t i)
{
    return p.isDefined() ? file::basename(p.inputs().image(i).path) : QString();
}

QString undistortedImagePath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return undistortedDir(p) + file::filename(p.inputs().image(i).path);
}

QString normalisedImagePath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return initialResultsDir(p) + QStringLiteral("normalised/") + uniqueName(p, i) + QStringLiteral(".jpg");
}

QString thumbnailImagePath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return initialResultsDir(p) + QStringLiteral("thumbnails/") + uniqueName(p, i) + QLatin1Char('_') +
           QString::number(InitialParams::THUMBNAIL_SIZE) + QStringLiteral(".jpg");
}

QString segmentImagePath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return segmentDir(p) + uniqueName(p, i) + QStringLiteral(".png");
}

QString segmentTreePath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return segmentDir(p) + uniqueName(p, i) + QStringLiteral("_tree.zrb");
}

QString segmentPixelsPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return segmentDir(p) + uniqueName(p, i) + QStringLiteral("_pixels.png");
}

QString segmentLabelPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return initialResultsDir(p) + QStringLiteral("segments/") + uniqueName(p, i) + QStringLiteral("_labels.png");
}

QString globalMaskPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return segmentDir(p) + cameraName(p, i) + QStringLiteral("_globalMask.png");
}

QString segmentLabelTemporaryPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return uiSegmentsDir(p) + uniqueName(p, i) + QStringLiteral("_labels.png");
}

QString globalMaskTemporaryPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    return uiSegmentsDir(p) + cameraName(p, i) + QStringLiteral("_globalMask.png");
}

QString imageJPEGPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    const InputImage& image = p.inputs().image(i);
    return image.isStandard() ? image.path : normalisedImagePath(p, i);
}

QString segmentLabelTemporaryOrSavedPath(const Param& p, std::uint64_t i)
{
    if (!p.isDefined())
        return QString();
    const QString temporary = segmentLabelTemporaryPath(p, i);
    return file::exists(temporary) ? temporary : segmentLabelPath(p, i);
}

QString clusterIndexTemporaryPath(const Param& p, const QString& pointCloudPath)
{
    return under(uiTempDir(p), QStringLiteral("pointclouds/") + file::basename(pointCloudPath) +
                                   QStringLiteral("_point_indices.zrb"));
}

// --- step-1 result files -----------------------------------------------------

namespace {

// initialResultsDir + prefix + S + ".zrb"
QString stepOneFile(const Param& p, const char* prefix)
{
    if (!p.isDefined())
        return QString();
    return initialResultsDir(p) + QLatin1String(prefix) + p.initial().shortName() + QStringLiteral(".zrb");
}

} // namespace

QString initTracksPath(const Param& p) { return stepOneFile(p, "init_tracks_"); }
QString initCamerasPath(const Param& p) { return stepOneFile(p, "init_cameras_"); }
QString resultsClustersPath(const Param& p) { return stepOneFile(p, "result_clusters_"); }
QString resultsTracksPath(const Param& p) { return stepOneFile(p, "result_tracks_"); }
QString resultsCamerasPath(const Param& p) { return stepOneFile(p, "result_cameras_"); }
QString resultsGCPsPath(const Param& p) { return stepOneFile(p, "result_gcps_"); }
QString resultsScalesPath(const Param& p) { return stepOneFile(p, "result_scale_"); }
QString resultsOrisPath(const Param& p) { return stepOneFile(p, "result_ori_"); }
QString resultsRelativeUncertaintiesPath(const Param& p) { return stepOneFile(p, "result_uncertainties_relative_"); }
QString resultsAbsoluteUncertaintiesPath(const Param& p) { return stepOneFile(p, "result_uncertainties_absolute_"); }
QString coordSystemsPath(const Param& p) { return stepOneFile(p, "coord_systems_"); }
QString featuresPath(const Param& p) { return stepOneFile(p, "feat_"); }
QString matchesStdPath(const Param& p) { return stepOneFile(p, "mat_std_"); }
QString matchesPath(const Param& p) { return stepOneFile(p, "mat_"); }

QString imageRelationPath(const Param& p)
{
    if (!p.isDefined())
        return QString();
    // Relations of the alternative calibration never overwrite those of the
    // standard one, and the reverse.
    return initialResultsDir(p) + QStringLiteral("tir_") + p.initial().shortName() +
           (p.isAlternative() ? QStringLiteral("_alt") : QString()) + QStringLiteral(".zrb");
}

QString resultsTracksLASPath(const Param& p, std::uint64_t minImages)
{
    if (!p.isDefined())
        return QString();
    return initialResultsDir(p) + QStringLiteral("result_tracks") + QString::number(minImages) +
           QLatin1Char('_') + p.initial().shortName() + QStringLiteral(".las");
}

QString geoInformationPath(const Param& p) { return under(initialResultsDir(p), QStringLiteral("geo_full.zrb")); }

QString reportPDFPath(const Param& p)
{
    return under(reportDir(p), p.name() + QStringLiteral("_report.pdf"));
}

QString reportHTMLPath(const Param& p) { return under(reportDir(p), QStringLiteral("html/index.html")); }
QString reportHTMLTempPath(const Param& p) { return under(reportDir(p), QStringLiteral("html/index.html.tmp")); }

QString raysPath(const Param& p, std::int32_t cameraIndex)
{
    return under(raysDir(p), QStringLiteral("cam") + QString::number(cameraIndex) + QStringLiteral(".zrr"));
}

bool hasAnyFirstStepResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    return file::exists(coordSystemsPath(p)) || file::exists(resultsTracksPath(p)) ||
           file::exists(resultsCamerasPath(p));
}

bool hasAllFirstStepResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    return file::exists(coordSystemsPath(p)) && file::exists(resultsTracksPath(p)) &&
           file::exists(resultsCamerasPath(p));
}

bool hasAllFirstStepOutputs(const Param& p)
{
    if (!hasAllFirstStepResults(p))
        return false;
    const InitialParams& initial = p.initial();
    if (initial.exportCameraParamsAATBBA && file::empty(paramsDir(p)))
        return false;
    if (initial.exportUndistortedImages)
        return !file::empty(undistortedDir(p));
    return true;
}

// --- exported parameter files and the log --------------------------------------

namespace {

QString paramsFile(const Param& p, const char* suffix)
{
    return under(paramsDir(p), p.name() + QLatin1String(suffix));
}

} // namespace

QString paramsTpBingoPath(const Param& p) { return paramsFile(p, "_tp_bingo.txt"); }
QString paramsTpOrimaPath(const Param& p) { return paramsFile(p, "_tp_orima.txt"); }
QString paramsTpZomraPath(const Param& p) { return paramsFile(p, "_tp_zomra.txt"); }
QString paramsSSKphotoPath(const Param& p) { return paramsFile(p, "_photo.ssk"); }
QString paramsSSKcameraPath(const Param& p) { return paramsFile(p, "_camera.ssk"); }
QString paramsImagePosPath(const Param& p) { return paramsFile(p, "_calibrated_images_position.txt"); }
QString paramsGeoCameraPath(const Param& p) { return paramsFile(p, "_calibrated_external_camera_parameters.txt"); }
QString paramsGeoErrCameraPath(const Param& p)
{
    return paramsFile(p, "_calibrated_external_camera_position_error.txt");
}
QString paramsGpsCamerasPath(const Param& p)
{
    return paramsFile(p, "_calibrated_external_camera_parameters_wgs84.txt");
}
QString paramsImg2OutRTPath(const Param& p) { return paramsFile(p, "_image_to_output_transform.txt"); }
QString paramsPmatrixPath(const Param& p) { return paramsFile(p, "_pmatrix.txt"); }
QString paramsGcpPath(const Param& p) { return paramsFile(p, "_measured_estimated_gcps_position.txt"); }
QString paramsMeasGcpPath(const Param& p) { return paramsFile(p, "_measured_gcps_position.txt"); }
QString paramsEstGcpPath(const Param& p) { return paramsFile(p, "_estimated_gcps_position.txt"); }
QString paramsMetriccalPath(const Param& p) { return paramsFile(p, "_calibrated_camera_parameters.txt"); }
QString paramsInternalsPath(const Param& p) { return paramsFile(p, "_calibrated_internal_camera_parameters.cam"); }
QString paramsZRDInternalsPath(const Param& p)
{
    return paramsFile(p, "_zomra_calibrated_internal_camera_parameters.cam");
}
QString paramsRigPath(const Param& p) { return paramsFile(p, "_calibrated_rig_parameters.txt"); }
QString paramsOutPRJPath(const Param& p) { return paramsFile(p, "_wkt.prj"); }
QString paramsOutXYZPath(const Param& p) { return paramsFile(p, "_offset.xyz"); }

QString logPath(const Param& p)
{
    return under(resultDir(p), p.name() + QStringLiteral(".log"));
}

} // namespace zomra
