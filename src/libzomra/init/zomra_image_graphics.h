#pragma once
// Drawing into an in-memory picture held as a row-major matrix of pixels
// (packed 0x00RRGGBB colours for T = unsigned int): the pixel at column x,
// row y is element (y, x). Nothing is ever drawn outside the picture.

#include <Eigen/Core>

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
