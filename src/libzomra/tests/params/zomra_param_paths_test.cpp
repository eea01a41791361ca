#include <gtest/gtest.h>
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

constexpr unsigned long kSingle = std::numeric_limits<unsigned long>::max();
constexpr std::uint64_t kNoPart = std::numeric_limits<std::uint64_t>::max();

std::string s(const QString& text)
{
    return text.toStdString();
}

// One path function applied to a parameter set, and the path expected below
// the results root.
struct PathCase {
    const char* what;
    std::function<QString(const Param&)> path;
    const char* belowRoot;
};

void expectBelowRoot(const Param& p, const QString& root, const std::vector<PathCase>& cases)
{
    for (const PathCase& c : cases)
        EXPECT_EQ(s(c.path(p)), s(root + QString::fromUtf8(c.belowRoot))) << c.what;
}

// Every directory of the tree.
const std::vector<PathCase> kDirectories = {
    {"resultDir", resultDir, ""},
    {"initialDir", initialDir, "1_initial/"},
    {"initialResultsDir", initialResultsDir, "1_initial/project_data/"},
    {"normalisedImageDir", normalisedImageDir, "1_initial/project_data/normalised/"},
    {"thumbnailDir", thumbnailDir, "1_initial/project_data/thumbnails/"},
    {"segmentDir", segmentDir, "1_initial/project_data/segments/"},
    {"initGainDir", initGainDir, "1_initial/project_data/gain/"},
    {"undistortedDir", undistortedDir, "1_initial/images/undistorted_images/"},
    {"reportDir", reportDir, "1_initial/report/"},
    {"htmlDir", htmlDir, "1_initial/report/html/"},
    {"reportKMLDir", reportKMLDir, "1_initial/report/google_tiles/"},
    {"paramsDir", paramsDir, "1_initial/params/"},
    {"paramsPARDir", paramsPARDir, "1_initial/params/dvp/"},
    {"denseDir", denseDir, "2_densification/"},
    {"meshDir", meshDir, "2_densification/"},
    {"denseDataDir", denseDataDir, "2_densification/project_data/"},
    {"meshDataDir", meshDataDir, "2_densification/project_data/"},
    {"pointsPartitionDir", pointsPartitionDir, "2_densification/project_data/points_classification/"},
    {"denseGainDir", denseGainDir, "2_densification/project_data/gain/"},
    {"denseOutputDir", denseOutputDir, "2_densification/point_cloud/"},
    {"meshOutputDir", meshOutputDir, "2_densification/3d_mesh/"},
    {"pdf3dDir", pdf3dDir, "2_densification/3d_mesh/"},
    {"denseReportDir", denseReportDir, "2_densification/report/"},
    {"denseReportHtmlDir", denseReportHtmlDir, "2_densification/report/html/"},
    {"denseSGMDir", denseSGMDir, "2_densification/SGM/"},
    {"orthoDir", orthoDir, "3_dsm_ortho/"},
    {"orthoDataDir", orthoDataDir, "3_dsm_ortho/project_data/"},
    {"mosaicEditorDir", mosaicEditorDir, "3_dsm_ortho/project_data/meditor/"},
    {"mosaicEditorTilesDir", mosaicEditorTilesDir, "3_dsm_ortho/project_data/meditor/tiles/"},
    {"dsmDir", dsmDir, "3_dsm_ortho/1_dsm/"},
    {"dsmTilesDir", dsmTilesDir, "3_dsm_ortho/1_dsm/tiles/"},
    {"mosaicDir", mosaicDir, "3_dsm_ortho/2_mosaic/"},
    {"mosaicTilesDir", mosaicTilesDir, "3_dsm_ortho/2_mosaic/tiles/"},
    {"kmlDir", kmlDir, "3_dsm_ortho/2_mosaic/google_tiles/"},
    {"dsmContourDir", dsmContourDir, "3_dsm_ortho/extras/contours/"},
    {"dtmDir", dtmDir, "3_dsm_ortho/dtm/"},
    {"dtmTilesDir", dtmTilesDir, "3_dsm_ortho/dtm/tiles/"},
    {"indexDir", indexDir, "4_index/"},
    {"indexDataDir", indexDataDir, "4_index/project_data/"},
    {"indexFullResDSMTilesDir", indexFullResDSMTilesDir, "4_index/project_data/dsm_gsd/tiles/"},
    {"indexFullResReflectanceTilesDir", indexFullResReflectanceTilesDir, "4_index/project_data/reflectance_gsd/tiles/"},
    {"indexReflectanceDir", indexReflectanceDir, "4_index/reflectance/"},
    {"indexReflectanceTilesDir", indexReflectanceTilesDir, "4_index/reflectance/tiles/"},
    {"indexIndicesDir", indexIndicesDir, "4_index/indices/"},
    {"indexIndexDir ndvi", [](const Param& p) { return indexIndexDir(p, "ndvi"); }, "4_index/indices/ndvi/"},
    {"indexIndexDir empty", [](const Param& p) { return indexIndexDir(p, ""); }, "4_index/indices//"},
    {"indexIndexTilesDir", [](const Param& p) { return indexIndexTilesDir(p, "NDVI"); }, "4_index/indices/NDVI/tiles/"},
    {"tempDir", tempDir, "temp/"},
    {"uiTempDir", uiTempDir, "temp/vistrom/"},
    {"denseTempDir", denseTempDir, "temp/dense/"},
    {"denseSGMTempDir", denseSGMTempDir, "temp/dense/SGM/"},
    {"clasfTempDir", clasfTempDir, "temp/classifier/"},
    {"meshTempDir", meshTempDir, "temp/mesh/"},
    {"orthoTempDir", orthoTempDir, "temp/ortho/"},
    {"orthoplaneTempDir", orthoplaneTempDir, "temp/orthoplane/"},
    {"raysDir", raysDir, "temp/rays/"},
};

