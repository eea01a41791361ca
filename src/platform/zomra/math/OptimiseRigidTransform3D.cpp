#include <zomra/math/OptimiseRigidTransform3D.h>

#include <zomra/log/Log.h>
#include <zomra/math/Median.h>
#include <zomra/math/Random.h>

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

namespace {

// Robust standard deviation from the median absolute residual.
constexpr double kMadToSigma = 1.4826;
// Every triple is tried up to this many pairs; beyond, samples are drawn.
constexpr std::size_t kExhaustivePairs = 25;
constexpr int kDrawnSamples = 500;

bool fitPairs(const std::vector<Eigen::Vector3d>& targets, const std::vector<Eigen::Vector3d>& sources,
              const std::vector<double>& weights, const std::vector<std::size_t>& pairs, RigidTransform3D& out)
{
    if (pairs.empty())
        return false;
    double wsum = 0.0;
    Eigen::Vector3d mx = Eigen::Vector3d::Zero(), my = Eigen::Vector3d::Zero();
    for (std::size_t i : pairs) {
        const double w = weights.empty() ? 1.0 : weights[i];
        wsum += w;
        mx += w * sources[i];
        my += w * targets[i];
    }
    if (!(wsum > 0.0))
        return false;
    mx /= wsum;
    my /= wsum;
    if (pairs.size() == 1) {
        out = RigidTransform3D(RotationMatrix(), my - mx, 1.0);
        return true;
    }
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    double varX = 0.0;
    for (std::size_t i : pairs) {
        const double w = weights.empty() ? 1.0 : weights[i];
        const Eigen::Vector3d dx = sources[i] - mx, dy = targets[i] - my;
        cov += w * dy * dx.transpose();
        varX += w * dx.squaredNorm();
    }
    cov /= wsum;
    varX /= wsum;
    if (!(varX > 0.0) || !std::isfinite(varX))
        return false;
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(cov, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector3d d(1.0, 1.0, 1.0);
    if (svd.matrixU().determinant() * svd.matrixV().determinant() < 0.0)
        d(2) = -1.0;
    const Eigen::Matrix3d R = svd.matrixU() * d.asDiagonal() * svd.matrixV().transpose();
    const double s = svd.singularValues().dot(d) / varX;
    if (!(s > 0.0) || !std::isfinite(s))
        return false;
    out = RigidTransform3D(RotationMatrix(R), my - s * R * mx, s);
    return true;
}

} // namespace

bool fitSimilarity(const std::vector<Eigen::Vector3d>& targets, const std::vector<Eigen::Vector3d>& sources,
                   const std::vector<double>& weights, RigidTransform3D& out)
{
    const std::size_t n = std::min(targets.size(), sources.size());
    if (n < 3 || (!weights.empty() && weights.size() < n))
        return false;
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i)
        all[i] = i;
    return fitPairs(targets, sources, weights, all, out);
}

OptimiseRigidTransform3D::OptimiseRigidTransform3D(const std::vector<Eigen::Vector3d>& targets,
                                                   const std::vector<Eigen::Vector3d>& sources, Random* rnd)
    : OptimiseRigidTransform3D(targets, sources, {}, rnd)
{
}

OptimiseRigidTransform3D::OptimiseRigidTransform3D(const std::vector<Eigen::Vector3d>& targets,
                                                   const std::vector<Eigen::Vector3d>& sources,
                                                   const std::vector<Eigen::Vector3d>& accuracies, Random* rnd)
    : random(rnd)
{
    const std::size_t n = std::min(targets.size(), sources.size());
    m_targets.assign(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(n));
    m_sources.assign(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(n));
    m_weights.assign(n, 1.0);
    m_accuracy.assign(n, 1.0);
    if (accuracies.size() >= n) {
        for (std::size_t i = 0; i < n; ++i) {
            const double a = accuracies[i].cwiseAbs().mean();
            if (a > 0.0 && std::isfinite(a)) {
                m_accuracy[i] = a;
                m_weights[i] = 1.0 / (a * a);
            }
        }
    }
    m_inliers.assign(n, false);
}

double OptimiseRigidTransform3D::residual(const RigidTransform3D& T, std::size_t i) const
{
    return (T.transform(m_sources[i]) - m_targets[i]).norm() / m_accuracy[i];
}

bool OptimiseRigidTransform3D::fit(const std::vector<std::size_t>& pairs, RigidTransform3D& out) const
{
    return fitPairs(m_targets, m_sources, m_weights, pairs, out);
}

void OptimiseRigidTransform3D::markInliers(const RigidTransform3D& T, double robustSigma)
{
    const double limit = std::max(threshold, 2.5 * robustSigma);
    for (std::size_t i = 0; i < m_targets.size(); ++i)
        m_inliers[i] = residual(T, i) < limit;
}

std::size_t OptimiseRigidTransform3D::inlierCount() const
{
    return static_cast<std::size_t>(std::count(m_inliers.begin(), m_inliers.end(), true));
}

