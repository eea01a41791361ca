// Files of steps 2 and 3 and of the index maps: DSM, DTM and orthomosaic,
// dense point clouds, meshes and classification, reflectance and index maps,
// with their presence checks.

#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_ortho_region.h"
#include "libzomra/params/zomra_param_paths_p.h"

#include <zomra/file/File.h>

#include <cmath>
#include <limits>

namespace zomra {

using paths_detail::safeComponent;
using paths_detail::under;

namespace {

// v rounded to an integer, halves away from zero, in decimal. A rounded zero
// is written "0", never "-0"; a value that is not finite keeps Qt's text
// ("nan", "inf") rather than an arbitrary integer.
QString roundedInteger(double v)
{
    double r = std::round(v);
    if (r == 0.0)
        r = 0.0;
    return QString::number(r, 'f', 0);
}

// dir + N + suffix, or a null string for an undefined parameter set.
QString named(const QString& dir, const Param& p, const QString& suffix)
{
    return under(dir, p.name() + suffix);
}

} // namespace

// --- DSM, DTM and orthomosaic files ------------------------------------------

QString dsmGEOTilesPath(const Param& p, const QString& ext) { return named(dsmTilesDir(p), p, QStringLiteral("_dsm") + ext); }
QString dsmGEOPath(const Param& p, const QString& ext) { return named(dsmDir(p), p, QStringLiteral("_dsm") + ext); }
QString dsmPCLOrigPath(const Param& p, const QString& ext) { return dsmGEOPath(p, ext); }

QString dsmPCLGridPath(const Param& p, const QString& ext)
{
    if (!p.isDefined())
        return QString();
    return named(dsmDir(p), p,
                 QStringLiteral("_dsm_") + roundedInteger(p.ortho().gridDsmGridSpacing.value()) +
                     QStringLiteral("cm") + ext);
}

QString dsmGEOSenseflyTilerPath(const Param& p, std::uint32_t resolutionCm, const QString& ext)
{
    return named(dsmDir(p), p, QStringLiteral("_dsm_") + QString::number(resolutionCm) + QStringLiteral("cm") + ext);
}

QString dsmContourPath(const Param& p, const QString& ext)
{
    if (!p.isDefined())
        return QString();
    const OrthoParams& o = p.ortho();
    const double v = o.contourElevationInterval;
    QString interval;
    if (p.isMeters()) {
        // A fraction of a metre is named in centimetres; a remainder of at
        // most 0.009 m counts as none.
        if (v - std::floor(v) > 0.009)
            interval = roundedInteger(v * 100.0) + QStringLiteral("cm");
        else
            interval = roundedInteger(v) + QStringLiteral("m");
    } else {
        interval = QString::number(v, 'f', 1) + p.unitZName();
    }
    return named(dsmContourDir(p), p,
                 QStringLiteral("_elev") + interval + QStringLiteral("_res") +
                     roundedInteger(o.contourResolution.value()) + QStringLiteral("cm_size") +
                     QString::number(o.contourMinLineSize) + ext);
}

QString dtmGEOTilesPath(const Param& p, const QString& ext)
{
    return named(under(dtmDir(p), QStringLiteral("tiles/")), p, QStringLiteral("_dtm") + ext);
}

QString dtmGEOPath(const Param& p, const QString& ext)
{
    return named(under(orthoDir(p), QStringLiteral("dtm/")), p, QStringLiteral("_dtm") + ext);
}

namespace {

QString mosaicFile(const QString& dir, const Param& p, const char* kind, const QString& group, const QString& ext)
{
    return named(dir, p, QLatin1String(kind) + group.toLower() + ext);
}

} // namespace

QString mosaicTilesPath(const Param& p, const QString& group, const QString& ext)
{
    return mosaicFile(mosaicTilesDir(p), p, "_mosaic_", group, ext);
}

QString mosaicTilesAlphaPath(const Param& p, const QString& group, const QString& ext)
{
    return mosaicFile(mosaicTilesDir(p), p, "_transparent_mosaic_", group, ext);
}

QString mosaicPath(const Param& p, const QString& group, const QString& ext)
{
    return mosaicFile(mosaicDir(p), p, "_mosaic_", group, ext);
}

QString mosaicAlphaPath(const Param& p, const QString& group, const QString& ext)
{
    return mosaicFile(mosaicDir(p), p, "_transparent_mosaic_", group, ext);
}

QString mosaicEditorTilesPath(const Param& p, const QString& group, const QString& ext)
{
    return mosaicFile(mosaicEditorTilesDir(p), p, "_mosaic_", group, ext);
}

QString mosaicEditorTilesAlphaPath(const Param& p, const QString& group, const QString& ext)
{
    return mosaicFile(mosaicEditorTilesDir(p), p, "_transparent_mosaic_", group, ext);
}

namespace {

bool holdsEntry(const QString& dir)
{
    return !file::empty(dir);
}

const char* const kPointCloudExtensions[] = {".xyz", ".las", ".laz"};
const char* const kContourExtensions[] = {".shp", ".pdf", ".dxf"};

} // namespace

bool hasAnyThirdStepResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    if (holdsEntry(kmlDir(p)) || holdsEntry(mosaicTilesDir(p)) || holdsEntry(dsmTilesDir(p)))
        return true;
    for (const char* ext : kPointCloudExtensions)
        if (file::exists(dsmPCLGridPath(p, QLatin1String(ext))))
            return true;
    return false;
}