// Step-1 files for the project "site" at keypoint image scale 1.
const std::vector<PathCase> kStepOneFiles = {
    {"initTracksPath", initTracksPath, "1_initial/project_data/init_tracks_full_1.zrb"},
    {"initCamerasPath", initCamerasPath, "1_initial/project_data/init_cameras_full_1.zrb"},
    {"resultsClustersPath", resultsClustersPath, "1_initial/project_data/result_clusters_full_1.zrb"},
    {"resultsTracksPath", resultsTracksPath, "1_initial/project_data/result_tracks_full_1.zrb"},
    {"resultsCamerasPath", resultsCamerasPath, "1_initial/project_data/result_cameras_full_1.zrb"},
    {"resultsGCPsPath", resultsGCPsPath, "1_initial/project_data/result_gcps_full_1.zrb"},
    {"resultsScalesPath", resultsScalesPath, "1_initial/project_data/result_scale_full_1.zrb"},
    {"resultsOrisPath", resultsOrisPath, "1_initial/project_data/result_ori_full_1.zrb"},
    {"resultsRelativeUncertaintiesPath", resultsRelativeUncertaintiesPath,
     "1_initial/project_data/result_uncertainties_relative_full_1.zrb"},
    {"resultsAbsoluteUncertaintiesPath", resultsAbsoluteUncertaintiesPath,
     "1_initial/project_data/result_uncertainties_absolute_full_1.zrb"},
    {"coordSystemsPath", coordSystemsPath, "1_initial/project_data/coord_systems_full_1.zrb"},
    {"featuresPath", featuresPath, "1_initial/project_data/feat_full_1.zrb"},
    {"matchesStdPath", matchesStdPath, "1_initial/project_data/mat_std_full_1.zrb"},
    {"matchesPath", matchesPath, "1_initial/project_data/mat_full_1.zrb"},
    {"imageRelationPath", imageRelationPath, "1_initial/project_data/tir_full_1.zrb"},
    {"resultsTracksLASPath 3", [](const Param& p) { return resultsTracksLASPath(p, 3); },
     "1_initial/project_data/result_tracks3_full_1.las"},
    {"resultsTracksLASPath 2", [](const Param& p) { return resultsTracksLASPath(p, 2); },
     "1_initial/project_data/result_tracks2_full_1.las"},
    {"geoInformationPath", geoInformationPath, "1_initial/project_data/geo_full.zrb"},
    {"reportPDFPath", reportPDFPath, "1_initial/report/site_report.pdf"},
    {"reportHTMLPath", reportHTMLPath, "1_initial/report/html/index.html"},
    {"reportHTMLTempPath", reportHTMLTempPath, "1_initial/report/html/index.html.tmp"},
    {"raysPath 12", [](const Param& p) { return raysPath(p, 12); }, "temp/rays/cam12.zrr"},
    {"raysPath -3", [](const Param& p) { return raysPath(p, -3); }, "temp/rays/cam-3.zrr"},
};

// DSM, DTM and orthomosaic files with the default options (grid spacing 100,
// contour interval 10 in a metric system, resolution 100, size 20).
const std::vector<PathCase> kDsmOrthoFiles = {
    {"dsmGEOTilesPath", [](const Param& p) { return dsmGEOTilesPath(p, ".tif"); }, "3_dsm_ortho/1_dsm/tiles/site_dsm.tif"},
    {"dsmGEOPath", [](const Param& p) { return dsmGEOPath(p, ".tif"); }, "3_dsm_ortho/1_dsm/site_dsm.tif"},
    {"dsmPCLOrigPath", [](const Param& p) { return dsmPCLOrigPath(p, ".las"); }, "3_dsm_ortho/1_dsm/site_dsm.las"},
    {"dsmPCLGridPath", [](const Param& p) { return dsmPCLGridPath(p, ".las"); }, "3_dsm_ortho/1_dsm/site_dsm_100cm.las"},
    {"dsmGEOSenseflyTilerPath", [](const Param& p) { return dsmGEOSenseflyTilerPath(p, 5, ".tif"); },
     "3_dsm_ortho/1_dsm/site_dsm_5cm.tif"},
    {"dsmContourPath", [](const Param& p) { return dsmContourPath(p, ".dxf"); },
     "3_dsm_ortho/extras/contours/site_elev10m_res100cm_size20.dxf"},
    {"dtmGEOTilesPath", [](const Param& p) { return dtmGEOTilesPath(p, ".tif"); }, "3_dsm_ortho/dtm/tiles/site_dtm.tif"},
    {"dtmGEOPath", [](const Param& p) { return dtmGEOPath(p, ".tif"); }, "3_dsm_ortho/dtm/site_dtm.tif"},
    {"mosaicTilesPath", [](const Param& p) { return mosaicTilesPath(p, "Group1", ".tif"); },
     "3_dsm_ortho/2_mosaic/tiles/site_mosaic_group1.tif"},
    {"mosaicTilesAlphaPath", [](const Param& p) { return mosaicTilesAlphaPath(p, "Group1", ".tif"); },
     "3_dsm_ortho/2_mosaic/tiles/site_transparent_mosaic_group1.tif"},
    {"mosaicPath", [](const Param& p) { return mosaicPath(p, "Group1", ".tif"); },
     "3_dsm_ortho/2_mosaic/site_mosaic_group1.tif"},
    {"mosaicAlphaPath", [](const Param& p) { return mosaicAlphaPath(p, "Group1", ".tif"); },
     "3_dsm_ortho/2_mosaic/site_transparent_mosaic_group1.tif"},
    {"mosaicEditorTilesPath", [](const Param& p) { return mosaicEditorTilesPath(p, "Group1", ".tif"); },
     "3_dsm_ortho/project_data/meditor/tiles/site_mosaic_group1.tif"},
    {"mosaicEditorTilesAlphaPath", [](const Param& p) { return mosaicEditorTilesAlphaPath(p, "Group1", ".tif"); },
     "3_dsm_ortho/project_data/meditor/tiles/site_transparent_mosaic_group1.tif"},
};

const std::vector<PathCase> kDenseFiles = {
    {"denseDataPath part 0", [](const Param& p) { return denseDataPath(p, "group1", 0, ".zrb"); },
     "2_densification/project_data/site_group1_densification_data_part_1.zrb"},
    {"denseRawPath part 0", [](const Param& p) { return denseRawPath(p, "group1", 0, ".zrb"); },
     "2_densification/project_data/site_group1_densified_point_cloud_part_1.zrb"},
    {"denseRawPath part 2", [](const Param& p) { return denseRawPath(p, "group1", 2, ".zrb"); },
     "2_densification/project_data/site_group1_densified_point_cloud_part_3.zrb"},
    {"denseRawPath no part", [](const Param& p) { return denseRawPath(p, "group1", kNoPart, ".zrb"); },
     "2_densification/project_data/site_group1_densified_point_cloud.zrb"},
    {"denseRawPath no group, no part", [](const Param& p) { return denseRawPath(p, "", kNoPart, ".zrb"); },
     "2_densification/project_data/site_densified_point_cloud.zrb"},
    {"denseRawPath no group, part 0", [](const Param& p) { return denseRawPath(p, "", 0, ".zrb"); },
     "2_densification/project_data/site_densified_point_cloud_part_1.zrb"},
    {"denseRawPath group kept as given", [](const Param& p) { return denseRawPath(p, "Red_Edge", 1, ".zrb"); },
     "2_densification/project_data/site_Red_Edge_densified_point_cloud_part_2.zrb"},
    {"denseOutputPath part 0", [](const Param& p) { return denseOutputPath(p, "group1", 0, ".zrb"); },
     "2_densification/point_cloud/site_group1_densified_point_cloud_part_1.zrb"},
    {"denseOutputPath merged .las", [](const Param& p) { return denseOutputPath(p, "group1", kNoPart, ".las"); },
     "2_densification/point_cloud/site_group1_densified_point_cloud.las"},
    {"denseSGMImgPath", denseSGMImgPath, "temp/dense/SGM/site_image_paths.txt"},
    {"denseSGMOriPath", denseSGMOriPath, "temp/dense/SGM/site_calibrated_camera_parameters.txt"},
    {"denseSGMLogPath", denseSGMLogPath, "site_SGM.log"},
    {"denseReportHTMLPath", denseReportHTMLPath, "2_densification/report/html/index.html"},
    {"pdf3dPath", pdf3dPath, "2_densification/3d_mesh/site_simplified_3d_mesh.pdf"},
    {"partitionOutputPath", [](const Param& p) { return partitionOutputPath(p, "terrain", ".las"); },
     "2_densification/project_data/points_classification/site_point_cloud_classification_terrain.las"},
};

