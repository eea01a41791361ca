#pragma once
// The homography model that RANSAC fits to point pairs of an image pair
// (normalised direct linear transform), its test against degenerate minimal
// samples, and the error estimator that scores a homography by the
// symmetric transfer error scaled per camera.
//
// H maps the first image to the second: second.xy / second.z is the
// dehomogenised H (first.xy / first.z, 1).

#include "libzomra/init/zomra_ransac.h"
#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/log/Log.h>

#include <Eigen/Core>
#include <Eigen/SVD>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

namespace hom_point {
// A homogeneous point that names no point: all components zero.
inline bool invalid(const Eigen::Vector3d& p)
{
    return p.x() == 0.0 && p.y() == 0.0 && p.z() == 0.0;
}
} // namespace hom_point

class HomographyModel
{
public:
    static constexpr std::uint64_t minimalSampleSize = 4;

    HomographyModel() : H(Eigen::Matrix3d::Zero()) {}
    explicit HomographyModel(const Eigen::Matrix3d& h) : H(h) {}

    // False for the zero matrix and for non-finite entries.
    bool valid() const { return !(H.array() == 0.0).all() && H.allFinite(); }

    // The dehomogenised H (p, 1); may be non-finite.
    Eigen::Vector2d apply(const Eigen::Vector2d& p) const
    {
        const Eigen::Vector3d q = H * Eigen::Vector3d(p.x(), p.y(), 1.0);
        return Eigen::Vector2d(q.x() / q.z(), q.y() / q.z());
    }

    // The normalising transform of a point list: scale sqrt(2) / m, m the
    // mean square root of the distances from the centroid, translation the
    // negated centroid.
    static Eigen::Matrix3d obtainPointTransform(const std::vector<Eigen::Vector2d>& points)
    {
        Eigen::Vector2d c = Eigen::Vector2d::Zero();
        const double n = static_cast<double>(points.size());
        for (const auto& p : points)
            c += p / n;
        double m = 0.0;
        for (const auto& p : points)
            m += std::sqrt((p - c).norm()) / n;
        const double s = 1.4142135623730951 / m;
        Eigen::Matrix3d T;
        T << s, 0, -c.x(), 0, s, -c.y(), 0, 0, 1;
        return T;
    }

    // Fits H to the usable samples of the subset (both z above 1e-10); false
    // with H untouched when fewer than four are usable.
    template <class Subset>
    bool estimateDLT(const Subset& subset)
    {
        std::vector<Eigen::Vector2d> p1, p2;
        p1.reserve(subset.size());
        p2.reserve(subset.size());
        for (std::size_t i = 0; i < subset.size(); ++i) {
            const Eigen::Vector3d& x1 = subset[i].first;
            const Eigen::Vector3d& x2 = subset[i].second;
            if (!(x1.z() > 1e-10) || !(x2.z() > 1e-10))
                continue;
            p1.emplace_back(x1.x() / x1.z(), x1.y() / x1.z());
            p2.emplace_back(x2.x() / x2.z(), x2.y() / x2.z());
        }
        const std::size_t k = p1.size();
        if (k < 4)
            return false;
        const Eigen::Matrix3d T1 = obtainPointTransform(p1);
        const Eigen::Matrix3d T2 = obtainPointTransform(p2);
        Eigen::MatrixXd A(static_cast<Eigen::Index>(2 * k), 9);
        for (std::size_t j = 0; j < k; ++j) {
            const Eigen::Vector3d a = T1 * Eigen::Vector3d(p1[j].x(), p1[j].y(), 1.0);
            const Eigen::Vector3d b = T2 * Eigen::Vector3d(p2[j].x(), p2[j].y(), 1.0);
            const auto r = static_cast<Eigen::Index>(2 * j);
            A.row(r) << 0, 0, 0, -a(0), -a(1), -1, b(1) * a(0), b(1) * a(1), b(1);
            A.row(r + 1) << a(0), a(1), 1, 0, 0, 0, -b(0) * a(0), -b(0) * a(1), -b(0);
        }
        const Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> svd(
            A, k == 4 ? Eigen::ComputeFullV : Eigen::ComputeThinV);
        const Eigen::VectorXd h = svd.matrixV().col(8);
        Eigen::Matrix3d Hn;
        Hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
        Eigen::Matrix3d T2inv = Eigen::Matrix3d::Identity();
        const Eigen::Matrix2d Linv = T2.topLeftCorner<2, 2>().inverse();
        T2inv.topLeftCorner<2, 2>() = Linv;
        T2inv.topRightCorner<2, 1>() = -Linv * T2.topRightCorner<2, 1>();
        const Eigen::Matrix3d Hf = T2inv * Hn * T1;
        H = Hf / Hf(2, 2);
        return true;
    }

    // RANSAC's model update: the success flag of the fit is not needed.
    template <class Subset>
    void estimate(const Subset& subset)
    {
        estimateDLT(subset);
    }

