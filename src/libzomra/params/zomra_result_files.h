#pragma once
// Which results of a project exist on disk: the file lists of each step, the
// dense point-cloud groups and parts found again from the file names, the
// step-2 checks, the place of the gain data, the grid DSM point clouds, two
// questions about the project's images, and the schema check of project files
// and templates.
//
// The densification does not record in the project file which image groups
// and parts it wrote; they are read back from the names of the raw dense
// files in denseDataDir:
//   N [ "_" group ] "_densified_point_cloud" [ "_part_" (k + 1) ] ".zrb"
// with N the project name as stored, the group empty for files without one
// (a group may itself hold "_") and k the 0-based part index; a group's
// single unsplit file has no part and is represented by kNoDensePart.
//
// Conventions (those of zomra_param_paths.h): directory paths end with "/";
// a parameter set that is not defined gives empty lists, empty paths and
// false. Nothing is cached: each call of a dense list, a step-2 check,
// gainDir or gainDataPath lists denseDataDir once for the groups and once
// more per group. Nothing here throws, except imageUniqueName for an image
// index at or beyond the image count (std::out_of_range).
//
// Concurrency: no state and no lock; callers on any thread.

#include "libzomra/params/zomra_param.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <vector>

namespace zomra {

// The part index of a group's single file, written without "_part_".
constexpr std::uint64_t kNoDensePart = std::numeric_limits<std::uint64_t>::max();

// The kind of XML file hasLatestFormat checks.
enum ZrdFileType : std::int32_t {
    ZrdProjectFile = 0,  // a project file (.zrd), schema "zomra.xsd"
    ZrdTemplateFile = 1, // a processing-option template (.tmpl), schema "template.xsd"
};

// --- file lists of the steps ---------------------------------------------------
// Full paths of every file in and below initialDir, denseDir and orthoDir,
// sorted; hidden files included, directories not listed. Empty when the
// directory does not exist.

QStringList firstStepFiles(const Param& p);
QStringList secondStepFiles(const Param& p);
QStringList thirdStepFiles(const Param& p);

// --- dense results found on disk ----------------------------------------------

// The groups of the raw dense files directly in denseDataDir, sorted, without
// duplicates; "" stands for the files without a group. A name is read
// loosely here (N anywhere in it, the group up to the piece "densified");
// resultsDenseClusters then keeps only exact names.
QStringList resultsDenseGroups(const Param& p);
// The part indices of group whose raw file exists under its exact name,
// ascending. A part number that is not a positive integer is ignored. When no
// part file exists: {kNoDensePart} if the group's single file exists, else
// empty. Part files win over a single file.
std::vector<std::uint64_t> resultsDenseClusters(const Param& p, const QString& group);

// One path per group (in the order of resultsDenseGroups) and part (ascending):
// denseRawPath(p, g, k, ".zrb"), denseDataPath(p, g, k, ".zrb") and
// denseOutputPath(p, g, k, extension). Only the raw files are looked for; the
// data and output paths are those that belong to them, whether or not they
// exist.
QStringList resultsDenseRawPaths(const Param& p);
QStringList resultsDenseDataPaths(const Param& p);
QStringList denseOutputPaths(const Param& p, const QString& extension);

// A raw dense file exists (resultsDenseRawPaths is not empty).
bool hasAnySecondStepResults(const Param& p);
// The same answer as hasAnySecondStepResults.
bool hasAllSecondStepResults(const Param& p);
// A raw dense file exists and so does every output the densification options
// ask for: the exported point clouds of every group and part (.las, .laz,
// .ply, .xyz by pclExport...), and the simplified mesh in each format that
// DenseParams::shouldDoMeshOutput accepts (".ply", ".fbx", ".dxf"; for ".obj"
// the OBJ, its MTL and its texture). Stops at the first missing one.
bool hasAllSecondStepOutputs(const Param& p);

// --- gain data -------------------------------------------------------------------
// The gain data of the images moves to step 2 once a densified point cloud
// exists: denseGainDir when a raw dense file exists, else the step-1 gain
// directory (initialResultsDir + "gain/"). Writers and readers make the same
// choice through these two functions.

QString gainDir(const Param& p);
// gainDir(p) + "gain_data_" + group + ".zrb", the group as given.
QString gainDataPath(const Param& p, const QString& group);

// --- grid DSM point clouds ---------------------------------------------------------
// dsmPCLGridPath (resp. dsmPCLOrigPath) with ".xyz", ".las", ".laz" for the
// switches gridDsmXYZ, gridDsmLAS, gridDsmLAZ that are on, in that order. An
// undefined parameter set gives one empty string per switch that is on.

QStringList dsmPCLGridPaths(const Param& p);
QStringList dsmPCLOrigPaths(const Param& p);

// --- the project's images --------------------------------------------------------

// Inputs::imageUniqueName(i); empty when the parameter set is not defined.
// std::out_of_range when i is not below the image count.
QString imageUniqueName(const Param& p, std::uint64_t i);
// The file of every image, enabled or not, exists; false at the first missing
// one; true for a project without images.
bool hasAllImagePaths(const Param& p);

// --- dense file names from explicit parts ------------------------------------------

// dir + prefix + ("_" + group) + "_densified_point_cloud" + ("_part_" +
// (k + 1)) + extension; the group part only when group is not empty, the
// part only when k is not kNoDensePart.
QString rawPath(const QString& dir, const QString& prefix, const QString& group, std::uint64_t k,
                const QString& extension);
// The same with the kind "densification_data".
QString dataPath(const QString& dir, const QString& prefix, const QString& group, std::uint64_t k,
                 const QString& extension);

// --- schema check ----------------------------------------------------------------

// Whether the XML file at path is valid against the schema of the current
// file version of its type (getCurrentXsdPath() + "/zomra.xsd" for a project
// file, "/template.xsd" for any other type). False when the file is missing,
// malformed or invalid, and when the schema cannot be loaded. Logs nothing:
// the callers report an invalid file in their own terms.
bool hasLatestFormat(const QString& path, ZrdFileType type);

} // namespace zomra
