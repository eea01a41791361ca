#pragma once
// Keypoint extraction of one grey tile by the named components.
//
//   zomra::FeaturesController c("LDAH", "LDAH", "Default", "Default");
//   c.setFeatureSetParams(0.5, imageRows, imageCols, 10000);
//   c.process(tile, keypoints, descriptors);
//
// The tile is the image box resampled by `scale`; keypoint positions come
// back relative to the tile's top-left corner in full-resolution pixels, and
// the keypoint scale in full-resolution pixels too. One controller per thread.

#include <zomra/PlatformExport.h>
#include <zomra/features/DescMat.h>
#include <zomra/features/Keypoint.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <memory>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT FeaturesController
{
public:
    // A row-major grey tile, values in 0..1.
    using Tile = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    // Creates the components registered under the four names. Throws
    // std::runtime_error naming the registry and the name when one is
    // not registered.
    FeaturesController(const QString& detector, const QString& extractor, const QString& selector,
                       const QString& transform);
    ~FeaturesController();
    FeaturesController(const FeaturesController&) = delete;
    FeaturesController& operator=(const FeaturesController&) = delete;

    // Configures the next process(): the tile's resampling scale (> 0), the
    // full-resolution image height and width, and the keypoints asked for in
    // the whole image (0 or less: the selector decides). Throws
    // std::invalid_argument for a scale that is not positive and finite.
    void setFeatureSetParams(double scale, int height, int width, int target);

    // The descriptor layout of the next process(): bit strings of 16 bytes
    // (the default) or 128 floats.
    void setDescriptorType(DescriptorType type);

    // Replaces `keypoints` and `descriptors` by those of `tile`, one
    // descriptor row per keypoint in the same order. A tile too small to
    // hold a keypoint gives none.
    void process(const Tile& tile, std::vector<Keypoint>& keypoints, DescMat& descriptors) const;

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> m_pimpl;
};

} // namespace zomra