    // Refuses a candidate that repeats a chosen point in either image, or
    // whose ray is coplanar with the rays of two chosen samples (collinear
    // image points) in either image.
    template <class Samples>
    bool checkMinimalSampleConstraint(const Samples& samples, const std::vector<std::uint64_t>& chosen,
                                      std::uint64_t candidate) const
    {
        const Eigen::Vector3d u1 = samples[candidate].first.normalized();
        const Eigen::Vector3d u2 = samples[candidate].second.normalized();
        if (chosen.empty())
            return true;
        for (std::uint64_t c : chosen) {
            if ((samples[c].first.normalized() - u1).squaredNorm() < 1e-10 ||
                (samples[c].second.normalized() - u2).squaredNorm() < 1e-10)
                return false;
        }
        if (chosen.size() < 2)
            return true;
        const double eps = 2.220446049250313e-16;
        for (std::size_t q = 1; q < chosen.size(); ++q)
            for (std::size_t r = 0; r < q; ++r) {
                const Eigen::Vector3d a1 = samples[chosen[q]].first.normalized();
                const Eigen::Vector3d b1 = samples[chosen[r]].first.normalized();
                const Eigen::Vector3d a2 = samples[chosen[q]].second.normalized();
                const Eigen::Vector3d b2 = samples[chosen[r]].second.normalized();
                if (std::abs(a1.cross(b1).dot(u1)) < eps || std::abs(a2.cross(b2).dot(u2)) < eps)
                    return false;
            }
        return true;
    }

    Eigen::Matrix3d H;
};

// Symmetric transfer error, each side scaled by its camera's error-measure
// factor; `errorSum` is the mean error of the samples that could be scored.
class ScaledSymmetricErrorEstimator : public ErrorEstimatorThresholdBase
{
public:
    ScaledSymmetricErrorEstimator(std::shared_ptr<const CalibCamera> first, std::shared_ptr<const CalibCamera> second,
                                  double threshold)
        : ErrorEstimatorThresholdBase(threshold), camera1(std::move(first)), camera2(std::move(second))
    {
    }

    bool computeSquaredError(const HomographyModel& model, const HomographyModel& inverseModel,
                             const Eigen::Vector3d& x1, const Eigen::Vector3d& x2, double& error) const
    {
        if (!x1.allFinite() || !x2.allFinite() || hom_point::invalid(x1) || hom_point::invalid(x2) ||
            x1.z() <= 1e-10 || x2.z() <= 1e-10)
            return false;
        const Eigen::Vector2d p1 = x1.head<2>() / x1.z();
        const Eigen::Vector2d p2 = x2.head<2>() / x2.z();
        const Eigen::Vector2d q1 = inverseModel.apply(p2);
        if (!q1.allFinite())
            return false;
        const Eigen::Vector2d e1 = scale(camera1, p1.squaredNorm()) * p1 - scale(camera1, q1.squaredNorm()) * q1;
        const Eigen::Vector2d q2 = model.apply(p1);
        if (!q2.allFinite())
            return false;
        const Eigen::Vector2d e2 = scale(camera2, p2.squaredNorm()) * p2 - scale(camera2, q2.squaredNorm()) * q2;
        error = e1.squaredNorm() + e2.squaredNorm();
        return true;
    }

    template <class Samples>
    void compute(const HomographyModel& model, const Samples& samples)
    {
        if (!camera1 || !camera2) {
            ZOMRA_LOG(log::error) << "Cameras were not initialized correctly!";
            return;
        }
        errorSum = 0.0;
        sampleCount = samples.size();
        inliers.clear();
        if (!model.valid())
            return;
        const double thr2 = threshold * threshold;
        const Eigen::Matrix3d& H = model.H;
        Eigen::Matrix3d adj;
        adj << H(1, 1) * H(2, 2) - H(1, 2) * H(2, 1), H(0, 2) * H(2, 1) - H(0, 1) * H(2, 2),
            H(0, 1) * H(1, 2) - H(0, 2) * H(1, 1), H(1, 2) * H(2, 0) - H(1, 0) * H(2, 2),
            H(0, 0) * H(2, 2) - H(0, 2) * H(2, 0), H(0, 2) * H(1, 0) - H(0, 0) * H(1, 2),
            H(1, 0) * H(2, 1) - H(1, 1) * H(2, 0), H(0, 1) * H(2, 0) - H(0, 0) * H(2, 1),
            H(0, 0) * H(1, 1) - H(0, 1) * H(1, 0);
        const HomographyModel inverse(adj / H.determinant());
        if (!inverse.valid()) {
            ZOMRA_LOG(log::debug) << "scaled symmetric error estimator: invalid inverse model";
            return;
        }
        std::size_t evaluated = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            double e = 0.0;
            if (!computeSquaredError(model, inverse, samples[i].first, samples[i].second, e))
                continue;
            if (e < thr2)
                inliers.push_back(i);
            errorSum += e;
            ++evaluated;
        }
        errorSum /= static_cast<double>(evaluated);
    }

    std::shared_ptr<const CalibCamera> camera1;
    std::shared_ptr<const CalibCamera> camera2;

private:
    static double scale(const std::shared_ptr<const CalibCamera>& camera, double r2)
    {
        return camera->model() ? camera->model()->getErrorMeasureScalingFactor(r2) : 1.0;
    }
};

} // namespace zomra
