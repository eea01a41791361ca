#pragma once
// Matched keypoints per image (keypoints that belong to a track), summarised
// over all images and per camera model, and the number of tracks shared by
// image pairs of every two camera models.

#include "libzomra/feature/zomra_feature_stats.h"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace zomra {

class PointTrackStructVector;
struct PointTrackVector;

class TrackStats : public FeatureStats
{
public:
    using Matrix = Eigen::Matrix<std::uint64_t, Eigen::Dynamic, Eigen::Dynamic>;
    // Entry of the model matrices without a value.
    static constexpr std::uint64_t kNotAvailable = ~std::uint64_t(0);

    // Entry (r, c), r <= c, describes the image pairs of the models ids[r]
    // and ids[c]; the entries below the diagonal stay 0.
    Matrix median;
    Matrix upperQuartile;
    Matrix maximum;
    std::vector<std::uint64_t> ids; // the project's camera models, ascending

    // Replaces every figure by those of `tracks`. The summaries count the
    // enabled images with keypoints; for 3D tracks only the calibrated ones.
    // With no such image the overall figures are all 0.
    void compute(const Param& param, const CameraImageVector& cameras, const PointTrackVector& tracks);
    void compute(const Param& param, const CameraImageVector& cameras, const PointTrackStructVector& tracks);
    void clear();
};

} // namespace zomra