const std::vector<PathCase> kMeshFiles = {
    {"meshTempPath", [](const Param& p) { return meshTempPath(p, "plane1", ".zrb"); }, "temp/mesh/plane1.zrb"},
    {"meshRawPath", [](const Param& p) { return meshRawPath(p, ".zrb"); }, "2_densification/project_data/site_3d_mesh.zrb"},
    {"meshSimplifiedPath", [](const Param& p) { return meshSimplifiedPath(p, ".zrb"); },
     "2_densification/project_data/site_simplified_3d_mesh.zrb"},
    {"meshSimplifiedOutputPath", [](const Param& p) { return meshSimplifiedOutputPath(p, ".obj"); },
     "2_densification/3d_mesh/site_simplified_3d_mesh.obj"},
    {"lodOutputPath", [](const Param& p) { return lodOutputPath(p, ".osgb"); },
     "2_densification/3d_mesh/site_simplified_3d_mesh.osgb"},
    {"meshTexPath 0 0", [](const Param& p) { return meshTexPath(p, 0, 0); }, "2_densification/project_data/site_texture_1_1.jpg"},
    {"meshTexPath 4 11", [](const Param& p) { return meshTexPath(p, 4, 11); }, "2_densification/project_data/site_texture_5_12.jpg"},
    {"meshTexPath single", [](const Param& p) { return meshTexPath(p, kSingle, kSingle); },
     "2_densification/project_data/site_texture.jpg"},
    {"meshTexPath single i", [](const Param& p) { return meshTexPath(p, kSingle, 3); },
     "2_densification/project_data/site_texture.jpg"},
    {"meshTexPath single j", [](const Param& p) { return meshTexPath(p, 3, kSingle); },
     "2_densification/project_data/site_texture.jpg"},
    {"meshTexOutputPath", [](const Param& p) { return meshTexOutputPath(p, 0, 1); }, "2_densification/3d_mesh/site_texture_1_2.jpg"},
    {"clasfDsmTempPath", [](const Param& p) { return clasfDsmTempPath(p, ".tif"); }, "temp/classifier/site_low_res_dsm.tif"},
    {"maxLengthResultPath", maxLengthResultPath,
     "2_densification/project_data/points_classification/site_point_cloud_classification_objects.ply"},
};

const std::vector<PathCase> kIndexFiles = {
    {"indexFullResDSMTilesPath", [](const Param& p) { return indexFullResDSMTilesPath(p, ".tif"); },
     "4_index/project_data/dsm_gsd/tiles/site_dsm.tif"},
    {"indexFullResReflectanceTilesAlphaPath", [](const Param& p) { return indexFullResReflectanceTilesAlphaPath(p, "NIR", ".tif"); },
     "4_index/project_data/reflectance_gsd/tiles/site_transparent_reflectance_nir.tif"},
    {"indexReflectanceAlphaPath", [](const Param& p) { return indexReflectanceAlphaPath(p, "Red", ".tif"); },
     "4_index/reflectance/site_transparent_reflectance_red.tif"},
    {"indexReflectanceAlphaStrippedPath", [](const Param& p) { return indexReflectanceAlphaStrippedPath(p, "Red", ".tif"); },
     "4_index/reflectance/site_noalpha_reflectance_red.tif"},
    {"indexReflectanceTilesAlphaPath", [](const Param& p) { return indexReflectanceTilesAlphaPath(p, "NIR", ".tif"); },
     "4_index/reflectance/tiles/site_transparent_reflectance_nir.tif"},
    {"indexReflectanceTilesAlphaStrippedPath", [](const Param& p) { return indexReflectanceTilesAlphaStrippedPath(p, "NIR", ".tif"); },
     "4_index/reflectance/tiles/site_noalpha_reflectance_nir.tif"},
    {"indexReflectanceImagePoolPath", [](const Param& p) { return indexReflectanceImagePoolPath(p, "Red"); },
     "4_index/reflectance/site_reflectance_red.pool"},
    {"indexReflectanceInfoPath", indexReflectanceInfoPath, "4_index/reflectance/site_reflectance.info"},
    {"indexPath", [](const Param& p) { return indexPath(p, "NDVI", ".tif"); }, "4_index/indices/NDVI/site_index_ndvi.tif"},
    {"indexTilesPath", [](const Param& p) { return indexTilesPath(p, "NDVI", ".tif"); },
     "4_index/indices/NDVI/tiles/site_index_ndvi.tif"},
    {"indexClassPath whole map", [](const Param& p) { return indexClassPath(p, "NDVI", OrthoRegion::WHOLE_MAP, ".shp"); },
     "4_index/indices/NDVI/site_index_ndvi___wholemap__.shp"},
    {"indexClassPath region", [](const Param& p) { return indexClassPath(p, "NDVI", "Field A", ".shp"); },
     "4_index/indices/NDVI/site_index_ndvi_field a.shp"},
    {"indexRgbaPath", [](const Param& p) { return indexRgbaPath(p, "NDVI", ".tif"); }, "4_index/indices/NDVI/site_rgba_ndvi.tif"},
    {"indexRgbaTilesPath", [](const Param& p) { return indexRgbaTilesPath(p, "NDVI", ".tif"); },
     "4_index/indices/NDVI/tiles/site_rgba_ndvi.tif"},
    {"indexImagePoolPath", [](const Param& p) { return indexImagePoolPath(p, "NDVI"); }, "4_index/indices/NDVI/site_ndvi.pool"},
    {"indexInfoPath", [](const Param& p) { return indexInfoPath(p, "NDVI"); }, "4_index/indices/NDVI/site_ndvi.info"},
    {"indexScalePdfPath", [](const Param& p) { return indexScalePdfPath(p, "NDVI"); }, "4_index/indices/NDVI/site_scale_ndvi.pdf"},
};

const std::vector<PathCase> kExportFiles = {
    {"paramsTpBingoPath", paramsTpBingoPath, "1_initial/params/site_tp_bingo.txt"},
    {"paramsTpOrimaPath", paramsTpOrimaPath, "1_initial/params/site_tp_orima.txt"},
    {"paramsTpZomraPath", paramsTpZomraPath, "1_initial/params/site_tp_zomra.txt"},
    {"paramsSSKphotoPath", paramsSSKphotoPath, "1_initial/params/site_photo.ssk"},
    {"paramsSSKcameraPath", paramsSSKcameraPath, "1_initial/params/site_camera.ssk"},
    {"paramsImagePosPath", paramsImagePosPath, "1_initial/params/site_calibrated_images_position.txt"},
    {"paramsGeoCameraPath", paramsGeoCameraPath, "1_initial/params/site_calibrated_external_camera_parameters.txt"},
    {"paramsGeoErrCameraPath", paramsGeoErrCameraPath, "1_initial/params/site_calibrated_external_camera_position_error.txt"},
    {"paramsGpsCamerasPath", paramsGpsCamerasPath, "1_initial/params/site_calibrated_external_camera_parameters_wgs84.txt"},
    {"paramsImg2OutRTPath", paramsImg2OutRTPath, "1_initial/params/site_image_to_output_transform.txt"},
    {"paramsPmatrixPath", paramsPmatrixPath, "1_initial/params/site_pmatrix.txt"},
    {"paramsGcpPath", paramsGcpPath, "1_initial/params/site_measured_estimated_gcps_position.txt"},
    {"paramsMeasGcpPath", paramsMeasGcpPath, "1_initial/params/site_measured_gcps_position.txt"},
    {"paramsEstGcpPath", paramsEstGcpPath, "1_initial/params/site_estimated_gcps_position.txt"},
    {"paramsMetriccalPath", paramsMetriccalPath, "1_initial/params/site_calibrated_camera_parameters.txt"},
    {"paramsInternalsPath", paramsInternalsPath, "1_initial/params/site_calibrated_internal_camera_parameters.cam"},
    {"paramsZRDInternalsPath", paramsZRDInternalsPath, "1_initial/params/site_zomra_calibrated_internal_camera_parameters.cam"},
    {"paramsRigPath", paramsRigPath, "1_initial/params/site_calibrated_rig_parameters.txt"},
    {"paramsOutPRJPath", paramsOutPRJPath, "1_initial/params/site_wkt.prj"},
    {"paramsOutXYZPath", paramsOutXYZPath, "1_initial/params/site_offset.xyz"},
    {"logPath", logPath, "site.log"},
};

