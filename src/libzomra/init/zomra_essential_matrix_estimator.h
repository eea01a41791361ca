#pragma once
// The essential-matrix model that RANSAC fits to the ray pairs of an image
// pair, its five-point solvers, and the error estimators that score a
// candidate: two-sided Sampson (normalised units), its MSAC form, the scaled
// two-sided Sampson and the epipolar-line distance (pixels), and the
// multiple-solution wrappers that evaluate every candidate of a minimal
// sample and select the best one in the model.
//
// Samples hold a ray x1 in the first image and x2 in the second; a true pair
// satisfies x2^T E x1 = 0.

#include "libzomra/init/zomra_ransac.h"
#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/geom/FivePoint.h>

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zomra {

namespace impl {
// The n x 9 system of the epipolar constraints of the subset's samples.
template <class Subset>
Eigen::MatrixXd epipolarSystem(const Subset& subset)
{
    const auto n = static_cast<Eigen::Index>(subset.size());
    Eigen::MatrixXd A(n, 9);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto& s = subset[static_cast<std::size_t>(i)];
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                A(i, 3 * j + k) = s.second[j] * s.first[k];
    }
    return A;
}
} // namespace impl

// Groebner-basis five-point solver.
struct EssentialMatrix5PtAlgorithm
{
    template <class Subset>
    std::vector<Eigen::Matrix3d> compute(const Subset& subset) const
    {
        std::vector<Eigen::Matrix3d> out;
        compute5point(impl::epipolarSystem(subset), out);
        return out;
    }
};

// Five-point solver through a tenth-degree polynomial.
struct EssentialMatrix5PtAlgorithmNister
{
    template <class Subset>
    std::vector<Eigen::Matrix3d> compute(const Subset& subset) const
    {
        std::vector<Eigen::Matrix3d> out;
        computeNister(impl::epipolarSystem(subset), out);
        return out;
    }
};

template <class Alg>
class EssentialMatrixModel
{
public:
    static constexpr std::uint64_t minimalSampleSize = 5;
    static constexpr std::uint64_t none = ~std::uint64_t(0);

    // Replaces the candidates by the solver's; the selection is left to the
    // error estimators, so solutionIndex may point past the new list.
    template <class Subset>
    void estimate(const Subset& subset)
    {
        solutions = solver.compute(subset);
    }

    // False when the candidate repeats the first or the second ray of an
    // already chosen sample (squared distance below 1e-10).
    template <class Samples>
    bool checkMinimalSampleConstraint(const Samples& samples, const std::vector<std::uint64_t>& chosen,
                                      std::uint64_t candidate) const
    {
        const auto& c = samples[candidate];
        for (std::uint64_t p : chosen) {
            const auto& q = samples[p];
            if ((c.first - q.first).squaredNorm() < 1e-10 || (c.second - q.second).squaredNorm() < 1e-10)
                return false;
        }
        return true;
    }

    // `none` appends the identity and selects it; otherwise selects index
    // and lowers lowestError to error when that is smaller.
    void selectSolution(std::uint64_t index, double error = std::numeric_limits<double>::max())
    {
        if (index == none) {
            solutions.push_back(Eigen::Matrix3d::Identity());
            solutionIndex = 0;
            return;
        }
        solutionIndex = index;
        if (error < lowestError)
            lowestError = error;
    }

    // The selected candidate; the identity when the index is past the list.
    Eigen::Matrix3d selected() const
    {
        return solutionIndex < solutions.size() ? solutions[solutionIndex] : Eigen::Matrix3d::Identity();
    }

    std::uint64_t solutionIndex = 0;
    std::vector<Eigen::Matrix3d> solutions;
    double lowestError = std::numeric_limits<double>::max();
    Alg solver;
};

// ---------------------------------------------------------------------------
// Error estimators of one candidate.

