#pragma once
// Making and removing the directories of each processing step, the 3D view's
// temporary files, and the reconstruction cluster files of step 1.
//
// Every directory and file named here comes from the project path functions
// (zomra_param_paths.h); nothing is composed by hand.
//
// Contract shared by all functions:
// - None throws. A parameter set that is not defined (Param::isDefined()
//   false) touches nothing on disk and gives false or an empty list.
// - A make function does not report a directory it could not create on its
//   own: its result says whether the directories it tests exist afterwards.
// - A remover deletes through removeResultPath, which logs a failure at the
//   debug level ("Failed to remove results: " + path); it carries on with the
//   next item and its final presence test tells whether anything is left.
// - Deleting is confined to the project's results tree. When the trimmed
//   project name is empty, "." or "..", or holds a "/", the results root is
//   not a directory of its own inside the workspace: the step removers then
//   remove nothing and return false. An item whose directory resolves,
//   through links, to a place outside the results root is not removed; the
//   refusal is logged at the debug level ("Failed to remove results: " +
//   path + " (not inside the project's results directory)") and shows in the
//   remover's result. A link met as the item itself is removed, never
//   followed.
// - Creating, removing and copying are not atomic: an interrupted removal
//   leaves part of the tree behind, which the next presence test reports.
//
// Concurrency: no state and no lock; each call runs on its caller's thread
// and reads the parameter set at the time of the call.

#include "libzomra/params/zomra_param.h"

#include <QStringList>

namespace zomra {

// --- making the directories of a step -----------------------------------------

// Creates the results root, tempDir, initialResultsDir, normalisedImageDir,
// thumbnailDir, reportDir, htmlDir, initGainDir and raysDir; paramsDir when
// the initial option exportCameraParamsAATBBA is on; undistortedDir when
// exportUndistortedImages is on, and paramsPARDir when both are on. True when
// each of those exists afterwards (paramsPARDir is not tested). False, nothing
// created, for an undefined parameter set.
bool makeFirstStepDirs(const Param& p);
// Creates denseDataDir, denseTempDir and denseGainDir; true when all three
// exist.
bool makeSecondStepDirs(const Param& p);
// Creates tempDir and orthoDataDir, then the directories the DSM and
// orthomosaic options ask for: kmlDir (KML tiles), mosaicTilesDir (mosaic),
// dsmTilesDir (DSM GeoTIFF), dsmDir (any grid DSM point cloud) and
// dsmContourDir (contours as .shp, .pdf or .dxf). True when tempDir and each
// directory asked for exist (orthoDataDir is not tested).
bool makeThirdStepDirs(const Param& p);

// --- removing the results of a step -------------------------------------------

// Removes the step-1 gain data (initGainDir) and the ray files (raysDir);
// true when neither exists any more.
bool removeFirstStepDependents(const Param& p);
// Removes the step-1 report (reportDir), every exported parameter file
// (paramsTpBingoPath ... paramsOutXYZPath), the tracks, cameras, GCPs and
// coordinate-systems files of the current image scale, the undistorted
// images, and then the dependents (removeFirstStepDependents). Other files in
// the parameter directory, the other step-1 data files and the project log
// stay. True when no step-1 result is left (!hasAnyFirstStepResults).
bool removeFirstStepResults(const Param& p);
// Removes denseDir, denseTempDir and denseGainDir; true when none exists.
bool removeSecondStepResults(const Param& p);
// Removes orthoDir; true when no step-3 result is left
// (!hasAnyThirdStepResults).
bool removeThirdStepResults(const Param& p);
// Removes indexDir; true when indexReflectanceTilesDir and indexIndicesDir
// hold no entry (a project without index results gives true).
bool removeFourthStepResults(const Param& p);

// --- the 3D view's unsaved edits ---------------------------------------------

// Creates uiTempDir with its "segments/" and "pointclouds/" subdirectories;
// returns whether the parameter set is defined (the directories are not
// tested).
bool makeTemporaryUiDirs(const Param& p);
// Removes uiTempDir with everything in it; returns whether the parameter set
// is defined.
bool removeTemporaryUiDirs(const Param& p);
// True as soon as an unsaved segment label (segmentLabelTemporaryPath) exists
// for some image. Global masks and point-index files are not looked at.
bool hasTemporaryUiFiles(const Param& p);
// Copies every unsaved segment label to segmentLabelPath, then every unsaved
// global mask to globalMaskPath, creating the saved segments directory when
// needed. The temporary files stay. True when at least one copy succeeded and
// none failed; false without images or without any temporary file. A failed
// copy does not stop the others and leaves its temporary file in place.
bool saveTemporaryUiFiles(const Param& p);

// --- reconstruction cluster files of step 1 ------------------------------------

// The ".zrdrec" files in and below initialResultsDir, full paths, sorted.
QStringList reconstructionClusterPaths(const Param& p);
// Deletes the ".zrdrec" files directly in initialResultsDir; true when every
// one was removed (also when there was none). False for an undefined
// parameter set.
bool removeReconstructionClusterPaths(const Param& p);

} // namespace zomra
