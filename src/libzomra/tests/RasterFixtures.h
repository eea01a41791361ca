#pragma once
// Small rasters written with GDAL for the image-preparation tests.

#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/file/File.h>

#include <QString>

#include <vector>

namespace velkad::test {

// Writes one matrix per band into a new single-file raster of pixel type
// `type` (the format follows the path; ".tif" keeps the values exact).
template <class T>
bool writeRaster(const QString& path, zomra::DataType type, const std::vector<zomra::RasterMatrix<T>>& bands)
{
    if (bands.empty())
        return false;
    zomra::file::mkdir(zomra::file::dirname(path));
    zomra::GDALStreamer out;
    if (!out.openWrite(path, bands.size(), type, int(bands[0].cols()), int(bands[0].rows())))
        return false;
    const zomra::ibox_t whole(zomra::ipoint_t(0, 0), zomra::ipoint_t(0, 0));
    bool ok = true;
    for (std::size_t b = 0; b < bands.size(); ++b)
        ok = out._write(bands[b], b + 1, whole) && ok;
    return out.close() && ok;
}

// A matrix of h x w with every value v.
template <class T>
zomra::RasterMatrix<T> constant(int w, int h, T v)
{
    return zomra::RasterMatrix<T>::Constant(h, w, v);
}

} // namespace velkad::test
