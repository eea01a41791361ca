#pragma once
// Normalised images (8-bit copies at full size, grey or colour) and
// thumbnails of the images that keypoint extraction does not cover: images
// normalised through their histogram, and disabled or featureless images.
// Images are read tile by tile; each tile is converted, written into the
// normalised image and sampled into the thumbnail.

#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/init/zomra_image_histogram_generator.h"

#include <zomra/framework/Worker.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;

// Thumbnails: the image scaled by f = min(size / H, size / W), its sides
// truncated, nearest-pixel sampling. A thumbnail starts opaque black, so
// that pixels no tile reaches are black rather than undefined.
namespace thumbnail {

inline double factor(int width, int height, double size)
{
    return std::min(size / height, size / width);
}

// An opaque black thumbnail of floor(width * f) x floor(height * f) pixels.
inline ColourImage blank(int width, int height, double f)
{
    const double w = width * f, h = height * f;
    const long tw = std::isfinite(w) && w > 0.0 ? static_cast<long>(w) : 0;
    const long th = std::isfinite(h) && h > 0.0 ? static_cast<long>(h) : 0;
    return ColourImage::Constant(th, tw, 0xFF000000u);
}

// Samples the tile at (x0, y0) of tw x th full-size pixels into thumb;
// colourOf(col, row) gives the colour of a tile pixel.
template <class ColourOf>
void sampleTile(ColourImage& thumb, double f, int x0, int y0, int tw, int th, const ColourOf& colourOf)
{
    const long r0 = std::lround(y0 * f), c0 = std::lround(x0 * f);
    const long rows = std::min(thumb.rows() - r0, std::lround(th * f));
    const long cols = std::min(thumb.cols() - c0, std::lround(tw * f));
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c) {
            const long sx = std::min<long>(tw - 1, static_cast<long>(std::floor(c / f)));
            const long sy = std::min<long>(th - 1, static_cast<long>(std::floor(r / f)));
            thumb(r0 + r, c0 + c) = colourOf(static_cast<unsigned long>(sx), static_cast<unsigned long>(sy));
        }
}

// Writes thumb as a three-band picture (the format follows the path).
bool write(const QString& path, const ColourImage& thumb);

} // namespace thumbnail

class NormalisedImageGenerator : public Worker {
public:
    enum OutputType : std::int32_t {
        Automatic = 0,      // normalised images, and thumbnails when the project asks for them
        NormalisedOnly = 1,
        ThumbnailsOnly = 2,
    };

    enum StepKind : std::int32_t {
        HistogramStep = 0, // normalised image and thumbnail through the image's histogram
        NormaliseStep = 1, // normalised image and thumbnail through the camera's value range
        ThumbnailStep = 2, // thumbnail only
    };

    struct Step {
        std::int32_t kind = HistogramStep;
        std::uint64_t image = 0;
    };

    // param, cameras and histograms must outlive the worker and stay
    // unchanged while it runs.
    NormalisedImageGenerator(const Param& param, const CameraImageVector& cameras,
                             const image_histograms_t& histograms, OutputType outputType);
    ~NormalisedImageGenerator() override;

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long i) override;

    // The normalised image and the thumbnail of one image, tile by tile.
    template <bool RGB, class Converter>
    bool doCreateNormalisedAndThumbnails(std::uint64_t image, Converter converter);
    // The thumbnail of one image read at thumbnail scale through converter.
    template <class Converter>
    bool doCreateThumbnailOnly(std::uint64_t image, Converter converter);
    // The thumbnail of one image read at thumbnail scale as packed RGB.
    bool doCreateThumbnailOnlyRGB(std::uint64_t image);

    const std::vector<Step>& steps() const { return m_steps; }

    int tileWidth = 6000;
    int tileHeight = 6000;
    // The number of steps the callers run at once.
    unsigned long managedThreads = 1;
    OutputType outputType;

private:
    const Param& m_param;
    const CameraImageVector& m_cameras;
    const image_histograms_t& m_histograms;
    std::vector<Step> m_steps;
};

} // namespace zomra
