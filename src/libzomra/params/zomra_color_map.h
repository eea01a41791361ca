#pragma once
// Colour palettes of the raster displays and index maps, with their stored
// texts.

#include <zomra/text/Text.h>

#include <QString>

#include <cstdint>

namespace zomra::cmap {

// How the bands of a raster become colours. Stored by name in project files.
enum Palette : std::int32_t {
    AsRGBA = 0,   // the raster already holds colours
    RGBA = 1,     // three bands composed into red, green and blue
    Atlas = 2,
    HSV = 3,
    RdYlGn = 4,
    Thermal = 5,
    Spectral = 6,
    Grays = 7,
    Blues = 8,
    Reds = 9,
};

} // namespace zomra::cmap

namespace zomra::text {
// The palette's name ("AsRGBA" ... "Reds"); "Unknown palette" for a value
// outside 0..9.
template <> QString toString<cmap::Palette>(const cmap::Palette& value);
// The palette whose name equals text exactly (case counts, no trimming);
// any other text gives RdYlGn. Never throws.
template <> cmap::Palette fromString<cmap::Palette>(const QString& text);
} // namespace zomra::text