// The project "site" in /data/projects.
Param site()
{
    return Param(QStringLiteral("site"), QStringLiteral("/data/projects"));
}
const QString kSiteRoot = QStringLiteral("/data/projects/site/");

// A parameter set in its own directory below the test's temporary directory.
Param onDisk(const QString& name)
{
    return Param(name, velkad::test::tempDir());
}

geo::OutCoordSystem localSystem(geo::LinearUnits unit)
{
    geo::CoordSystem local;
    local.setArbitraryCS(unit);
    return geo::OutCoordSystem(local, Eigen::Vector3d::Zero());
}

// Collects the debug lines logged while it exists.
// --- the tree ----------------------------------------------------------------

TEST(ParamPaths, DirectoryTreeBelowTheResultsRoot)
{
    const Param p(QStringLiteral("site A"), QStringLiteral("/data/projects"));
    expectBelowRoot(p, QStringLiteral("/data/projects/site A/"), kDirectories);
}

TEST(ParamPaths, ResultsRootTrimsTheNameButFileNamesKeepIt)
{
    const struct {
        const char* workspace;
        const char* name;
        const char* root;
        const char* log;
        const char* report;
    } cases[] = {
        {"/data/projects", "site A", "/data/projects/site A/", "/data/projects/site A/site A.log",
         "/data/projects/site A/1_initial/report/site A_report.pdf"},
        // a workspace given with its own slash keeps the doubled one
        {"/data/projects/", "site", "/data/projects//site/", "/data/projects//site/site.log",
         "/data/projects//site/1_initial/report/site_report.pdf"},
        {"/data/projects", " site ", "/data/projects/site/", "/data/projects/site/ site .log",
         "/data/projects/site/1_initial/report/ site _report.pdf"},
        {"  /data/projects", "site", "/data/projects/site/", "/data/projects/site/site.log",
         "/data/projects/site/1_initial/report/site_report.pdf"},
        // the slash is appended before trimming: a blank ending the workspace stays
        {"/data/projects ", "site", "/data/projects /site/", "/data/projects /site/site.log",
         "/data/projects /site/1_initial/report/site_report.pdf"},
    };
    for (const auto& c : cases) {
        const Param p(QString::fromUtf8(c.name), QString::fromUtf8(c.workspace));
        EXPECT_EQ(s(resultDir(p)), c.root) << c.workspace << "|" << c.name;
        EXPECT_EQ(s(logPath(p)), c.log) << c.workspace << "|" << c.name;
        EXPECT_EQ(s(reportPDFPath(p)), c.report) << c.workspace << "|" << c.name;
    }
}

TEST(ParamPaths, EveryFileNameOfTheTree)
{
    const Param p = site();
    expectBelowRoot(p, kSiteRoot, kStepOneFiles);
    expectBelowRoot(p, kSiteRoot, kDsmOrthoFiles);
    expectBelowRoot(p, kSiteRoot, kDenseFiles);
    expectBelowRoot(p, kSiteRoot, kMeshFiles);
    expectBelowRoot(p, kSiteRoot, kIndexFiles);
    expectBelowRoot(p, kSiteRoot, kExportFiles);
}

TEST(ParamPaths, UndefinedParameterSetGivesNoPathAndNoResults)
{
    const struct {
        const char* name;
        const char* workspace;
    } sets[] = {{"", "/data/projects"}, {"site", ""}, {"", ""}};

    for (const auto& set : sets) {
        Param p(QString::fromUtf8(set.name), QString::fromUtf8(set.workspace));
        // Options under which a defined project would need nothing on disk,
        // so only the missing definition can make the checks false.
        p.initial().exportCameraParamsAATBBA = false;
        p.initial().exportUndistortedImages = false;
        p.ortho().dsmTIFF = false;
        p.ortho().mosaicTIFF = false;
        p.index().indexReflectance = false;
        p.dense().meshExportOSGB = true;
        const std::string where = std::string("name '") + set.name + "', workspace '" + set.workspace + "'";

        for (const auto* table : {&kDirectories, &kStepOneFiles, &kDsmOrthoFiles, &kDenseFiles, &kMeshFiles,
                                  &kIndexFiles, &kExportFiles})
            for (const PathCase& c : *table)
                EXPECT_TRUE(c.path(p).isNull()) << c.what << ", " << where;

        // No image exists: the per-image names must not even look for one.
        const std::vector<std::function<QString(const Param&, std::uint64_t)>> perImage = {
            imagePath, imageFilename, imageBasename, undistortedImagePath, normalisedImagePath,
            thumbnailImagePath, segmentImagePath, segmentTreePath, segmentPixelsPath, segmentLabelPath,
            globalMaskPath, segmentLabelTemporaryPath, globalMaskTemporaryPath, imageJPEGPath,
            segmentLabelTemporaryOrSavedPath};
        for (const auto& f : perImage) {
            QString path;
            EXPECT_NO_THROW(path = f(p, 0)) << where;
            EXPECT_TRUE(path.isNull()) << where;
        }
        EXPECT_TRUE(clusterIndexTemporaryPath(p, QStringLiteral("/x/y/cloud.las")).isNull()) << where;

        EXPECT_TRUE(meshSimplifiedOutputExtensions(p).isEmpty()) << where;
        EXPECT_TRUE(meshSimplifiedOutputPaths(p).isEmpty()) << where;
        EXPECT_TRUE(meshSimplifiedOutputOBJPaths(p).isEmpty()) << where;
        EXPECT_TRUE(lodOutputPaths(p).isEmpty()) << where;

        const std::vector<std::pair<const char*, std::function<bool(const Param&)>>> checks = {
            {"hasAnyFirstStepResults", hasAnyFirstStepResults},
            {"hasAllFirstStepResults", hasAllFirstStepResults},
            {"hasAllFirstStepOutputs", hasAllFirstStepOutputs},
            {"hasAnyThirdStepResults", hasAnyThirdStepResults},
            {"hasAllThirdStepResults", hasAllThirdStepResults},
            {"hasAnyFourthStepResults", hasAnyFourthStepResults},
            {"hasAllPartitionResults", hasAllPartitionResults},
            {"hasAllMeshResults", hasAllMeshResults},
            {"hasAllFourthStepResults", hasAllFourthStepResults},
        };
        for (const auto& check : checks)
            EXPECT_FALSE(check.second(p)) << check.first << ", " << where;
    }
}

