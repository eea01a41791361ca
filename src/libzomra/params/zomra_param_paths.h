#pragma once
// The results tree of a project: the name of every directory and shared
// result file, and the checks that tell which results exist.
//
// Every function takes the project's parameter set and composes its answer
// from the results root R (resultDir) and the project name N. The rules they
// all keep:
//
// - A directory path ends with "/", a file path never does; "/" is the
//   separator everywhere.
// - A path is the plain concatenation of its parts. Nothing is normalised (a
//   doubled slash stays) and nothing is resolved against the file system;
//   only the presence checks (hasAny..., hasAll...) and
//   segmentLabelTemporaryOrSavedPath look at the disk.
// - When the parameter set is not defined (Param::isDefined() is false: no
//   name or no workspace) every path is a null QString, every list is empty
//   and every check is false. Nothing here throws for that.
// - R is the trimmed workspace directory (Param::workspaceDir(), which ends
//   with "/"; so only blanks at its start go), the trimmed name and "/".
//   File names use N = Param::name() as stored, untrimmed.
// - Names handed in by callers (groups, regions, extensions, suffixes) are
//   appended as given, except that a name standing as a whole path component
//   (an index map's directory, a mesh scratch file's stem, a camera model's
//   global mask) has each "/" replaced by "_", and a component that would be
//   "." or ".." has its dots replaced by "_", so project data cannot point a
//   path outside its directory.
//
// Concurrency: no state and no lock; each call reads the parameter set at the
// time of the call. The per-image functions read Inputs::imageUniqueName,
// which fills a cache inside the inputs: callers sharing one Param between
// threads serialise access themselves.

#include "libzomra/params/zomra_param.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace zomra {

// --- the directory tree ------------------------------------------------------
// Each directory is its parent's path followed by the component shown.

QString resultDir(const Param& p);                 // R
QString initialDir(const Param& p);                // R 1_initial/
QString initialResultsDir(const Param& p);         // R 1_initial/project_data/
QString normalisedImageDir(const Param& p);        // R 1_initial/project_data/normalised/
QString thumbnailDir(const Param& p);              // R 1_initial/project_data/thumbnails/
QString segmentDir(const Param& p);                // R 1_initial/project_data/segments/
QString initGainDir(const Param& p);               // R 1_initial/project_data/gain/
QString undistortedDir(const Param& p);            // R 1_initial/images/undistorted_images/
QString reportDir(const Param& p);                 // R 1_initial/report/
QString htmlDir(const Param& p);                   // R 1_initial/report/html/
QString reportKMLDir(const Param& p);              // R 1_initial/report/google_tiles/
QString paramsDir(const Param& p);                 // R 1_initial/params/
QString paramsPARDir(const Param& p);              // R 1_initial/params/dvp/

QString denseDir(const Param& p);                  // R 2_densification/
QString meshDir(const Param& p);                   // same as denseDir
QString denseDataDir(const Param& p);              // R 2_densification/project_data/
QString meshDataDir(const Param& p);               // same as denseDataDir
QString pointsPartitionDir(const Param& p);        // R 2_densification/project_data/points_classification/
QString denseGainDir(const Param& p);              // R 2_densification/project_data/gain/
QString denseOutputDir(const Param& p);            // R 2_densification/point_cloud/
QString meshOutputDir(const Param& p);             // R 2_densification/3d_mesh/
QString pdf3dDir(const Param& p);                  // same as meshOutputDir
QString denseReportDir(const Param& p);            // R 2_densification/report/
QString denseReportHtmlDir(const Param& p);        // R 2_densification/report/html/
QString denseSGMDir(const Param& p);               // R 2_densification/SGM/

QString orthoDir(const Param& p);                  // R 3_dsm_ortho/
QString orthoDataDir(const Param& p);              // R 3_dsm_ortho/project_data/
QString mosaicEditorDir(const Param& p);           // R 3_dsm_ortho/project_data/meditor/
QString mosaicEditorTilesDir(const Param& p);      // R 3_dsm_ortho/project_data/meditor/tiles/
QString dsmDir(const Param& p);                    // R 3_dsm_ortho/1_dsm/
QString dsmTilesDir(const Param& p);               // R 3_dsm_ortho/1_dsm/tiles/
QString mosaicDir(const Param& p);                 // R 3_dsm_ortho/2_mosaic/
QString mosaicTilesDir(const Param& p);            // R 3_dsm_ortho/2_mosaic/tiles/
QString kmlDir(const Param& p);                    // R 3_dsm_ortho/2_mosaic/google_tiles/
QString dsmContourDir(const Param& p);             // R 3_dsm_ortho/extras/contours/
QString dtmDir(const Param& p);                    // R 3_dsm_ortho/dtm/
QString dtmTilesDir(const Param& p);               // R 3_dsm_ortho/dtm/tiles/

