#pragma once
// Geometrically verified matching: a worker that fits the essential-matrix
// relation of every selected pair of a match set, rematches the pair around
// the relation's inliers when the fit is good, fits again, and keeps only
// the matches that agree with it. Every treated pair ends processed with a
// reduced match list, and its relation goes into the relation matrix under
// the pair's match-set index.
//
// Pairs treated: the unprocessed pairs and those without an essential-matrix
// relation in the matrix, unless an image of the pair is not enabled.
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
