#include "libzomra/common/zomra_gdal_multipage.h"

#include <zomra/file/File.h>
#include <zomra/gdal/GDALService.h>
#include <zomra/log/Log.h>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <mutex>

namespace zomra::gdal {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void registerDrivers()
{
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}

struct DatasetCloser {
    GDALDatasetH h = nullptr;
    DatasetCloser() = default;
    explicit DatasetCloser(GDALDatasetH ds) : h(ds) {}
    DatasetCloser(const DatasetCloser&) = delete;
    DatasetCloser& operator=(const DatasetCloser&) = delete;
    ~DatasetCloser()
    {
        if (h)
            GDALClose(h);
    }
    // Closes now; GDAL writes pending data and metadata at the close.
    void close()
    {
        if (h)
            GDALClose(h);
        h = nullptr;
    }
};

// GDAL reports through its error handler; these helpers report results only.
struct QuietErrors {
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
};

GDALDatasetH openRaster(const QString& path, bool update = false)
{
    registerDrivers();
    const unsigned flags = GDAL_OF_RASTER | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY);
    return GDALOpenEx(path.toUtf8().constData(), flags, nullptr, nullptr, nullptr);
}

// A raster opened under the GDAL lock with GDAL's error printing off; ds is
// null when it cannot be opened. It is closed before the lock is released.
struct LockedRaster {
    Lock lock{serviceGDAL()->mutex()};
    QuietErrors quiet;
    DatasetCloser ds;
    explicit LockedRaster(const QString& path, bool update = false) : ds(openRaster(path, update)) {}
};

// Splits a "key=value" item at its first "=": GDAL's own rule, so that a
// value (or a page's file path) holding "=" is kept whole. False for an item
// without "=".
bool splitItem(const char* item, QString& key, QString& value)
{
    const QString text = QString::fromUtf8(item);
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = text.left(eq);
    value = text.mid(eq + 1);
    return true;
}

// The dataset names of the pages, read by position (see the header).
QStringList pageNames(GDALDatasetH ds)
{
    QStringList names;
    char** items = GDALGetMetadata(ds, "SUBDATASETS");
    const int n = CSLCount(items);
    for (int i = 0; i < n; i += 2) {
        QString key, value;
        if (splitItem(items[i], key, value))
            names << value;
    }
    return names;
}

bool toDataType(GDALDataType t, DataType& out)
{
    switch (t) {
    case GDT_Byte: out = DByte; return true;
    case GDT_UInt16: out = DUInt16; return true;
    case GDT_Int16: out = DInt16; return true;
    case GDT_UInt32: out = DUInt32; return true;
    case GDT_Int32: out = DInt32; return true;
    case GDT_Float32: out = DFloat32; return true;
    case GDT_Float64: out = DFloat64; return true;
    default: return false;
    }
}

bool exportPages(const QStringList& pages, const QStringList& outPaths)
{
    if (pages.isEmpty())
        return false;
    GDALDriverH gtiff = GDALGetDriverByName("GTiff");
    if (!gtiff)
        return false;
    for (int p = 0; p < pages.size(); ++p) {
        if (p >= outPaths.size())
            return false;
        DatasetCloser page(openRaster(pages[p]));
        if (!page.h)
            return false;
        CPLErrorReset();
        DatasetCloser copy(
            GDALCreateCopy(gtiff, outPaths[p].toUtf8().constData(), page.h, FALSE, nullptr, nullptr, nullptr));
        if (!copy.h) {
            log_debug() << "exportMultipage: cannot write " << outPaths[p] << ": " << CPLGetLastErrorMsg();
            return false;
        }
        // A copy whose data could not be flushed is no copy either.
        copy.close();
        if (CPLGetLastErrorType() >= CE_Failure)
            return false;
    }
    return true;
}

} // namespace

