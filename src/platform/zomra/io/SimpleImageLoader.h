#pragma once
// The interface through which image consumers read photographs and masks
// without knowing where the pixels come from. Matrices are row-major; rows
// are image rows. Packed colour is 0xAARRGGBB.

#include <zomra/PlatformExport.h>

#include <Eigen/Core>

#include <cstdint>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT SimpleImageLoader {
public:
    using PackedImage = Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using GrayImage = Eigen::Matrix<std::uint8_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    virtual ~SimpleImageLoader();

    // Writes packed colour; false on failure.
    virtual bool write(const PackedImage& image) = 0;
    // Reads packed colour downsampled by `factor` (at least 1).
    virtual bool read(PackedImage& image, int factor) const = 0;
    // Writes an 8-bit image; this base form writes nothing and says false.
    virtual bool write(const GrayImage& image);
    // Reads 8-bit grey downsampled by `factor` (at least 1).
    virtual bool readGray(GrayImage& image, int factor) const = 0;
    // Writes one 8-bit grey band.
    virtual bool writeGray(const GrayImage& image) = 0;
};

} // namespace zomra
