#pragma once
// Opening one photograph, or one page of a multi-page image, as a raster
// stream together with its EXIF information.

#include <QString>

#include <cstdint>

namespace zomra {

class GDALStreamer;
struct ExifInfo;

// The page index that selects the file itself.
constexpr std::uint64_t kWholeImageFile = ~std::uint64_t(0);

// Opens `path` (or its page `page`, 0-based) for reading into `stream` and
// reads the image's EXIF into `exif`. True when both succeeded. A page out
// of range leaves the stream untouched; an image without EXIF gives false
// with the stream open, so a caller that only needs pixels tests the stream.
bool openImageAndReadExif(const QString& path, std::uint64_t page, GDALStreamer& stream, ExifInfo& exif);

} // namespace zomra
