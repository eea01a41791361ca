#pragma once
// Raster files through GDAL: one image file, or a set of tile files that
// together cover one grid, presented as one raster.
//
// A raster is described by a Workspace (whole raster) whose tiles are its
// files, in the same order. Files written here become, when closed, a tiled
// LZW GeoTIFF (with PREDICTOR, NoData -10000, TIFFTAG_SOFTWARE, a world file
// and, for a standard WKT, a projection file) or a PNG / JPEG picture. Until
// then a GeoTIFF exists only as "<path>_tmp.tif" and a picture in memory.
// Tile files are named "<base>_<col>_<row><ext>", counted from 1.
//
// Locking: all GDAL work of the process runs under one re-entrant lock
// (GDALMutex). The streamer takes it for its open and close operations and
// for the file loops of the pixel transfers; gdal_t members never take it and
// must be called with it held. Pixel transfers on one streamer may run from
// several threads; opening, clearing or closing it must not overlap any
// other use of the same streamer.
//
// Pixels: row-major Eigen matrices; row r, column c of a matrix is pixel
// (box.min.x + c, box.min.y + r) of the request. For uint32 matrices the band
// numbers kPackedRGB and kPackedRGBA select packed colour 0xAARRGGBB over
// the file's bands 1 (red), 2 (green), 3 (blue) and 4 (alpha).
//
// Failures are reported as false; no message is logged except where noted.
// Allocation failures of matrices propagate as std::bad_alloc.

#include "libzomra/io/zomra_workspace.h"

#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class GDALDataset;

namespace zomra {

struct ExifImageInfo;

// Scoped hold of the process-wide GDAL lock (re-entrant). Throws
// std::system_error when the lock cannot be taken.
class GDALMutex {
public:
    GDALMutex();
    ~GDALMutex();
    GDALMutex(const GDALMutex&) = delete;
    GDALMutex& operator=(const GDALMutex&) = delete;
};

// How a raster path is opened or written. Any non-zero value is SingleFile.
enum GdalFileType : std::int32_t { Tiles = 0, SingleFile = 1 };

template <class T>
using RasterMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

namespace raster_detail {

// The buffer types of pixel transfers.
enum class BufType { Byte, Int16, UInt16, Int32, UInt32, Float32, Float64, None };

template <class T>
constexpr BufType bufType()
{
    if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>)
        return BufType::Byte;
    else if constexpr (std::is_same_v<T, int16_t>)
        return BufType::Int16;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return BufType::UInt16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return BufType::Int32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return BufType::UInt32;
    else if constexpr (std::is_same_v<T, float>)
        return BufType::Float32;
    else if constexpr (std::is_same_v<T, double>)
        return BufType::Float64;
    else
        return BufType::None;
}

inline int boxWidth(const ibox_t& b) { return b.max_corner().x() - b.min_corner().x(); }
inline int boxHeight(const ibox_t& b) { return b.max_corner().y() - b.min_corner().y(); }

} // namespace raster_detail

// The intersection of two pixel boxes, with closed comparisons: boxes that
// only touch give an empty box and true. False when they are apart; out may
// then hold the x corners already.
inline bool intersectPixelBoxes(const ibox_t& a, const ibox_t& b, ibox_t& out)
{
    if (a.min_corner().x() > b.max_corner().x() || b.min_corner().x() > a.max_corner().x())
        return false;
    out.min_corner().x(std::max(a.min_corner().x(), b.min_corner().x()));
    out.max_corner().x(std::min(a.max_corner().x(), b.max_corner().x()));
    if (a.min_corner().y() > b.max_corner().y() || b.min_corner().y() > a.max_corner().y())
        return false;
    out.min_corner().y(std::max(a.min_corner().y(), b.min_corner().y()));
    out.max_corner().y(std::min(a.max_corner().y(), b.max_corner().y()));
    return true;
}

