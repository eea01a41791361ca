#pragma once
// Raster helpers over GDAL beside the raster streamer: the pages of
// multi-page TIFF images, the metadata items of a raster and the warp of a
// raster into spherical web mercator.
//
// Every function opens its files itself and holds the process-wide
// re-entrant raster-library lock (serviceGDAL()->mutex(), the lock that
// GDALMutex takes) from before the first open until after the last close;
// when that lock cannot be taken its std::system_error reaches the caller
// before anything is done. Datasets are always closed, on every way out.
// Paths go to GDAL as UTF-8. Failures are results (false, an empty list);
// GDAL's own error messages are silenced and nothing is logged. No state is
// kept; any thread may call these functions.
//
// Pages: GDAL lists the pages of a multi-page TIFF in the "SUBDATASETS"
// metadata domain as alternating SUBDATASET_k_NAME / SUBDATASET_k_DESC
// items. They are read by position: item 2p names page p (counted from 0),
// its text after the first "=" being the page's dataset name.

#include <zomra/model/Enums.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace zomra::gdal {

// Warps the raster `srcPath`, whose coordinate system is `srcWkt`, into the
// spherical web-mercator projection (sphere of radius 6378137 m) and writes
// it to `dstPath` (GeoTIFF; an existing file is replaced). The two
// coordinate systems travel to the warper as the side files
// "<dst without extension>_src.prj" and "_dst.prj", removed again
// afterwards.
//
// True when GDAL produced the output and both side files were removed.
// False when the source cannot be opened, when GDAL reports a usage error
// or produces no output, or on any exception (the side files may then
// remain).
bool warpToGoogle(const QString& srcPath, const QString& dstPath, const QString& srcWkt);

// The dataset names of the pages of `path`, in page order (each accepted by
// GDAL like a path); empty when the file cannot be opened or has no pages
// (a single-page image).
QStringList multipageDatasetPaths(const QString& path);

// Copies page p of the multi-page image `path` to outPaths[p] as a GeoTIFF,
// for every page in order. Output files that exist are replaced; outputs
// beyond the page count are left alone. `path` must be an existing regular
// file (no virtual file-system or driver prefix).
//
// False when the image cannot be opened or lists no pages, when it has more
// pages than output paths (nothing beyond the last path is written), when a
// page cannot be opened or when a page file cannot be written; pages written
// before the failure stay on disk. Never throws (except for the lock).
bool exportMultipage(const QString& path, const QStringList& outPaths);

// The same, page p going to prefix + "_page<p>.tif" (p counted from 0).
bool exportMultipage(const QString& path, const QString& prefix);

// One entry per page of the multi-page image `path`, in page order: band
// count, height and width in pixels, and the pixel type of band 1
// (GDT_Byte DByte, GDT_UInt16 DUInt16 (never DUInt12), GDT_Int16 DInt16,
// GDT_UInt32 DUInt32, GDT_Int32 DInt32, GDT_Float32 DFloat32, GDT_Float64
// DFloat64). The four vectors are emptied first.
//
// False when the path does not exist, cannot be opened or has no pages, and
// when a page cannot be opened, has no band or has another pixel type; the
// vectors then hold the pages before it (for an unknown pixel type, that
// page's band count, height and width too).
bool infoMultipage(const QString& path, std::vector<unsigned long>& bands, std::vector<unsigned long>& heights,
                   std::vector<unsigned long>& widths, std::vector<DataType>& types);

// The metadata items of the raster `path` as parallel key and value lists:
// those of the default domain, then of "IMAGE_STRUCTURE", then of "EXIF".
// An item is split at its first "="; an item without "=" is skipped, an
// empty value is kept. Both lists are emptied first. False, lists
// unchanged, when the path does not exist or cannot be opened.
bool readMetadata(const QString& path, QStringList& keys, QStringList& values);

// Sets item i (keys[i] = values[i]) in the default metadata domain of the
// raster `path`, for i below the shorter list's size; GDAL stores them when
// the file is closed, in the file or in a side file as the format allows.
// False when the path does not exist, cannot be opened for update, or GDAL
// refuses an item (items set before it stay set).
bool writeMetadata(const QString& path, const QStringList& keys, const QStringList& values);

} // namespace zomra::gdal
