// "Default" and "Spherical" detection transforms.

#include "zomra/features/FeatureCreators.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zomra::features_detail {
namespace {

class DefaultTransform final : public IImageTransform
{
public:
    void detect(const IFeatureDetector& detector, const FeatureImage& image, const TileGeometry&,
                std::vector<DetectedKeypoint>& keypoints) const override
    {
        detector.detect(image, keypoints);
    }
};

// Equirectangular images: the left and right edges are one meridian, so a
// tile that spans the whole width is detected with a wrapped margin on both
// sides and structures across the seam are found once. Near the poles the
// projection stretches rows without bound; a tile that spans the whole
// height gives no keypoints beyond 80 degrees of latitude.
class SphericalTransform final : public IImageTransform
{
public:
    static constexpr int kMargin = 32;
    static constexpr double kMaxLatitude = 80.0;

    void detect(const IFeatureDetector& detector, const FeatureImage& image, const TileGeometry& tile,
                std::vector<DetectedKeypoint>& keypoints) const override
    {
        const bool fullWidth = spans(image.cols, tile.imageCols, tile.scale);
        const bool fullHeight = spans(image.rows, tile.imageRows, tile.scale);
        const int margin = std::min(kMargin, image.cols);
        if (fullWidth && margin > 0) {
            const int cols = image.cols + 2 * margin;
            std::vector<float> wrapped(std::size_t(image.rows) * std::size_t(cols));
            for (int r = 0; r < image.rows; ++r) {
                const float* src = image.data + std::size_t(r) * std::size_t(image.cols);
                float* dst = wrapped.data() + std::size_t(r) * std::size_t(cols);
                std::copy(src + image.cols - margin, src + image.cols, dst);
                std::copy(src, src + image.cols, dst + margin);
                std::copy(src, src + margin, dst + margin + image.cols);
            }
            detector.detect(FeatureImage{wrapped.data(), image.rows, cols}, keypoints);
            std::vector<DetectedKeypoint> inside;
            inside.reserve(keypoints.size());
            for (DetectedKeypoint k : keypoints) {
                k.x -= float(margin);
                if (k.x >= 0.0f && k.x < float(image.cols))
                    inside.push_back(k);
            }
            keypoints.swap(inside);
        } else {
            detector.detect(image, keypoints);
        }
        if (fullHeight && image.rows > 0) {
            const double rows = image.rows;
            keypoints.erase(std::remove_if(keypoints.begin(), keypoints.end(),
                                           [rows](const DetectedKeypoint& k) {
                                               const double latitude = (0.5 - (k.y + 0.5) / rows) * 180.0;
                                               return std::abs(latitude) > kMaxLatitude;
                                           }),
                            keypoints.end());
        }
    }

private:
    // True when `tilePixels` at `scale` cover the whole `imagePixels`.
    static bool spans(int tilePixels, int imagePixels, double scale)
    {
        return imagePixels > 0 && std::lround(tilePixels / scale) >= imagePixels;
    }
};

} // namespace

std::unique_ptr<IImageTransform> createDefaultTransform()
{
    return std::make_unique<DefaultTransform>();
}

std::unique_ptr<IImageTransform> createSphericalTransform()
{
    return std::make_unique<SphericalTransform>();
}

} // namespace zomra::features_detail
