#pragma once
// Shared between the metadata sources of this module; not installed.

#include <QString>

#include <cstdint>
#include <vector>

namespace zomra::exif::detail {

// One page (image file directory) of a TIFF file.
struct TiffPage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint32_t samplesPerPixel = 1;
    std::uint32_t sampleFormat = 1; // 1 unsigned, 2 signed, 3 float
};

// The pages of a classic (32-bit offset) TIFF file, in file order. Empty for
// anything else or a file whose directory chain is damaged before the first
// page. A chain that loops or leaves the file ends the list, and so does a
// directory whose entries run past the end of the file or that shares bytes
// with a directory already walked: the work is bounded by the file's size
// (each directory is read in one piece, and no byte twice).
std::vector<TiffPage> readTiffPages(const QString& path);

// Registers our XMP namespace with the metadata library (once per process,
// thread-safe) and mutes the library's own console messages.
void initMetadataLibrary();

} // namespace zomra::exif::detail
