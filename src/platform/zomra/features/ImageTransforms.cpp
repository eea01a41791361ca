// "Default" and "Spherical" detection transforms.

#include "zomra/features/FeatureCreators.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zomra::features_detail {
namespace {

// Keeps the candidates (and their descriptor rows) that `keep` accepts.
template <class Keep>
void keepIf(std::vector<DetectedKeypoint>& keypoints, DescMat* descriptors, Keep keep)
{
    std::vector<DetectedKeypoint> kept;
    kept.reserve(keypoints.size());
    std::vector<int> keptRows;
    for (std::size_t i = 0; i < keypoints.size(); ++i) {
        if (!keep(keypoints[i]))
            continue;
        kept.push_back(keypoints[i]);
        keptRows.push_back(int(i));
    }
    if (descriptors && keptRows.size() != keypoints.size()) {
        DescMat out(int(keptRows.size()), descriptors->cols(), descriptors->type());
        const std::size_t rowBytes = std::size_t(descriptors->cols()) * descriptors->elemSize();
        for (std::size_t r = 0; r < keptRows.size(); ++r)
            std::copy(descriptors->rowU8(keptRows[r]), descriptors->rowU8(keptRows[r]) + rowBytes,
                      out.rowU8(int(r)));
        *descriptors = std::move(out);
    }
    keypoints.swap(kept);
}

class DefaultTransform final : public IImageTransform
{
public:
    void detect(const FeatureImage& image, const TileGeometry&, const DetectFunction& detect,
                std::vector<DetectedKeypoint>& keypoints, DescMat* descriptors) const override
    {
        detect(image, keypoints, descriptors);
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

    void detect(const FeatureImage& image, const TileGeometry& tile, const DetectFunction& detect,
                std::vector<DetectedKeypoint>& keypoints, DescMat* descriptors) const override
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
            detect(FeatureImage{wrapped.data(), image.rows, cols}, keypoints, descriptors);
            for (DetectedKeypoint& k : keypoints)
                k.x -= float(margin);
            const float right = float(image.cols);
            keepIf(keypoints, descriptors, [right](const DetectedKeypoint& k) { return k.x >= 0.0f && k.x < right; });
        } else {
            detect(image, keypoints, descriptors);
        }
        if (fullHeight && image.rows > 0) {
            const double rows = image.rows;
            keepIf(keypoints, descriptors, [rows](const DetectedKeypoint& k) {
                const double latitude = (0.5 - (k.y + 0.5) / rows) * 180.0;
                return std::abs(latitude) <= kMaxLatitude;
            });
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
