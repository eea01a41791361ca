#include "libzomra/io/zomra_gdal_streamer.h"

#include "libzomra/io/zomra_gdal_files.h"

#include <zomra/color/Color.h>
#include <zomra/exif/Exif.h>
#include <zomra/file/File.h>
#include <zomra/gdal/GDALService.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/geo/GeoInit.h>
#include <zomra/log/Log.h>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace zomra {

namespace {

using raster_detail::boxHeight;
using raster_detail::boxWidth;
using raster_detail::BufType;

constexpr double kNoData = -10000.0;

GDALDataType gdalType(BufType t)
{
    switch (t) {
    case BufType::Byte: return GDT_Byte;
    case BufType::Int16: return GDT_Int16;
    case BufType::UInt16: return GDT_UInt16;
    case BufType::Int32: return GDT_Int32;
    case BufType::UInt32: return GDT_UInt32;
    case BufType::Float32: return GDT_Float32;
    case BufType::Float64: return GDT_Float64;
    case BufType::None: break;
    }
    return GDT_Unknown;
}

// The GDAL type of the files created for a pixel type.
GDALDataType createType(DataType t)
{
    switch (t) {
    case DRGB:
    case DRGBA:
    case DByte: return GDT_Byte;
    case DInt16: return GDT_Int16;
    case DInt32: return GDT_Int32;
    case DFloat32: return GDT_Float32;
    case DFloat64: return GDT_Float64;
    case DUInt16:
    case DUInt12: return GDT_UInt16;
    case DUInt32: return GDT_UInt32;
    case DNone: break;
    }
    return GDT_Unknown;
}

GDALDataset* openDataset(const QString& path, GDALAccess access)
{
    // Registering the drivers is idempotent.
    geo::initLibraries();
    return static_cast<GDALDataset*>(GDALOpen(QFile::encodeName(path).constData(), access));
}

// Deletes the file (or link) at path. A directory found there is left alone:
// a raster path that names a folder must fail, not empty that folder.
void removeFile(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return;
    file::remove(path);
}

// Detaches a file when the access leaves the scope, whatever the path.
struct DetachOnExit {
    GDALStreamer::gdal_t& file;
    ~DetachOnExit() { file.detach(); }
};

} // namespace

// --- GDALMutex ---------------------------------------------------------------

GDALMutex::GDALMutex() { serviceGDAL()->mutex().lock(); }
GDALMutex::~GDALMutex() { serviceGDAL()->mutex().unlock(); }

// --- gdal_t --------------------------------------------------------------------

GDALStreamer::gdal_t::gdal_t(const QString& path) { setPaths(path); }

GDALStreamer::gdal_t::~gdal_t()
{
    try {
        close();
    } catch (const std::exception& e) {
        log_error() << "Closing " << m_path << ": " << e.what();
    }
}

void GDALStreamer::gdal_t::setPaths(const QString& path)
{
    m_path = path;
    m_tfwPath = gdal::path2tfw(path);
    m_prjPath = gdal::path2prj(path);
    m_tempPath = path;
}