class TwoSidedSampsonErrorEstimator : public ErrorEstimatorThresholdBase
{
public:
    explicit TwoSidedSampsonErrorEstimator(double threshold = 0.0) : ErrorEstimatorThresholdBase(threshold) {}
    TwoSidedSampsonErrorEstimator(std::shared_ptr<const CalibCamera>, std::shared_ptr<const CalibCamera>,
                                  double threshold)
        : ErrorEstimatorThresholdBase(threshold)
    {
    }

    template <class Model, class Samples>
    void compute(const Model& model, const Samples& samples)
    {
        errorSum = 0.0;
        inliers.clear();
        inliers.reserve(samples.size());
        const Eigen::Matrix3d E = model.selected();
        const double t2 = threshold * threshold;
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const double d = essentialMatrix::computeSquaredSampsonError(E, samples[j].first, samples[j].second);
            if (d <= t2) {
                inliers.push_back(j);
                errorSum += d;
            }
        }
        sampleCount = samples.size();
    }
};

class TwoSidedSampsonMSACErrorEstimator : public ErrorEstimatorThresholdBase
{
public:
    explicit TwoSidedSampsonMSACErrorEstimator(double threshold = 0.0) : ErrorEstimatorThresholdBase(threshold) {}

    void reset()
    {
        ErrorEstimatorThresholdBase::reset();
        msacCost = std::numeric_limits<double>::infinity();
    }
    // The smaller truncated cost wins; equal costs (also two unscored
    // results) fall back to the inlier count and the error sum.
    bool isBetterThan(const TwoSidedSampsonMSACErrorEstimator& other) const
    {
        if (msacCost != other.msacCost)
            return msacCost < other.msacCost;
        return ErrorEstimatorThresholdBase::isBetterThan(other);
    }

    template <class Model, class Samples>
    void compute(const Model& model, const Samples& samples)
    {
        msacCost = 0.0;
        inliers.clear();
        inliers.reserve(samples.size());
        const Eigen::Matrix3d E = model.selected();
        const double t2 = threshold * threshold;
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const double d = essentialMatrix::computeSquaredSampsonError(E, samples[j].first, samples[j].second);
            msacCost += std::min(d, t2);
            if (d <= t2)
                inliers.push_back(j);
        }
        sampleCount = samples.size();
    }

    double msacCost = std::numeric_limits<double>::infinity(); // not scored yet
};

namespace impl {
inline double errorScale(const std::shared_ptr<const CalibCamera>& camera, double r2)
{
    return camera && camera->model() ? camera->model()->getErrorMeasureScalingFactor(r2) : 1.0;
}
} // namespace impl

// Sampson error of the unnormalised rays; the pixel threshold is turned
// into the error's unit at both rays by the cameras' scaling factors.
class ScalingTwoSidedSampsonErrorEstimator : public ErrorEstimatorThresholdBase
{
public:
    explicit ScalingTwoSidedSampsonErrorEstimator(double threshold = 0.0) : ErrorEstimatorThresholdBase(threshold)
    {
    }
    ScalingTwoSidedSampsonErrorEstimator(std::shared_ptr<const CalibCamera> c1, std::shared_ptr<const CalibCamera> c2,
                                         double threshold)
        : ErrorEstimatorThresholdBase(threshold), camera1(std::move(c1)), camera2(std::move(c2))
    {
    }

    template <class Model, class Samples>
    void compute(const Model& model, const Samples& samples)
    {
        errorSum = 0.0;
        inliers.clear();
        inliers.reserve(samples.size());
        const Eigen::Matrix3d E = model.selected();
        const double t2 = threshold * threshold;
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const Eigen::Vector3d& x1 = samples[j].first;
            const Eigen::Vector3d& x2 = samples[j].second;
            const Eigen::Vector3d a = E * x1;
            const Eigen::Vector3d b = E.transpose() * x2;
            const double e = x2.dot(a);
            const double d = e * e / (a.squaredNorm() + b.squaredNorm());
            errorSum += d;
            const double k1 = impl::errorScale(camera1, x1.squaredNorm());
            const double k2 = impl::errorScale(camera2, x2.squaredNorm());
            if (d <= 2.0 * t2 * (1.0 / (k1 * k1) + 1.0 / (k2 * k2)))
                inliers.push_back(j);
        }
        sampleCount = samples.size();
    }

    std::shared_ptr<const CalibCamera> camera1;
    std::shared_ptr<const CalibCamera> camera2;
};

