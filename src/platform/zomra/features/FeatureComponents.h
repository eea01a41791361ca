#pragma once
// The components behind a keypoint controller, created by name from their
// process-wide registries (zomra::extensibleFactoryInstance<I>()):
//  - IFeatureDetector finds candidate keypoints in a grey tile;
//  - IKeypointSelector keeps the candidates worth describing;
//  - IDescriptorExtractor describes the kept keypoints;
//  - IImageTransform adapts detection to the image's projection.
// registerMain* (FeatureRegistry.h) registers the built-in ones. Objects are
// not shared between threads: every controller creates its own.

#include <zomra/PlatformExport.h>
#include <zomra/features/DescMat.h>
#include <zomra/framework/ExtensibleFactory.h>
#include <zomra/model/Enums.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zomra {

// A grey tile: rows x cols floats in 0..1, row after row without gaps. Not
// owned.
struct FeatureImage
{
    const float* data = nullptr;
    int rows = 0;
    int cols = 0;
};

// A keypoint while it is extracted, in pixels of the tile.
struct DetectedKeypoint
{
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;     // diameter of the neighbourhood
    float angle = -1.0f;   // degrees, -1 when not assigned
    float response = 0.0f; // strength; larger is better
    int octave = 0;        // detector-specific pyramid position
    int id = 0;            // position in the detector's output, kept through selection
};

// What a selector needs to know of the tile it selects in.
struct SelectionParams
{
    int rows = 0;              // tile size in tile pixels
    int cols = 0;
    double imagePixels = 0.0;  // full-resolution pixels of the whole image
    double tileFraction = 1.0; // share of the image's pixels the tile covers, 0..1
    std::uint64_t target = 0;  // keypoints asked for in the whole image; 0 lets the selector decide
};

class ZOMRA_PLATFORM_EXPORT IFeatureDetector
{
public:
    virtual ~IFeatureDetector();
    // Replaces `keypoints` by the candidates found in `image`.
    virtual void detect(const FeatureImage& image, std::vector<DetectedKeypoint>& keypoints) const = 0;

    // True when detectAndCompute() describes the candidates exactly as the
    // extractor registered under the detector's own name would; a controller
    // whose detector and extractor share a name then describes while
    // detecting and keeps the rows of the selected keypoints.
    virtual bool describes() const { return false; }
    // detect(), and one descriptor row per candidate in the layout of
    // `type`. Only called when describes() is true.
    virtual void detectAndCompute(const FeatureImage& image, DescriptorType type,
                                  std::vector<DetectedKeypoint>& keypoints, DescMat& descriptors) const;
};

class ZOMRA_PLATFORM_EXPORT IKeypointSelector
{
public:
    virtual ~IKeypointSelector();
    // Reduces `keypoints` to those kept, in an order of its choice.
    virtual void select(std::vector<DetectedKeypoint>& keypoints, const SelectionParams& params) const = 0;
};

class ZOMRA_PLATFORM_EXPORT IDescriptorExtractor
{
public:
    virtual ~IDescriptorExtractor();
    // Describes `keypoints` in `image`: one row of `descriptors` per keypoint
    // that remains in `keypoints` (keypoints that cannot be described are
    // removed), in the layout of `type`.
    virtual void compute(const FeatureImage& image, std::vector<DetectedKeypoint>& keypoints,
                         DescriptorType type, DescMat& descriptors) const = 0;
};

// Where a tile lies in its image, for transforms that depend on it.
struct TileGeometry
{
    int imageRows = 0;  // full-resolution image size
    int imageCols = 0;
    double scale = 1.0; // tile pixels per full-resolution pixel
};

class ZOMRA_PLATFORM_EXPORT IImageTransform
{
public:
    // Detection on an image: fills the candidates and, when the descriptor
    // pointer is not null, one descriptor row per candidate.
    using DetectFunction =
        std::function<void(const FeatureImage&, std::vector<DetectedKeypoint>&, DescMat*)>;

    virtual ~IImageTransform();
    // Runs `detect` on `image` as the image's projection requires and
    // returns the candidates in tile pixels; with `descriptors`, their rows
    // stay in step with the candidates.
    virtual void detect(const FeatureImage& image, const TileGeometry& tile, const DetectFunction& detect,
                        std::vector<DetectedKeypoint>& keypoints, DescMat* descriptors) const = 0;
};

} // namespace zomra

ZOMRA_DECLARE_FACTORY_INSTANCE(zomra::IFeatureDetector)
ZOMRA_DECLARE_FACTORY_INSTANCE(zomra::IKeypointSelector)
ZOMRA_DECLARE_FACTORY_INSTANCE(zomra::IDescriptorExtractor)
ZOMRA_DECLARE_FACTORY_INSTANCE(zomra::IImageTransform)
