#pragma once
// Reads a report figure (PNG) back through GDAL for the figure tests: the
// size, the band count and the colour of any pixel.

#include <QFile>
#include <QString>

#include <gdal_priv.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace velkad::test {

struct FigureFile
{
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB per pixel, row-major

    bool valid() const { return width > 0 && height > 0; }
    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // Number of pixels of that colour.
    std::size_t count(std::uint32_t colour) const
    {
        std::size_t n = 0;
        for (std::uint32_t c : rgb)
            n += c == colour ? 1 : 0;
        return n;
    }
};

inline FigureFile readFigure(const QString& path)
{
    FigureFile f;
    GDALAllRegister();
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(name.constData(), GA_ReadOnly)));
    if (!ds || ds->GetRasterCount() < 3)
        return f;
    f.width = ds->GetRasterXSize();
    f.height = ds->GetRasterYSize();
    f.bands = ds->GetRasterCount();
    f.rgb.assign(std::size_t(f.width) * std::size_t(f.height), 0u);
    std::vector<std::uint8_t> band(f.rgb.size());
    for (int b = 0; b < 3; ++b) {
        if (ds->GetRasterBand(b + 1)->RasterIO(GF_Read, 0, 0, f.width, f.height, band.data(), f.width, f.height,
                                                GDT_Byte, 0, 0, nullptr) != CE_None)
            return FigureFile();
        for (std::size_t i = 0; i < band.size(); ++i)
            f.rgb[i] |= std::uint32_t(band[i]) << (16 - 8 * b);
    }
    return f;
}

} // namespace velkad::test
