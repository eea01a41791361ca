#pragma once
// Synthetic colour images for the segmentation tests: packed colours
// 0xAARRGGBB in row-major matrices, and their PNG files.

#include "libzomra/init/segment/zomra_segment_tree.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <velkad/test/TestSupport.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <random>

namespace velkad::test {

using SegmentRgb = zomra::segment::SegmentTree::RgbMatrix;

constexpr std::uint32_t packRgb(unsigned r, unsigned g, unsigned b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// An image whose pixel (row, col) has colour f(row, col).
inline SegmentRgb makeRgb(int rows, int cols, const std::function<std::uint32_t(int, int)>& f)
{
    SegmentRgb rgb(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            rgb(r, c) = f(r, c);
    return rgb;
}

// Random colours, each channel uniform in [lo, hi], from the test generator.
inline SegmentRgb noiseRgb(int rows, int cols, unsigned lo = 0, unsigned hi = 255)
{
    std::uniform_int_distribution<unsigned> channel(lo, hi);
    return makeRgb(rows, cols, [&](int, int) { return packRgb(channel(rng()), channel(rng()), channel(rng())); });
}

// Writes the image as a 3-band 8-bit PNG in the test's temporary directory.
inline QString writeRgbPng(const SegmentRgb& rgb, const QString& name)
{
    const QString path = tempPath(name);
    zomra::GDALStreamer out;
    if (!out.openWrite(path, 3, zomra::DByte, static_cast<int>(rgb.cols()), static_cast<int>(rgb.rows())))
        return QString();
    if (!out.writeRGB(rgb, zomra::ibox_t(zomra::ipoint_t(0, 0), zomra::ipoint_t(0, 0))) || !out.close())
        return QString();
    return path;
}

} // namespace velkad::test