namespace geom {

// A copy of the block of m that box covers (rows are y, columns x). The box
// must lie inside the matrix.
template <class M, class Box>
const typename M::PlainObject block_mat_copy(const M& m, const Box& box)
{
    const auto x0 = box.min_corner().x(), y0 = box.min_corner().y();
    return m.block(y0, x0, box.max_corner().y() - y0, box.max_corner().x() - x0);
}

} // namespace geom

class GDALStreamer {
public:
    // Packed-colour pseudo bands of uint32 transfers.
    static constexpr size_t kPackedRGB = 100003;
    static constexpr size_t kPackedRGBA = 100004;

    // One file of a raster.
    class gdal_t {
    public:
        enum State : int32_t { StateRead = 0, StateUpdate = 1, StateWritePending = 2, StateWritten = 3, StateClosed = 4 };

        explicit gdal_t(const QString& path = QString());
        ~gdal_t();
        gdal_t(const gdal_t&) = delete;
        gdal_t& operator=(const gdal_t&) = delete;

        // Opens an existing file; fills band and page counts, data type and
        // workspace (pixel units without a geotransform). Logs a warning for
        // non-square pixels.
        bool openRead(const QString& path, bool readOnly);
        // Prepares a file for writing without creating it: deletes any file at
        // the path and at the temporary path, creates the directory.
        bool openWrite(const QString& path, size_t bands, DataType type, const Workspace& ws, const QString& wkt,
                       const QString& dateTime, const QString& software);
        // Attaches the dataset (opening or creating it as the state needs).
        bool reopen();
        // Releases the dataset after an access, except for a picture being
        // written, which lives in memory until close().
        void detach();
        // Releases the dataset and, for a written file, produces the final
        // file. False when the final file could not be produced (the failure
        // is logged); the state becomes closed in every case.
        bool close();

        // True when box lies inside the file (no margin).
        bool valid(const ibox_t& box) const;

        // Reads band of box into out, resized to height x width (GDAL
        // resamples). uint32 matrices read packed colour for kPackedRGB/RGBA.
        template <class M>
        bool read(M& out, size_t band, const ibox_t& box, int width, int height)
        {
            using T = typename M::Scalar;
            static_assert(raster_detail::bufType<T>() != raster_detail::BufType::None, "unsupported pixel type");
            static_assert(M::IsRowMajor, "pixel matrices are row-major");
            if (width < 0 || height < 0)
                return false;
            out.resize(height, width);
            return readBlock(out.data(), raster_detail::bufType<T>(), band, box, width, height);
        }
        // Writes in into band of box; in must have exactly the box's size.
        template <class M>
        bool write(const Eigen::PlainObjectBase<M>& in, size_t band, const ibox_t& box)
        {
            using T = typename M::Scalar;
            static_assert(raster_detail::bufType<T>() != raster_detail::BufType::None, "unsupported pixel type");
            static_assert(M::IsRowMajor, "pixel matrices are row-major");
            if (in.cols() != raster_detail::boxWidth(box) || in.rows() != raster_detail::boxHeight(box))
                return false;
            return writeBlock(in.data(), raster_detail::bufType<T>(), band, box);
        }

        const QString& path() const { return m_path; }
        const QString& tfwPath() const { return m_tfwPath; }
        const QString& prjPath() const { return m_prjPath; }
        const QString& tempPath() const { return m_tempPath; }
        const Workspace& workspace() const { return m_ws; }
        Workspace& workspace() { return m_ws; }
        size_t bands() const { return m_bands; }
        size_t pages() const { return m_pages; }
        DataType dataType() const { return m_type; }
        int32_t state() const { return m_state; }
        bool attached() const { return m_ds != nullptr; }

    private:
        void setPaths(const QString& path);
        bool readBlock(void* data, raster_detail::BufType type, size_t band, const ibox_t& box, int width, int height);
        bool writeBlock(const void* data, raster_detail::BufType type, size_t band, const ibox_t& box);
        bool readPacked(uint32_t* data, size_t band, const ibox_t& box, int width, int height);
        bool writePacked(const uint32_t* data, size_t band, const ibox_t& box);
        bool finishGeoTiff();
        bool finishPicture();