bool GDALStreamer::gdal_t::openRead(const QString& path, bool readOnly)
{
    close();
    if (path.isEmpty())
        return false;
    setPaths(path);
    m_bands = 0;
    m_pages = 0;
    m_type = DNone;
    m_state = readOnly ? StateRead : StateUpdate;
    const auto fail = [this] {
        if (m_ds) {
            GDALClose(m_ds);
            m_ds = nullptr;
        }
        m_bands = 0;
        m_pages = 0;
        m_type = DNone;
        m_state = StateClosed;
        return false;
    };

    m_ds = openDataset(path, readOnly ? GA_ReadOnly : GA_Update);
    if (!m_ds || m_ds->GetRasterCount() < 1)
        return fail();
    m_bands = static_cast<size_t>(m_ds->GetRasterCount());
    m_pages = static_cast<size_t>(gdal::countPages(*m_ds));
    const long W = m_ds->GetRasterXSize();
    const long H = m_ds->GetRasterYSize();

    double g[6];
    if (m_ds->GetGeoTransform(g) == CE_None) {
        const double ratio = std::fabs(g[1]) / std::fabs(g[5]);
        if (ratio > 1.00001 || ratio < 1.0 / 1.00001)
            log_warning() << "Read image with non-square pixels: dx = " << g[1] << ", dy = " << g[5];
        const double left = g[1] < 0 ? g[0] + W * g[1] : g[0];
        const double bottom = g[5] < 0 ? g[3] + H * g[5] : g[3];
        const double top = bottom + H * std::fabs(g[5]);
        const long r = Workspace::round(std::fabs(g[1]) * 100000.0);
        const long xmin = Workspace::round(left * 100000.0);
        const long ymin = Workspace::round(-top * 100000.0);
        m_ws.reset(xmin, ymin, xmin + W * r, ymin + H * Workspace::round(std::fabs(g[5]) * 100000.0), r);
    } else {
        m_ws.reset(0, 0, W, H, 1);
    }

    GDALRasterBand* b1 = m_ds->GetRasterBand(1);
    switch (b1->GetRasterDataType()) {
    case GDT_Byte: m_type = DByte; break;
    case GDT_UInt16: {
        const char* nbits = b1->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
        m_type = nbits && QByteArray(nbits) == "12" ? DUInt12 : DUInt16;
        break;
    }
    case GDT_Int16: m_type = DInt16; break;
    case GDT_UInt32: m_type = DUInt32; break;
    case GDT_Int32: m_type = DInt32; break;
    case GDT_Float32: m_type = DFloat32; break;
    case GDT_Float64: m_type = DFloat64; break;
    default: return fail();
    }
    detach();
    return true;
}

bool GDALStreamer::gdal_t::openWrite(const QString& path, size_t bands, DataType type, const Workspace& ws,
                                     const QString& wkt, const QString& dateTime, const QString& software)
{
    close();
    if (path.isEmpty())
        return false;
    setPaths(path);
    m_tempPath = path + QStringLiteral("_tmp.tif");
    m_wkt = wkt;
    m_dateTime = dateTime;
    m_software = software.isEmpty() ? QStringLiteral("velkad") : software;
    m_bands = type == DRGB ? 3 : type == DRGBA ? 4 : bands;
    m_pages = 0;
    m_type = type;
    m_ws = ws;
    m_ws.clearTiles();
    const QString dir = file::dirname(path);
    if (!file::exists(dir))
        file::mkdir(dir);
    removeFile(path);
    removeFile(m_tempPath);
    m_state = StateWritePending;
    return true;
}

bool GDALStreamer::gdal_t::reopen()
{
    if (m_ds)
        return true;
    switch (m_state) {
    case StateRead: m_ds = openDataset(m_path, GA_ReadOnly); break;
    case StateUpdate: m_ds = openDataset(m_path, GA_Update); break;
    case StateWritten: m_ds = openDataset(m_tempPath, GA_Update); break;
    case StateWritePending: {
        const GDALDataType t = createType(m_type);
        if (t == GDT_Unknown || m_bands < 1)
            return false;
        geo::initLibraries();
        const bool picture = gdal::isRaster(m_path);
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(picture ? "MEM" : "GTiff");
        if (!driver)
            return false;
        m_ds = driver->Create(QFile::encodeName(m_tempPath).constData(), m_ws.width(), m_ws.height(),
                              static_cast<int>(m_bands), t, nullptr);
        if (!m_ds)
            return false;
        if (!picture) {
            double g[6] = {m_ws.xmin() * 1e-5, m_ws.resolution() * 1e-5, 0, -(m_ws.ymin() * 1e-5), 0,
                           -(m_ws.resolution() * 1e-5)};
            if (m_ds->SetGeoTransform(g) != CE_None) {
                GDALClose(m_ds);
                m_ds = nullptr;
                removeFile(m_tempPath);
                m_state = StateClosed;
                return false;
            }
            for (int b = 1; b <= m_ds->GetRasterCount(); ++b)
                m_ds->GetRasterBand(b)->SetNoDataValue(kNoData);
        }
        m_state = StateWritten;
        break;
    }
    default: return false;
    }
    return m_ds != nullptr;
}