// Squared distances of each point from the epipolar line of its partner,
// measured in pixels in the image of the point.
class EpipolarLineDistanceErrorEstimator : public ErrorEstimatorThresholdBase
{
public:
    explicit EpipolarLineDistanceErrorEstimator(double threshold = 0.0) : ErrorEstimatorThresholdBase(threshold) {}
    EpipolarLineDistanceErrorEstimator(std::shared_ptr<const CalibCamera> c1, std::shared_ptr<const CalibCamera> c2,
                                       double threshold)
        : ErrorEstimatorThresholdBase(threshold), camera1(std::move(c1)), camera2(std::move(c2))
    {
    }

    // The squared distance, in the scaled image of y, from y to the line
    // F (x, 1). Throws std::runtime_error for spherical cameras.
    static double getDistanceSquared(const Eigen::Vector2d& x, const Eigen::Vector2d& y, const Eigen::Matrix3d& F,
                                     double f, CameraType type);
    [[noreturn]] static double getDistanceSquaredSpherical(const Eigen::Vector2d& foot, const Eigen::Vector2d& u,
                                                           const Eigen::Vector2d& y, double f);

    template <class Model, class Samples>
    void compute(const Model& model, const Samples& samples)
    {
        errorSum = 0.0;
        inliers.clear();
        inliers.reserve(samples.size());
        const Eigen::Matrix3d E = model.selected();
        const double f1 = camera1 && camera1->model() ? camera1->model()->focalLength() : 1.0;
        const double f2 = camera2 && camera2->model() ? camera2->model()->focalLength() : 1.0;
        const CameraType type1 = camera1 && camera1->model() ? camera1->model()->type() : CameraPerspective;
        const CameraType type2 = camera2 && camera2->model() ? camera2->model()->type() : CameraPerspective;
        const double limit = 2.0 * threshold * threshold;
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const Eigen::Vector3d& x1 = samples[j].first;
            const Eigen::Vector3d& x2 = samples[j].second;
            if (x1.z() < 1e-10 || x2.z() < 1e-10)
                continue;
            const Eigen::Vector2d p1(x1.x() / x1.z(), x1.y() / x1.z());
            const Eigen::Vector2d p2(x2.x() / x2.z(), x2.y() / x2.z());
            const double d =
                getDistanceSquared(p1, p2, E, f2, type2) + getDistanceSquared(p2, p1, E.transpose(), f1, type1);
            if (d <= limit) {
                inliers.push_back(j);
                errorSum += d;
            }
        }
        sampleCount = samples.size();
    }

    std::shared_ptr<const CalibCamera> camera1;
    std::shared_ptr<const CalibCamera> camera2;
};

// ---------------------------------------------------------------------------
// Multiple-solution wrappers: E is one of the estimators above.

template <class E>
class MultipleSolutionErrorEstimator : public E
{
public:
    explicit MultipleSolutionErrorEstimator(const E& e) : E(e), trialEstimator(e) {}
    ~MultipleSolutionErrorEstimator() override = default;
    MultipleSolutionErrorEstimator(const MultipleSolutionErrorEstimator&) = default;
    MultipleSolutionErrorEstimator& operator=(const MultipleSolutionErrorEstimator&) = default;