TEST(ParamPaths, NamesFromProjectDataStayInsideTheirDirectory)
{
    const Param p = site();
    const struct {
        const char* index;
        const char* dir;
        const char* file;
    } cases[] = {
        {"NDVI", "4_index/indices/NDVI/", "4_index/indices/NDVI/site_index_ndvi.tif"},
        {"temperature [\xC2\xB0" "C]", "4_index/indices/temperature [\xC2\xB0" "C]/",
         "4_index/indices/temperature [\xC2\xB0" "C]/site_index_temperature [\xC2\xB0" "c].tif"},
        {"NIR/Red", "4_index/indices/NIR_Red/", "4_index/indices/NIR_Red/site_index_nir_red.tif"},
        {"../../../../etc", "4_index/indices/.._.._.._.._etc/", "4_index/indices/.._.._.._.._etc/site_index_.._.._.._.._etc.tif"},
        {"..", "4_index/indices/__/", "4_index/indices/__/site_index___.tif"},
        {".", "4_index/indices/_/", "4_index/indices/_/site_index__.tif"},
        {"...", "4_index/indices/.../", "4_index/indices/.../site_index_....tif"},
    };
    for (const auto& c : cases) {
        const QString index = QString::fromUtf8(c.index);
        EXPECT_EQ(s(indexIndexDir(p, index)), s(kSiteRoot + QString::fromUtf8(c.dir))) << c.index;
        EXPECT_EQ(s(indexPath(p, index, ".tif")), s(kSiteRoot + QString::fromUtf8(c.file))) << c.index;
    }

    // A user object's name used as the stem of a scratch file.
    EXPECT_EQ(s(meshTempPath(p, "../../../home/x", ".zrb")), s(kSiteRoot + "temp/mesh/.._.._.._home_x.zrb"));
    EXPECT_EQ(s(meshTempPath(p, "..", "")), s(kSiteRoot + "temp/mesh/__"));
}

TEST(ParamPaths, FailedRemovalIsLoggedAndNotThrown)
{
    const Param p = onDisk(QStringLiteral("site"));
    velkad::test::putFile(tempDir(p) + "dense/a/b.txt", "x");
    {
        LogCapture debug(log::debug);
        removeResultPath(tempDir(p));
        EXPECT_TRUE(debug.messages().isEmpty());
    }
    EXPECT_FALSE(file::exists(tempDir(p)));

    // The path of an undefined project is empty and cannot be removed.
    LogCapture debug(log::debug);
    EXPECT_NO_THROW(removeResultPath(tempDir(Param())));
    EXPECT_EQ(debug.messages(), QStringList{QStringLiteral("Failed to remove results: ")});
}

// --- per-image files ---------------------------------------------------------

class ParamPathsImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CameraData cam;
        cam.setName(QStringLiteral("Cam"));
        cam.params.width = 4000;
        cam.params.height = 3000;
        const std::uint64_t camId = p.inputs().addCamera(cam);

        CameraData lens;
        lens.setName(QStringLiteral("../../../../tmp/EF 24-70mm f/2.8"));
        lens.params.width = 10;
        lens.params.height = 20;
        const std::uint64_t lensId = p.inputs().addCamera(lens);

        addImage("/data/flight/a/IMG_1.JPG", camId, true);
        addImage("/data/flight/b/IMG_1.JPG", camId, false);
        addImage("/data/flight/b/IMG.2.tif", lensId, false);
    }

    void addImage(const char* path, std::uint64_t cameraId, bool standard)
    {
        InputImage im;
        im.setPath(QString::fromUtf8(path));
        im.cameraId = cameraId;
        im.exif.dataType = standard ? DByte : DUInt16;
        im.exif.bandCount = 3;
        ASSERT_TRUE(p.inputs().addImage(im));
    }

    Param p{QStringLiteral("site"), QStringLiteral("/data/projects")};
};