void GDALStreamer::gdal_t::detach()
{
    if (!m_ds)
        return;
    const bool reading = m_state == StateRead || m_state == StateUpdate;
    const bool writingTiff = (m_state == StateWritePending || m_state == StateWritten) && !gdal::isRaster(m_path);
    if (reading || writingTiff) {
        GDALClose(m_ds);
        m_ds = nullptr;
    }
}

bool GDALStreamer::gdal_t::finishGeoTiff()
{
    detach();
    const bool standard = geo::isStandardWkt(m_wkt);
    if (standard)
        gdal::savePRJ(m_wkt, m_prjPath);
    gdal::saveTFW(m_ws, m_tfwPath);
    removeFile(m_path);

    // Every argument is an owned string: the date-time text has no length limit.
    CPLStringList args;
    if (standard) {
        args.AddString("-a_srs");
        args.AddString(QFile::encodeName(m_prjPath).constData());
    }
    if (!m_dateTime.isEmpty()) {
        args.AddString("-mo");
        args.AddString(("TIFFTAG_DATETIME=" + m_dateTime.toUtf8()).constData());
    }
    args.AddString("-mo");
    args.AddString(("TIFFTAG_SOFTWARE=" + m_software.toUtf8()).constData());
    args.AddString("-q");
    for (const char* co : {"BIGTIFF=IF_SAFER", "TILED=YES", "COMPRESS=LZW"}) {
        args.AddString("-co");
        args.AddString(co);
    }
    args.AddString("-co");
    args.AddString(m_type == DFloat32 || m_type == DFloat64 ? "PREDICTOR=3" : "PREDICTOR=2");
    if (m_bands == 3 || m_bands == 4) {
        args.AddString("-co");
        args.AddString("PHOTOMETRIC=RGB");
    }
    if (m_bands == 4) {
        args.AddString("-co");
        args.AddString("ALPHA=YES");
    }

    bool ok = false;
    int usageError = 0;
    GDALDatasetH src = GDALOpen(QFile::encodeName(m_tempPath).constData(), GA_ReadOnly);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(args.List(), nullptr);
    if (src && options) {
        GDALDatasetH out = GDALTranslate(QFile::encodeName(m_path).constData(), src, options, &usageError);
        if (out) {
            // Closing flushes the compressed data; a failure there shows as
            // an error state of the library.
            CPLErrorReset();
            GDALClose(out);
            ok = !usageError && CPLGetLastErrorType() < CE_Failure;
        }
    }
    if (options)
        GDALTranslateOptionsFree(options);
    if (src)
        GDALClose(src);

    if (!ok) {
        if (usageError)
            log_error() << "GDAL error " << usageError;
        // The uncompressed temporary keeps the pixels; a partial output would
        // pass for a complete raster.
        removeFile(m_path);
        log_error() << "Unable to write " << m_path << "; the pixels are kept in " << m_tempPath;
        return false;
    }
    removeFile(m_tempPath);
    return true;
}

bool GDALStreamer::gdal_t::finishPicture()
{
    bool ok = true;
    const char* driverName = gdal::isPNG(m_path) ? "PNG" : gdal::isJPEG(m_path) ? "JPEG" : nullptr;
    if (driverName && m_ds) {
        ok = false;
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
        CPLStringList options;
        if (gdal::isJPEG(m_path))
            options.AddString("QUALITY=95");
        if (driver) {
            GDALDataset* copy = driver->CreateCopy(QFile::encodeName(m_path).constData(), m_ds, FALSE,
                                                   options.List(), nullptr, nullptr);
            if (copy) {
                CPLErrorReset();
                GDALClose(copy);
                ok = CPLGetLastErrorType() < CE_Failure;
            }
        }
        if (!ok)
            log_error() << "Unable to write " << m_path;
    }
    if (m_ds) {
        GDALClose(m_ds);
        m_ds = nullptr;
    }
    return ok;
}

bool GDALStreamer::gdal_t::close()
{
    bool ok = true;
    if (m_state == StateWritten)
        ok = gdal::isRaster(m_path) ? finishPicture() : finishGeoTiff();
    if (m_ds) {
        GDALClose(m_ds);
        m_ds = nullptr;
    }
    m_state = StateClosed;
    return ok;
}

