#pragma once
// The pixel layout of an image file as the raster library sees it.
//
// The image-information record is the one the metadata reader takes
// (zomra::exif::readExif); filling it through the raster library first tells
// whether the file is a raster this system can read at all.

#include <QString>

namespace zomra {

struct ExifImageInfo;

// Opens `path` read-only as one single file (no side files are probed) under
// the process-wide raster-library lock and fills `info`: width and height in
// pixels, band count, sample type of band 1 and, for a multi-page TIFF, the
// page count (0 for a single-page image).
//
// Returns false and resets `info` for an empty path. Returns false with a
// warning "Unable to open image <path>", leaving `info` as it was, when the
// path is not an existing regular file (so that the raster library's virtual
// file-system and driver prefixes are never interpreted), when the library
// cannot open it, or when it has no band. An exception from the library is
// logged at debug level ("Exif error: ...") and gives false. Never throws.
// Thread-safe: calls are serialised by the raster-library lock.
bool imageInfoWithGDAL(const QString& path, ExifImageInfo& info);

} // namespace zomra