bool hasAllThirdStepResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    const OrthoParams& o = p.ortho();
    if (o.shouldDoMosaic() && !holdsEntry(mosaicTilesDir(p)))
        return false;
    if (o.shouldDoKmlTiles() && !holdsEntry(kmlDir(p)))
        return false;
    if (o.dsmTIFF && !holdsEntry(dsmTilesDir(p)))
        return false;
    const bool gridOn[] = {o.gridDsmXYZ, o.gridDsmLAS, o.gridDsmLAZ};
    for (int k = 0; k < 3; ++k)
        if (gridOn[k] && !file::exists(dsmPCLGridPath(p, QLatin1String(kPointCloudExtensions[k]))))
            return false;
    for (const char* ext : kContourExtensions) {
        const QString e = QLatin1String(ext);
        if (o.shouldDoContours(e) && !file::exists(dsmContourPath(p, e)))
            return false;
    }
    return true;
}

bool hasAnyFourthStepResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    return holdsEntry(indexReflectanceTilesDir(p)) || holdsEntry(indexIndicesDir(p));
}

// --- dense point-cloud files -------------------------------------------------

namespace {

constexpr std::uint64_t kNoPart = std::numeric_limits<std::uint64_t>::max();

// The densification's file-name rule: dir + N + ("_" + group) + "_" + kind +
// ("_part_" + (part + 1)) + ext.
QString denseFile(const QString& dir, const Param& p, const char* kind, const QString& group, std::uint64_t part,
                  const QString& ext)
{
    if (dir.isEmpty())
        return QString();
    QString out = dir + p.name();
    if (!group.isEmpty())
        out += QLatin1Char('_') + group;
    out += QLatin1Char('_') + QLatin1String(kind);
    if (part != kNoPart)
        out += QStringLiteral("_part_") + QString::number(part + 1);
    return out + ext;
}

} // namespace

QString denseDataPath(const Param& p, const QString& group, std::uint64_t part, const QString& ext)
{
    return denseFile(denseDataDir(p), p, "densification_data", group, part, ext);
}

QString denseRawPath(const Param& p, const QString& group, std::uint64_t part, const QString& ext)
{
    return denseFile(denseDataDir(p), p, "densified_point_cloud", group, part, ext);
}

QString denseOutputPath(const Param& p, const QString& group, std::uint64_t part, const QString& ext)
{
    return denseFile(denseOutputDir(p), p, "densified_point_cloud", group, part, ext);
}

QString denseSGMImgPath(const Param& p)
{
    return named(under(denseTempDir(p), QStringLiteral("SGM/")), p, QStringLiteral("_image_paths.txt"));
}

QString denseSGMOriPath(const Param& p)
{
    return named(under(denseTempDir(p), QStringLiteral("SGM/")), p, QStringLiteral("_calibrated_camera_parameters.txt"));
}

QString denseSGMLogPath(const Param& p) { return named(resultDir(p), p, QStringLiteral("_SGM.log")); }

QString denseReportHTMLPath(const Param& p)
{
    return under(denseDir(p), QStringLiteral("report/html/index.html"));
}

QString pdf3dPath(const Param& p) { return named(meshOutputDir(p), p, QStringLiteral("_simplified_3d_mesh.pdf")); }

QString partitionOutputPath(const Param& p, const QString& className, const QString& ext)
{
    return named(pointsPartitionDir(p), p, QStringLiteral("_point_cloud_classification_") + className + ext);
}

bool hasAllPartitionResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    const QString objects = QStringLiteral("objects");
    const QString terrain = QStringLiteral("terrain");
    const QString ply = QStringLiteral(".ply");
    const QString las = QStringLiteral(".las");
    return file::exists(partitionOutputPath(p, objects, ply)) && file::exists(partitionOutputPath(p, objects, las)) &&
           file::exists(partitionOutputPath(p, terrain, ply)) && file::exists(partitionOutputPath(p, terrain, las));
}

