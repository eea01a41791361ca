#pragma once
// The pages of multi-page TIFF images as single files.

#include <QString>
#include <QStringList>

namespace zomra::gdal {

// Copies page k of the multi-page image `path` to outPaths[k] as a GeoTIFF,
// for every page in order, under the process-wide raster-library lock.
// Output files that exist are replaced; outputs beyond the page count are
// left alone.
//
// False when the image cannot be opened or lists no pages, when it has more
// pages than output paths (nothing beyond the last path is written), when a
// page cannot be opened or when a page file cannot be written; pages written
// before the failure stay on disk. Never throws. Thread-safe through the
// lock.
bool exportMultipage(const QString& path, const QStringList& outPaths);

} // namespace zomra::gdal
