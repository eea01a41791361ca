#include "zomra/features/FeaturesController.h"

#include "zomra/features/FeatureComponents.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace zomra {

namespace {

// Tiles below this side length hold no describable keypoint.
constexpr int kMinTileSide = 16;

template <class I>
std::unique_ptr<I> createNamed(const QString& name)
{
    return extensibleFactoryInstance<I>().create(name.toStdString());
}

} // namespace

struct FeaturesController::Pimpl
{
    std::unique_ptr<IFeatureDetector> detector;
    std::unique_ptr<IDescriptorExtractor> extractor;
    std::unique_ptr<IKeypointSelector> selector;
    std::unique_ptr<IImageTransform> transform;
    double scale = 1.0;
    int height = 0;
    int width = 0;
    int target = 0;
    DescriptorType type = DescriptorBitString;
};

FeaturesController::FeaturesController(const QString& detector, const QString& extractor, const QString& selector,
                                       const QString& transform)
    : m_pimpl(std::make_unique<Pimpl>())
{
    m_pimpl->detector = createNamed<IFeatureDetector>(detector);
    m_pimpl->extractor = createNamed<IDescriptorExtractor>(extractor);
    m_pimpl->selector = createNamed<IKeypointSelector>(selector);
    m_pimpl->transform = createNamed<IImageTransform>(transform);
}

FeaturesController::~FeaturesController() = default;

void FeaturesController::setFeatureSetParams(double scale, int height, int width, int target)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        throw std::invalid_argument("keypoint tile scale " + std::to_string(scale) + " is not positive");
    m_pimpl->scale = scale;
    m_pimpl->height = height;
    m_pimpl->width = width;
    m_pimpl->target = target;
}

void FeaturesController::setDescriptorType(DescriptorType type)
{
    m_pimpl->type = type;
}

void FeaturesController::process(const Tile& tile, std::vector<Keypoint>& keypoints, DescMat& descriptors) const
{
    const Pimpl& p = *m_pimpl;
    keypoints.clear();
    const bool bits = p.type != DescriptorFloat;
    descriptors.create(0, bits ? 16 : 128, bits ? DescMat::U8 : DescMat::F32);
    if (tile.rows() < kMinTileSide || tile.cols() < kMinTileSide)
        return;

    const FeatureImage image{tile.data(), int(tile.rows()), int(tile.cols())};
    const TileGeometry geometry{p.height, p.width, p.scale};
    std::vector<DetectedKeypoint> found;
    p.transform->detect(*p.detector, image, geometry, found);

    SelectionParams selection;
    selection.rows = image.rows;
    selection.cols = image.cols;
    const double tilePixels = double(image.rows) * double(image.cols) / (p.scale * p.scale);
    selection.imagePixels = p.height > 0 && p.width > 0 ? double(p.height) * double(p.width) : tilePixels;
    selection.tileFraction = selection.imagePixels > 0.0 ? std::min(1.0, tilePixels / selection.imagePixels) : 1.0;
    selection.target = p.target > 0 ? std::uint64_t(p.target) : 0u;
    p.selector->select(found, selection);

    p.extractor->compute(image, found, p.type, descriptors);

    // Tile pixel centres to full-resolution pixel centres.
    const float inv = float(1.0 / p.scale);
    keypoints.reserve(found.size());
    for (const DetectedKeypoint& k : found)
        keypoints.push_back({(k.x + 0.5f) * inv - 0.5f, (k.y + 0.5f) * inv - 0.5f, k.size * inv});
}

} // namespace zomra
