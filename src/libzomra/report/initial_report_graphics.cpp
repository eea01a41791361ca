#include "libzomra/report/initial_report_graphics.h"

#include <zomra/log/Log.h>

#include <QFile>

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zomra {

FigureImage::FigureImage(int width, int height, std::uint32_t background)
    : m_width(std::max(width, 1))
    , m_height(std::max(height, 1))
    , m_pixels(std::size_t(m_width) * std::size_t(m_height), background)
{
}

void FigureImage::setPixel(int x, int y, std::uint32_t colour)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)] = colour;
}

void FigureImage::drawDisc(double cx, double cy, double r, std::uint32_t colour)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r))
        return;
    const double x0 = std::clamp(std::floor(cx - r), 0.0, double(m_width));
    const double x1 = std::clamp(std::ceil(cx + r), 0.0, double(m_width));
    const double y0 = std::clamp(std::floor(cy - r), 0.0, double(m_height));
    const double y1 = std::clamp(std::ceil(cy + r), 0.0, double(m_height));
    for (int y = int(y0); y < int(y1); ++y)
        for (int x = int(x0); x < int(x1); ++x)
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                setPixel(x, y, colour);
}

void FigureImage::drawLine(double x0, double y0, double x1, double y1, std::uint32_t colour)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    // Clamped so that a far point cannot make the loop endless.
    const double limit = 4.0 * double(std::max(m_width, m_height));
    x0 = std::clamp(x0, -limit, limit);
    x1 = std::clamp(x1, -limit, limit);
    y0 = std::clamp(y0, -limit, limit);
    y1 = std::clamp(y1, -limit, limit);
    const int steps = int(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / double(steps);
        setPixel(int(std::floor(x0 + t * (x1 - x0))), int(std::floor(y0 + t * (y1 - y0))), colour);
    }
}

bool FigureImage::writePng(const QString& path) const
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
    if (mem == nullptr || png == nullptr) {
        log_error() << "Cannot write figure <" << path << ">: no PNG driver";
        return false;
    }
    std::unique_ptr<GDALDataset> ds(mem->Create("", m_width, m_height, 4, GDT_Byte, nullptr));
    if (!ds)
        return false;
    std::vector<std::uint8_t> band(m_pixels.size());
    const int shifts[4] = {16, 8, 0, 24}; // red, green, blue, alpha
    for (int b = 0; b < 4; ++b) {
        for (std::size_t i = 0; i < m_pixels.size(); ++i)
            band[i] = std::uint8_t((m_pixels[i] >> shifts[b]) & 0xFFu);
        if (ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, m_width, m_height, band.data(), m_width, m_height,
                                                GDT_Byte, 0, 0, nullptr) != CE_None)
            return false;
    }
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<GDALDataset> out(png->CreateCopy(file.constData(), ds.get(), FALSE, nullptr, nullptr, nullptr));
    if (!out) {
        log_error() << "Cannot write figure <" << path << ">";
        return false;
    }
    out.reset();
    // The PNG driver leaves a side file of metadata.
    QFile::remove(path + QStringLiteral(".aux.xml"));
    return true;
}

} // namespace zomra