        QString m_path;
        QString m_tfwPath;
        QString m_prjPath;
        QString m_tempPath;
        GDALDataset* m_ds = nullptr;
        Workspace m_ws;
        QString m_wkt;
        QString m_dateTime;
        QString m_software;
        size_t m_bands = 0;
        size_t m_pages = 0;
        DataType m_type = DNone;
        int32_t m_state = StateClosed;
    };

    GDALStreamer();
    ~GDALStreamer();
    GDALStreamer(GDALStreamer&& other) noexcept;
    GDALStreamer& operator=(GDALStreamer&& other) noexcept;
    GDALStreamer(const GDALStreamer&) = delete;
    GDALStreamer& operator=(const GDALStreamer&) = delete;

    // Opens path as one file, and when that fails as a tile set.
    bool openRead(const QString& path);
    bool openUpdate(const QString& path);
    bool openRead(const QString& path, GdalFileType type) { return openRead(path, type, true); }
    bool openUpdate(const QString& path, GdalFileType type) { return openRead(path, type, false); }
    bool openRead(const QString& path, GdalFileType type, bool readOnly);

    // Prepares a new raster over ws (at least one pixel wide and high): one
    // file, or tiles of tileWidth x tileHeight (old tiles of the same base
    // path are deleted first). An empty software text becomes "velkad"; an
    // empty date-time text writes no date-time tag.
    bool openWrite(const QString& path, size_t bands, DataType type, const Workspace& ws, const QString& wkt,
                   const QString& dateTime, const QString& software, GdalFileType fileType, int tileWidth,
                   int tileHeight);
    // A single file of width x height pixels without georeference.
    bool openWrite(const QString& path, size_t bands, DataType type, int width, int height);

    bool open(size_t i);
    // Closes file i (producing it when written). False when i is out of range
    // or the final file could not be produced.
    bool close(size_t i);
    bool _close(size_t i); // the same, for callers that hold the GDAL lock
    // Closes every file, then empties the file list. False when any written
    // file could not be produced (each failure is logged).
    bool close();
    void clear();
    // Deletes the existing tiles of path with their side and temporary files.
    void cleanTileFiles(const QString& path) const;

    const QString& path() const { return m_path; }
    size_t bands() const { return m_bands; }
    size_t pages() const { return m_pages; }
    DataType dataType() const { return m_type; }
    GdalFileType fileType() const { return m_fileType; }
    const Workspace& workspace() const { return m_ws; }
    const std::vector<std::shared_ptr<gdal_t>>& files() const { return m_files; }

    // --- pixels ---

    // True when box lies inside the raster with one pixel of margin.
    bool valid(const ibox_t& box) const;
    // The files that box overlaps (positive area), with the overlap in each
    // file's pixels (inTile) and in the request's pixels scaled by scale
    // (inRequest). Always true.
    bool map(const ibox_t& box, std::vector<size_t>& tiles, std::vector<ibox_t>& inTile,
             std::vector<ibox_t>& inRequest, double scale) const;

    // Reads band of box (the whole raster for an empty box) at scale into out
    // (R(height * scale) x R(width * scale)). With fill, pixels no file covers
    // are value. False at the first failing file, or for a scale that is not
    // positive and finite.
    template <class M>
    bool _read(M& out, size_t band, ibox_t box, double scale, bool fill, typename M::Scalar value)
    {
        using namespace raster_detail;
        if (!(scale > 0.0) || !(scale < 1e6))
            return false;
        if (boxWidth(box) < 1 || boxHeight(box) < 1)
            box = ibox_t(ipoint_t(0, 0), ipoint_t(m_ws.width(), m_ws.height()));
        const long cols = Workspace::round(boxWidth(box) * scale);
        const long rows = Workspace::round(boxHeight(box) * scale);
        out.resize(rows, cols);
        if (fill)
            out.setConstant(value);
        std::vector<size_t> tiles;
        std::vector<ibox_t> inTile, inRequest;
        map(box, tiles, inTile, inRequest, scale);
        GDALMutex lock;
        for (size_t k = 0; k < tiles.size(); ++k) {
            const ibox_t& t = inTile[k];
            const ibox_t& r = inRequest[k];
            const int w = boxWidth(r), h = boxHeight(r);
            if (boxWidth(t) == 0 || boxHeight(t) == 0 || w == 0 || h == 0)
                continue;
            gdal_t& file = *m_files.at(tiles[k]);
            if (tiles.size() == 1 && w == cols && h == rows) {
                if (!file.read(out, band, t, static_cast<int>(cols), static_cast<int>(rows)))
                    return false;
                continue;
            }
            M temp;
            if (!file.read(temp, band, t, w, h))
                return false;
            out.block(r.min_corner().y(), r.min_corner().x(), h, w) = temp;
        }
        return true;
    }

