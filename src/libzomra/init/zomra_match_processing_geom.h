#pragma once
// Geometrically verified matching: a worker that fits the relation of every
// selected pair of a match set (a homography for the alternative
// calibration, else an essential matrix), rematches the pair under the
// relation when the fit is good, fits again, and keeps only the matches that
// agree with it. With the alternative calibration the pairs of two captures
// of a standard rig are fitted together with the pairs of the rig's other
// cameras. Every treated pair ends processed with a
// reduced match list, and its relation goes into the relation matrix under
// the pair's match-set index.
//
// Pairs treated: the unprocessed pairs and those without a relation of the
// wanted type in the matrix, unless an image of the pair is not enabled,
// or, with the alternative calibration, the two cameras are too near or the
// pair is one of corresponding secondary cameras of a standard rig whose
// primary pair is in the set (that pair's step treats it).
// A pair whose fit failed, whose relation could not be decomposed or that
// has too few inliers keeps its best half of matches (the decomposition's
// inliers for the second) and its relation with the failure recorded.
//
// The camera set, keypoint set, match set and relation matrix must outlive
// the worker. Steps run concurrently; writes into the match set are made
// under the worker's lock, relations are stored through the matrix's own
// lock.

#include <zomra/framework/Worker.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureSet;
class IDescriptorMatcher;
class MatchSet;
class Param;
class TwoImageRelationMatrix;

class MatchProcessingGeom : public Worker
{
public:
    MatchProcessingGeom(const Param& param, const CameraImageVector& cameras, const FeatureSet& features,
                        MatchSet& matchSet, TwoImageRelationMatrix& relations);
    ~MatchProcessingGeom() override;

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long step) override;

    // The match-set pairs of the last run, ascending.
    const std::vector<std::uint64_t>& selectedPairs() const;

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> m_impl;
};

} // namespace zomra
