#pragma once
// Figure images of the quality report: a row-major matrix of packed colours
// (alpha in bits 24-31, then red, green, blue) drawn by the report itself and
// written as PNG.

#include <QString>

#include <cstdint>
#include <vector>

namespace zomra {

class FigureImage
{
public:
    FigureImage(int width, int height, std::uint32_t background = 0xFFFFFFFFu);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t pixel(int x, int y) const { return m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)]; }
    // Pixels outside the image are ignored.
    void setPixel(int x, int y, std::uint32_t colour);
    // A filled disc of radius r (pixels) around (cx, cy).
    void drawDisc(double cx, double cy, double r, std::uint32_t colour);
    // A one-pixel line from (x0, y0) to (x1, y1).
    void drawLine(double x0, double y0, double x1, double y1, std::uint32_t colour);

    // Writes the image as an RGBA PNG file; false, with an error logged,
    // when it cannot be written.
    bool writePng(const QString& path) const;

private:
    int m_width;
    int m_height;
    std::vector<std::uint32_t> m_pixels;
};

} // namespace zomra
