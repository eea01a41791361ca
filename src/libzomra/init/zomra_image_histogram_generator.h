#pragma once
// Exact band histograms of the images that have no usable pixel value range,
// per camera model and data type, and the choice of the band with the widest
// spread of values. The normalised images of these images are made from the
// chosen band through its cumulative histogram.

#include "libzomra/feature/zomra_pixel_converter.h"

#include <zomra/framework/Worker.h>
#include <zomra/model/CameraData.h>
#include <zomra/model/Enums.h>

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;

// The histogram of one (camera model, data type) combination. While
// gathering, bands[b] maps a value to its pixel count over all images of the
// combination; after the band choice it maps a value to the share of the
// band's pixels at or below it.
struct image_histogram_t {
    band_histograms_t bands;
    std::uint64_t bestBand = 0;
};

// The histograms by (camera id, data type), ordered by camera id, then type.
struct image_histograms_t : std::map<std::pair<std::uint64_t, DataType>, image_histogram_t> {
};

class ImageHistogramGenerator : public Worker {
public:
    enum StepType : std::int32_t { ExtractColorHisto = 0, FindBestBand = 1 };

    struct Step {
        StepType type = ExtractColorHisto;
        std::uint64_t index = 0; // image index (ExtractColorHisto) or camera id (FindBestBand)
        DataType dataType = DNone;
    };

    // param and cameras must outlive the worker. Plans the read blocks from
    // the RAM setting and the keypoint image scale.
    ImageHistogramGenerator(const Param& param, const CameraImageVector& cameras);
    ~ImageHistogramGenerator() override;

    // True when images of this camera model and data type need a histogram:
    // the camera does not stretch them dynamically and no range is known (from
    // the camera, else from the type for 8-bit, 16-bit and 12-bit data), or
    // the known range is empty. min and max (either may be null) receive the
    // range, 0 and 0 when none is known.
    static bool shouldDoHistogram(const CameraData& camera, DataType type, double* min = nullptr,
                                  double* max = nullptr);

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long step) override;

    // Adds image i to the histogram of its combination. False when the image
    // cannot be opened (failure 7 recorded and logged).
    bool doExtractColorHisto(std::uint64_t image);
    // Turns the counts of a combination into cumulative shares and chooses
    // its best band.
    bool doFindBestBand(std::uint64_t cameraId, DataType type);
    // Adds the pixels of the image at path, band by band, to histogram.
    bool extractColorhist(const QString& path, image_histogram_t& histogram);

    const std::vector<Step>& steps() const { return m_steps; }

    image_histograms_t histograms;
    int tileWidth = 6000;
    int tileHeight = 6000;

private:
    const Param& m_param;
    const CameraImageVector& m_cameras;
    std::vector<Step> m_steps;
};

} // namespace zomra
