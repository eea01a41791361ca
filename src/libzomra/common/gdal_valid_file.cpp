#include "libzomra/common/gdal_valid_file.h"

#include "libzomra/io/GDALStreamer.h"

namespace zomra::gdal {

bool doesExistValidFileAt(const QString& path, const std::function<void(const GDALStreamer&)>& inspect)
{
    GDALStreamer streamer;
    const bool opened = streamer.openRead(path);
    if (opened && inspect)
        inspect(streamer);
    return opened;
}

} // namespace zomra::gdal
