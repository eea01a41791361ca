#pragma once
// Homographies for the image pairs that still lack a relation: a worker
// that fits each such pair from the raw tracks the two images share,
// decomposes the fit, and adds every pair with enough inliers and a visible
// solution to its own copy of the edge information matrix. Pairs qualify
// when both images are enabled, not both calibrated, not of one rig
// capture, not too near each other and share at least `threshAdd` raw
// tracks. The creator reads edges() after the run.
//
// Steps run concurrently; additions go through the matrix's own lock. The
// parameters, cameras and raw tracks must outlive the worker.

#include "libzomra/init/zomra_edge_info_matrix.h"

#include <zomra/framework/Worker.h>

#include <Eigen/Core>

#include <QString>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;
class PointTrackStructVector;

class HomographyFit : public Worker
{
public:
    HomographyFit(const Param& param, const CameraImageVector& cameras, const PointTrackStructVector& tracks,
                  const EdgeInfoMatrix& edges);
    ~HomographyFit() override;

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long step) override;

    // Fits and records the pair (i, j).
    void doFit(std::uint32_t i, std::uint32_t j);
    // The robust fit of (i, j) from their shared raw tracks; the inlier
    // fraction, 0 when the fit failed. `samples` become the inlier samples.
    double computeHomography(std::uint32_t i, std::uint32_t j, Eigen::Matrix3d& H, PairSamples<PairSample>& samples,
                             std::vector<std::uint64_t>& inlierTracks, std::vector<std::uint64_t>& outlierTracks,
                             QString& message) const;
    bool hasPair(std::uint32_t i, std::uint32_t j) const;

    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs() const { return m_pairs; }
    EdgeInfoMatrix& edges() { return m_edges; }

private:
    const Param& m_param;
    const CameraImageVector& m_cameras;
    const PointTrackStructVector& m_tracks;
    std::vector<std::map<int, int>> m_matchCounts;
    EdgeInfoMatrix m_edges;
    bool m_hadRelations;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairs;
};

} // namespace zomra
