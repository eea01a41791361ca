#pragma once
// The decomposition of a calibrated homography H = R + t n^T (t scaled by
// the inverse plane distance, n the plane normal seen from the first image)
// into its candidate poses, and their pruning by visibility.

#include "libzomra/registration/zomra_pair_samples.h"

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <vector>

namespace zomra {

// The `first` vectors of a sample set.
struct PairSamplesWrapperFirst
{
    explicit PairSamplesWrapperFirst(const PairSamples<PairSample>& s) : samples(&s) {}
    std::size_t size() const { return samples->size(); }
    const Eigen::Vector3d& operator[](std::size_t i) const { return (*samples)[i].first; }

    const PairSamples<PairSample>* samples;
};

class HomographyDecomposer
{
public:
    // A solution: doubles 1-3 the translation t, 4-12 the rotation R column
    // by column, 13-15 the normal seen from the second image (R n), 16-18
    // the normal n.
    using Solution = std::array<double, 18>;

    explicit HomographyDecomposer(const Eigen::Matrix3d& H) : H(H) {}

    // Fills `solutions` with the four poses of H (none for a degenerate H;
    // one for a pure rotation). With `normaliseSign` H is first scaled to a
    // middle singular value of 1 and a positive determinant.
    void decompose(bool normaliseSign);

    // Removes every solution for which a sample lies behind the plane, n.x
    // <= 0, or behind it seen from the second image, (H x).(R n) <= 0.
    void visibilityConstraint(const PairSamplesWrapperFirst& first);

    static Eigen::Matrix3d rotation(const Solution& s);
    static Eigen::Vector3d translation(const Solution& s) { return {s[0], s[1], s[2]}; }
    static Eigen::Vector3d normal(const Solution& s) { return {s[15], s[16], s[17]}; }

    Eigen::Matrix3d H;
    std::vector<Solution> solutions;
};

} // namespace zomra
