#pragma once
// Drawing into an in-memory picture held as a row-major matrix of pixels
// (packed 0x00RRGGBB colours for T = unsigned int): the pixel at column x,
// row y is element (y, x). Nothing is ever drawn outside the picture.

#include <Eigen/Core>

#include <algorithm>

namespace zomra {

template <class T>
struct ImageGraphics {
    using Image = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    // The value written into every painted pixel.
    T colour = T(0);
    // Side in pixels of the square painted for one point.
    int pointSize = 1;

    // A square of pointSize pixels starting pointSize / 2 before (x, y),
    // clipped to the picture.
    void drawPoint(Image& image, int x, int y) const
    {
        const int h = pointSize / 2;
        const long rows = image.rows(), cols = image.cols();
        for (int yy = y - h; yy < y - h + pointSize; ++yy) {
            if (yy < 0 || yy >= rows)
                continue;
            for (int xx = x - h; xx < x - h + pointSize; ++xx)
                if (xx >= 0 && xx < cols)
                    image(yy, xx) = colour;
        }
    }

    // A line from (x0, y0) to (x1, y1) by Bresenham's algorithm, each point
    // stamped with drawPoint (pointSize is the pen width). The end points
    // are first clamped into the picture, so a line leaving it runs along its
    // border instead.
    void drawLine(Image& image, int x0, int y0, int x1, int y1) const
    {
        if (image.rows() == 0 || image.cols() == 0)
            return;
        const int w = static_cast<int>(image.cols()) - 1, h = static_cast<int>(image.rows()) - 1;
        auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
        x0 = clamp(x0, w);
        x1 = clamp(x1, w);
        y0 = clamp(y0, h);
        y1 = clamp(y1, h);
        const int dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x0 < x1 ? 1 : -1;
        const int dy = -(y1 > y0 ? y1 - y0 : y0 - y1), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            drawPoint(image, x0, y0);
            if (x0 == x1 && y0 == y1)
                break;
            const int e2 = 2 * err;
            if (e2 > dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 < dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

    // Row y from column min(xa, xb) to max(xa, xb), clipped to the picture.
    void drawScanLine2(Image& image, int xa, int xb, int y) const
    {
        if (y < 0 || y >= image.rows())
            return;
        const long from = std::max<long>(std::min(xa, xb), 0);
        const long to = std::min<long>(std::max(xa, xb), static_cast<long>(image.cols()) - 1);
        for (long x = from; x <= to; ++x)
            image(y, x) = colour;
    }

    // The outline of the circle of radius r around (cx, cy) by the midpoint
    // algorithm, every point painted with drawPoint. Radius 0 paints the
    // centre; a negative radius paints nothing.
    void drawCircle(Image& image, int cx, int cy, int r) const
    {
        if (r < 0)
            return;
        drawPoint(image, cx, cy + r);
        drawPoint(image, cx, cy - r);
        drawPoint(image, cx + r, cy);
        drawPoint(image, cx - r, cy);
        int x = 0, y = r, d = 1 - r;
        while (x < y) {
            ++x;
            if (d < 0) {
                d += 2 * x + 1;
            } else {
                --y;
                d += 2 * (x - y) + 1;
            }
            drawPoint(image, cx + x, cy + y);
            drawPoint(image, cx - x, cy + y);
            drawPoint(image, cx + x, cy - y);
            drawPoint(image, cx - x, cy - y);
            drawPoint(image, cx + y, cy + x);
            drawPoint(image, cx - y, cy + x);
            drawPoint(image, cx + y, cy - x);
            drawPoint(image, cx - y, cy - x);
        }
    }
};

} // namespace zomra
