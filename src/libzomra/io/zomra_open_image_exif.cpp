#include "libzomra/io/zomra_open_image_exif.h"

#include "libzomra/common/exif_from_gdal.h"
#include "libzomra/common/zomra_gdal_multipage.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/exif/Exif.h>
#include <zomra/log/Log.h>

#include <cerrno>
#include <cstring>

namespace zomra {

bool openImageAndReadExif(const QString& path, std::uint64_t page, GDALStreamer& stream, ExifInfo& exif)
{
    QString toOpen = path;
    if (page != kWholeImageFile) {
        const QStringList pages = gdal::multipageDatasetPaths(path);
        if (page >= static_cast<std::uint64_t>(pages.size())) {
            log_warning() << "No page# " << static_cast<unsigned long long>(page) << " in " << path;
            return false;
        }
        toOpen = pages.at(static_cast<int>(page));
    }
    errno = 0;
    if (!stream.openRead(toOpen)) {
        log_warning() << "Unable to open image file '" << toOpen << "': " << std::strerror(errno);
        return false;
    }
    ExifImageInfo info;
    if (page == kWholeImageFile)
        imageInfoWithGDAL(stream, info);
    else
        imageInfoWithGDAL(path, info);
    const int exifPage = page == kWholeImageFile ? -1 : static_cast<int>(page);
    const bool ok = exif::readExif(path, exif, info, exifPage);
    if (!ok)
        log_info() << "Reading Exif information from '" << path << "' failed. No Exif.";
    return ok;
}

} // namespace zomra
