#include "libzomra/init/zomra_image_graphics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;
using Pen = ImageGraphics<unsigned int>;

namespace {

Pen pen(int size)
{
    Pen p;
    p.colour = 0xFF0000u;
    p.pointSize = size;
    return p;
}

} // namespace

TEST(ImageGraphics, PointIsASquareStartingHalfThePenBeforeAndClipped)
{
    Pen::Image img = Pen::Image::Zero(4, 5);
    pen(3).drawPoint(img, 0, 0);
    EXPECT_EQ((img.array() == 0xFF0000u).count(), 4);
    EXPECT_EQ(img(0, 0), 0xFF0000u);
    EXPECT_EQ(img(0, 1), 0xFF0000u);
    EXPECT_EQ(img(1, 0), 0xFF0000u);
    EXPECT_EQ(img(1, 1), 0xFF0000u);

    img.setZero();
    pen(1).drawPoint(img, 4, 3);
    EXPECT_EQ((img.array() == 0xFF0000u).count(), 1);
    EXPECT_EQ(img(3, 4), 0xFF0000u);

    img.setZero();
    pen(2).drawPoint(img, 10, -5); // wholly outside
    EXPECT_EQ((img.array() == 0xFF0000u).count(), 0);
}

TEST(ImageGraphics, CircleOutlineLiesOnTheRadius)
{
    // Radius 0: the centre alone.
    Pen::Image img = Pen::Image::Zero(9, 9);
    pen(1).drawCircle(img, 4, 4, 0);
    EXPECT_EQ((img.array() == 0xFF0000u).count(), 1);
    EXPECT_EQ(img(4, 4), 0xFF0000u);

    // Radius 6: a closed, symmetric ring within half a pixel of the radius.
    img = Pen::Image::Zero(21, 21);
    pen(1).drawCircle(img, 10, 10, 6);
    int painted = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            if (img(y, x) != 0xFF0000u)
                continue;
            ++painted;
            EXPECT_NEAR(std::hypot(x - 10, y - 10), 6.0, 0.75) << x << "," << y;
            EXPECT_EQ(img(20 - y, x), 0xFF0000u);
            EXPECT_EQ(img(y, 20 - x), 0xFF0000u);
            EXPECT_EQ(img(x, y), 0xFF0000u);
        }
    EXPECT_EQ(img(4, 10), 0xFF0000u);
    EXPECT_EQ(img(10, 16), 0xFF0000u);
    // Every row between the top and the bottom of the ring is crossed.
    for (int y = 4; y <= 16; ++y)
        EXPECT_GE((img.row(y).array() == 0xFF0000u).count(), 1) << y;
    EXPECT_GT(painted, 24);

    // A circle around a corner is clipped, not wrapped.
    img = Pen::Image::Zero(5, 5);
    pen(3).drawCircle(img, 0, 0, 3);
    EXPECT_EQ(img(4, 4), 0u);
    EXPECT_EQ(img(0, 3), 0xFF0000u);
}

namespace {

int countColour(const zomra::ImageGraphics<unsigned int>::Image& im, unsigned int c)
{
    return static_cast<int>((im.array() == c).count());
}

} // namespace

TEST(ImageGraphics, LinesAreClampedIntoThePictureAndStampedWithThePen)
{
    using G = zomra::ImageGraphics<unsigned int>;
    G g;
    g.colour = 7u;
    G::Image im = G::Image::Zero(10, 20);
    // A diagonal with pen 1: one pixel per step of the longer axis.
    g.drawLine(im, 0, 0, 9, 9);
    EXPECT_EQ(countColour(im, 7u), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(im(i, i), 7u);

    // Both ends outside: drawn along the clamped ends, here the bottom edge.
    im.setZero();
    g.drawLine(im, -5, 30, 40, 12);
    EXPECT_EQ(countColour(im, 7u), 20);
    EXPECT_EQ(im.row(9).minCoeff(), 7u);

    // Pen 3: every point becomes a 3 x 3 block.
    im.setZero();
    g.pointSize = 3;
    g.drawLine(im, 5, 5, 5, 5);
    EXPECT_EQ(countColour(im, 7u), 9);
    EXPECT_EQ(im(4, 4), 7u);
    EXPECT_EQ(im(6, 6), 7u);
}

TEST(ImageGraphics, ScanLinesTakeEitherOrderAndClip)
{
    using G = zomra::ImageGraphics<unsigned int>;
    G g;
    g.colour = 3u;
    G::Image a = G::Image::Zero(5, 10), b = G::Image::Zero(5, 10);
    g.drawScanLine2(a, 2, 6, 1);
    g.drawScanLine2(b, 6, 2, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(countColour(a, 3u), 5);
    a.setZero();
    g.drawScanLine2(a, -8, -2, 1);
    g.drawScanLine2(a, 0, 9, 5);
    g.drawScanLine2(a, -3, 30, 4);
    EXPECT_EQ(countColour(a, 3u), 10);
}
