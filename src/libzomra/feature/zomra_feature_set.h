#pragma once
// The keypoints of every image of one project, indexed by the image's
// position in the project's image list (the same index in the project and
// in the set).
//
// So far the set holds, per image, its path and its keypoints (x and y in
// pixels of the full-resolution image, and the keypoint's scale); descriptors,
// histograms and rays come with keypoint extraction.
//
// Copies are deep. A moved-from set holds nothing and may only be
// destroyed. No assignment. One thread at a time.

#include <Eigen/Core>

#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class FeatureSet
{
public:
    // Per image, its keypoints as (x, y, scale).
    using Points2 = std::vector<std::vector<Eigen::Vector3f>>;
    // Per image, the homogeneous viewing ray of each keypoint.
    using Points3Hom = std::vector<std::vector<Eigen::Vector3d>>;

    // A set of no image.
    FeatureSet();
    FeatureSet(const FeatureSet& other);
    FeatureSet(FeatureSet&& other) noexcept;
    FeatureSet& operator=(const FeatureSet&) = delete;
    FeatureSet& operator=(FeatureSet&&) = delete;
    ~FeatureSet();

    // The image paths, one per image, in project order.
    QStringList& paths();
    const QStringList& paths() const;
    // The keypoints, one list per image.
    Points2& points2();
    const Points2& points2() const;
    // The keypoint rays, one list per image; empty until computed. Memory
    // only.
    Points3Hom& points3Hom();
    const Points3Hom& points3Hom() const;

    // The number of paths.
    std::uint64_t size() const;
    // The number of keypoints of image i; 0 when none were extracted, also
    // for an image the set does not reach.
    std::uint64_t size(std::uint64_t i) const;

    struct Pimpl;

private:
    std::unique_ptr<Pimpl> m_pimpl;
};

} // namespace zomra
