#pragma once
// Pixel converters: read the bands of one pixel box of a raster and answer,
// per pixel, a grey value in 0..1, an 8-bit grey value and a packed colour
// (0xAARRGGBB). Five kinds share one interface without a common base, so
// that the tiled image code can be written as function templates over them:
//
//   bool load(GDALStreamer& raster, double scale, const ibox_t& box);
//   float gray(col, row) const;          // 0..1
//   unsigned char gray8(col, row) const; // the grey value as 0..255
//   uint32_t rgb(col, row) const;        // packed colour, alpha 255
//   void release();                      // frees the loaded pixels
//   log::LogStreamer << converter        // a short description
//
// Pixel accessors take the column first, then the row, counted in the loaded
// box at the loaded scale. They only read and may be called from several
// threads at once; load and release belong to one thread per converter.
//
// 8-bit values: the grey value times 255, truncated toward zero and clamped
// to 0..255; a NaN grey value (a pixel at the minimum of a zero range) is 0.
// Colour channels follow the same rule.

#include "libzomra/io/zomra_gdal_streamer.h"

#include <zomra/log/Log.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace zomra {

using FloatImage = RasterMatrix<float>;
using ByteImage = RasterMatrix<unsigned char>;
using ColourImage = RasterMatrix<std::uint32_t>;

// Cumulative histograms of an image's bands: per band, raw value -> share of
// the band's pixels at or below that value (0..1).
using band_histograms_t = std::vector<std::map<float, double>>;

// x truncated toward zero into 0..255; NaN and negative values give 0.
inline unsigned char clampToByte(float x)
{
    if (!(x > 0.0f))
        return 0;
    if (x >= 255.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(x));
}

// The 8-bit value of a grey value in 0..1.
inline unsigned char grayToByte(float g) { return clampToByte(g * 255.0f); }

inline std::uint32_t packGray(unsigned char g)
{
    return 0xFF000000u | (std::uint32_t(g) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(g);
}

// Normalised value t of a band clamped to 0..1; NaN gives 0.
inline double clampUnit(double t)
{
    if (!(t > 0.0))
        return 0.0;
    return t < 1.0 ? t : 1.0;
}

// Band converter over T = float or unsigned char samples. The weighted bands
// are mapped by minimum and range to 0..1 and summed with their weights (a
// negative weight inverts its band). A range of 0 at construction (min equal
// to max) is taken from the first band of the first load and kept.
template <class T>
class PixelConverter {
public:
    // Keeps the bands with a non-zero weight (NaN counts as non-zero);
    // throws std::runtime_error("No non-zero weights") when none is left.
    PixelConverter(const std::vector<double>& weights, T min, T max);

    // Reads band bands[k] + 1 of box at scale into images[k] for every k.
    // False when the raster has no open file or a read fails.
    bool load(GDALStreamer& raster, double scale, const ibox_t& box);

    float gray(unsigned long col, unsigned long row) const;
    unsigned char gray8(unsigned long col, unsigned long row) const { return grayToByte(gray(col, row)); }
    std::uint32_t rgb(unsigned long col, unsigned long row) const;
    void release() { images.clear(); }

    // Width and height of the loaded images (0 before a load).
    long cols() const { return images.empty() ? 0 : images[0].cols(); }
    long rows() const { return images.empty() ? 0 : images[0].rows(); }

    // (v - minimum) / range with the difference formed in T's arithmetic.
    double normalise(T v) const;

    std::vector<unsigned long> bands;
    std::vector<double> weights;
    T minimum;
    double range;
    std::vector<RasterMatrix<T>> images;
};

// The float converter with a stretch of its own at every load: the weighted
// sum of the raw bands (combined) is stretched from its 0.5 % to its 99.5 %
// rank. The ranks are taken leaving out the first 50 rows and columns; a box
// of 50 or fewer rows or columns is ranked whole. A stretch of zero range
// gives grey 0 and opaque black everywhere.
template <class T>
class PixelConverterDynamicRange;

template <>
class PixelConverterDynamicRange<float> : public PixelConverter<float> {
public:
    PixelConverterDynamicRange(const PixelConverter<float>& base) : PixelConverter<float>(base) {}

    bool load(GDALStreamer& raster, double scale, const ibox_t& box);
    float gray(unsigned long col, unsigned long row) const;
    unsigned char gray8(unsigned long col, unsigned long row) const { return grayToByte(gray(col, row)); }
    std::uint32_t rgb(unsigned long col, unsigned long row) const;

    FloatImage combined;
};

// Grey from one band through its cumulative histogram.
class PixelConverterHistogram {
public:
    // hist must outlive the converter.
    PixelConverterHistogram(unsigned long band, const band_histograms_t& hist) : band(band), hist(hist) {}

    // Reads band + 1 of box at scale. False, with an error line, when the
    // band does not exist; false when the raster has no open file or the
    // read fails.
    bool load(GDALStreamer& raster, double scale, const ibox_t& box);
    float gray(unsigned long col, unsigned long row) const;
    unsigned char gray8(unsigned long col, unsigned long row) const { return grayToByte(gray(col, row)); }
    std::uint32_t rgb(unsigned long col, unsigned long row) const { return packGray(gray8(col, row)); }
    void release() { tile = FloatImage(); }

    long cols() const { return tile.cols(); }
    long rows() const { return tile.rows(); }

    // The cumulative share of v in the band's histogram: the share of v
    // itself, else the mean of its neighbours' shares (or the one that
    // exists); 0 for an empty histogram.
    float share(float v) const;

    unsigned long band;
    const band_histograms_t& hist;
    FloatImage tile;
};

// Packed colours of an 8-bit three- or four-band raster, grey as the
// weighted channels.
class PixelConverterRGB {
public:
    // weights (red, green, blue) must outlive the converter.
    explicit PixelConverterRGB(const std::vector<double>& weights) : weights(weights) {}

    // 3 bands read as packed RGB, 4 as packed RGBA; any other band count is
    // refused without reading.
    bool load(GDALStreamer& raster, double scale, const ibox_t& box);
    float gray(unsigned long col, unsigned long row) const;
    unsigned char gray8(unsigned long col, unsigned long row) const { return grayToByte(gray(col, row)); }
    std::uint32_t rgb(unsigned long col, unsigned long row) const { return colours(long(row), long(col)); }
    void release() { colours = ColourImage(); }

    long cols() const { return colours.cols(); }
    long rows() const { return colours.rows(); }

    const std::vector<double>& weights;
    ColourImage colours;
};

// Descriptions for the log: the band converters print their minimum and
// maximum, the histogram converter its band and histogram size, the RGB
// converter "RGB".
log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverter<float>& c);
log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverter<unsigned char>& c);
log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverterHistogram& c);
log::LogStreamer& operator<<(log::LogStreamer& s, const PixelConverterRGB& c);