bool GDALStreamer::gdal_t::valid(const ibox_t& box) const
{
    return box.min_corner().x() >= 0 && box.min_corner().y() >= 0 && box.max_corner().x() <= m_ws.width() &&
           box.max_corner().y() <= m_ws.height();
}

bool GDALStreamer::gdal_t::readBlock(void* data, BufType type, size_t band, const ibox_t& box, int width, int height)
{
    if (type == BufType::UInt32 && (band == kPackedRGB || band == kPackedRGBA))
        return readPacked(static_cast<uint32_t*>(data), band, box, width, height);
    if (!reopen())
        return false;
    DetachOnExit detachGuard{*this};
    if (!m_ds || band == 0 || band > m_bands || !valid(box) || boxWidth(box) < 1 || boxHeight(box) < 1)
        return false;
    if (width == 0 || height == 0)
        return true;
    return m_ds->GetRasterBand(static_cast<int>(band))
               ->RasterIO(GF_Read, box.min_corner().x(), box.min_corner().y(), boxWidth(box), boxHeight(box), data,
                          width, height, gdalType(type), 0, 0, nullptr) == CE_None;
}

bool GDALStreamer::gdal_t::writeBlock(const void* data, BufType type, size_t band, const ibox_t& box)
{
    if (type == BufType::UInt32 && (band == kPackedRGB || band == kPackedRGBA))
        return writePacked(static_cast<const uint32_t*>(data), band, box);
    if (!reopen())
        return false;
    DetachOnExit detachGuard{*this};
    if (!m_ds || band == 0 || band > m_bands || !valid(box) || m_ds->GetAccess() != GA_Update)
        return false;
    const int w = boxWidth(box), h = boxHeight(box);
    if (w == 0 || h == 0)
        return true;
    return m_ds->GetRasterBand(static_cast<int>(band))
               ->RasterIO(GF_Write, box.min_corner().x(), box.min_corner().y(), w, h, const_cast<void*>(data), w, h,
                          gdalType(type), 0, 0, nullptr) == CE_None;
}

bool GDALStreamer::gdal_t::readPacked(uint32_t* data, size_t band, const ibox_t& box, int width, int height)
{
    if (!reopen())
        return false;
    DetachOnExit detachGuard{*this};
    if (!m_ds || !valid(box))
        return false;
    const int x = box.min_corner().x(), y = box.min_corner().y(), w = boxWidth(box), h = boxHeight(box);
    if (width == 0 || height == 0)
        return true;
    if (w < 1 || h < 1)
        return false;
    const size_t n = size_t(width) * size_t(height);
    const int nb = m_ds->GetRasterCount();
    const bool byteGrey = m_type == DByte;

    // Interleaved bytes in one call: byte 0 of a word is band 3 (blue),
    // byte 1 band 2, byte 2 band 1, byte 3 band 4.
    const auto interleaved = [&](int count, int* bandMap) {
        return m_ds->RasterIO(GF_Read, x, y, w, h, data, width, height, GDT_Byte, count, bandMap, 4,
                              GSpacing(4) * width, 1, nullptr) == CE_None;
    };
    const auto readGrey = [&](int b, std::vector<uint32_t>& out) {
        out.resize(n);
        return m_ds->GetRasterBand(b)->RasterIO(GF_Read, x, y, w, h, out.data(), width, height, GDT_UInt32, 0, 0,
                                                nullptr) == CE_None;
    };
    // One grey band as opaque packed colour.
    const auto opaqueGrey = [&]() {
        std::vector<uint32_t> g;
        if (!readGrey(1, g))
            return false;
        for (size_t i = 0; i < n; ++i)
            data[i] = 0xFF000000u | (g[i] << 16) | (g[i] << 8) | g[i];
        return true;
    };

    if (band == kPackedRGB) {
        if (nb == 3 || nb == 4) {
            int bands[3] = {3, 2, 1};
            return interleaved(3, bands);
        }
        if (nb == 1 && byteGrey)
            return opaqueGrey();
        return false;
    }
    if (nb == 3) {
        std::fill(data, data + n, 0xFF000000u);
        int bands[3] = {3, 2, 1};
        return interleaved(3, bands);
    }
    if (nb == 4) {
        int bands[4] = {3, 2, 1, 4};
        return interleaved(4, bands);
    }
    if (nb == 1 && byteGrey)
        return opaqueGrey();
    if (nb == 2 && byteGrey) {
        std::vector<uint32_t> g, a;
        if (!readGrey(1, g) || !readGrey(2, a))
            return false;
        for (size_t i = 0; i < n; ++i)
            data[i] = (a[i] << 24) | (g[i] << 16) | (g[i] << 8) | g[i];
        return true;
    }
    return false;
}