// --- mesh and classification files -------------------------------------------

namespace {

constexpr unsigned long kSingleTexture = std::numeric_limits<unsigned long>::max();

QString textureFile(const QString& dir, const Param& p, unsigned long i, unsigned long j)
{
    QString tile;
    if (i != kSingleTexture && j != kSingleTexture)
        tile = QLatin1Char('_') + QString::number(i + 1) + QLatin1Char('_') + QString::number(j + 1);
    return named(dir, p, QStringLiteral("_texture") + tile + QStringLiteral(".jpg"));
}

} // namespace

QString meshTempPath(const Param& p, const QString& stem, const QString& suffix)
{
    // The stem is a user object's name: keep it inside the scratch directory.
    return under(meshTempDir(p), safeComponent(stem) + suffix);
}

QString meshRawPath(const Param& p, const QString& suffix)
{
    return named(meshDataDir(p), p, QStringLiteral("_3d_mesh") + suffix);
}

QString meshSimplifiedPath(const Param& p, const QString& suffix)
{
    return named(meshDataDir(p), p, QStringLiteral("_simplified_3d_mesh") + suffix);
}

QString meshSimplifiedOutputPath(const Param& p, const QString& suffix)
{
    return named(meshOutputDir(p), p, QStringLiteral("_simplified_3d_mesh") + suffix);
}

QString lodOutputPath(const Param& p, const QString& suffix) { return meshSimplifiedOutputPath(p, suffix); }

QString meshTexPath(const Param& p, unsigned long i, unsigned long j) { return textureFile(meshDataDir(p), p, i, j); }

QString meshTexOutputPath(const Param& p, unsigned long i, unsigned long j)
{
    return textureFile(meshOutputDir(p), p, i, j);
}

QString clasfDsmTempPath(const Param& p, const QString& suffix)
{
    return named(clasfTempDir(p), p, QStringLiteral("_low_res_dsm") + suffix);
}

QString maxLengthResultPath(const Param& p)
{
    return partitionOutputPath(p, QStringLiteral("objects"), QStringLiteral(".ply"));
}

QStringList meshSimplifiedOutputExtensions(const Param& p)
{
    QStringList out;
    if (!p.isDefined())
        return out;
    const DenseParams& d = p.dense();
    if (d.meshExportOBJ)
        out << QStringLiteral(".obj");
    if (d.meshExportPLY)
        out << QStringLiteral(".ply");
    if (d.meshExportFBX)
        out << QStringLiteral(".fbx");
    if (d.meshExportDXF)
        out << QStringLiteral(".dxf");
    return out;
}

QStringList meshSimplifiedOutputPaths(const Param& p)
{
    QStringList out;
    for (const QString& ext : meshSimplifiedOutputExtensions(p))
        out << meshSimplifiedOutputPath(p, ext);
    return out;
}

QStringList meshSimplifiedOutputOBJPaths(const Param& p)
{
    if (!p.isDefined())
        return QStringList();
    return {meshSimplifiedOutputPath(p, QStringLiteral(".obj")), meshSimplifiedOutputPath(p, QStringLiteral(".mtl")),
            meshTexOutputPath(p, kSingleTexture, kSingleTexture)};
}

QStringList lodOutputPaths(const Param& p)
{
    if (!p.isDefined() || !p.dense().meshExportOSGB)
        return QStringList();
    return {meshSimplifiedOutputPath(p, QStringLiteral(".osgb"))};
}

bool hasAllMeshResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    if (!file::exists(meshSimplifiedPath(p, QStringLiteral(".zrb"))))
        return false;
    return file::exists(meshTexPath(p, kSingleTexture, kSingleTexture)) || file::exists(meshTexPath(p, 0, 0));
}

// --- reflectance and index files ---------------------------------------------

namespace {

// The index name as it appears in file names: made safe like its directory,
// then lowered.
QString indexInName(const QString& index)
{
    return safeComponent(index).toLower();
}

} // namespace

QString indexFullResDSMTilesPath(const Param& p, const QString& suffix)
{
    return named(indexFullResDSMTilesDir(p), p, QStringLiteral("_dsm") + suffix);
}

QString indexFullResReflectanceTilesAlphaPath(const Param& p, const QString& group, const QString& suffix)
{
    return named(indexFullResReflectanceTilesDir(p), p,
                 QStringLiteral("_transparent_reflectance_") + group.toLower() + suffix);
}

