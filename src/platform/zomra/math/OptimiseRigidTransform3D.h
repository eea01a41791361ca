#pragma once
// Robust fits of similarity transforms.
//
// OptimiseRigidTransform3D fits y = s R x + t carrying a list of source
// points onto a list of target points of the same length, with outliers
// among the pairs. init() finds a first estimate from samples of the pairs
// (the one with the least median residual) and marks the inliers; compute()
// refits on the inliers until the inlier set settles.
//
// OptimiseRigidTransformScaleOrient fits a scale from pairs of given and
// measured lengths and a rotation carrying measured directions onto given
// axes; its translation stays zero.
//
// Not thread-safe; one object per thread. The random generator handed in is
// used by that thread only.

#include <zomra/PlatformExport.h>
#include <zomra/math/RigidTransform3D.h>

#include <Eigen/Core>

#include <vector>

namespace zomra {

class Random;

class ZOMRA_PLATFORM_EXPORT OptimiseRigidTransform3D
{
public:
    // targets[i] is where sources[i] must land. Lists of unequal length are
    // cut to the shorter one. accuracies, when given (one per pair, positive
    // per axis), scale the residuals and weigh the pairs in the fit.
    OptimiseRigidTransform3D(const std::vector<Eigen::Vector3d>& targets, const std::vector<Eigen::Vector3d>& sources,
                             Random* random = nullptr);
    OptimiseRigidTransform3D(const std::vector<Eigen::Vector3d>& targets, const std::vector<Eigen::Vector3d>& sources,
                             const std::vector<Eigen::Vector3d>& accuracies, Random* random);

    // A pair is an inlier when its residual (divided by its accuracy when
    // given) is below the larger of threshold and 2.5 robust standard
    // deviations of the residuals of the best sample.
    double threshold = 0.25;
    // Pairs per sample of init(); at least 3 are used. With this many pairs
    // or fewer every pair takes part in one fit.
    int sampleSize = 3;
    // Draws the samples when there are too many pairs to try every triple;
    // a generator of the default seed is used when null.
    Random* random = nullptr;

    // First estimate. One pair gives a translation, two pairs a similarity
    // that meets their mid-point, direction and length. False (transform the
    // identity) without pairs or when the sources all coincide.
    bool init();
    // Refit on the inliers of init() (at most 10 rounds); false when init
    // failed or fewer than 3 pairs exist (the transform is init()'s then).
    bool compute();
    // Logs the transform and the inlier count at info level; verbose adds
    // one debug line per pair with its residual.
    void print(bool verbose) const;

    const RigidTransform3D& getTransform() const { return m_transform; }
    // One flag per pair after init()/compute().
    const std::vector<bool>& inliers() const { return m_inliers; }
    std::size_t inlierCount() const;

private:
    double residual(const RigidTransform3D& T, std::size_t i) const;
    bool fit(const std::vector<std::size_t>& pairs, RigidTransform3D& out) const;
    void markInliers(const RigidTransform3D& T, double robustSigma);

    std::vector<Eigen::Vector3d> m_targets, m_sources;
    std::vector<double> m_weights;  // 1 / mean accuracy^2, or 1
    std::vector<double> m_accuracy; // residual divisor per pair
    std::vector<bool> m_inliers;
    RigidTransform3D m_transform;
    double m_sigma = 0.0;
    bool m_ok = false;
};

// Least-squares similarity y = s R x + t over weighted pairs (weights may be
// empty for all ones). False with fewer than 3 pairs or coinciding sources.
ZOMRA_PLATFORM_EXPORT bool fitSimilarity(const std::vector<Eigen::Vector3d>& targets, const std::vector<Eigen::Vector3d>& sources,
                   const std::vector<double>& weights, RigidTransform3D& out);

class ZOMRA_PLATFORM_EXPORT OptimiseRigidTransformScaleOrient
{
public:
    // givenLengths[i] is the true length of what measures computedLengths[i]
    // in the reconstruction; axes[j] (unit) is the true direction of what
    // has the direction directions[j] in the reconstruction.
    OptimiseRigidTransformScaleOrient(const std::vector<double>& givenLengths,
                                      const std::vector<double>& computedLengths,
                                      const std::vector<Eigen::Vector3d>& axes,
                                      const std::vector<Eigen::Vector3d>& directions);

    // Scale: the least-squares ratio of given to computed lengths (1 without
    // lengths or with computed lengths all 0). Rotation: the one carrying the
    // directions onto the axes (identity without directions; the smallest
    // turn with one; the least-squares rotation with more).
    bool init();
    // The fit is closed-form; compute() recomputes the residuals.
    bool compute();
    void print(bool verbose) const;

    RigidTransform3D transform;
    // Angle in radians between each rotated direction and its axis.
    std::vector<double> residuals;

private:
    std::vector<double> m_given, m_computed;
    std::vector<Eigen::Vector3d> m_axes, m_directions;
};

} // namespace zomra