QString indexDir(const Param& p);                  // R 4_index/
QString indexDataDir(const Param& p);              // R 4_index/project_data/
QString indexFullResDSMTilesDir(const Param& p);   // R 4_index/project_data/dsm_gsd/tiles/
QString indexFullResReflectanceTilesDir(const Param& p); // R 4_index/project_data/reflectance_gsd/tiles/
QString indexReflectanceDir(const Param& p);       // R 4_index/reflectance/
QString indexReflectanceTilesDir(const Param& p);  // R 4_index/reflectance/tiles/
QString indexIndicesDir(const Param& p);           // R 4_index/indices/
// R 4_index/indices/<index>/ with the index name as given (an empty name
// gives "indices//"), made safe as a path component (see above).
QString indexIndexDir(const Param& p, const QString& index);
// indexIndexDir(p, index) followed by "tiles/".
QString indexIndexTilesDir(const Param& p, const QString& index);

QString tempDir(const Param& p);                   // R temp/
QString uiTempDir(const Param& p);                 // R temp/vistrom/ (unsaved 3D view edits)
QString denseTempDir(const Param& p);              // R temp/dense/
QString denseSGMTempDir(const Param& p);           // R temp/dense/SGM/
QString clasfTempDir(const Param& p);              // R temp/classifier/
QString meshTempDir(const Param& p);               // R temp/mesh/
QString orthoTempDir(const Param& p);              // R temp/ortho/
QString orthoplaneTempDir(const Param& p);         // R temp/orthoplane/
QString raysDir(const Param& p);                   // R temp/rays/

// Removes the file or directory tree at path (zomra::file::remove). A failure
// is logged at the debug level as "Failed to remove results: " + path and is
// not reported otherwise; the caller checks what is left with the presence
// checks. Never throws.
void removeResultPath(const QString& path);

// --- per-image files ---------------------------------------------------------
// i is the position of the image in the project's inputs; an index at or
// beyond the image count throws std::out_of_range (from Inputs), except that
// an undefined parameter set gives a null string before any image is looked
// at. U is Inputs::imageUniqueName(i); C the camera model's
// CameraData::uniqueName() (made safe as a path component).

QString imagePath(const Param& p, std::uint64_t i);      // the image's stored path
QString imageFilename(const Param& p, std::uint64_t i);  // its file name with extension
QString imageBasename(const Param& p, std::uint64_t i);  // its file name without extension
// undistortedDir + the image's file name with its extension. Images with the
// same file name in different directories share this path.
QString undistortedImagePath(const Param& p, std::uint64_t i);
QString normalisedImagePath(const Param& p, std::uint64_t i);   // .../normalised/U.jpg
QString thumbnailImagePath(const Param& p, std::uint64_t i);    // .../thumbnails/U_512.jpg
QString segmentImagePath(const Param& p, std::uint64_t i);      // .../segments/U.png
QString segmentTreePath(const Param& p, std::uint64_t i);       // .../segments/U_tree.zrb
QString segmentPixelsPath(const Param& p, std::uint64_t i);     // .../segments/U_pixels.png
QString segmentLabelPath(const Param& p, std::uint64_t i);      // .../segments/U_labels.png
QString globalMaskPath(const Param& p, std::uint64_t i);        // .../segments/C_globalMask.png
QString segmentLabelTemporaryPath(const Param& p, std::uint64_t i); // temp/vistrom/segments/U_labels.png
QString globalMaskTemporaryPath(const Param& p, std::uint64_t i);   // temp/vistrom/segments/C_globalMask.png
// The image path itself when InputImage::isStandard(), otherwise
// normalisedImagePath (whether or not it has been written yet).
QString imageJPEGPath(const Param& p, std::uint64_t i);
// segmentLabelTemporaryPath when a file exists there (unsaved edits win),
// otherwise segmentLabelPath whether or not that exists.
QString segmentLabelTemporaryOrSavedPath(const Param& p, std::uint64_t i);
// uiTempDir + "pointclouds/" + the base name of the point-cloud file +
// "_point_indices.zrb".
QString clusterIndexTemporaryPath(const Param& p, const QString& pointCloudPath);

