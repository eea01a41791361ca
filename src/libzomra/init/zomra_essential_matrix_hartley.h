#pragma once
// The hidden-variable five-point solver as a model solver: it keeps its
// working arrays and its last result as members, so copies of a model over
// it are full copies of the solver too.

#include <zomra/geom/FivePoint.h>
#include <zomra/log/Log.h>

#include <Eigen/Core>

#include <exception>
#include <vector>

namespace zomra {

class EssentialMatrix5PtAlgorithmHartley
{
public:
    // Uses the first five samples of the subset, which must hold at least
    // five.
    template <class Subset>
    std::vector<Eigen::Matrix3d> compute(const Subset& subset)
    {
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 3; ++k) {
                q[i][k] = subset[static_cast<std::size_t>(i)].first[k];
                qp[i][k] = subset[static_cast<std::size_t>(i)].second[k];
            }
        matrices.clear();
        try {
            int count = 0;
            if (!compute_E_matrices(q, qp, buffer, count, true))
                return matrices;
            for (int k = 0; k < count && k < 10; ++k) {
                Eigen::Matrix3d E;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        E(r, c) = buffer[k][r][c];
                matrices.push_back(E);
            }
        } catch (const std::exception& e) {
            ZOMRA_LOG(log::debug) << "Exception caught during essential matrix computation: " << e.what();
        }
        return matrices;
    }

    double q[5][3] = {};
    double qp[5][3] = {};
    double buffer[10][3][3] = {};
    std::vector<Eigen::Matrix3d> matrices;
};

} // namespace zomra
