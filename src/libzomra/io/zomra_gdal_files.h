#pragma once
// File naming and side files of GDAL rasters: kinds of raster paths, world
// (.tfw) and projection (.prj) files, tile file names, page counts.
//
// Stateless; any thread may call these functions. Failures are results
// (false); nothing is logged.

#include <QString>

#include <cstdint>

class GDALDataset;

namespace zomra {

class Workspace;

namespace gdal {

// Kinds by extension, ignoring letter case.
bool isPNG(const QString& path);
bool isJPEG(const QString& path); // .jpg or .jpeg
bool isJP2(const QString& path);
// A plain picture (.png, .jpg, .jpeg, .jp2), built in memory and translated
// when closed; every other raster path is a GeoTIFF.
bool isRaster(const QString& path);
bool isMEM(const QString& path);

// The world file of ws: six lines (pixel width, "0", "0", negative pixel
// height, x and y of the centre of the north-west pixel, as readers of world
// files take them), the numbers with 12 decimals, each line ended by "\n".
// False when the file cannot be written.
bool saveTFW(const Workspace& ws, const QString& path);
// Writes the projection text as the whole file.
bool savePRJ(const QString& wkt, const QString& path);
// The path with its extension replaced by ".tfw" / ".prj".
QString path2tfw(const QString& path);
QString path2prj(const QString& path);

// "<path without extension>_<col>_<row><extension>", numbers in plain
// decimal. Callers number tiles from 1.
QString tile2path(const QString& path, int col, int row);
// The inverse: the whole raster's path and the tile's column and row counted
// from 0. False for names that tile2path would not produce with numbers >= 1
// (leading zeros, signs, missing parts).
bool path2tile(const QString& tilePath, QString& path, int& col, int& row);

// The page count of an open multi-page TIFF: half the number of items of its
// "SUBDATASETS" metadata (0 for a single-page file). The caller holds the
// GDAL lock.
int64_t countPages(GDALDataset& dataset);

} // namespace gdal
} // namespace zomra
