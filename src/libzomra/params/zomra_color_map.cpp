#include "libzomra/params/zomra_color_map.h"

#include <array>
#include <utility>

namespace zomra::text {

namespace {
// Value order; the names are part of the project file format.
const std::array<std::pair<cmap::Palette, const char*>, 10> kPaletteNames{{
    {cmap::AsRGBA, "AsRGBA"},
    {cmap::RGBA, "RGBA"},
    {cmap::Atlas, "Atlas"},
    {cmap::HSV, "HSV"},
    {cmap::RdYlGn, "RdYlGn"},
    {cmap::Thermal, "Thermal"},
    {cmap::Spectral, "Spectral"},
    {cmap::Grays, "Grays"},
    {cmap::Blues, "Blues"},
    {cmap::Reds, "Reds"},
}};
} // namespace

template <>
QString toString<cmap::Palette>(const cmap::Palette& value)
{
    for (const auto& [palette, name] : kPaletteNames)
        if (palette == value)
            return QString::fromLatin1(name);
    return QStringLiteral("Unknown palette");
}

template <>
cmap::Palette fromString<cmap::Palette>(const QString& text)
{
    for (const auto& [palette, name] : kPaletteNames)
        if (text == QLatin1String(name))
            return palette;
    return cmap::RdYlGn;
}

} // namespace zomra::text
