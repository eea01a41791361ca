#pragma once
// Error distributions of the EM least-squares problem: a zero-mean Gaussian
// estimated from weighted residuals, mixed with a constant outlier density.
// The inlier probability of a residual is L / (L + outlierDensity), L its
// Gaussian density.
//
// ErrorDistributionGeneric<Noise> works over GaussNoise<double, 1>,
// GaussNoise<double, 2> and GaussNoiseDiagonal<double, 3>.
// ErrorDistributionRootSquared<Noise> hands out the square root of that
// probability and squares the weight it accumulates with, so a residual
// scaled by its probability and accumulated with the same value counts with
// the inlier probability itself.

#include <zomra/math/GaussNoise.h>
#include <zomra/math/GaussNoiseDiagonal.h>

#include <Eigen/Core>

#include <cmath>

namespace zomra {
namespace zomraCeres {

class ErrorDistribution
{
public:
    virtual ~ErrorDistribution() = default;
    // Adds one weighted residual to the estimate.
    virtual void accumulate(const Eigen::VectorXd& residual, double weight) = 0;
    // The inlier probability of a residual under the current estimate.
    virtual double probability(const Eigen::VectorXd& residual) const = 0;
    // Clears the accumulation before a new estimate.
    virtual void setZero() = 0;
    // Turns the accumulation into the estimate; false when it had to be
    // clamped to its bounds or had no weight.
    virtual bool finish() = 0;
    // 1x1 variance, 2x2 covariance, or 3x1 variances of the diagonal kind.
    virtual Eigen::MatrixXd covariance() const = 0;
};

namespace detail {

template <class Noise>
struct NoiseOps;

template <int N>
struct NoiseOps<GaussNoise<double, N>>
{
    using Noise = GaussNoise<double, N>;
    static typename Noise::Vector head(const Eigen::VectorXd& r)
    {
        typename Noise::Vector v = Noise::Vector::Zero();
        const Eigen::Index n = std::min<Eigen::Index>(N, r.size());
        v.head(n) = r.head(n);
        return v;
    }
    static void setZero(Noise& n)
    {
        n.covariance.setZero();
        n.weightSum = 0.0;
    }
    static Eigen::MatrixXd covariance(const Noise& n) { return n.covariance; }
};

template <>
struct NoiseOps<GaussNoiseDiagonal<double, 3>>
{
    using Noise = GaussNoiseDiagonal<double, 3>;
    static Noise::Vector head(const Eigen::VectorXd& r)
    {
        Noise::Vector v = Noise::Vector::Zero();
        const Eigen::Index n = std::min<Eigen::Index>(3, r.size());
        v.head(n) = r.head(n);
        return v;
    }
    static void setZero(Noise& n)
    {
        n.covariance.setZero();
        n.inverseCovariance.setZero();
        n.normaliser = 0.0;
        n.weightSum = 0.0;
    }
    static Eigen::MatrixXd covariance(const Noise& n) { return Eigen::MatrixXd(n.covariance); }
};

} // namespace detail

template <class Noise>
class ErrorDistributionGeneric : public ErrorDistribution
{
public:
    ErrorDistributionGeneric() = default;
    ErrorDistributionGeneric(const Noise& n, double outlier) : noise(n), outlierDensity(outlier) {}

    void accumulate(const Eigen::VectorXd& residual, double weight) override
    {
        noise.addMultiplyVVtr(Ops::head(residual), weight);
    }
    double probability(const Eigen::VectorXd& residual) const override
    {
        const double l = noise.likelihood(Ops::head(residual));
        const double sum = l + outlierDensity;
        return sum > 0.0 ? l / sum : 0.0;
    }
    void setZero() override { Ops::setZero(noise); }
    bool finish() override { return noise.finish(); }
    Eigen::MatrixXd covariance() const override { return Ops::covariance(noise); }

    Noise noise;
    double outlierDensity = 0.0;

protected:
    using Ops = detail::NoiseOps<Noise>;
};

} // namespace zomraCeres

namespace bundle {
namespace common {

template <class Noise>
class ErrorDistributionRootSquared : public zomraCeres::ErrorDistributionGeneric<Noise>
{
public:
    using zomraCeres::ErrorDistributionGeneric<Noise>::ErrorDistributionGeneric;

    void accumulate(const Eigen::VectorXd& residual, double weight) override
    {
        zomraCeres::ErrorDistributionGeneric<Noise>::accumulate(residual, weight * weight);
    }
    double probability(const Eigen::VectorXd& residual) const override
    {
        return std::sqrt(zomraCeres::ErrorDistributionGeneric<Noise>::probability(residual));
    }
};

} // namespace common
} // namespace bundle
} // namespace zomra
