#pragma once
// The keypoints of every image of one project, indexed by the image's
// position in the project's image list (the same index in the project and
// in the set): per image its path, its keypoints (x and y in pixels of the
// full-resolution image, and the keypoint's scale), their homogeneous rays,
// its descriptors (one row per keypoint) and its descriptor histogram; for
// the whole set its settings and the names of the keypoint components.
//
// Copies are deep. A moved-from set holds nothing and may only be
// destroyed. No assignment. Index arguments are not checked except by
// size(i). During extraction, threads may call clear, push, done and size
// for distinct images at once (the per-image arrays are sized beforehand);
// every other operation needs the set to itself.

#include <zomra/features/DescMat.h>
#include <zomra/features/FeatureHistogram.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class InitialParams;
class Inputs;

// Elements per descriptor: 128 for float descriptors (type 1), 16 for any
// other type.
int descriptorSizeInWords(DescriptorType type);

// The keypoint selector registered for a selection method: "SDCOri" for the
// targeted count (1), "Default" for any other.
QString selector2Implementation(KeypointSelectorType type);

// The settings of a keypoint set, stored in the keypoint file's header and
// compared when the file is read.
struct FeatureSetSettings
{
    std::uint64_t noImages = 0;
    DescriptorType descriptorType = DescriptorBitString;
    std::int32_t descriptorWords = 16; // elements per descriptor
    KeypointSelectorType selectorType = KeypointSelectorAutomatic;
    std::uint64_t targetKeypoints = 0; // meaningful for selectorType 1 only

    FeatureSetSettings() = default;
    explicit FeatureSetSettings(std::uint64_t images) : noImages(images) {}
    // descriptorWords follows the type.
    FeatureSetSettings(std::uint64_t images, DescriptorType type, KeypointSelectorType selector,
                       std::uint64_t target);
};

// Equal when image count, descriptor type and size and selector agree, and,
// for the targeted selector (1), the targeted counts too.
bool operator==(const FeatureSetSettings& a, const FeatureSetSettings& b);
bool operator!=(const FeatureSetSettings& a, const FeatureSetSettings& b);

class FeatureSet
{
public:
    // Per image, its keypoints as (x, y, scale).
    using Points2 = std::vector<std::vector<Eigen::Vector3f>>;
    // Per image, the homogeneous viewing ray of each keypoint.
    using Points3Hom = std::vector<std::vector<Eigen::Vector3d>>;
    using Histograms = std::vector<FeatureHistogram>;
    using Descriptors = std::vector<DescMat>;
    // A grey tile as keypoint extraction passes it (values 0..1).
    using Tile = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    // A set of no image.
    FeatureSet();
    // A set without paths whose per-image arrays have settings.noImages
    // empty entries; the selector name follows settings.selectorType.
    FeatureSet(const FeatureSetSettings& settings, const QString& detector, const QString& extractor,
               const QString& transform);
    // The empty set of a project: one path per input image, in input order,
    // the components named by the initial options ("Spherical" transform
    // when every camera model is spherical). Defined with the keypoint
    // manager, which knows the project's options.
    FeatureSet(const InitialParams& initial, const Inputs& inputs, DescriptorType type);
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
    Histograms& histograms();
    const Histograms& histograms() const;
    Descriptors& descriptors();
    const Descriptors& descriptors() const;
    const FeatureSetSettings& settings() const;
    DescriptorType type() const;
    const QString& detectorName() const;
    const QString& extractorName() const;
    const QString& selectorName() const;
    const QString& transformName() const;

    // The number of paths.
    std::uint64_t size() const;
    // The number of keypoints of image i; 0 when none were extracted, also
    // for an image the set does not reach.
    std::uint64_t size(std::uint64_t i) const;

    // Replaces the paths when `paths` has as many entries as the present
    // list; false and nothing changed otherwise.
    bool setPaths(const QStringList& paths);
    void setDescriptors(const Descriptors& descriptors);

    // Empties image i's keypoints, rays and descriptors; its histogram stays.
    void clear(std::uint64_t i);
    // Extracts the keypoints of one tile of image i and appends them with
    // their descriptors. `tile` is the image box resampled by `scale`; x0
    // and y0 are the box's top-left corner and height and width the image's
    // size, in full-resolution pixels. Exceptions of the keypoint library
    // reach the caller; the image is then unchanged.
    void push(std::uint64_t i, const Tile& tile, double scale, std::int32_t x0, std::int32_t y0,
              std::int32_t height, std::int32_t width);
    // Marks image i complete: its histogram classifies its descriptors.
    void done(std::uint64_t i);
    // How unlike the descriptor histograms of images i and j are.
    std::uint64_t distance(std::uint64_t i, std::uint64_t j) const;

    // Takes over, for every image of `other` with keypoints whose path this
    // set lists, its keypoints, rays, histogram and descriptors. Paths,
    // settings and names stay. Always true.
    bool merge(const FeatureSet& other);
    // Puts the images into a new order: entry k names the present index of
    // the image that is to stand at k, or all bits set for an empty position.
    // 1 when the permutation is the identity (nothing changes), else 2.
    int reorder(const std::vector<std::uint64_t>& permutation);
    // Gives every per-image array settings().noImages entries: entries
    // beyond are dropped, missing ones appended empty (fresh histograms).
    // The paths stay.
    void resize();

    struct Pimpl;

private:
    std::unique_ptr<Pimpl> m_pimpl;
};

} // namespace zomra
