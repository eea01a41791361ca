#pragma once
// Repair of image paths after the images or the whole project were moved.
//
// The parameter service calls these while it reports invalid image paths:
// findImageFolderForInvalidImagePath guesses where a missing image now lies,
// fixImagePaths exchanges the old path prefix for the new one on every image
// that becomes valid by it and brings the step-1 result files in line.
//
// Guarantees of fixImagePaths: the result files are rewritten first and the
// in-memory paths (images and radiometric calibration images) change only
// when it returns true; on false the parameter set is exactly as before.
// Files are replaced atomically. Input images are never written, moved or
// removed: only per-image files inside the project's results directory are
// renamed.
//
// Concurrency: none of this locks; the caller owns the parameter set for the
// duration of the call (the service's loading thread).

#include "libzomra/ortho/farming/zomra_radiometric_calibration.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/model/InputImage.h>

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace zomra {

// Directories at most depth - 1 levels below dir that hold a file whose base
// name equals that of fileName (letter case matters) and whose extension
// equals its extension ignoring case ("IMG_1.JPG" is found for "IMG_1.jpg").
// Depth first, in the file system's listing order; depth 0 gives nothing.
QStringList findImageFolders(const QString& dir, const QString& fileName, int depth);

// The one folder below the project directory (down to seven levels) holding
// a file named like lastInvalidImage; empty when there is none, when the
// guess is ambiguous, or when the workspace is "/" or lastInvalidImage empty.
QString findImageFolderForInvalidImagePath(const Param& param, const QString& lastInvalidImage);

// For every image whose cleaned path does not exist and starts with
// oldPrefix (or every missing image when oldPrefix is "", "/" or "."), the
// path with oldPrefix replaced by newPrefix (or newPrefix + "/" + path) is
// taken when a file exists there. Changes images in place and returns the
// map from old (cleaned) to new path.
std::map<QString, QString> fixInvalidImagePaths(const QString& oldPrefix, const QString& newPrefix,
                                                 std::vector<InputImage>& images);

// For every calibration whose image path does not exist, replaces the first
// oldPrefix by newPrefix, but only when the new path exists. True when every
// missing path was repaired (true for an empty map or nothing missing).
bool fixRadiometricCalibrationImagePaths(const QString& oldPrefix, const QString& newPrefix,
                                         std::map<unsigned long, zomrf::RadiometricCalibration>& calibrations);

// Rewrites the image paths of a step-1 cameras file through changes. A
// missing file or an empty path does nothing. Throws std::runtime_error
// "Cannot read the results files with this software version." when the file
// cannot be read, and "Unable to update image paths in results files." when
// its cameras do not cover every change or the rewrite fails; the file is
// then unchanged.
void replaceCameraVectorFilenames(const QString& path, const std::map<QString, QString>& changes);

// The repair described above, with the missing image that triggered it and
// the folder that now holds it. True when at least one image path changed
// and the step-1 results (when there are any) were brought in line.
bool fixImagePaths(Param& param, const QString& lastInvalidImage, const QString& folder);

} // namespace zomra