// --- step-1 result files -----------------------------------------------------
// S is InitialParams::shortName() ("full_" + keypoint image scale), so that
// results of different scales coexist; the checks only see the files of the
// scale currently chosen. Each file below is initialResultsDir + prefix + S +
// ".zrb".

QString initTracksPath(const Param& p);                   // init_tracks_S.zrb
QString initCamerasPath(const Param& p);                  // init_cameras_S.zrb
QString resultsClustersPath(const Param& p);              // result_clusters_S.zrb
QString resultsTracksPath(const Param& p);                // result_tracks_S.zrb
QString resultsCamerasPath(const Param& p);               // result_cameras_S.zrb
QString resultsGCPsPath(const Param& p);                  // result_gcps_S.zrb
QString resultsScalesPath(const Param& p);                // result_scale_S.zrb
QString resultsOrisPath(const Param& p);                  // result_ori_S.zrb
QString resultsRelativeUncertaintiesPath(const Param& p); // result_uncertainties_relative_S.zrb
QString resultsAbsoluteUncertaintiesPath(const Param& p); // result_uncertainties_absolute_S.zrb
QString coordSystemsPath(const Param& p);                 // coord_systems_S.zrb
QString featuresPath(const Param& p);                     // feat_S.zrb
QString matchesStdPath(const Param& p);                   // mat_std_S.zrb
QString matchesPath(const Param& p);                      // mat_S.zrb
// tir_S.zrb, or tir_S_alt.zrb for the alternative calibration method.
QString imageRelationPath(const Param& p);
// result_tracks<minImages>_S.las: tie points seen in at least minImages images.
QString resultsTracksLASPath(const Param& p, std::uint64_t minImages);
QString geoInformationPath(const Param& p);    // initialResultsDir + geo_full.zrb (no S)
QString reportPDFPath(const Param& p);         // reportDir + N_report.pdf
QString reportHTMLPath(const Param& p);        // reportDir + html/index.html
QString reportHTMLTempPath(const Param& p);    // reportDir + html/index.html.tmp
// raysDir + "cam" + cameraIndex (decimal, with its sign) + ".zrr".
QString raysPath(const Param& p, std::int32_t cameraIndex);

// A file exists at coordSystemsPath, resultsTracksPath or resultsCamerasPath.
bool hasAnyFirstStepResults(const Param& p);
// Files exist at all three.
bool hasAllFirstStepResults(const Param& p);
// hasAllFirstStepResults, then: paramsDir holds an entry when
// exportCameraParamsAATBBA is on; then, when exportUndistortedImages is on,
// the answer is whether undistortedDir holds an entry.
bool hasAllFirstStepOutputs(const Param& p);

// --- DSM, DTM and orthomosaic files ------------------------------------------
// ext is appended unchanged (".tif", ".las", ".shp"...). A tiles path is the
// base name from which the tiled raster code derives the tile files.

QString dsmGEOTilesPath(const Param& p, const QString& ext);  // dsmTilesDir + N_dsm + ext
QString dsmGEOPath(const Param& p, const QString& ext);       // dsmDir + N_dsm + ext
QString dsmPCLOrigPath(const Param& p, const QString& ext);   // same string as dsmGEOPath
// dsmDir + N_dsm_<spacing>cm + ext, the grid-DSM spacing rounded to an
// integer (halves away from zero).
QString dsmPCLGridPath(const Param& p, const QString& ext);
// dsmDir + N_dsm_<resolutionCm>cm + ext.
QString dsmGEOSenseflyTilerPath(const Param& p, std::uint32_t resolutionCm, const QString& ext);
// dsmContourDir + N_elev<E>_res<resolution>cm_size<minimum size> + ext. In a
// metric output system E is the interval in whole centimetres + "cm" when its
// fraction exceeds 0.009, else in whole metres + "m"; otherwise the interval
// with one decimal followed by the vertical unit's name.
QString dsmContourPath(const Param& p, const QString& ext);
QString dtmGEOTilesPath(const Param& p, const QString& ext);  // dtmTilesDir + N_dtm + ext
QString dtmGEOPath(const Param& p, const QString& ext);       // dtmDir + N_dtm + ext