bool GDALStreamer::gdal_t::writePacked(const uint32_t* data, size_t band, const ibox_t& box)
{
    if (!reopen())
        return false;
    DetachOnExit detachGuard{*this};
    if (!m_ds || !valid(box) || m_ds->GetAccess() != GA_Update)
        return false;
    const int nb = m_ds->GetRasterCount();
    const int x = box.min_corner().x(), y = box.min_corner().y(), w = boxWidth(box), h = boxHeight(box);
    int rgb[3] = {3, 2, 1};
    int rgba[4] = {3, 2, 1, 4};
    const bool alpha = band == kPackedRGBA;
    if (nb != (alpha ? 4 : 3))
        return false;
    if (w == 0 || h == 0)
        return true;
    return m_ds->RasterIO(GF_Write, x, y, w, h, const_cast<uint32_t*>(data), w, h, GDT_Byte, nb, alpha ? rgba : rgb,
                          4, GSpacing(4) * w, 1, nullptr) == CE_None;
}

// --- GDALStreamer --------------------------------------------------------------

GDALStreamer::GDALStreamer() = default;

GDALStreamer::~GDALStreamer()
{
    try {
        close();
    } catch (const std::exception& e) {
        log_error() << "Closing raster " << m_path << ": " << e.what();
    }
}

GDALStreamer::GDALStreamer(GDALStreamer&& other) noexcept
    : m_path(other.m_path), m_bands(other.m_bands), m_pages(other.m_pages), m_type(other.m_type),
      m_fileType(other.m_fileType), m_ws(other.m_ws), m_files(std::move(other.m_files))
{
    other.m_files.clear();
}

GDALStreamer& GDALStreamer::operator=(GDALStreamer&& other) noexcept
{
    if (this != &other) {
        m_path = other.m_path;
        m_bands = other.m_bands;
        m_pages = other.m_pages;
        m_type = other.m_type;
        m_fileType = other.m_fileType;
        m_ws = other.m_ws;
        m_files = std::move(other.m_files);
        other.m_files.clear();
    }
    return *this;
}

void GDALStreamer::clear()
{
    m_bands = 0;
    m_pages = 0;
    m_type = DNone;
    m_ws.reset(0, 0, 0, 0, 1);
    m_files.clear();
}

bool GDALStreamer::openRead(const QString& path) { return openRead(path, SingleFile, true) || openRead(path, Tiles, true); }

bool GDALStreamer::openUpdate(const QString& path)
{
    return openRead(path, SingleFile, false) || openRead(path, Tiles, false);
}

bool GDALStreamer::openRead(const QString& path, GdalFileType type, bool readOnly)
{
    GDALMutex lock;
    clear();
    m_path = path;
    m_fileType = type == Tiles ? Tiles : SingleFile;
    const bool ok = m_fileType == SingleFile ? openSingle(path, readOnly) : openTiles(path, readOnly);
    if (ok && !m_files.empty()) {
        m_bands = m_files.front()->bands();
        m_type = m_files.front()->dataType();
        m_pages = m_files.front()->pages();
        const bool uniform = std::all_of(m_files.begin(), m_files.end(), [this](const auto& f) {
            return f->bands() == m_bands && f->dataType() == m_type;
        });
        if (uniform)
            return true;
    }
    clear();
    return false;
}

bool GDALStreamer::openSingle(const QString& path, bool readOnly)
{
    auto file = std::make_shared<gdal_t>();
    if (!file->openRead(path, readOnly))
        return false;
    m_files.push_back(file);
    m_ws.merge(file->workspace());
    return m_ws.createTiles(file->workspace().width(), file->workspace().height());
}

