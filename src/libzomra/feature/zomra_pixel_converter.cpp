#include "libzomra/feature/zomra_pixel_converter.h"

#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zomra {

namespace {

// Leave out this many leading rows and columns when ranking the combined
// values of a box: the border of a tile is often darkened or cut.
constexpr long kStretchMargin = 50;

} // namespace

// --- dynamic range ---

bool PixelConverterDynamicRange<float>::load(GDALStreamer& raster, double scale, const ibox_t& box)
{
    if (!PixelConverter<float>::load(raster, scale, box))
        return false;
    const long r = images.empty() ? 0 : images[0].rows();
    const long c = images.empty() ? 0 : images[0].cols();
    combined = FloatImage::Zero(r, c);
    for (std::size_t k = 0; k < images.size(); ++k) {
        const double w = weights[k];
        const float* in = images[k].data();
        float* out = combined.data();
        const long n = combined.size();
        if (w < 0.0)
            for (long i = 0; i < n; ++i)
                out[i] += static_cast<float>((1.0 - in[i]) * -w);
        else
            for (long i = 0; i < n; ++i)
                out[i] += static_cast<float>(in[i] * w);
    }

    // A box too small for the margin is ranked whole.
    const long m = (r > kStretchMargin && c > kStretchMargin) ? kStretchMargin : 0;
    std::vector<float> values;
    values.reserve(std::size_t((r - m) * (c - m)));
    for (long y = m; y < r; ++y)
        for (long x = m; x < c; ++x)
            values.push_back(combined(y, x));
    if (values.empty()) {
        minimum = 0.0f;
        range = 0.0;
        return true;
    }
    const int n = static_cast<int>(values.size());
    const int lo = static_cast<int>(0.005f * n);
    const int hi = static_cast<int>(0.995f * n);
    std::nth_element(values.begin(), values.begin() + lo, values.end());
    minimum = values[std::size_t(lo)];
    std::nth_element(values.begin(), values.begin() + hi, values.end());
    range = static_cast<double>(static_cast<float>(values[std::size_t(hi)] - minimum));
    return true;
}

float PixelConverterDynamicRange<float>::gray(unsigned long col, unsigned long row) const
{
    if (!(range != 0.0) || !std::isfinite(range))
        return 0.0f;
    const double x = static_cast<double>(combined(long(row), long(col)) - minimum) / range;
    return static_cast<float>(clampUnit(x));
}

std::uint32_t PixelConverterDynamicRange<float>::rgb(unsigned long col, unsigned long row) const
{
    if (!(range != 0.0) || !std::isfinite(range))
        return 0xFF000000u;
    return PixelConverter<float>::rgb(col, row);
}

// --- histogram ---

bool PixelConverterHistogram::load(GDALStreamer& raster, double scale, const ibox_t& box)
{
    if (band >= raster.bands()) {
        ZOMRA_LOG(log::error) << "create grayscale selected non-existent band " << band + 1;
        return false;
    }
    if (raster.files().empty())
        return false;
    return raster._read(tile, band + 1, box, scale, true, 0.0f);
}

float PixelConverterHistogram::share(float v) const
{
    if (band >= hist.size() || std::isnan(v))
        return 0.0f;
    const auto& h = hist[band];
    if (h.empty())
        return 0.0f;
    const auto above = h.lower_bound(v);
    if (above != h.end() && above->first == v)
        return static_cast<float>(above->second);
    if (above == h.end())
        return static_cast<float>(std::prev(above)->second);
    if (above == h.begin())
        return static_cast<float>(above->second);
    return static_cast<float>((std::prev(above)->second + above->second) / 2.0);
}

float PixelConverterHistogram::gray(unsigned long col, unsigned long row) const
{
    return share(tile(long(row), long(col)));
}

// --- RGB ---

bool PixelConverterRGB::load(GDALStreamer& raster, double scale, const ibox_t& box)
{
    if (raster.bands() == 3)
        return raster.readRGB(colours, box, scale, true, 0u);
    if (raster.bands() == 4)
        return raster.readRGBA(colours, box, scale, true, 0u);
    return false;
}