// The group is written in lower case.
QString mosaicTilesPath(const Param& p, const QString& group, const QString& ext);
QString mosaicTilesAlphaPath(const Param& p, const QString& group, const QString& ext);
QString mosaicPath(const Param& p, const QString& group, const QString& ext);
QString mosaicAlphaPath(const Param& p, const QString& group, const QString& ext);
QString mosaicEditorTilesPath(const Param& p, const QString& group, const QString& ext);
QString mosaicEditorTilesAlphaPath(const Param& p, const QString& group, const QString& ext);

// kmlDir, mosaicTilesDir or dsmTilesDir holds an entry, or a grid DSM point
// cloud (.xyz, .las, .laz) exists.
bool hasAnyThirdStepResults(const Param& p);
// Every step-3 output the DSM and orthomosaic options ask for is present:
// mosaic tiles, KML tiles, DSM tiles, grid DSM point clouds, contour files.
bool hasAllThirdStepResults(const Param& p);
// indexReflectanceTilesDir or indexIndicesDir holds an entry.
bool hasAnyFourthStepResults(const Param& p);

// --- dense point-cloud files -------------------------------------------------
// directory + N + ("_" + group when not empty) + "_" + kind + ("_part_" +
// (part + 1) unless part is all ones, SIZE_MAX) + ext.

QString denseDataPath(const Param& p, const QString& group, std::uint64_t part, const QString& ext);
QString denseRawPath(const Param& p, const QString& group, std::uint64_t part, const QString& ext);
QString denseOutputPath(const Param& p, const QString& group, std::uint64_t part, const QString& ext);
QString denseSGMImgPath(const Param& p);      // temp/dense/SGM/N_image_paths.txt
QString denseSGMOriPath(const Param& p);      // temp/dense/SGM/N_calibrated_camera_parameters.txt
QString denseSGMLogPath(const Param& p);      // R N_SGM.log
QString denseReportHTMLPath(const Param& p);  // 2_densification/report/html/index.html
QString pdf3dPath(const Param& p);            // 3d_mesh/N_simplified_3d_mesh.pdf
// pointsPartitionDir + N_point_cloud_classification_<className> + ext.
QString partitionOutputPath(const Param& p, const QString& className, const QString& ext);
// The objects and terrain clouds exist, each as .ply and .las.
bool hasAllPartitionResults(const Param& p);

// --- mesh and classification files -------------------------------------------
// Texture tile indices are 0-based here and 1-based in file names; SIZE_MAX in
// either one names the single texture image.

// meshTempDir + stem + suffix (no project name).
QString meshTempPath(const Param& p, const QString& stem, const QString& suffix);
QString meshRawPath(const Param& p, const QString& suffix);              // meshDataDir + N_3d_mesh
QString meshSimplifiedPath(const Param& p, const QString& suffix);       // meshDataDir + N_simplified_3d_mesh
QString meshSimplifiedOutputPath(const Param& p, const QString& suffix); // meshOutputDir + N_simplified_3d_mesh
QString lodOutputPath(const Param& p, const QString& suffix);            // same as meshSimplifiedOutputPath
// meshDataDir + N_texture[_<i+1>_<j+1>].jpg
QString meshTexPath(const Param& p, unsigned long i, unsigned long j);
// meshOutputDir + N_texture[_<i+1>_<j+1>].jpg
QString meshTexOutputPath(const Param& p, unsigned long i, unsigned long j);
QString clasfDsmTempPath(const Param& p, const QString& suffix);         // clasfTempDir + N_low_res_dsm
// partitionOutputPath(p, "objects", ".ply"): the longest path of the tree.
QString maxLengthResultPath(const Param& p);

