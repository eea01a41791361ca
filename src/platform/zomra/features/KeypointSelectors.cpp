// "Default" and "SDCOri" keypoint selection: the strongest responses,
// spread over the tile by a grid, up to a number of keypoints.

#include "zomra/features/FeatureCreators.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zomra::features_detail {
namespace {

// Keypoints per image when the number is left to the selector: one per 600
// full-resolution pixels (20 000 at 12 MP), at least 2000.
std::uint64_t automaticTarget(double imagePixels)
{
    return std::max<std::uint64_t>(2000, std::uint64_t(std::max(0.0, imagePixels) / 600.0));
}

// Keeps `target` keypoints: the strongest of every grid cell first, then the
// second strongest of every cell, and so on; within one round the stronger
// come first. Keeps the spread even where the texture is uneven.
void spreadSelect(std::vector<DetectedKeypoint>& keypoints, const SelectionParams& p, std::uint64_t imageTarget)
{
    const double fraction = std::clamp(p.tileFraction, 0.0, 1.0);
    const std::size_t target = std::size_t(std::ceil(double(imageTarget) * fraction));
    if (keypoints.size() <= target)
        return;
    if (target == 0) {
        keypoints.clear();
        return;
    }
    const int rows = std::max(1, p.rows);
    const int cols = std::max(1, p.cols);
    // About four keypoints per cell when the target is reached.
    const double cells = std::max(1.0, double(target) / 4.0);
    const int gx = std::max(1, int(std::lround(std::sqrt(cells * cols / rows))));
    const int gy = std::max(1, int(std::lround(cells / gx)));

    std::vector<std::size_t> order(keypoints.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return keypoints[a].response > keypoints[b].response;
    });
    std::vector<std::uint32_t> filled(std::size_t(gx) * std::size_t(gy), 0u);
    std::vector<std::uint32_t> rank(keypoints.size());
    for (std::size_t i : order) {
        const int cx = std::clamp(int(keypoints[i].x * gx / cols), 0, gx - 1);
        const int cy = std::clamp(int(keypoints[i].y * gy / rows), 0, gy - 1);
        rank[i] = filled[std::size_t(cy) * std::size_t(gx) + std::size_t(cx)]++;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    order.resize(target);
    std::vector<DetectedKeypoint> kept;
    kept.reserve(target);
    for (std::size_t i : order)
        kept.push_back(keypoints[i]);
    keypoints.swap(kept);
}

class DefaultSelector final : public IKeypointSelector
{
public:
    void select(std::vector<DetectedKeypoint>& keypoints, const SelectionParams& p) const override
    {
        spreadSelect(keypoints, p, automaticTarget(p.imagePixels));
    }
};

class TargetedSelector final : public IKeypointSelector
{
public:
    void select(std::vector<DetectedKeypoint>& keypoints, const SelectionParams& p) const override
    {
        spreadSelect(keypoints, p, p.target > 0 ? p.target : automaticTarget(p.imagePixels));
    }
};

} // namespace

std::unique_ptr<IKeypointSelector> createDefaultSelector()
{
    return std::make_unique<DefaultSelector>();
}

std::unique_ptr<IKeypointSelector> createTargetedSelector()
{
    return std::make_unique<TargetedSelector>();
}

} // namespace zomra::features_detail
