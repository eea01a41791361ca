#include "libzomra/services/zomra_image_path_repair.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"

#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_file_copier.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/file/File.h>
#include <zomra/framework/ScopedDisablePowerSave.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QFileInfo>

#include <array>
#include <functional>
#include <stdexcept>

namespace zomra {

namespace {

// The per-image files whose names derive from the image path, in the order
// they are renamed.
using PerImagePath = QString (*)(const Param&, std::uint64_t);
const std::array<PerImagePath, 5> kPerImageFiles = {imageJPEGPath, thumbnailImagePath, segmentTreePath,
                                                     segmentLabelPath, segmentPixelsPath};

// True when path lies strictly below directory (both cleaned, whole
// components compared).
bool isInside(const QString& path, const QString& directory)
{
    if (directory.isEmpty())
        return false;
    QString dir = file::cleanup(directory);
    if (!dir.endsWith('/'))
        dir += '/';
    return text::starts_with(file::cleanup(path), dir);
}

} // namespace

QStringList findImageFolders(const QString& dir, const QString& fileName, int depth)
{
    QStringList folders;
    if (depth <= 0)
        return folders;
    const QString base = file::basename(fileName);
    const QString ext = file::extension(fileName);
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            folders += findImageFolders(entry.absoluteFilePath(), fileName, depth - 1);
        } else if (text::equals(file::basename(entry.fileName()), base) &&
                   text::iequals(file::extension(entry.fileName()), ext)) {
            folders.push_back(QDir(dir).absolutePath());
            break;
        }
    }
    return folders;
}

QString findImageFolderForInvalidImagePath(const Param& param, const QString& lastInvalidImage)
{
    const QString ws = param.workspaceDir();
    if (ws == QLatin1String("/") || lastInvalidImage.isEmpty())
        return QString();
    const QStringList folders = findImageFolders(ws, QFileInfo(lastInvalidImage).fileName(), 8);
    return folders.size() == 1 ? folders.front() : QString();
}

std::map<QString, QString> fixInvalidImagePaths(const QString& oldPrefix, const QString& newPrefix,
                                                 std::vector<InputImage>& images)
{
    log_info() << "Fixing invalid image path: <" << oldPrefix << "> -> <" << newPrefix << "> ...";
    const bool whole = oldPrefix.isEmpty() || oldPrefix == QLatin1String("/") || oldPrefix == QLatin1String(".");
    std::map<QString, QString> changes;
    for (InputImage& image : images) {
        const QString old = file::cleanup(image.path);
        if (file::exists(old))
            continue;
        if (!whole && !text::starts_with(old, oldPrefix))
            continue;
        QString repaired;
        if (whole) {
            repaired = file::cleanup(newPrefix + "/" + old);
        } else {
            repaired = old;
            text::replace_first(repaired, oldPrefix, newPrefix);
            repaired = file::cleanup(repaired);
        }
        if (file::exists(repaired)) {
            changes[old] = repaired;
            image.setPath(repaired);
        }
    }
    return changes;
}

bool fixRadiometricCalibrationImagePaths(const QString& oldPrefix, const QString& newPrefix,
                                         std::map<unsigned long, zomrf::RadiometricCalibration>& calibrations)
{
    bool ok = true;
    for (auto& entry : calibrations) {
        QString& path = entry.second.imagePath;
        if (file::exists(path))
            continue;
        QString repaired = path;
        text::replace_first(repaired, oldPrefix, newPrefix);
        // A path is only ever exchanged for one that exists: a guess that
        // does not exist would lose the stored path for nothing.
        if (repaired != path && file::exists(repaired))
            path = repaired;
        else
            ok = false;
    }
    return ok;
}

