#pragma once
// The relative pose of an essential matrix chosen by cheirality votes of
// ray pairs, and the triangulation of ray pairs for a pose (R, t) with
// X2 = R X1 + t; points are in the first camera's frame.

#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/geom/FivePoint.h>
#include <zomra/log/Log.h>

#include <Eigen/Core>

#include <array>
#include <vector>

namespace zomra::essentialMatrixDecomposer {

// Writes the pose of E that places the most pairs of the subset in front of
// both cameras (the lower candidate on a tie; candidate 0 without support).
template <class Subset>
void decompose(const Eigen::Matrix3d& E, const Subset& subset, Eigen::Matrix3d& R, Eigen::Vector3d& t)
{
    std::array<Eigen::Matrix3d, 4> Rs;
    std::array<Eigen::Vector3d, 4> ts;
    recoverRt(E, Rs, ts);
    std::array<int, 4> votes = {0, 0, 0, 0};
    for (std::size_t j = 0; j < subset.size(); ++j)
        for (std::size_t i = 0; i < 4; ++i)
            if (pointIsInDirectionOfRays(Rs[i], ts[i], subset[j].first, subset[j].second))
                ++votes[i];
    std::size_t k = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (votes[i] > votes[k])
            k = i;
    R = Rs[k];
    t = ts[k];
    ZOMRA_LOG(log::debug) << "votes are: " << votes[0] << ", " << votes[1] << ", " << votes[2] << ", " << votes[3]
                          << ", chose: " << static_cast<int>(k) << " -> " << votes[k];
}

// The point of the first ray nearest to the second ray. Parallel rays give
// a non-finite point, which callers drop.
inline Eigen::Vector3d triangulate(const Eigen::Matrix3d& R, const Eigen::Vector3d& t, const Eigen::Vector3d& x1,
                                   const Eigen::Vector3d& x2)
{
    const Eigen::Vector3d c = -R.transpose() * t;
    const Eigen::Vector3d r2 = R.transpose() * x2;
    const double r22 = r2.squaredNorm();
    const double x1r2 = x1.dot(r2);
    const double lambda = (x1.dot(c) * r22 - r2.dot(c) * x1r2) / (x1.squaredNorm() * r22 - x1r2 * x1r2);
    return lambda * x1;
}

template <class Sample>
std::vector<Eigen::Vector3d> triangulate(const Eigen::Matrix3d& R, const Eigen::Vector3d& t,
                                         const PairSamples<Sample>& samples)
{
    std::vector<Eigen::Vector3d> points;
    points.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        points.push_back(triangulate(R, t, samples[i].first, samples[i].second));
    return points;
}

} // namespace zomra::essentialMatrixDecomposer