QString indexReflectanceAlphaPath(const Param& p, const QString& group, const QString& suffix)
{
    return named(indexReflectanceDir(p), p, QStringLiteral("_transparent_reflectance_") + group.toLower() + suffix);
}

QString indexReflectanceAlphaStrippedPath(const Param& p, const QString& group, const QString& suffix)
{
    return named(indexReflectanceDir(p), p, QStringLiteral("_noalpha_reflectance_") + group.toLower() + suffix);
}

QString indexReflectanceTilesAlphaPath(const Param& p, const QString& group, const QString& suffix)
{
    return named(indexReflectanceTilesDir(p), p,
                 QStringLiteral("_transparent_reflectance_") + group.toLower() + suffix);
}

QString indexReflectanceTilesAlphaStrippedPath(const Param& p, const QString& group, const QString& suffix)
{
    return named(indexReflectanceTilesDir(p), p, QStringLiteral("_noalpha_reflectance_") + group.toLower() + suffix);
}

QString indexReflectanceImagePoolPath(const Param& p, const QString& group)
{
    return named(indexReflectanceDir(p), p, QStringLiteral("_reflectance_") + group.toLower() + QStringLiteral(".pool"));
}

QString indexReflectanceInfoPath(const Param& p)
{
    return named(indexReflectanceDir(p), p, QStringLiteral("_reflectance.info"));
}

QString indexPath(const Param& p, const QString& index, const QString& suffix)
{
    return named(indexIndexDir(p, index), p, QStringLiteral("_index_") + indexInName(index) + suffix);
}

QString indexTilesPath(const Param& p, const QString& index, const QString& suffix)
{
    return named(indexIndexTilesDir(p, index), p, QStringLiteral("_index_") + indexInName(index) + suffix);
}

QString indexClassPath(const Param& p, const QString& index, const QString& region, const QString& suffix)
{
    return named(indexIndexDir(p, index), p,
                 QStringLiteral("_index_") + indexInName(index) + QLatin1Char('_') + region.toLower() + suffix);
}

QString indexRgbaPath(const Param& p, const QString& index, const QString& suffix)
{
    return named(indexIndexDir(p, index), p, QStringLiteral("_rgba_") + indexInName(index) + suffix);
}

QString indexRgbaTilesPath(const Param& p, const QString& index, const QString& suffix)
{
    return named(indexIndexTilesDir(p, index), p, QStringLiteral("_rgba_") + indexInName(index) + suffix);
}

QString indexImagePoolPath(const Param& p, const QString& index)
{
    return named(indexIndexDir(p, index), p, QLatin1Char('_') + indexInName(index) + QStringLiteral(".pool"));
}

QString indexInfoPath(const Param& p, const QString& index)
{
    return named(indexIndexDir(p, index), p, QLatin1Char('_') + indexInName(index) + QStringLiteral(".info"));
}

QString indexScalePdfPath(const Param& p, const QString& index)
{
    return named(indexIndexDir(p, index), p, QStringLiteral("_scale_") + indexInName(index) + QStringLiteral(".pdf"));
}

bool hasAllFourthStepResults(const Param& p)
{
    if (!p.isDefined())
        return false;
    const IndexParams& ix = p.index();
    // Without reflectance maps no index result is made, so none is missing.
    if (!ix.indexReflectance)
        return true;
    if (!holdsEntry(indexReflectanceTilesDir(p)))
        return false;
    const QString tif = QStringLiteral(".tif");
    const QString shp = QStringLiteral(".shp");
    if (ix.indexReflectanceMergeTiles) {
        for (const QString& group : p.inputs().groups())
            if (!file::exists(indexReflectanceAlphaPath(p, group, tif)))
                return false;
    }
    for (const IndexFormula& formula : ix.formulas.formulas()) {
        if (!formula.enabled())
            continue;
        const QString& name = formula.name();
        if (!holdsEntry(indexIndexDir(p, name)) || !holdsEntry(indexIndexTilesDir(p, name)))
            return false;
        if (ix.indexExportPointSHP && !file::exists(indexPath(p, name, shp)))
            return false;
        if (ix.indexExportPolygonSHP) {
            if (ix.regions.empty()) {
                if (!file::exists(indexClassPath(p, name, OrthoRegion::WHOLE_MAP, shp)))
                    return false;
            } else {
                for (const OrthoRegion& region : ix.regions)
                    if (!file::exists(indexClassPath(p, name, region.name(), shp)))
                        return false;
            }
        }
    }
    return true;
}

} // namespace zomra