    // Writes in into band of box. An empty box writes in at the origin,
    // clipped to the raster; otherwise the top-left box-sized block of in is
    // written, and a matrix smaller than its box is refused. Parts of the box
    // outside every file are not written. False at the first failing file
    // (files written before it keep their data).
    template <class M>
    bool _write(const M& in, size_t band, ibox_t box) const
    {
        using namespace raster_detail;
        if (boxWidth(box) == 0 || boxHeight(box) == 0) {
            const ibox_t raster(ipoint_t(0, 0), ipoint_t(m_ws.width(), m_ws.height()));
            const ibox_t matrix(ipoint_t(0, 0), ipoint_t(static_cast<int>(in.cols()), static_cast<int>(in.rows())));
            if (!intersectPixelBoxes(raster, matrix, box))
                return true;
        } else if (boxWidth(box) < 0 || boxHeight(box) < 0 || in.cols() < boxWidth(box) ||
                   in.rows() < boxHeight(box)) {
            // A matrix smaller than its box would be read past its end.
            return false;
        }
        std::vector<size_t> tiles;
        std::vector<ibox_t> inTile, inRequest;
        map(box, tiles, inTile, inRequest, 1.0);
        GDALMutex lock;
        for (size_t k = 0; k < tiles.size(); ++k) {
            const auto piece = geom::block_mat_copy(in, inRequest[k]);
            if (!m_files.at(tiles[k])->write(piece, band, inTile[k]))
                return false;
        }
        return true;
    }

    // The forms callers use: false at once when no file is open.
    template <class M>
    bool read(M& out, size_t band, const ibox_t& box, double scale, bool fill, typename M::Scalar value)
    {
        return !m_files.empty() && _read(out, band, box, scale, fill, value);
    }
    template <class M>
    bool write(const M& in, size_t band, const ibox_t& box) const
    {
        return !m_files.empty() && _write(in, band, box);
    }

    // Packed colour: readRGB sets alpha 255 everywhere; writeRGB needs a
    // 3-band raster, writeRGBA a 4-band one.
    bool readRGB(RasterMatrix<uint32_t>& out, const ibox_t& box, double scale, bool fill, uint32_t value);
    bool readRGBA(RasterMatrix<uint32_t>& out, const ibox_t& box, double scale, bool fill, uint32_t value);
    bool writeRGB(const RasterMatrix<uint32_t>& in, const ibox_t& box) const;
    bool writeRGBA(const RasterMatrix<uint32_t>& in, const ibox_t& box) const;

private:
    bool openSingle(const QString& path, bool readOnly);
    bool openTiles(const QString& path, bool readOnly);

    QString m_path;
    size_t m_bands = 0;
    size_t m_pages = 0;
    DataType m_type = DNone;
    GdalFileType m_fileType = SingleFile;
    Workspace m_ws;
    std::vector<std::shared_ptr<gdal_t>> m_files;
};

// Fills width, height, bands, data type and pages of info from an open
// raster. (The form that opens a path is in libzomra/common/exif_from_gdal.h.)
void imageInfoWithGDAL(const GDALStreamer& raster, ExifImageInfo& info);

} // namespace zomra
