// Making and removing the directories of each step, the 3D view's temporary
// files and the reconstruction cluster files.

#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/params/zomra_param_paths.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QFileInfo>

#include <cstdint>
#include <exception>

namespace zomra {

namespace {

// Whether the results root is a directory of its own inside the workspace.
// The root is built from the trimmed name; a name that trims to nothing, to
// "." or "..", or that holds a separator would put the "results" of a step
// into the workspace itself, its parent or somewhere else entirely.
bool ownResultsRoot(const Param& p)
{
    if (!p.isDefined())
        return false;
    const QString name = p.name().trimmed();
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

// Whether the directory holder, as it resolves on disk, lies in the results
// root or below it. A holder that does not exist holds nothing to delete and
// passes. This catches a directory of the tree replaced by a link to some
// other place: deleting "below" it would delete there.
bool resolvesInsideRoot(const Param& p, const QString& holder)
{
    const QString realHolder = QFileInfo(holder).canonicalFilePath();
    if (realHolder.isEmpty())
        return true;
    const QString realRoot = QFileInfo(resultDir(p)).canonicalFilePath();
    if (realRoot.isEmpty())
        return false;
    return realHolder == realRoot || realHolder.startsWith(realRoot + QLatin1Char('/'));
}

void logRefused(const QString& path)
{
    log_debug() << "Failed to remove results: " << path << " (not inside the project's results directory)";
}

// Removes the file or directory tree at path, an item of the results tree
// named by a path function, after making sure it is one: the path lies below
// the results root and the directory holding it resolves inside the root.
// The item itself may be a link; file::remove then deletes only the link.
void removeItem(const Param& p, const QString& path)
{
    if (path.isEmpty())
        return;
    QString item = path;
    while (item.endsWith(QLatin1Char('/')))
        item.chop(1);
    const QString root = resultDir(p);
    if (!ownResultsRoot(p) || !path.startsWith(root) || item.size() < root.size() ||
        !resolvesInsideRoot(p, file::dirname(item))) {
        logRefused(path);
        return;
    }
    // With its trailing "/" a link to a directory would be looked at (and
    // emptied) as the directory it points to; without it, it is removed as
    // the link it is.
    removeResultPath(QFileInfo(item).isSymLink() ? item : path);
}

// Creates each directory; a failure shows in the caller's existence test.
void makeDirs(std::initializer_list<QString> dirs)
{
    for (const QString& dir : dirs)
        file::mkdir(dir);
}

std::uint64_t imageCount(const Param& p)
{
    return static_cast<std::uint64_t>(p.inputs().images.size());
}

// Copies from to to when from exists, creating the directory of to first.
// Counts the outcome in copied and failed.
void copyIfPresent(const QString& from, const QString& to, int& copied, int& failed)
{
    if (!file::exists(from))
        return;
    // The saved segments directory is not one of the step directories, so it
    // may not exist yet; without it every copy would fail and the edits would
    // stay unsaved.
    file::mkdir(file::dirname(to));
    if (file::copy(from, to, nullptr))
        ++copied;
    else
        ++failed;
}

} // namespace

// --- making the directories of a step -----------------------------------------

bool makeFirstStepDirs(const Param& p)
{
    if (!p.isDefined())
        return false;
    const InitialParams& initial = p.initial();
    const QString required[] = {resultDir(p),      tempDir(p), initialResultsDir(p),
                                normalisedImageDir(p), thumbnailDir(p), reportDir(p),
                                htmlDir(p),        initGainDir(p), raysDir(p)};
    for (const QString& dir : required)
        file::mkdir(dir);
    if (initial.exportCameraParamsAATBBA)
        file::mkdir(paramsDir(p));
    if (initial.exportUndistortedImages) {
        file::mkdir(undistortedDir(p));
        if (initial.exportCameraParamsAATBBA)
            file::mkdir(paramsPARDir(p));
    }

    for (const QString& dir : required)
        if (!file::exists(dir))
            return false;
    if (initial.exportCameraParamsAATBBA && !file::exists(paramsDir(p)))
        return false;
    if (initial.exportUndistortedImages && !file::exists(undistortedDir(p)))
        return false;
    return true;
}

bool makeSecondStepDirs(const Param& p)
{
    makeDirs({denseDataDir(p), denseTempDir(p), denseGainDir(p)});
    return file::exists(denseTempDir(p)) && file::exists(denseDataDir(p)) && file::exists(denseGainDir(p));
}

bool makeThirdStepDirs(const Param& p)
{
    const OrthoParams& ortho = p.ortho();
    makeDirs({tempDir(p), orthoDataDir(p)});

    // The directories asked for by the options, in the order they are made.
    QStringList wanted;
    if (ortho.shouldDoKmlTiles())
        wanted << kmlDir(p);
    if (ortho.shouldDoMosaic())
        wanted << mosaicTilesDir(p);
    if (ortho.dsmTIFF)
        wanted << dsmTilesDir(p);
    if (ortho.gridDsmXYZ || ortho.gridDsmLAS || ortho.gridDsmLAZ)
        wanted << dsmDir(p);
    if (ortho.shouldDoContours(QStringLiteral(".shp")) || ortho.shouldDoContours(QStringLiteral(".pdf")) ||
        ortho.shouldDoContours(QStringLiteral(".dxf")))
        wanted << dsmContourDir(p);
    for (const QString& dir : wanted)
        file::mkdir(dir);

    if (!file::exists(tempDir(p)))
        return false;
    for (const QString& dir : wanted)
        if (!file::exists(dir))
            return false;
    return true;
}

// --- removing the results of a step -------------------------------------------

bool removeFirstStepDependents(const Param& p)
{
    if (!ownResultsRoot(p))
        return false;
    removeItem(p, initGainDir(p));
    removeItem(p, raysDir(p));
    return !file::exists(initGainDir(p)) && !file::exists(raysDir(p));
}

bool removeFirstStepResults(const Param& p)
{
    if (!ownResultsRoot(p))
        return false;
    removeItem(p, reportDir(p));

    // Every exported parameter file: calibration, tie points, control points,
    // rig and output coordinate-system files all describe the step-1 result
    // that is being discarded, and a stale one would be taken for current.
    // Other files a user keeps in the parameter directory stay, and so does
    // the project log in the results root.
    const QString exported[] = {
        paramsTpBingoPath(p),      paramsTpOrimaPath(p),     paramsTpZomraPath(p),   paramsSSKphotoPath(p),
        paramsSSKcameraPath(p),    paramsImagePosPath(p),    paramsGeoCameraPath(p), paramsGeoErrCameraPath(p),
        paramsGpsCamerasPath(p),   paramsImg2OutRTPath(p),   paramsPmatrixPath(p),   paramsGcpPath(p),
        paramsMeasGcpPath(p),      paramsEstGcpPath(p),      paramsMetriccalPath(p), paramsInternalsPath(p),
        paramsZRDInternalsPath(p), paramsRigPath(p),         paramsOutPRJPath(p),    paramsOutXYZPath(p),
    };
    for (const QString& path : exported)
        removeItem(p, path);

    for (const QString& path : {resultsTracksPath(p), resultsCamerasPath(p), resultsGCPsPath(p), coordSystemsPath(p)})
        removeItem(p, path);
    removeItem(p, undistortedDir(p));
    removeFirstStepDependents(p);
    return !hasAnyFirstStepResults(p);
}

bool removeSecondStepResults(const Param& p)
{
    if (!ownResultsRoot(p))
        return false;
    removeItem(p, denseDir(p));
    removeItem(p, denseTempDir(p));
    removeItem(p, denseGainDir(p));
    return !file::exists(denseDir(p)) && !file::exists(denseTempDir(p)) && !file::exists(denseGainDir(p));
}

bool removeThirdStepResults(const Param& p)
{
    if (!ownResultsRoot(p))
        return false;
    removeItem(p, orthoDir(p));
    return !hasAnyThirdStepResults(p);
}

bool removeFourthStepResults(const Param& p)
{
    if (!ownResultsRoot(p))
        return false;
    removeItem(p, indexDir(p));
    return file::empty(indexReflectanceTilesDir(p)) && file::empty(indexIndicesDir(p));
}

// --- the 3D view's unsaved edits ---------------------------------------------

bool makeTemporaryUiDirs(const Param& p)
{
    if (!p.isDefined())
        return false;
    const QString ui = uiTempDir(p);
    makeDirs({ui, ui + QStringLiteral("segments/"), ui + QStringLiteral("pointclouds/")});
    return true;
}

bool removeTemporaryUiDirs(const Param& p)
{
    if (!p.isDefined())
        return false;
    removeItem(p, uiTempDir(p));
    return true;
}

bool hasTemporaryUiFiles(const Param& p)
{
    if (!p.isDefined())
        return false;
    const std::uint64_t n = imageCount(p);
    for (std::uint64_t i = 0; i < n; ++i)
        if (file::exists(segmentLabelTemporaryPath(p, i)))
            return true;
    return false;
}

bool saveTemporaryUiFiles(const Param& p)
{
    if (!p.isDefined() || imageCount(p) == 0)
        return false;
    const std::uint64_t n = imageCount(p);
    int copied = 0;
    int failed = 0;
    // Naming a global mask needs the image's camera model; an image whose
    // model cannot be found has no mask to save, and the exception must not
    // escape into the save of the 3D view or stop the other copies.
    const auto each = [&](const char* what, QString (*temporary)(const Param&, std::uint64_t),
                          QString (*saved)(const Param&, std::uint64_t)) {
        for (std::uint64_t i = 0; i < n; ++i) {
            try {
                copyIfPresent(temporary(p, i), saved(p, i), copied, failed);
            } catch (const std::exception& e) {
                log_debug() << "Skipped the unsaved " << what << " of image " << i << ": " << e.what();
            }
        }
    };
    each("segment labels", segmentLabelTemporaryPath, segmentLabelPath);
    each("global mask", globalMaskTemporaryPath, globalMaskPath);
    return copied > 0 && failed == 0;
}

// --- reconstruction cluster files of step 1 ------------------------------------

QStringList reconstructionClusterPaths(const Param& p)
{
    if (!p.isDefined())
        return QStringList();
    return file::find(initialResultsDir(p), QStringLiteral("*.zrdrec"), true);
}

bool removeReconstructionClusterPaths(const Param& p)
{
    if (!ownResultsRoot(p))
        return false;
    const QString dir = initialResultsDir(p);
    // The files are deleted inside dir itself, so dir (not only its parent)
    // must resolve inside the results root.
    if (!resolvesInsideRoot(p, dir)) {
        logRefused(dir);
        return false;
    }
    return file::remove(dir, QStringLiteral("*.zrdrec"));
}

} // namespace zomra