TEST_F(ParamPathsImages, FilesNamedAfterTheImageAndItsCamera)
{
    using F = std::function<QString(const Param&, std::uint64_t)>;
    const auto R = [](const char* belowRoot) { return kSiteRoot + QString::fromUtf8(belowRoot); };
    const struct {
        const char* what;
        F path;
        std::uint64_t image;
        QString expected;
    } cases[] = {
        {"imagePath", imagePath, 1, "/data/flight/b/IMG_1.JPG"},
        {"imageFilename", imageFilename, 2, "IMG.2.tif"},
        {"imageBasename", imageBasename, 2, "IMG.2"},
        // the undistorted copies keep the file name, so these two coincide
        {"undistortedImagePath 0", undistortedImagePath, 0, R("1_initial/images/undistorted_images/IMG_1.JPG")},
        {"undistortedImagePath 1", undistortedImagePath, 1, R("1_initial/images/undistorted_images/IMG_1.JPG")},
        {"normalisedImagePath", normalisedImagePath, 1, R("1_initial/project_data/normalised/b_IMG_1.jpg")},
        {"thumbnailImagePath 0", thumbnailImagePath, 0, R("1_initial/project_data/thumbnails/a_IMG_1_512.jpg")},
        {"thumbnailImagePath 1", thumbnailImagePath, 1, R("1_initial/project_data/thumbnails/b_IMG_1_512.jpg")},
        {"segmentImagePath", segmentImagePath, 2, R("1_initial/project_data/segments/b_IMG_2.png")},
        {"segmentTreePath", segmentTreePath, 0, R("1_initial/project_data/segments/a_IMG_1_tree.zrb")},
        {"segmentPixelsPath", segmentPixelsPath, 0, R("1_initial/project_data/segments/a_IMG_1_pixels.png")},
        {"segmentLabelPath", segmentLabelPath, 0, R("1_initial/project_data/segments/a_IMG_1_labels.png")},
        {"globalMaskPath 0", globalMaskPath, 0, R("1_initial/project_data/segments/Cam_4000x3000_globalMask.png")},
        {"globalMaskPath 1", globalMaskPath, 1, R("1_initial/project_data/segments/Cam_4000x3000_globalMask.png")},
        {"globalMaskPath camera name with slashes", globalMaskPath, 2,
         R("1_initial/project_data/segments/.._.._.._.._tmp_EF 24-70mm f_2.8_10x20_globalMask.png")},
        {"segmentLabelTemporaryPath", segmentLabelTemporaryPath, 1, R("temp/vistrom/segments/b_IMG_1_labels.png")},
        {"globalMaskTemporaryPath", globalMaskTemporaryPath, 0, R("temp/vistrom/segments/Cam_4000x3000_globalMask.png")},
        {"globalMaskTemporaryPath camera name with slashes", globalMaskTemporaryPath, 2,
         R("temp/vistrom/segments/.._.._.._.._tmp_EF 24-70mm f_2.8_10x20_globalMask.png")},
        {"imageJPEGPath standard", imageJPEGPath, 0, "/data/flight/a/IMG_1.JPG"},
        {"imageJPEGPath not standard", imageJPEGPath, 1, R("1_initial/project_data/normalised/b_IMG_1.jpg")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(c.path(p, c.image)), s(c.expected)) << c.what;

    EXPECT_EQ(s(clusterIndexTemporaryPath(p, "/x/y/cloud.las")), s(kSiteRoot + "temp/vistrom/pointclouds/cloud_point_indices.zrb"));
    EXPECT_THROW(normalisedImagePath(p, 3), std::out_of_range);
    EXPECT_THROW(imageJPEGPath(p, 3), std::out_of_range);
}

TEST_F(ParamPathsImages, UnsavedLabelsWinWhileTheyExist)
{
    p.setWorkspace(velkad::test::tempDir());
    const QString saved = segmentLabelPath(p, 1);
    const QString temporary = segmentLabelTemporaryPath(p, 1);

    EXPECT_EQ(s(segmentLabelTemporaryOrSavedPath(p, 1)), s(saved));
    velkad::test::putFile(temporary, "x");
    EXPECT_EQ(s(segmentLabelTemporaryOrSavedPath(p, 1)), s(temporary));
    EXPECT_EQ(s(segmentLabelTemporaryOrSavedPath(p, 0)), s(segmentLabelPath(p, 0)));
    ASSERT_TRUE(file::remove(temporary));
    EXPECT_EQ(s(segmentLabelTemporaryOrSavedPath(p, 1)), s(saved));
}

// --- step 1 --------------------------------------------------------------------

TEST(ParamPaths, StepOneNamesFollowScaleAndCalibrationMethod)
{
    const struct {
        double scale;
        CalibrationType method;
        const char* tracks;
        const char* relations;
        const char* las;
    } cases[] = {
        {1.0, CalibrationStandard, "result_tracks_full_1.zrb", "tir_full_1.zrb", "result_tracks3_full_1.las"},
        {0.5, CalibrationStandard, "result_tracks_full_0.5.zrb", "tir_full_0.5.zrb", "result_tracks3_full_0.5.las"},
        {1.0 / 3.0, CalibrationStandard, "result_tracks_full_0.333333.zrb", "tir_full_0.333333.zrb",
         "result_tracks3_full_0.333333.las"},
        {1.0, CalibrationAlternative, "result_tracks_full_1.zrb", "tir_full_1_alt.zrb", "result_tracks3_full_1.las"},
    };
    for (const auto& c : cases) {
        Param p = site();
        p.initial().imageScale = c.scale;
        p.initial().calibrationMethod = c.method;
        const QString data = kSiteRoot + "1_initial/project_data/";
        EXPECT_EQ(s(resultsTracksPath(p)), s(data + c.tracks)) << c.scale;
        EXPECT_EQ(s(imageRelationPath(p)), s(data + c.relations)) << c.scale;
        EXPECT_EQ(s(resultsTracksLASPath(p, 3)), s(data + c.las)) << c.scale;
        EXPECT_EQ(s(geoInformationPath(p)), s(data + "geo_full.zrb")) << c.scale;
    }
}

TEST(ParamPaths, StepOnePresenceChecks)
{
    enum : unsigned { Coord = 1, Tracks = 2, Cameras = 4, All = 7 };
    const struct {
        const char* what;
        unsigned files;          // result files written at scale 1
        double scale;            // scale of the project when checked
        bool exportParams;       // exportCameraParamsAATBBA
        bool exportUndistorted;  // exportUndistortedImages
        bool paramsEntry;        // something in params/
        bool undistortedEntry;   // something in undistorted_images/
        bool any, all, outputs;
    } cases[] = {
        {"nothing", 0, 1.0, false, false, false, false, false, false, false},
        {"only coordinate systems", Coord, 1.0, false, false, false, false, true, false, false},
        {"only cameras", Cameras, 1.0, false, false, false, false, true, false, false},
        {"tracks and cameras", Tracks | Cameras, 1.0, false, false, false, false, true, false, false},
        {"all, no exports asked", All, 1.0, false, false, false, false, true, true, true},
        {"all, another scale", All, 0.5, false, false, true, true, false, false, false},
        {"undistorted asked, none there", All, 1.0, false, true, true, false, true, true, false},
        {"undistorted asked and there", All, 1.0, false, true, false, true, true, true, true},
        {"params asked, none there", All, 1.0, true, true, false, true, true, true, false},
        {"params asked and there", All, 1.0, true, false, true, false, true, true, true},
        {"both asked and there", All, 1.0, true, true, true, true, true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        Param p = onDisk(QStringLiteral("case%1").arg(n++));
        if (c.files & Coord)
            velkad::test::putFile(coordSystemsPath(p), "x");
        if (c.files & Tracks)
            velkad::test::putFile(resultsTracksPath(p), "x");
        if (c.files & Cameras)
            velkad::test::putFile(resultsCamerasPath(p), "x");
        ASSERT_TRUE(file::mkdir(paramsDir(p)));
        ASSERT_TRUE(file::mkdir(undistortedDir(p)));
        if (c.paramsEntry)
            velkad::test::putFile(paramsPmatrixPath(p), "x");
        if (c.undistortedEntry)
            velkad::test::putFile(undistortedDir(p) + "IMG_1.JPG", "x");
        p.initial().imageScale = c.scale;
        p.initial().exportCameraParamsAATBBA = c.exportParams;
        p.initial().exportUndistortedImages = c.exportUndistorted;

        EXPECT_EQ(hasAnyFirstStepResults(p), c.any) << c.what;
        EXPECT_EQ(hasAllFirstStepResults(p), c.all) << c.what;
        EXPECT_EQ(hasAllFirstStepOutputs(p), c.outputs) << c.what;
    }
}

// --- step 3 --------------------------------------------------------------------

TEST(ParamPaths, ContourAndGridNamesRoundAsTheFormatWants)
{
    const struct {
        bool metric;
        double interval;
        double resolution;
        std::int32_t minSize;
        const char* expected;
    } contours[] = {
        {true, 1.0, 100.0, 20, "site_elev1m_res100cm_size20.shp"},
        {true, 0.5, 100.0, 20, "site_elev50cm_res100cm_size20.shp"},
        {true, 1.005, 100.0, 20, "site_elev1m_res100cm_size20.shp"},
        {true, 0.25, 100.0, 20, "site_elev25cm_res100cm_size20.shp"},
        {true, 0.333, 100.0, 20, "site_elev33cm_res100cm_size20.shp"},
        {true, 2.5, 100.0, 20, "site_elev250cm_res100cm_size20.shp"},
        {true, 10.0, 99.5, 5, "site_elev10m_res100cm_size5.shp"},
        {true, 10.0, 12.4, -1, "site_elev10m_res12cm_size-1.shp"},
        {false, 2.0, 100.0, 20, "site_elev2.0ft_res100cm_size20.shp"},
        {false, 0.26, 100.0, 20, "site_elev0.3ft_res100cm_size20.shp"},
    };
    for (const auto& c : contours) {
        Param p = site();
        p.inputs().outCS = localSystem(c.metric ? geo::UnitMeter : geo::UnitFootUS);
        p.ortho().contourElevationInterval = c.interval;
        p.ortho().contourResolution = OrthoResolution(c.resolution);
        p.ortho().contourMinLineSize = c.minSize;
        EXPECT_EQ(s(dsmContourPath(p, ".shp")), s(kSiteRoot + "3_dsm_ortho/extras/contours/" + c.expected))
            << c.interval;
    }

    const struct {
        double spacing;
        const char* expected;
    } grids[] = {
        {100.0, "site_dsm_100cm.las"}, {99.5, "site_dsm_100cm.las"}, {100.4, "site_dsm_100cm.las"},
        {100.5, "site_dsm_101cm.las"}, {0.4, "site_dsm_0cm.las"},    {-0.4, "site_dsm_0cm.las"},
        {-2.5, "site_dsm_-3cm.las"},
    };
    for (const auto& g : grids) {
        Param p = site();
        p.ortho().gridDsmGridSpacing = OrthoResolution(g.spacing);
        EXPECT_EQ(s(dsmPCLGridPath(p, ".las")), s(kSiteRoot + "3_dsm_ortho/1_dsm/" + g.expected)) << g.spacing;
    }
}

TEST(ParamPaths, StepThreeAndIndexPresenceChecks)
{
    enum : unsigned {
        MosaicTile = 1,
        KmlTile = 2,
        DsmTile = 4,
        GridLaz = 8,
        ContourShp = 16,
        ReflectanceTile = 32,
        IndexEntry = 64,
        OtherIndexFile = 128,
    };
    using Setup = std::function<void(OrthoParams&)>;
    const Setup defaults = [](OrthoParams&) {};
    const Setup allOff = [](OrthoParams& o) {
        o.dsmTIFF = false;
        o.mosaicTIFF = false;
    };
    const struct {
        const char* what;
        Setup options;
        unsigned disk;
        bool anyThird, allThird, anyFourth;
    } cases[] = {
        {"nothing, defaults", defaults, 0, false, false, false},
        {"every output off, nothing on disk", allOff, 0, false, true, false},
        {"only the .laz grid DSM", allOff, GridLaz, true, true, false},
        {"tiles of mosaic and DSM", defaults, MosaicTile | DsmTile, true, true, false},
        {"KML asked, google_tiles empty", [](OrthoParams& o) { o.mosaicKML = true; }, MosaicTile | DsmTile, true, false,
         false},
        {"KML asked and present", [](OrthoParams& o) { o.mosaicKML = true; }, MosaicTile | DsmTile | KmlTile, true,
         true, false},
        {"KML tiles alone", allOff, KmlTile, true, true, false},
        {"grid .laz asked, missing", [](OrthoParams& o) { o.gridDsmLAZ = true; }, MosaicTile | DsmTile, true, false,
         false},
        {"grid .laz asked and present", [](OrthoParams& o) { o.gridDsmLAZ = true; }, MosaicTile | DsmTile | GridLaz,
         true, true, false},
        {"contours asked, missing", [](OrthoParams& o) { o.contourSHP = true; }, MosaicTile | DsmTile, true, false,
         false},
        {"contours asked and present", [](OrthoParams& o) { o.contourSHP = true; },
         MosaicTile | DsmTile | ContourShp, true, true, false},
        {"contours asked without the merged DSM",
         [](OrthoParams& o) {
             o.contourSHP = true;
             o.dsmTIFFMergeTiles = false;
         },
         MosaicTile | DsmTile, true, true, false},
        {"other files under 4_index only", allOff, OtherIndexFile, false, true, false},
        {"reflectance tiles", allOff, ReflectanceTile, false, true, true},
        {"an index map", allOff, IndexEntry, false, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        Param p = onDisk(QStringLiteral("case%1").arg(n++));
        c.options(p.ortho());
        if (c.disk & MosaicTile)
            velkad::test::putFile(mosaicTilesPath(p, "group1", "_1_1.tif"), "x");
        if (c.disk & KmlTile)
            velkad::test::putFile(kmlDir(p) + "doc.kml", "x");
        if (c.disk & DsmTile)
            velkad::test::putFile(dsmGEOTilesPath(p, "_1_1.tif"), "x");
        if (c.disk & GridLaz)
            velkad::test::putFile(dsmPCLGridPath(p, ".laz"), "x");
        if (c.disk & ContourShp)
            velkad::test::putFile(dsmContourPath(p, ".shp"), "x");
        if (c.disk & ReflectanceTile)
            velkad::test::putFile(indexReflectanceTilesAlphaPath(p, "group1", "_1_1.tif"), "x");
        if (c.disk & IndexEntry) {
            ASSERT_TRUE(file::mkdir(indexIndexDir(p, "ndvi")));
        }
        if (c.disk & OtherIndexFile) {
            velkad::test::putFile(indexReflectanceInfoPath(p), "x");
            ASSERT_TRUE(file::mkdir(indexReflectanceTilesDir(p)));
            ASSERT_TRUE(file::mkdir(indexIndicesDir(p)));
        }
        EXPECT_EQ(hasAnyThirdStepResults(p), c.anyThird) << c.what;
        EXPECT_EQ(hasAllThirdStepResults(p), c.allThird) << c.what;
        EXPECT_EQ(hasAnyFourthStepResults(p), c.anyFourth) << c.what;
    }
}

// --- step 2 --------------------------------------------------------------------

TEST(ParamPaths, PartitionResultsNeedAllFourClouds)
{
    const char* const all[] = {"objects.ply", "objects.las", "terrain.ply", "terrain.las"};
    const struct {
        const char* what;
        std::vector<int> present; // positions in all
        bool expected;
    } cases[] = {
        {"none", {}, false},
        {"all four", {0, 1, 2, 3}, true},
        {"objects.ply missing", {1, 2, 3}, false},
        {"terrain.las missing", {0, 1, 2}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Param p = onDisk(QStringLiteral("case%1").arg(n++));
        for (int i : c.present) {
            const QStringList parts = QString::fromUtf8(all[i]).split('.');
            velkad::test::putFile(partitionOutputPath(p, parts[0], "." + parts[1]), "x");
        }
        EXPECT_EQ(hasAllPartitionResults(p), c.expected) << c.what;
    }
}

TEST(ParamPaths, MeshExportListsFollowTheSwitches)
{
    const struct {
        bool obj, ply, fbx, dxf, osgb;
        QStringList extensions;
        bool lod;
    } cases[] = {
        {false, false, false, false, false, {}, false},
        {true, false, true, false, false, {".obj", ".fbx"}, false},
        {true, true, true, true, true, {".obj", ".ply", ".fbx", ".dxf"}, true},
        {false, false, false, true, true, {".dxf"}, true},
    };
    for (const auto& c : cases) {
        Param p = site();
        DenseParams& d = p.dense();
        d.meshExportOBJ = c.obj;
        d.meshExportPLY = c.ply;
        d.meshExportFBX = c.fbx;
        d.meshExportDXF = c.dxf;
        d.meshExportOSGB = c.osgb;
        const std::string what = s(c.extensions.join(','));
        EXPECT_EQ(meshSimplifiedOutputExtensions(p), c.extensions) << what;
        QStringList paths;
        for (const QString& e : c.extensions)
            paths << kSiteRoot + "2_densification/3d_mesh/site_simplified_3d_mesh" + e;
        EXPECT_EQ(meshSimplifiedOutputPaths(p), paths) << what;
        // the OBJ triple does not depend on the switches
        EXPECT_EQ(meshSimplifiedOutputOBJPaths(p),
                  QStringList({kSiteRoot + "2_densification/3d_mesh/site_simplified_3d_mesh.obj",
                               kSiteRoot + "2_densification/3d_mesh/site_simplified_3d_mesh.mtl",
                               kSiteRoot + "2_densification/3d_mesh/site_texture.jpg"}))
            << what;
        EXPECT_EQ(lodOutputPaths(p),
                  c.lod ? QStringList{kSiteRoot + "2_densification/3d_mesh/site_simplified_3d_mesh.osgb"}
                        : QStringList())
            << what;
    }
}

TEST(ParamPaths, MeshResultsNeedTheMeshAndATexture)
{
    enum : unsigned { Mesh = 1, Single = 2, FirstTile = 4, OtherTile = 8 };
    const struct {
        const char* what;
        unsigned disk;
        bool expected;
    } cases[] = {
        {"mesh and first tile", Mesh | FirstTile, true},
        {"mesh and single texture", Mesh | Single, true},
        {"both textures, no mesh", Single | FirstTile, false},
        {"mesh, no texture", Mesh, false},
        {"mesh and only a later tile", Mesh | OtherTile, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const Param p = onDisk(QStringLiteral("case%1").arg(n++));
        if (c.disk & Mesh)
            velkad::test::putFile(meshSimplifiedPath(p, ".zrb"), "x");
        if (c.disk & Single)
            velkad::test::putFile(meshTexPath(p, kSingle, kSingle), "x");
        if (c.disk & FirstTile)
            velkad::test::putFile(meshTexPath(p, 0, 0), "x");
        if (c.disk & OtherTile)
            velkad::test::putFile(meshTexPath(p, 0, 1), "x");
        EXPECT_EQ(hasAllMeshResults(p), c.expected) << c.what;
    }
}

// --- index maps ------------------------------------------------------------------

TEST(ParamPaths, IndexResultsCheckWhatTheOptionsAsk)
{
    enum : unsigned {
        Tiles = 1,         // reflectance tiles
        Merged = 2,        // merged reflectance of every group
        NdviDir = 4,       // a file in indices/NDVI/
        NdviTiles = 8,     // a file in indices/NDVI/tiles/
        PointShp = 16,     // indexPath .shp
        WholeMapShp = 32,  // indexClassPath whole map .shp
        RegionAShp = 64,
        RegionBShp = 128,
    };
    const unsigned ndvi = NdviDir | NdviTiles;
    struct Options {
        bool reflectance = true;
        bool merge = false;
        bool pointShp = false;
        bool polygonShp = false;
        bool ndviEnabled = true;
        bool regions = false;  // regions "A" and "b"
    };
    const auto with = [](auto change) {
        Options o;
        change(o);
        return o;
    };
    const struct {
        const char* what;
        Options options;
        unsigned disk;
        bool expected;
    } cases[] = {
        {"no reflectance asked, nothing on disk", with([](Options& o) { o.reflectance = false; }), 0, true},
        {"reflectance tiles empty", Options(), ndvi | Merged, false},
        {"tiles and index maps", Options(), Tiles | ndvi, true},
        {"no enabled formula: reflectance decides", with([](Options& o) { o.ndviEnabled = false; }), Tiles, true},
        {"merged map asked, missing", with([](Options& o) { o.merge = true; }), Tiles | ndvi, false},
        {"merged map asked and present", with([](Options& o) { o.merge = true; }), Tiles | Merged | ndvi, true},
        {"index tiles missing", Options(), Tiles | NdviDir, false},
        {"point export missing", with([](Options& o) { o.pointShp = true; }), Tiles | ndvi, false},
        {"point export present", with([](Options& o) { o.pointShp = true; }), Tiles | ndvi | PointShp, true},
        {"polygon export of the whole map", with([](Options& o) { o.polygonShp = true; }),
         Tiles | ndvi | WholeMapShp, true},
        {"polygon export per region, one missing",
         with([](Options& o) { o.polygonShp = o.regions = true; }), Tiles | ndvi | RegionAShp | WholeMapShp, false},
        {"polygon export per region, whole map not needed",
         with([](Options& o) { o.polygonShp = o.regions = true; }), Tiles | ndvi | RegionAShp | RegionBShp, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        Param p = onDisk(QStringLiteral("case%1").arg(n++));
        InputImage a, b;
        a.setPath(QStringLiteral("/img/a.tif"));
        a.group = QStringLiteral("Red");
        b.setPath(QStringLiteral("/img/b.tif"));
        b.group = QStringLiteral("NIR");
        ASSERT_TRUE(p.inputs().addImage(a));
        ASSERT_TRUE(p.inputs().addImage(b));

        IndexParams& ix = p.index();
        ix.indexReflectance = c.options.reflectance;
        ix.indexReflectanceMergeTiles = c.options.merge;
        ix.indexExportPointSHP = c.options.pointShp;
        ix.indexExportPolygonSHP = c.options.polygonShp;
        IndexFormula ndviFormula(QStringLiteral("NDVI"), QStringLiteral("(nir - red) / (nir + red)"),
                                 IndexFormula::ProjectDefined);
        ndviFormula.setEnabled(c.options.ndviEnabled);
        IndexFormula off(QStringLiteral("off"), QStringLiteral("nir"), IndexFormula::ProjectDefined);
        off.setEnabled(false);
        ix.formulas.formulas() = {off, ndviFormula};
        if (c.options.regions)
            ix.regions = {OrthoRegion(QStringLiteral("A"), {}), OrthoRegion(QStringLiteral("b"), {})};

        if (c.disk & Tiles)
            velkad::test::putFile(indexReflectanceTilesAlphaPath(p, "Red", "_1_1.tif"), "x");
        if (c.disk & Merged) {
            velkad::test::putFile(indexReflectanceAlphaPath(p, "Red", ".tif"), "x");
            velkad::test::putFile(indexReflectanceAlphaPath(p, "NIR", ".tif"), "x");
        }
        if (c.disk & NdviDir)
            velkad::test::putFile(indexPath(p, "NDVI", ".tif"), "x");
        if (c.disk & NdviTiles)
            velkad::test::putFile(indexTilesPath(p, "NDVI", "_1_1.tif"), "x");
        if (c.disk & PointShp)
            velkad::test::putFile(indexPath(p, "NDVI", ".shp"), "x");
        if (c.disk & WholeMapShp)
            velkad::test::putFile(indexClassPath(p, "NDVI", OrthoRegion::WHOLE_MAP, ".shp"), "x");
        if (c.disk & RegionAShp)
            velkad::test::putFile(indexIndexDir(p, "NDVI") + p.name() + "_index_ndvi_a.shp", "x"); // region names are lowered
        if (c.disk & RegionBShp)
            velkad::test::putFile(indexClassPath(p, "NDVI", "b", ".shp"), "x");

        EXPECT_EQ(hasAllFourthStepResults(p), c.expected) << c.what;
    }
}

} // namespace
