#include "libzomra/common/zomra_gdal_valid_file.h"

#include "libzomra/io/zomra_gdal_streamer.h"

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