bool OptimiseRigidTransform3D::init()
{
    m_ok = false;
    m_transform = RigidTransform3D();
    const std::size_t n = m_targets.size();
    std::fill(m_inliers.begin(), m_inliers.end(), false);
    if (n == 0)
        return false;
    const std::size_t k = static_cast<std::size_t>(std::max(3, sampleSize));
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i)
        all[i] = i;
    if (n <= k) {
        if (!fit(all, m_transform))
            return false;
        std::fill(m_inliers.begin(), m_inliers.end(), true);
        m_ok = true;
        return true;
    }

    // Least median of residuals over samples of k pairs.
    double bestMedian = std::numeric_limits<double>::infinity();
    RigidTransform3D best;
    std::vector<double> res(n);
    auto tryPairs = [&](const std::vector<std::size_t>& sample) {
        RigidTransform3D T;
        if (!fit(sample, T))
            return;
        for (std::size_t i = 0; i < n; ++i)
            res[i] = residual(T, i);
        const double med = math::median(res, n / 2);
        if (med < bestMedian) {
            bestMedian = med;
            best = T;
        }
    };
    if (n <= kExhaustivePairs && k == 3) {
        std::vector<std::size_t> s(3);
        for (s[0] = 0; s[0] < n; ++s[0])
            for (s[1] = s[0] + 1; s[1] < n; ++s[1])
                for (s[2] = s[1] + 1; s[2] < n; ++s[2])
                    tryPairs(s);
    } else {
        Random own;
        Random& g = random ? *random : own;
        std::vector<std::size_t> s;
        for (int i = 0; i < kDrawnSamples; ++i) {
            g.randomIndices(0, static_cast<long long>(n) - 1, k, s);
            tryPairs(s);
        }
    }
    if (!std::isfinite(bestMedian))
        return false;
    m_transform = best;
    m_sigma = kMadToSigma * bestMedian;
    markInliers(m_transform, m_sigma);
    m_ok = true;
    return true;
}

bool OptimiseRigidTransform3D::compute()
{
    if (!m_ok || m_targets.size() < 3)
        return false;
    const std::size_t n = m_targets.size();
    for (int round = 0; round < 10; ++round) {
        std::vector<std::size_t> pairs;
        for (std::size_t i = 0; i < n; ++i)
            if (m_inliers[i])
                pairs.push_back(i);
        RigidTransform3D T;
        if (pairs.size() < 3 || !fit(pairs, T))
            break;
        m_transform = T;
        std::vector<double> res;
        res.reserve(pairs.size());
        for (std::size_t i : pairs)
            res.push_back(residual(T, i));
        m_sigma = kMadToSigma * math::median(res, res.size() / 2);
        const std::vector<bool> before = m_inliers;
        markInliers(m_transform, m_sigma);
        if (m_inliers == before)
            break;
    }
    return true;
}

void OptimiseRigidTransform3D::print(bool verbose) const
{
    log_info() << "Rigid transform of " << m_targets.size() << " pairs, " << inlierCount()
               << " inliers: " << m_transform;
    if (verbose)
        for (std::size_t i = 0; i < m_targets.size(); ++i)
            log_debug() << "pair " << i << (m_inliers[i] ? " inlier" : " outlier") << " residual "
                        << residual(m_transform, i);
}

OptimiseRigidTransformScaleOrient::OptimiseRigidTransformScaleOrient(const std::vector<double>& givenLengths,
                                                                     const std::vector<double>& computedLengths,
                                                                     const std::vector<Eigen::Vector3d>& axes,
                                                                     const std::vector<Eigen::Vector3d>& directions)
    : m_given(givenLengths), m_computed(computedLengths), m_axes(axes), m_directions(directions)
{
    const std::size_t nl = std::min(m_given.size(), m_computed.size());
    m_given.resize(nl);
    m_computed.resize(nl);
    const std::size_t nd = std::min(m_axes.size(), m_directions.size());
    m_axes.resize(nd);
    m_directions.resize(nd);
}

bool OptimiseRigidTransformScaleOrient::init()
{
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < m_given.size(); ++i) {
        num += m_given[i] * m_computed[i];
        den += m_computed[i] * m_computed[i];
    }
    const double s = den > 0.0 && num > 0.0 ? num / den : 1.0;

    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
    std::vector<std::size_t> usable;
    for (std::size_t j = 0; j < m_axes.size(); ++j)
        if (m_axes[j].norm() > 0.0 && m_directions[j].norm() > 0.0)
            usable.push_back(j);
    if (usable.size() == 1) {
        const std::size_t j = usable.front();
        R = Eigen::Quaterniond::FromTwoVectors(m_directions[j], m_axes[j]).toRotationMatrix();
    } else if (usable.size() > 1) {
        Eigen::Matrix3d B = Eigen::Matrix3d::Zero();
        for (std::size_t j : usable)
            B += m_axes[j].normalized() * m_directions[j].normalized().transpose();
        Eigen::JacobiSVD<Eigen::Matrix3d> svd(B, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Eigen::Vector3d d(1.0, 1.0, 1.0);
        if (svd.matrixU().determinant() * svd.matrixV().determinant() < 0.0)
            d(2) = -1.0;
        R = svd.matrixU() * d.asDiagonal() * svd.matrixV().transpose();
    }
    transform = RigidTransform3D(RotationMatrix(R), Eigen::Vector3d::Zero(), s);
    return compute();
}

bool OptimiseRigidTransformScaleOrient::compute()
{
    residuals.clear();
    for (std::size_t j = 0; j < m_axes.size(); ++j) {
        const Eigen::Vector3d a = m_axes[j].normalized();
        const Eigen::Vector3d d = (transform.R.matrix() * m_directions[j]).normalized();
        residuals.push_back(std::acos(std::clamp(a.dot(d), -1.0, 1.0)));
    }
    return true;
}

void OptimiseRigidTransformScaleOrient::print(bool verbose) const
{
    log_info() << "Scale and orientation from " << m_given.size() << " lengths and " << m_axes.size()
               << " directions: " << transform;
    if (verbose)
        for (std::size_t j = 0; j < residuals.size(); ++j)
            log_debug() << "direction " << j << " residual " << residuals[j];
}

} // namespace zomra
