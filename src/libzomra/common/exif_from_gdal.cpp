#include "libzomra/common/exif_from_gdal.h"

#include <zomra/exif/Exif.h>
#include <zomra/gdal/GDALService.h>
#include <zomra/log/Log.h>

#include <gdal.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>

namespace zomra {

namespace {

DataType fromGdalType(GDALDataType t)
{
    switch (t) {
    case GDT_Byte: return DByte;
    case GDT_UInt16: return DUInt16;
    case GDT_Int16: return DInt16;
    case GDT_UInt32: return DUInt32;
    case GDT_Int32: return DInt32;
    case GDT_Float32: return DFloat32;
    case GDT_Float64: return DFloat64;
    default: return DNone;
    }
}

// Closes the dataset on every way out.
struct DatasetCloser {
    GDALDatasetH h = nullptr;
    ~DatasetCloser()
    {
        if (h)
            GDALClose(h);
    }
};

// Keeps the library's error messages off the console while it lives; our
// callers report failures themselves.
struct QuietErrors {
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

} // namespace

bool imageInfoWithGDAL(const QString& path, ExifImageInfo& info)
{
    if (path.isEmpty()) {
        info = ExifImageInfo();
        return false;
    }
    try {
        const QFileInfo fi(path);
        if (!fi.exists() || !fi.isFile()) {
            log_warning() << "Unable to open image " << path;
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(serviceGDAL()->mutex());
        static std::once_flag registered;
        std::call_once(registered, [] { GDALAllRegister(); });
        QuietErrors quiet;
        // An empty sibling list: the library looks at this file only.
        const char* const noSiblings[] = {nullptr};
        DatasetCloser ds;
        ds.h = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                          noSiblings);
        if (!ds.h || GDALGetRasterCount(ds.h) < 1) {
            log_warning() << "Unable to open image " << path;
            return false;
        }
        ExifImageInfo r;
        r.width = std::uint64_t(std::max(0, GDALGetRasterXSize(ds.h)));
        r.height = std::uint64_t(std::max(0, GDALGetRasterYSize(ds.h)));
        r.bands = std::uint64_t(GDALGetRasterCount(ds.h));
        r.dataType = fromGdalType(GDALGetRasterDataType(GDALGetRasterBand(ds.h, 1)));
        // The pages of a multi-page TIFF are listed as name/description pairs.
        const int items = CSLCount(GDALGetMetadata(ds.h, "SUBDATASETS"));
        r.pages = items / 2 > 1 ? std::uint64_t(items / 2) : 0;
        info = r;
        return true;
    } catch (const std::exception& e) {
        log_debug() << "Exif error: " << e.what();
        return false;
    }
}

} // namespace zomra