// Conversions of float band images into 8-bit images.
namespace image_converter {

// The 8-bit grey values of a loaded float converter.
ByteImage convert(const PixelConverter<float>& converter);
// An integer type maps its whole value range onto 0..255; a floating-point
// image is stretched from its own minimum to its own maximum (a constant
// image gives 0).
ByteImage convert(const FloatImage& image, DataType type);
// The plain weighted sum of the images (one weight per image, all images of
// the size of the first).
FloatImage grayscale(const std::vector<FloatImage>& images, std::vector<double> weights);
// No image: empty; one image: convert(images[0], type); more: the weighted
// sum converted.
ByteImage convert(const std::vector<FloatImage>& images, DataType type, std::vector<double> weights);
// A float converter over the first band of the raster, loaded whole. Integer
// pixel types take the type's range, floating-point ones the band's own.
// Throws std::runtime_error "Unable to read single band image '<path>':
// <reason>" when the load fails.
PixelConverter<float> pixelConverter(GDALStreamer& raster);

} // namespace image_converter

// --- template definitions ---

template <class T>
PixelConverter<T>::PixelConverter(const std::vector<double>& w, T min, T max) : minimum(min)
{
    if constexpr (std::is_floating_point_v<T>)
        range = static_cast<double>(static_cast<T>(max - min));
    else
        range = static_cast<double>(static_cast<int>(max) - static_cast<int>(min));
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i] != 0.0) {
            bands.push_back(i);
            weights.push_back(w[i]);
        }
    if (bands.empty())
        throw std::runtime_error("No non-zero weights");
}

template <class T>
bool PixelConverter<T>::load(GDALStreamer& raster, double scale, const ibox_t& box)
{
    images.resize(bands.size());
    for (std::size_t k = 0; k < bands.size(); ++k) {
        if (raster.files().empty())
            return false;
        if (!raster._read(images[k], bands[k] + 1, box, scale, true, T(0)))
            return false;
    }
    if (range == 0.0 && !images.empty() && images[0].size() > 0) {
        const T lo = images[0].minCoeff();
        const T hi = images[0].maxCoeff();
        minimum = lo;
        if constexpr (std::is_floating_point_v<T>)
            range = static_cast<double>(static_cast<T>(hi - lo));
        else
            range = static_cast<double>(static_cast<int>(hi) - static_cast<int>(lo));
    }
    return true;
}

template <class T>
double PixelConverter<T>::normalise(T v) const
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(static_cast<T>(v - minimum)) / range;
    else
        return static_cast<double>(static_cast<int>(v) - static_cast<int>(minimum)) / range;
}

template <class T>
float PixelConverter<T>::gray(unsigned long col, unsigned long row) const
{
    double sum = 0.0;
    for (std::size_t k = 0; k < images.size(); ++k) {
        const double m = clampUnit(normalise(images[k](long(row), long(col))));
        const double w = weights[k];
        sum += w < 0.0 ? -w * (1.0 - m) : w * m;
    }
    return static_cast<float>(sum);
}

template <class T>
std::uint32_t PixelConverter<T>::rgb(unsigned long col, unsigned long row) const
{
    if (weights.size() == 3 && images.size() == 3) {
        std::uint32_t c = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const double t = normalise(images[std::size_t(k)](long(row), long(col)));
            std::uint32_t v = 0;
            if (t > 1.0)
                v = 255;
            else if (t > 0.0)
                v = std::uint32_t(static_cast<int>(t * 255.0));
            c |= v << (16 - 8 * k);
        }
        return c;
    }
    if (weights.empty())
        return 0xFF000000u;
    return packGray(gray8(col, row));
}

} // namespace zomra