bool GDALStreamer::openTiles(const QString& path, bool readOnly)
{
    struct Opened {
        std::shared_ptr<gdal_t> file;
        int col, row;
    };
    std::vector<Opened> opened;
    int maxW = 0, maxH = 0;
    const QStringList candidates = file::find(file::dirname(path), "*" + file::extension(path), false);
    for (const QString& candidate : candidates) {
        QString base;
        int col = 0, row = 0;
        if (!gdal::path2tile(candidate, base, col, row) || !file::samepath(base, path))
            continue;
        auto f = std::make_shared<gdal_t>();
        if (!f->openRead(candidate, readOnly))
            continue;
        const int w = f->workspace().width(), h = f->workspace().height();
        maxW = std::max(maxW, w);
        maxH = std::max(maxH, h);
        // Pictures carry no georeference: place them by their indices.
        if (gdal::isJPEG(candidate))
            f->workspace().reset(long(maxW) * col, long(maxH) * row, long(maxW) * col + w, long(maxH) * row + h, 1);
        m_ws.merge(f->workspace());
        opened.push_back({f, col, row});
    }
    if (maxW == 0 || maxH == 0)
        return false;
    if (!m_ws.createTiles(maxW, maxH) || m_ws.tileCount() != opened.size())
        return false;
    for (size_t i = 0; i < m_ws.tileCount(); ++i) {
        const ipoint_t idx = m_ws.tileIndices()[i];
        const ibox_t& px = m_ws.tilePixelBoxes()[i];
        const auto it = std::find_if(opened.begin(), opened.end(), [&](const Opened& o) {
            return o.col == idx.x() && o.row == idx.y() && o.file->workspace().width() == boxWidth(px) &&
                   o.file->workspace().height() == boxHeight(px);
        });
        if (it == opened.end())
            return false;
        m_files.push_back(it->file);
    }
    return true;
}

bool GDALStreamer::openWrite(const QString& path, size_t bands, DataType type, const Workspace& ws, const QString& wkt,
                             const QString& dateTime, const QString& software, GdalFileType fileType, int tileWidth,
                             int tileHeight)
{
    GDALMutex lock;
    clear();
    if (ws.width() < 1 || ws.height() < 1)
        return false;
    m_path = path;
    m_bands = bands;
    m_type = type;
    m_fileType = fileType == Tiles ? Tiles : SingleFile;
    m_ws = ws;
    if (m_fileType == SingleFile) {
        m_ws.createTiles(m_ws.width(), m_ws.height());
        auto f = std::make_shared<gdal_t>();
        Workspace fileWs = m_ws;
        fileWs.clearTiles();
        if (!f->openWrite(path, bands, type, fileWs, wkt, dateTime, software)) {
            clear();
            return false;
        }
        m_files.push_back(f);
    } else {
        cleanTileFiles(path);
        if (!m_ws.createTiles(tileWidth, tileHeight)) {
            clear();
            return false;
        }
        for (size_t i = 0; i < m_ws.tileCount(); ++i) {
            const ipoint_t idx = m_ws.tileIndices()[i];
            auto f = std::make_shared<gdal_t>();
            if (!f->openWrite(gdal::tile2path(path, idx.x() + 1, idx.y() + 1), bands, type, m_ws.tile(i), wkt,
                              dateTime, software)) {
                clear();
                return false;
            }
            m_files.push_back(f);
        }
    }
    if (!m_files.empty()) {
        m_bands = m_files.front()->bands();
        return true;
    }
    return false;
}

bool GDALStreamer::openWrite(const QString& path, size_t bands, DataType type, int width, int height)
{
    return openWrite(path, bands, type, Workspace(0, 0, width, height, 1), QString(), QString(), QString(),
                     SingleFile, 0, 0);
}

bool GDALStreamer::open(size_t i)
{
    GDALMutex lock;
    if (i >= m_files.size())
        return false;
    return m_files[i]->reopen();
}

bool GDALStreamer::close(size_t i)
{
    GDALMutex lock;
    return _close(i);
}

bool GDALStreamer::_close(size_t i)
{
    if (i >= m_files.size())
        return false;
    return m_files[i]->close();
}

bool GDALStreamer::close()
{
    GDALMutex lock;
    bool ok = true;
    for (auto& f : m_files)
        ok = f->close() && ok;
    m_files.clear();
    return ok;
}