float PixelConverterRGB::gray(unsigned long col, unsigned long row) const
{
    const std::uint32_t c = colours(long(row), long(col));
    const double channel[3] = {double((c >> 16) & 0xFF), double((c >> 8) & 0xFF), double(c & 0xFF)};
    double sum = 0.0;
    for (std::size_t k = 0; k < 3 && k < weights.size(); ++k)
        sum += channel[k] / 255.0 * weights[k];
    return static_cast<float>(sum);
}

// --- descriptions ---

log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverter<float>& c)
{
    return s << static_cast<double>(c.minimum) << " " << static_cast<double>(c.minimum) + c.range;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverter<unsigned char>& c)
{
    return s << static_cast<double>(c.minimum) << " " << static_cast<double>(c.minimum) + c.range;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverterHistogram& c)
{
    const std::size_t size = c.band < c.hist.size() ? c.hist[c.band].size() : 0;
    return s << "hist band " << c.band << " size " << static_cast<unsigned long>(size);
}

log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverterRGB&) { return s << "RGB"; }

// --- image_converter ---

namespace image_converter {

ByteImage convert(const PixelConverter<float>& converter)
{
    ByteImage out(converter.rows(), converter.cols());
    const long rows = out.rows(), cols = out.cols();
#pragma omp parallel for schedule(static)
    for (long y = 0; y < rows; ++y)
        for (long x = 0; x < cols; ++x)
            out(y, x) = converter.gray8(static_cast<unsigned long>(x), static_cast<unsigned long>(y));
    return out;
}

ByteImage convert(const FloatImage& image, DataType type)
{
    ByteImage out(image.rows(), image.cols());
    if (image.size() == 0)
        return out;
    float offset = 0.0f, scale = 0.0f;
    if (pixelTypeIsInteger(type)) {
        const auto [lo, hi] = minMaxForPixelType(type);
        offset = static_cast<float>(lo);
        scale = static_cast<float>(256.0 / (hi - lo + 1.0));
    } else {
        const float lo = image.minCoeff(), hi = image.maxCoeff();
        offset = lo;
        scale = static_cast<float>(255.0 / (static_cast<double>(hi) - lo));
    }
    const long n = image.size();
    const float* in = image.data();
    unsigned char* o = out.data();
    for (long i = 0; i < n; ++i)
        o[i] = clampToByte((in[i] - offset) * scale);
    return out;
}

FloatImage grayscale(const std::vector<FloatImage>& images, std::vector<double> weights)
{
    if (images.empty())
        return FloatImage();
    if (weights.size() < images.size())
        throw std::invalid_argument("grayscale: one weight per image is needed");
    FloatImage out = static_cast<float>(weights[0]) * images[0];
    for (std::size_t i = 1; i < images.size(); ++i) {
        if (images[i].rows() != out.rows() || images[i].cols() != out.cols())
            throw std::invalid_argument("grayscale: images of different sizes");
        out += static_cast<float>(weights[i]) * images[i];
    }
    return out;
}

ByteImage convert(const std::vector<FloatImage>& images, DataType type, std::vector<double> weights)
{
    if (images.empty())
        return ByteImage();
    if (images.size() == 1)
        return convert(images[0], type);
    return convert(grayscale(images, std::move(weights)), type);
}

PixelConverter<float> pixelConverter(GDALStreamer& raster)
{
    std::vector<double> weights(raster.bands(), 0.0);
    if (!weights.empty())
        weights[0] = 1.0;
    float min = 0.0f, max = 0.0f;
    if (pixelTypeIsInteger(raster.dataType())) {
        const auto [lo, hi] = minMaxForPixelType(raster.dataType());
        min = static_cast<float>(lo);
        max = static_cast<float>(hi);
    }
    PixelConverter<float> converter(weights, min, max);
    errno = 0;
    if (!converter.load(raster, 1.0, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)))) {
        const int err = errno;
        const QString text = QObject::tr("Unable to read single band image '%1': %2")
                                 .arg(raster.path(), QString::fromLocal8Bit(std::strerror(err)));
        throw std::runtime_error(text.toStdString());
    }
    return converter;
}

} // namespace image_converter

} // namespace zomra