// ".obj", ".ply", ".fbx", ".dxf", in that order, for the mesh exports that
// are on (meshExportOBJ, ...PLY, ...FBX, ...DXF).
QStringList meshSimplifiedOutputExtensions(const Param& p);
// meshSimplifiedOutputPath for each of those extensions, same order.
QStringList meshSimplifiedOutputPaths(const Param& p);
// The OBJ, its MTL and the single output texture, whatever the switches.
QStringList meshSimplifiedOutputOBJPaths(const Param& p);
// The ".osgb" output when meshExportOSGB is on; else empty.
QStringList lodOutputPaths(const Param& p);
// The simplified working mesh (.zrb) exists, and the single texture or else
// the first texture tile exists.
bool hasAllMeshResults(const Param& p);

// --- reflectance and index files ---------------------------------------------
// Group, index and region names are written in lower case in file names; the
// per-index directory keeps the index name's case.

QString indexFullResDSMTilesPath(const Param& p, const QString& suffix);
QString indexFullResReflectanceTilesAlphaPath(const Param& p, const QString& group, const QString& suffix);
QString indexReflectanceAlphaPath(const Param& p, const QString& group, const QString& suffix);
QString indexReflectanceAlphaStrippedPath(const Param& p, const QString& group, const QString& suffix);
QString indexReflectanceTilesAlphaPath(const Param& p, const QString& group, const QString& suffix);
QString indexReflectanceTilesAlphaStrippedPath(const Param& p, const QString& group, const QString& suffix);
QString indexReflectanceImagePoolPath(const Param& p, const QString& group);
QString indexReflectanceInfoPath(const Param& p);

QString indexPath(const Param& p, const QString& index, const QString& suffix);
QString indexTilesPath(const Param& p, const QString& index, const QString& suffix);
QString indexClassPath(const Param& p, const QString& index, const QString& region, const QString& suffix);
QString indexRgbaPath(const Param& p, const QString& index, const QString& suffix);
QString indexRgbaTilesPath(const Param& p, const QString& index, const QString& suffix);
QString indexImagePoolPath(const Param& p, const QString& index);
QString indexInfoPath(const Param& p, const QString& index);
QString indexScalePdfPath(const Param& p, const QString& index);

// True without reflectance maps asked for (nothing is looked at). Otherwise
// the reflectance tiles, the merged reflectance map of every image group
// (with indexReflectanceMergeTiles) and, for each enabled formula, its
// directory, its tiles and the point and polygon shapefiles asked for must
// be present.
bool hasAllFourthStepResults(const Param& p);

// --- exported parameter files and the log --------------------------------------
// paramsDir + N + the suffix shown; logPath lies in R.

QString paramsTpBingoPath(const Param& p);       // _tp_bingo.txt
QString paramsTpOrimaPath(const Param& p);       // _tp_orima.txt
QString paramsTpZomraPath(const Param& p);       // _tp_zomra.txt
QString paramsSSKphotoPath(const Param& p);      // _photo.ssk
QString paramsSSKcameraPath(const Param& p);     // _camera.ssk
QString paramsImagePosPath(const Param& p);      // _calibrated_images_position.txt
QString paramsGeoCameraPath(const Param& p);     // _calibrated_external_camera_parameters.txt
QString paramsGeoErrCameraPath(const Param& p);  // _calibrated_external_camera_position_error.txt
QString paramsGpsCamerasPath(const Param& p);    // _calibrated_external_camera_parameters_wgs84.txt
QString paramsImg2OutRTPath(const Param& p);     // _image_to_output_transform.txt
QString paramsPmatrixPath(const Param& p);       // _pmatrix.txt
QString paramsGcpPath(const Param& p);           // _measured_estimated_gcps_position.txt
QString paramsMeasGcpPath(const Param& p);       // _measured_gcps_position.txt
QString paramsEstGcpPath(const Param& p);        // _estimated_gcps_position.txt
QString paramsMetriccalPath(const Param& p);     // _calibrated_camera_parameters.txt
QString paramsInternalsPath(const Param& p);     // _calibrated_internal_camera_parameters.cam
QString paramsZRDInternalsPath(const Param& p);  // _zomra_calibrated_internal_camera_parameters.cam
QString paramsRigPath(const Param& p);           // _calibrated_rig_parameters.txt
QString paramsOutPRJPath(const Param& p);        // _wkt.prj
QString paramsOutXYZPath(const Param& p);        // _offset.xyz
QString logPath(const Param& p);                 // resultDir + N + ".log"

} // namespace zomra