void GDALStreamer::cleanTileFiles(const QString& path) const
{
    const QStringList candidates = file::find(file::dirname(path), "*" + file::extension(path), false);
    for (const QString& candidate : candidates) {
        QString base;
        int col = 0, row = 0;
        if (!gdal::path2tile(candidate, base, col, row) || !file::samepath(base, path))
            continue;
        removeFile(candidate);
        removeFile(gdal::path2tfw(candidate));
        removeFile(gdal::path2prj(candidate));
        removeFile(candidate + QStringLiteral("_tmp.tif"));
    }
}

bool GDALStreamer::valid(const ibox_t& box) const
{
    return box.min_corner().x() >= -1 && box.min_corner().y() >= -1 && box.max_corner().x() <= m_ws.width() + 1 &&
           box.max_corner().y() <= m_ws.height() + 1;
}

bool GDALStreamer::map(const ibox_t& box, std::vector<size_t>& tiles, std::vector<ibox_t>& inTile,
                       std::vector<ibox_t>& inRequest, double scale) const
{
    tiles.clear();
    inTile.clear();
    inRequest.clear();
    const auto& pixelBoxes = m_ws.tilePixelBoxes();
    const int bx0 = std::min(box.min_corner().x(), box.max_corner().x());
    const int bx1 = std::max(box.min_corner().x(), box.max_corner().x());
    const int by0 = std::min(box.min_corner().y(), box.max_corner().y());
    const int by1 = std::max(box.min_corner().y(), box.max_corner().y());
    for (size_t i = 0; i < pixelBoxes.size(); ++i) {
        const ibox_t& t = pixelBoxes[i];
        const int x0 = std::max(bx0, t.min_corner().x()), x1 = std::min(bx1, t.max_corner().x());
        const int y0 = std::max(by0, t.min_corner().y()), y1 = std::min(by1, t.max_corner().y());
        if (x1 <= x0 || y1 <= y0)
            continue; // disjoint, or touching along an edge
        tiles.push_back(i);
        inTile.emplace_back(ipoint_t(x0 - t.min_corner().x(), y0 - t.min_corner().y()),
                            ipoint_t(x1 - t.min_corner().x(), y1 - t.min_corner().y()));
        // Each corner is scaled on its own, so neighbouring parts still meet.
        const auto s = [scale](int c) { return static_cast<int>(Workspace::round(c * scale)); };
        const int a0 = s(x0 - bx0), a1 = s(x1 - bx0), c0 = s(y0 - by0), c1 = s(y1 - by0);
        inRequest.emplace_back(ipoint_t(std::min(a0, a1), std::min(c0, c1)), ipoint_t(std::max(a0, a1), std::max(c0, c1)));
    }
    return true;
}

bool GDALStreamer::readRGB(RasterMatrix<uint32_t>& out, const ibox_t& box, double scale, bool fill, uint32_t value)
{
    if (m_files.empty() || !_read(out, kPackedRGB, box, scale, fill, value))
        return false;
    color::setAlpha(out, 255);
    return true;
}

bool GDALStreamer::readRGBA(RasterMatrix<uint32_t>& out, const ibox_t& box, double scale, bool fill, uint32_t value)
{
    return !m_files.empty() && _read(out, kPackedRGBA, box, scale, fill, value);
}

bool GDALStreamer::writeRGB(const RasterMatrix<uint32_t>& in, const ibox_t& box) const
{
    return !m_files.empty() && m_bands == 3 && _write(in, kPackedRGB, box);
}

bool GDALStreamer::writeRGBA(const RasterMatrix<uint32_t>& in, const ibox_t& box) const
{
    return !m_files.empty() && m_bands == 4 && _write(in, kPackedRGBA, box);
}

// --- image information -----------------------------------------------------------

void imageInfoWithGDAL(const GDALStreamer& raster, ExifImageInfo& info)
{
    info.width = static_cast<uint64_t>(std::max(0, raster.workspace().width()));
    info.height = static_cast<uint64_t>(std::max(0, raster.workspace().height()));
    info.bands = raster.bands();
    info.dataType = raster.dataType();
    info.pages = raster.pages();
}

} // namespace zomra
