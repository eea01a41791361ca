#pragma once
// A zero-mean Gaussian noise model of N-dimensional residuals, estimated from
// weighted samples (GaussNoise<double, 1> for scalar residuals,
// GaussNoise<double, 2> for image residuals in pixels).
//
// Use: reset covariance and weightSum to zero, accumulate weighted outer
// products of residuals (addMultiplyVVtr), finish() (which turns the sum into
// the covariance, keeps its determinant within the bounds and inverts it),
// then evaluate densities (likelihood).
//
//     GaussNoise<double, 2> noise;
//     noise.minVariance = 16.0;
//     for (...) noise.addMultiplyVVtr(residual, weight);
//     noise.finish();
//     const double p = noise.likelihood(residual);
//
// minVariance and maxVariance bound the determinant of the covariance (the
// generalised variance), not single entries; the upper bound is exclusive of
// equality (a determinant equal to it is replaced).
//
// A plain value type: one thread may change a model at a time; likelihood()
// and print() only read and may run concurrently.

#include <zomra/log/Log.h>

#include <Eigen/Core>
#include <Eigen/LU>

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zomra {

template <class T, int N>
struct GaussNoise
{
    static_assert(N >= 1, "GaussNoise needs at least one dimension");

    using Matrix = Eigen::Matrix<T, N, N>;
    using Vector = Eigen::Matrix<T, N, 1>;
    using DynamicVector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

    // While accumulating: the weighted sum of outer products; after finish():
    // the covariance.
    Matrix covariance = Matrix::Zero();
    // The inverse covariance, set by inverse(); zero when the covariance is
    // singular.
    Matrix inverseCovariance = Matrix::Zero();
    T weightSum = T(0);
    T minVariance = T(0);  // lower bound of the determinant
    T maxVariance = T(1e20); // upper bound of the determinant
    // 1 / sqrt((2 pi)^N det), or 0 when det is below the machine epsilon;
    // set by inverse().
    T normaliser = T(0);

    // covariance += w v v^T; weightSum += w.
    void addMultiplyVVtr(const Vector& v, T w)
    {
        covariance.noalias() += w * v * v.transpose();
        weightSum += w;
    }

    // The same with the leading N components of a longer vector. Throws
    // std::invalid_argument when v has fewer than N components.
    void addMultiplyVVtr(const DynamicVector& v, T w)
    {
        if (v.size() < N)
            throw std::invalid_argument("GaussNoise::addMultiplyVVtr: vector of size " + std::to_string(v.size())
                                        + ", at least " + std::to_string(N) + " expected");
        addMultiplyVVtr(Vector(v.template head<N>()), w);
    }

    // Divides the accumulated sum by weightSum and calls inverse(). With a
    // weight sum below the machine epsilon (no samples) the covariance
    // becomes the widest allowed isotropic model (determinant maxVariance),
    // logged at info level, and the result is false.
    bool finish()
    {
        if (weightSum < std::numeric_limits<double>::epsilon()) {
            log_info() << "GaussNoise: non-positive weightSum " << static_cast<double>(weightSum);
            covariance = Matrix::Identity() * isotropicEntry(maxVariance);
            inverse();
            return false;
        }
        covariance *= T(1) / weightSum;
        return inverse();
    }

    // Keeps the determinant within the bounds and sets inverseCovariance and
    // normaliser. A determinant at or below minVariance scales the
    // covariance so that the determinant becomes minVariance (result true);
    // a (near) zero, negative or non-finite determinant, which no scaling
    // can mend, is replaced by the isotropic model of determinant
    // minVariance (result false). A determinant at or above maxVariance is
    // replaced by the isotropic model of determinant maxVariance (result
    // false). Every replacement is logged at debug level. The resulting
    // density is always finite: a singular covariance (possible only with
    // minVariance <= 0) gives a zero inverse and a zero normaliser.
    bool inverse()
    {
        bool ok = true;
        T det = determinant();
        const bool degenerate = !std::isfinite(static_cast<double>(det)) || det < T(0);
        if (degenerate || det <= minVariance) {
            log_debug() << "Gauss determinant close to zero (" << static_cast<double>(det)
                        << "), set to minVariance " << static_cast<double>(minVariance);
            if (!degenerate && std::abs(det) >= T(1e-10) && minVariance > T(0)) {
                covariance *= std::pow(minVariance / det, T(1) / T(N));
            } else {
                covariance = Matrix::Identity() * isotropicEntry(minVariance);
                ok = false;
            }
        } else if (det >= maxVariance) {
            log_debug() << "Covariance " << static_cast<double>(det) << " more than maxVariance "
                        << static_cast<double>(maxVariance);
            covariance = Matrix::Identity() * isotropicEntry(maxVariance);
            ok = false;
        }
        det = determinant();
        if (det > T(0) && std::isfinite(static_cast<double>(det)))
            inverseCovariance = covariance.inverse();
        else
            inverseCovariance.setZero();
        if (!(det >= T(std::numeric_limits<double>::epsilon())) || !std::isfinite(static_cast<double>(det))) {
            log_debug() << "Gauss noise small determinant " << static_cast<double>(det);
            normaliser = T(0);
        } else {
            normaliser = T(1) / std::sqrt(det * twoPiPower());
        }
        return ok;
    }

    // normaliser * exp(-v^T inverseCovariance v / 2).
    T likelihood(const Vector& v) const
    {
        return normaliser * std::exp(T(-0.5) * v.dot(inverseCovariance * v));
    }

    // The determinant of covariance (the variance itself for N = 1).
    T determinant() const { return covariance.determinant(); }

    // "GaussNoise NxN determinant: <det> covariance: " followed by the matrix
    // in Eigen's default text layout.
    std::string text() const
    {
        std::ostringstream s;
        s << "GaussNoise " << N << "x" << N << " determinant: " << determinant() << " covariance: " << covariance;
        return s.str();
    }
    // Logs text() at info level.
    void print() const { log_info() << QString::fromStdString(text()); }

private:
    // The diagonal entry of the isotropic matrix of determinant d.
    static T isotropicEntry(T d)
    {
        if (!(d > T(0)))
            return T(0);
        return N == 1 ? d : (N == 2 ? std::sqrt(d) : std::pow(d, T(1) / T(N)));
    }

    // (2 pi)^N: 6.283185307179586 for N = 1, 39.47841760435743 for N = 2.
    static T twoPiPower()
    {
        const T twoPi = T(6.283185307179586);
        T p = T(1);
        for (int i = 0; i < N; ++i)
            p *= twoPi;
        return p;
    }
};

// Writes text().
template <class T, int N>
std::ostream& operator<<(std::ostream& os, const GaussNoise<T, N>& noise)
{
    return os << noise.text();
}

} // namespace zomra
