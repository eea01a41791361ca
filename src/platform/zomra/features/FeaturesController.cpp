#include "zomra/features/FeaturesController.h"

#include "zomra/features/FeatureComponents.h"

#include <algorithm>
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
    // The detector describes its own keypoints (one pass for both).
    bool joint = false;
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
    // A detector and an extractor registered under one name belong together.
    m_pimpl->joint = detector == extractor && m_pimpl->detector->describes();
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
    const IFeatureDetector& detector = *p.detector;
    const DescriptorType type = p.type;
    const IImageTransform::DetectFunction detect = [&detector, type](const FeatureImage& img,
                                                                     std::vector<DetectedKeypoint>& found,
                                                                     DescMat* rows) {
        if (rows)
            detector.detectAndCompute(img, type, found, *rows);
        else
            detector.detect(img, found);
    };
    std::vector<DetectedKeypoint> found;
    DescMat all;
    p.transform->detect(image, geometry, detect, found, p.joint ? &all : nullptr);
    for (std::size_t i = 0; i < found.size(); ++i)
        found[i].id = int(i);

    SelectionParams selection;
    selection.rows = image.rows;
    selection.cols = image.cols;
    const double tilePixels = double(image.rows) * double(image.cols) / (p.scale * p.scale);
    selection.imagePixels = p.height > 0 && p.width > 0 ? double(p.height) * double(p.width) : tilePixels;
    selection.tileFraction = selection.imagePixels > 0.0 ? std::min(1.0, tilePixels / selection.imagePixels) : 1.0;
    selection.target = p.target > 0 ? std::uint64_t(p.target) : 0u;
    p.selector->select(found, selection);

    if (p.joint) {
        // The rows of the selected keypoints, in their new order.
        descriptors.create(int(found.size()), all.cols(), all.type());
        const std::size_t rowBytes = std::size_t(all.cols()) * all.elemSize();
        for (std::size_t r = 0; r < found.size(); ++r)
            std::copy(all.rowU8(found[r].id), all.rowU8(found[r].id) + rowBytes, descriptors.rowU8(int(r)));
    } else {
        p.extractor->compute(image, found, p.type, descriptors);
    }

    // Tile pixel centres to full-resolution pixel centres.
    const float inv = float(1.0 / p.scale);
    keypoints.reserve(found.size());
    for (const DetectedKeypoint& k : found)
        keypoints.push_back({(k.x + 0.5f) * inv - 0.5f, (k.y + 0.5f) * inv - 0.5f, k.size * inv});
}

} // namespace zomra