    // Evaluates every candidate, keeps the results of the one with the most
    // inliers (on equal counts the smaller error sum, the earlier on a tie)
    // and selects it in the model.
    template <class Model, class Samples>
    void compute(Model& model, const Samples& samples)
    {
        E::reset();
        if (model.solutions.empty()) {
            model.selectSolution(Model::none);
            return;
        }
        std::uint64_t best = Model::none;
        double bestError = std::numeric_limits<double>::max();
        for (std::uint64_t i = 0; i < model.solutions.size(); ++i) {
            Model candidate(model);
            candidate.selectSolution(i);
            trialEstimator.compute(candidate, samples);
            if (i == 0 || trialEstimator.inliers.size() > this->inliers.size() ||
                (trialEstimator.inliers.size() == this->inliers.size() && this->errorSum > trialEstimator.errorSum)) {
                this->threshold = trialEstimator.threshold;
                this->sampleCount = trialEstimator.sampleCount;
                this->inliers = trialEstimator.inliers;
                this->errorSum = trialEstimator.errorSum;
                bestError = trialEstimator.errorSum;
                best = i;
            }
        }
        model.selectSolution(best, bestError);
    }

    E trialEstimator;
};

template <class E>
class MultipleSolutionErrorEstimatorPosePrior : public E
{
public:
    MultipleSolutionErrorEstimatorPosePrior(const E& e, const essentialMatrixDecomposer::DecomposePrior& prior)
        : E(e), trialEstimator(e), prior(prior)
    {
    }
    ~MultipleSolutionErrorEstimatorPosePrior() override = default;
    MultipleSolutionErrorEstimatorPosePrior(const MultipleSolutionErrorEstimatorPosePrior&) = default;
    MultipleSolutionErrorEstimatorPosePrior& operator=(const MultipleSolutionErrorEstimatorPosePrior&) = default;

    // Evaluates the candidates that agree with the prior, takes the best,
    // and keeps its inliers only when at least four fifths of them lie in
    // front of both cameras under the prior's pose.
    template <class Model, class Samples>
    void compute(Model& model, const Samples& samples)
    {
        E::reset();
        if (model.solutions.empty()) {
            model.selectSolution(Model::none);
            return;
        }
        std::vector<std::uint64_t> admitted;
        std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> poses;
        for (std::uint64_t i = 0; i < model.solutions.size(); ++i) {
            Eigen::Matrix3d R;
            Eigen::Vector3d t;
            if (prior.decomposePrior(model.solutions[i], R, t)) {
                admitted.push_back(i);
                poses.emplace_back(R, t);
            }
        }
        if (admitted.empty()) {
            model.selectSolution(Model::none);
            return;
        }
        std::uint64_t best = Model::none;
        std::size_t bestPose = 0;
        double bestError = std::numeric_limits<double>::max();
        for (std::size_t a = 0; a < admitted.size(); ++a) {
            const std::uint64_t c = admitted[a];
            Model candidate(model);
            candidate.selectSolution(c);
            trialEstimator.compute(candidate, samples);
            if (c == 0 || trialEstimator.isBetterThan(static_cast<const E&>(*this))) {
                static_cast<E&>(*this) = trialEstimator;
                bestError = trialEstimator.errorSum;
                best = c;
                bestPose = a;
            }
        }
        if (best == Model::none) {
            model.selectSolution(Model::none);
            return;
        }
        const Eigen::Matrix3d& R = poses[bestPose].first;
        const Eigen::Vector3d& t = poses[bestPose].second;
        std::vector<std::uint64_t> kept;
        for (std::uint64_t j : this->inliers)
            if (pointIsInDirectionOfRays(R, t, samples[j].first, samples[j].second))
                kept.push_back(j);
        if (static_cast<double>(this->inliers.size()) * 0.8 > static_cast<double>(kept.size()))
            E::reset();
        else
            this->inliers = std::move(kept);
        model.selectSolution(best, bestError);
    }

    E trialEstimator;
    essentialMatrixDecomposer::DecomposePrior prior;
};

} // namespace zomra