bool warpToGoogle(const QString& srcPath, const QString& dstPath, const QString& srcWkt)
{
    Lock lock(serviceGDAL()->mutex());
    registerDrivers();
    QuietErrors quiet;

    const QString base = file::basepath(dstPath);
    const QString srcPrj = base + QStringLiteral("_src.prj");
    const QString dstPrj = base + QStringLiteral("_dst.prj");
    file::writeText(srcPrj, srcWkt);
    file::writeText(dstPrj, QStringLiteral("+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0 "
                                           "+k=1.0 +units=m +nadgrids=@null +no_defs"));
    try {
        const QByteArray srcPrjUtf8 = srcPrj.toUtf8();
        const QByteArray dstPrjUtf8 = dstPrj.toUtf8();
        char** argv = nullptr;
        for (const char* a : {"-q", "-multi", "-overwrite", "-s_srs", srcPrjUtf8.constData(), "-t_srs",
                              dstPrjUtf8.constData()})
            argv = CSLAddString(argv, a);
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv, nullptr);
        CSLDestroy(argv);

        bool warped = false;
        int usageError = FALSE;
        {
            DatasetCloser src(openRaster(srcPath));
            if (!src.h) {
                if (options)
                    GDALWarpAppOptionsFree(options);
                file::remove(srcPrj);
                file::remove(dstPrj);
                return false;
            }
            if (options) {
                GDALDatasetH sources[1] = {src.h};
                CPLErrorReset();
                DatasetCloser out(GDALWarp(dstPath.toUtf8().constData(), nullptr, 1, sources, options, &usageError));
                // No output handle means GDAL did not produce the file.
                warped = out.h != nullptr;
                out.close();
                warped = warped && CPLGetLastErrorType() < CE_Failure;
                GDALWarpAppOptionsFree(options);
            }
        }
        const bool removed = file::remove(srcPrj) && file::remove(dstPrj);
        return removed && warped && !usageError;
    } catch (const std::exception& e) {
        log_debug() << "warpToGoogle " << srcPath << ": " << e.what();
        return false;
    }
}

QStringList multipageDatasetPaths(const QString& path)
{
    LockedRaster r(path);
    if (!r.ds.h)
        return {};
    return pageNames(r.ds.h);
}

namespace {

// Opens the multi-page file at `path` (a regular local file only: no virtual
// file-system or driver prefix) and writes its pages to the paths that
// outPathsFor gives for its page names.
template <class OutPaths>
bool exportMultipageWith(const QString& path, OutPaths&& outPathsFor)
{
    if (!QFileInfo(path).isFile())
        return false;
    try {
        LockedRaster r(path);
        if (!r.ds.h)
            return false;
        const QStringList pages = pageNames(r.ds.h);
        return exportPages(pages, outPathsFor(pages));
    } catch (const std::exception& e) {
        log_debug() << "exportMultipage " << path << ": " << e.what();
        return false;
    }
}

} // namespace

bool exportMultipage(const QString& path, const QStringList& outPaths)
{
    return exportMultipageWith(path, [&](const QStringList&) { return outPaths; });
}

bool exportMultipage(const QString& path, const QString& prefix)
{
    return exportMultipageWith(path, [&](const QStringList& pages) {
        QStringList outPaths;
        for (int p = 0; p < pages.size(); ++p)
            outPaths << prefix + QStringLiteral("_page%1.tif").arg(p);
        return outPaths;
    });
}

bool infoMultipage(const QString& path, std::vector<unsigned long>& bands, std::vector<unsigned long>& heights,
                   std::vector<unsigned long>& widths, std::vector<DataType>& types)
{
    if (!file::exists(path))
        return false;
    LockedRaster r(path);
    if (!r.ds.h)
        return false;
    const QStringList pages = pageNames(r.ds.h);
    if (pages.isEmpty())
        return false;
    bands.clear();
    heights.clear();
    widths.clear();
    types.clear();
    for (const QString& name : pages) {
        DatasetCloser page(openRaster(name));
        if (!page.h)
            return false;
        const int n = GDALGetRasterCount(page.h);
        if (n < 1)
            return false;
        bands.push_back(static_cast<unsigned long>(n));
        heights.push_back(static_cast<unsigned long>(GDALGetRasterYSize(page.h)));
        widths.push_back(static_cast<unsigned long>(GDALGetRasterXSize(page.h)));
        DataType type = DNone;
        if (!toDataType(GDALGetRasterDataType(GDALGetRasterBand(page.h, 1)), type))
            return false;
        types.push_back(type);
    }
    return true;
}

bool readMetadata(const QString& path, QStringList& keys, QStringList& values)
{
    if (!file::exists(path))
        return false;
    LockedRaster r(path);
    if (!r.ds.h)
        return false;
    keys.clear();
    values.clear();
    for (const char* domain : {static_cast<const char*>(nullptr), "IMAGE_STRUCTURE", "EXIF"}) {
        char** items = GDALGetMetadata(r.ds.h, domain);
        for (int i = 0, n = CSLCount(items); i < n; ++i) {
            QString key, value;
            if (splitItem(items[i], key, value)) {
                keys << key;
                values << value;
            }
        }
    }
    return true;
}

bool writeMetadata(const QString& path, const QStringList& keys, const QStringList& values)
{
    if (!file::exists(path))
        return false;
    LockedRaster r(path, true);
    if (!r.ds.h)
        return false;
    const int n = std::min(keys.size(), values.size());
    for (int i = 0; i < n; ++i) {
        const CPLErr err =
            GDALSetMetadataItem(r.ds.h, keys[i].toUtf8().constData(), values[i].toUtf8().constData(), nullptr);
        if (err != CE_None && err != CE_Warning)
            return false;
    }
    r.ds.close();
    return true;
}

} // namespace zomra::gdal
