#include "libzomra/params/zomra_exif_functions.h"

#include "libzomra/common/exif_from_gdal.h"

#include <zomra/exif/Exif.h>
#include <zomra/log/Log.h>

#include <climits>
#include <set>

namespace zomra {

bool readExifFromImage(InputImage& image)
{
    ExifImageInfo info;
    ExifInfo exif;
    bool ok = imageInfoWithGDAL(image.path, info);
    if (ok) {
        ok = exif::readExif(image.path, exif, info, -1);
        if (!ok) {
            log_warning() << "Unable to read the EXIF data of " << image.path;
            exif = ExifInfo();
        }
    }
    image.setExif(exif);
    return ok;
}

int firstImageIndex(const std::vector<InputImage>& images, std::uint64_t cameraId)
{
    for (std::size_t i = 0; i < images.size() && i <= std::size_t(INT_MAX); ++i)
        if (images[i].cameraId == cameraId)
            return int(i);
    return -1;
}

std::uint64_t replaceCameraId(std::vector<InputImage>& images, std::uint64_t oldId, std::uint64_t newId)
{
    std::uint64_t changed = 0;
    for (InputImage& image : images)
        if (image.cameraId == oldId) {
            image.cameraId = newId;
            ++changed;
        }
    return changed;
}

std::vector<std::string> allExifIds(const std::vector<InputImage>& images, std::uint64_t cameraId)
{
    std::set<QString> ids;
    for (const InputImage& image : images)
        if (image.cameraId == cameraId)
            ids.insert(image.exif.cameraId.text());
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const QString& id : ids)
        out.push_back(id.toStdString());
    return out;
}

bool compatibleWithId(const std::vector<InputImage>& images, std::uint64_t cameraId, const CameraData& camera)
{
    for (const InputImage& image : images)
        if (image.cameraId == cameraId) {
            if (image.exif.width == 0 && image.exif.height == 0)
                return true;
            return exif::compatible(image.exif, camera, true);
        }
    return true;
}

bool cameraCompatibleWithImage(const CameraData& camera, const InputImage& image, bool checkBands)
{
    if (image.exif.width == 0 && image.exif.height == 0)
        return true;
    return exif::compatible(image.exif, camera, checkBands);
}

std::vector<std::vector<std::uint64_t>> groupSimilarExifs(const std::vector<InputImage>& images,
                                                          bool ignoreCameraId)
{
    std::vector<std::vector<std::uint64_t>> groups;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const ExifInfo& e = images[i].exif;
        const bool compareIds = e.validCameraId();
        bool placed = false;
        for (auto& group : groups) {
            const InputImage& first = images[group.front()];
            if (e.similar(first.exif, compareIds) && (ignoreCameraId || first.cameraId == images[i].cameraId)) {
                group.push_back(i);
                placed = true;
                break;
            }
        }
        if (!placed)
            groups.push_back({i});
    }
    return groups;
}

namespace sensefly {

const QStringList& allPlaneNames()
{
    static const QStringList names{QStringLiteral("eBee"), QStringLiteral("eXom"), QStringLiteral("swingletCAM")};
    return names;
}

double min_max_alt_diff() { return 1.0; }

} // namespace sensefly

} // namespace zomra
