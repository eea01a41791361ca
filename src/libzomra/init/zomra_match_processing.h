#pragma once
// Descriptor matching of image pairs, without geometry.
//
// MatchProcessingCommon builds the descriptor matcher for a descriptor type
// and matches the descriptors of two images with it. MatchProcessing is a
// worker that matches every unprocessed pair of a match set, one pair per
// step: a pair with matches gets its list and its processed flag; a pair
// without any stays unprocessed (so a later run tries it again), as does a
// pair naming an image the keypoint set does not hold.
//
// The keypoint set and the match set must outlive the worker; the keypoint
// set is only read during a run. Steps run concurrently; each builds its own
// matcher and stores its pair's list and flag under the worker's lock, the
// only write into the match set.

#include <zomra/features/DMatch.h>
#include <zomra/framework/Worker.h>
#include <zomra/model/Enums.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureSet;
class IDescriptorMatcher;
class MatchSet;

struct MatchProcessingCommon
{
    // A new matcher from the registry ("DistFracCuda" when a GPU can be used,
    // else "DistFrac"): bit-string descriptors (type 0) accept distances up to
    // 50 bits and a ratio of 0.8, other types any distance and a ratio of
    // 0.66. Throws std::runtime_error when the name is not registered.
    static std::unique_ptr<IDescriptorMatcher> createMatcher(DescriptorType type);
    // The matches of image i's descriptors (queryIdx) with image j's
    // (trainIdx).
    static std::vector<DMatch> matchPairDistFrac(const IDescriptorMatcher& matcher, const FeatureSet& features,
                                                 std::uint32_t i, std::uint32_t j);
};

class MatchProcessing : public Worker
{
public:
    // The camera set is not kept.
    MatchProcessing(int threads, const CameraImageVector& cameras, const FeatureSet& features, MatchSet& matchSet);
    ~MatchProcessing() override;

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long step) override;

    // The pairs the last run was asked to match (ascending pair indices),
    // whether or not matches were found.
    const std::vector<std::uint64_t>& matchedPairs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zomra