void replaceCameraVectorFilenames(const QString& path, const std::map<QString, QString>& changes)
{
    log_info() << "replace camera vector filenames " << path;
    if (path.isEmpty() || !file::exists(path))
        return;
    CameraImageVector cameras;
    if (!cameras.read(path))
        throw std::runtime_error("Cannot read the results files with this software version.");
    std::size_t replaced = 0;
    for (std::size_t j = 0; j < cameras.size(); ++j) {
        CameraImage& camera = cameras[j];
        const auto change = changes.find(camera.path);
        if (change != changes.end()) {
            log_debug() << "CamVec [" << j << "] replace '" << change->first << "' by '" << change->second << "'";
            camera.setPath(change->second);
            ++replaced;
        } else {
            log_debug() << "CamVec no replacement for '" << camera.path << "'";
        }
    }
    // Every changed image must be in the file: results that would keep
    // naming a moved image are refused before anything is written.
    if (replaced != changes.size())
        throw std::runtime_error("Unable to update image paths in results files.");
    // The camera set is written to a temporary beside the file and renamed
    // over it, so a failed write leaves the old file whole.
    if (replaced != 0 && !cameras.write(path))
        throw std::runtime_error("Unable to update image paths in results files.");
}

bool fixImagePaths(Param& param, const QString& lastInvalidImage, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    try {
        const std::vector<InputImage>& currentImages = param.inputs().images;

        // The per-image files as they are named now, before any change.
        std::vector<std::array<QString, kPerImageFiles.size()>> oldFiles(currentImages.size());
        for (std::uint64_t i = 0; i < currentImages.size(); ++i)
            for (size_t k = 0; k < kPerImageFiles.size(); ++k)
                oldFiles[i][k] = kPerImageFiles[k](param, i);

        const QString oldDir = file::dirname(lastInvalidImage);
        const QString newDir = QDir::fromNativeSeparators(folder);
        const int common = text::commonSuffix(QStringList{oldDir, newDir}, true).size();
        const QString oldPrefix = oldDir.left(oldDir.size() - common);
        const QString newPrefix = newDir.left(newDir.size() - common);

        // Work on a copy: the open project changes only once the result
        // files agree with it.
        Param repaired(param);
        const std::map<QString, QString> changes =
            fixInvalidImagePaths(oldPrefix, newPrefix, repaired.inputs().images);
        repaired.inputs().resetBaseDirCache();
        fixRadiometricCalibrationImagePaths(oldPrefix, newPrefix, repaired.index().radiometricCalibrations);
        if (changes.empty())
            return false;

        // Old per-image file -> its name under the new paths. Only files of
        // the results tree move: an image shown as its own JPEG is the
        // user's file and is never copied over or removed.
        const QString results = resultDir(param);
        std::map<QString, QString> renames;
        for (std::uint64_t i = 0; i < currentImages.size(); ++i) {
            for (size_t k = 0; k < kPerImageFiles.size(); ++k) {
                const QString& before = oldFiles[i][k];
                const QString after = kPerImageFiles[k](repaired, i);
                if (file::exists(before) && after != before && isInside(before, results) &&
                    isInside(after, results))
                    renames[before] = after;
            }
        }

        {
            ScopedDisablePowerSave noSleep;
            time::Debugger timing(QStringLiteral("doReplaceImagePaths"));
            const QString camerasPath = resultsCamerasPath(param);
            if (!camerasPath.isEmpty() && file::exists(camerasPath)) {
                replaceCameraVectorFilenames(camerasPath, changes); // throws: nothing committed
                try {
                    replaceCameraVectorFilenames(initCamerasPath(param), changes);
                } catch (const std::exception& e) {
                    log_warning() << e.what();
                }
                try {
                    if (FeatureManager::updatePaths(param, changes))
                        log_info() << "Updated keypoints file";
                    // Logs "Updated match file" itself.
                    io::ZrbMatchSet::updatePathsInZRBFile(matchesPath(param), changes);
                    QStringList sources, destinations;
                    for (const auto& r : renames) {
                        sources.push_back(r.first);
                        destinations.push_back(r.second);
                    }
                    FileCopier copier(sources, destinations);
                    if (Worker::manage(copier, QStringLiteral("Synchronize image names"), 1))
                        for (const QString& source : sources)
                            file::remove(source);
                } catch (const std::exception& e) {
                    log_warning() << e.what();
                }
            }
        }

        // Commit: only the repaired paths, nothing else of the copy.
        param.inputs().images = repaired.inputs().images;
        param.inputs().resetBaseDirCache();
        param.index().radiometricCalibrations = repaired.index().radiometricCalibrations;
        log_debug() << "Paths were fixed";
        return true;
    } catch (const std::exception& e) {
        log_debug() << "Image paths not fixed: " << e.what();
        return false;
    }
}

} // namespace zomra
