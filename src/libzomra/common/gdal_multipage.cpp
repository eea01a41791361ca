#include "libzomra/common/gdal_multipage.h"

#include <zomra/gdal/GDALService.h>
#include <zomra/log/Log.h>

#include <gdal.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <QFileInfo>

#include <exception>
#include <mutex>

namespace zomra::gdal {

namespace {

struct DatasetCloser {
    GDALDatasetH h = nullptr;
    ~DatasetCloser()
    {
        if (h)
            GDALClose(h);
    }
};

struct QuietErrors {
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

// The dataset names of the pages: the library lists them as alternating
// SUBDATASET_k_NAME / SUBDATASET_k_DESC items, read here by position; an
// item that does not split into exactly one key and one value is skipped.
QStringList pageNames(GDALDatasetH ds)
{
    QStringList names;
    char** items = GDALGetMetadata(ds, "SUBDATASETS");
    const int n = CSLCount(items);
    for (int i = 0; i < n; i += 2) {
        const QStringList kv = QString::fromUtf8(items[i]).split(QLatin1Char('='));
        if (kv.size() == 2)
            names << kv[1];
    }
    return names;
}

} // namespace

bool exportMultipage(const QString& path, const QStringList& outPaths)
{
    try {
        // A regular local file only: no virtual file-system or driver prefix.
        if (!QFileInfo(path).isFile())
            return false;
        std::lock_guard<std::recursive_mutex> lock(serviceGDAL()->mutex());
        static std::once_flag registered;
        std::call_once(registered, [] { GDALAllRegister(); });
        QuietErrors quiet;
        DatasetCloser ds;
        ds.h = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (!ds.h)
            return false;
        const QStringList pages = pageNames(ds.h);
        if (pages.isEmpty())
            return false;
        GDALDriverH gtiff = GDALGetDriverByName("GTiff");
        if (!gtiff)
            return false;
        for (int p = 0; p < pages.size(); ++p) {
            if (p >= outPaths.size())
                return false;
            DatasetCloser page;
            page.h = GDALOpenEx(pages[p].toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                                nullptr);
            if (!page.h)
                return false;
            DatasetCloser copy;
            copy.h = GDALCreateCopy(gtiff, outPaths[p].toUtf8().constData(), page.h, FALSE, nullptr, nullptr, nullptr);
            if (!copy.h) {
                log_debug() << "exportMultipage: cannot write " << outPaths[p] << ": " << CPLGetLastErrorMsg();
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        log_debug() << "exportMultipage " << path << ": " << e.what();
        return false;
    }
}

} // namespace zomra::gdal
