#pragma once
// A zero-mean Gaussian noise model of N dimensions for image residuals:
// covariance, its inverse, the density's normalisation and the determinant
// bounds an estimation keeps the covariance within.

#include <Eigen/Core>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>

namespace zomra {

template <class T, int N>
struct GaussNoise
{
    using Matrix = Eigen::Matrix<T, N, N>;

    Matrix covariance = Matrix::Identity();
    Matrix inverseCovariance = Matrix::Zero();
    T weightSum = 0;
    T minDeterminant = 0;
    T maxDeterminant = 0;
    T normalisation = 0;

    // Computes the inverse covariance and the normalisation
    // 1 / sqrt((2 pi)^N det) from the covariance, its determinant held
    // within [minDeterminant, maxDeterminant] (when the upper bound is
    // positive). A model must be finished before densities are taken.
    void finish()
    {
        T det = covariance.determinant();
        if (maxDeterminant > 0)
            det = std::clamp(det, minDeterminant, maxDeterminant);
        else
            det = std::max(det, minDeterminant);
        inverseCovariance = covariance.inverse();
        normalisation = T(1) / std::sqrt(std::pow(T(2) * T(M_PI), T(N)) * det);
    }

    // Density of the residual e.
    T density(const Eigen::Matrix<T, N, 1>& e) const
    {
        return normalisation * std::exp(T(-0.5) * e.dot(inverseCovariance * e));
    }
};

} // namespace zomra
