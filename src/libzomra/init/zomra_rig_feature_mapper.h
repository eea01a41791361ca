#pragma once
// The image pairs that one geometric fit treats together. For a pair of two
// captures of the same rig (both images primaries) every secondary camera
// adds the pair of its images in the two captures; the samples of all these
// pairs are merged into one set, the rays of each secondary camera turned
// into the primary camera's frame, and the inliers of a fit on the merged
// set are handed back pair by pair. Without rig wrapping the mapper holds
// the pair alone and its samples unchanged.
//
// The constructor may add the secondary pairs to the match set and register
// them in the relation matrix; callers sharing those build the mapper under
// their lock. A mapper is used by one thread and must not outlive the
// camera set and keypoint set it was built on.

#include "libzomra/init/zomra_pair_matches.h"

#include <zomra/camera/CameraRig.h>
#include <zomra/features/DMatch.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureSet;
class MatchSet;
class IDescriptorMatcher;
class TwoImageRelationBase;
class TwoImageRelationHomography;
class TwoImageRelationMatrix;

// Turns rays of one rig camera into the frame of the rig's primary camera.
class RigCameraPointTransformer
{
public:
    // A negative camera index gives the identity.
    RigCameraPointTransformer(const CameraRig& rig, int camera);

    // M * ray divided by its third component.
    Eigen::Vector3d transform(const Eigen::Vector3d& ray) const;
    PairSample operator()(const PairSample& s) const;

    Eigen::Matrix3d M = Eigen::Matrix3d::Identity();
};

class RigFeatureMapper
{
public:
    using Pair = PairMatches<VelkadPolicy>;
    using CameraSelector = SupersetSelector<std::shared_ptr<const CalibCamera>>;

    // Throws std::logic_error "Rig error: swapped pair" when a secondary
    // pair is stored in the match set in the other order.
    RigFeatureMapper(const CameraImageVector& cameras, const FeatureSet& features, MatchSet& matchSet,
                     TwoImageRelationMatrix& relations, std::uint64_t pairIndex, bool wrap);

    // Rebuilds the merged samples from the rig pairs' matches (each pair's
    // matchedPointsDist(divisions)).
    void wrapSamples(std::uint64_t divisions);
    void restartUnwrapping();
    // The relation's inliers (ascending merged sample numbers) that belong to
    // the current rig pair, in that pair's numbering; then moves on.
    std::vector<std::uint64_t> unwrapInlierNext(const TwoImageRelationBase& relation);

    std::size_t numRigPairs() const { return m_pairs.size(); }
    const Pair& rigPair(std::size_t i) const { return m_pairs[i]; }
    Pair& matches(std::size_t i) { return m_pairs[i]; }
    std::uint64_t pairIndex(std::size_t i) const { return m_pairIndices[i]; }
    void setMatches(std::size_t i, const std::vector<DMatch>& m) { m_pairs[i].matches = m; }
    std::uint64_t numMatches() const;

    // Rematches every rig pair under the homography fitted on the merged
    // samples, each with its own share of the inliers.
    void rematch(const IDescriptorMatcher& matcher, const TwoImageRelationHomography& merged, double threshold);

    const SupersetWrapper<PairSamples<PairSample>>& mergedSamples() const { return m_merged; }
    const CameraSelector& cameraModelsFirst() const { return m_modelsFirst; }
    const CameraSelector& cameraModelsSecond() const { return m_modelsSecond; }

private:
    void appendPair(std::uint32_t a, std::uint32_t b, std::uint64_t index, const std::vector<DMatch>& m);

    const CameraImageVector* m_cameras;
    const FeatureSet* m_features;
    std::vector<Pair> m_pairs;
    std::vector<std::uint64_t> m_pairIndices;
    SupersetWrapper<PairSamples<PairSample>> m_merged;
    CameraSelector m_modelsFirst;
    CameraSelector m_modelsSecond;
};

} // namespace zomra
