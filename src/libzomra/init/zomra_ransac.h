#pragma once
// Robust fitting of a two-view model (a homography or an essential matrix)
// to weighted point pairs with outliers: RANSAC with weighted sampling
// without replacement, a check that keeps degenerate minimal samples out,
// an adaptive iteration bound and four refinement variants.
//
// The model type offers `minimalSampleSize`, `estimate(subset)` on an
// IndexSubsetWrapperW and `checkMinimalSampleConstraint(samples, chosen,
// candidate)`; the error estimator derives from ErrorEstimatorThresholdBase
// and offers `compute(model, samples)` and `isBetterThan(other)`. Models
// and estimators are values: the loop copies them to keep its best result.
//
// One RANSAC object per estimation; it owns the random engine that all its
// draws use, so a fixed seed repeats the estimation exactly.

#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/log/Log.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace zomra {

namespace ransac {

enum Status : int {
    Success = 0,          // the best result has at least s inliers
    NotEnoughSamples = 1, // fewer than s samples of positive weight
    SamplingFailed = 2,   // no minimal sample could be drawn
    NotEnoughInliers = 3, // the best result has fewer than s inliers
};

enum Method : int {
    Plain = 0,              // no refinement
    FinalRefit = 1,         // refit the best model from its inliers after the loop
    RefitOnImprovement = 2, // refit at every improvement, kept when better
    LocalOptimisation = 3,  // widened refit and an inner RANSAC at every improvement
};

} // namespace ransac

// The result of scoring one model against all samples: the inlier
// threshold, the number of samples scored, the inlier indices (ascending)
// and an accumulated error whose meaning depends on the estimator.
class ErrorEstimatorThresholdBase
{
public:
    explicit ErrorEstimatorThresholdBase(double threshold = 0.0) : threshold(threshold) {}
    virtual ~ErrorEstimatorThresholdBase() = default;
    ErrorEstimatorThresholdBase(const ErrorEstimatorThresholdBase&) = default;
    ErrorEstimatorThresholdBase& operator=(const ErrorEstimatorThresholdBase&) = default;

    // No inliers, nothing scored.
    void reset()
    {
        sampleCount = 0;
        inliers.clear();
        errorSum = 0.0;
    }
    // More inliers wins; on equal counts the smaller error sum.
    bool isBetterThan(const ErrorEstimatorThresholdBase& other) const
    {
        if (inliers.size() != other.inliers.size())
            return inliers.size() > other.inliers.size();
        return errorSum < other.errorSum;
    }
    double inlierFraction() const
    {
        return sampleCount == 0 ? 0.0
                                : std::min(1.0, static_cast<double>(inliers.size()) / static_cast<double>(sampleCount));
    }

    double threshold = 0.0;
    std::uint64_t sampleCount = 0;
    std::vector<std::uint64_t> inliers;
    double errorSum = 0.0;
};

class RANSAC
{
public:
    // The confidence of callers without a setting of their own.
    static const double DEFAULT_CONFIDENCE;
    // The seed of every new object.
    static constexpr std::uint32_t kSeed = 5489u;

    RANSAC() : m_engine(kSeed) {}

    static QString errorString(ransac::Status status);

    template <class Model, class Samples, class ErrorEstimator>
    ransac::Status estimate(Model& model, const Samples& samples, ErrorEstimator& errorEstimator,
                            ransac::Method method, double confidence, std::uint64_t maxIterations,
                            std::uint64_t minIterations);

    // Fills `indices` with `count` distinct positions into `samples`,
    // ascending, drawn with probability by weight; false when too few
    // positive-weight samples are left.
    template <class Model, class Samples>
    bool diceIndices(std::vector<std::uint64_t>& indices, const Model& model, const Samples& samples,
                     std::uint64_t count);

    // The iteration bound after an improvement to inlier fraction w.
    static std::uint64_t adaptiveBound(double w, std::uint64_t s, double confidence, std::uint64_t maxIterations);

private:
    template <class Model, class Samples, class ErrorEstimator>
    void localOptimisation(Model& working, const Samples& samples, ErrorEstimator& errorEstimator, Model& bestModel,
                           ErrorEstimator& bestError);

    std::mt19937 m_engine;
};

template <class Model, class Samples>
bool RANSAC::diceIndices(std::vector<std::uint64_t>& indices, const Model& model, const Samples& samples,
                         std::uint64_t count)
{
    constexpr std::uint64_t s = Model::minimalSampleSize;
    indices.clear();
    std::vector<double> weights(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        weights[i] = samples[i].weight > 0.0 ? samples[i].weight : 0.0; // NaN and negative: never drawn
    std::uint64_t rejected = 0;
    if (count == 0)
        return true;
    for (;;) {
        if (samples.numFiltered < rejected + count)
            return false;
        std::discrete_distribution<std::size_t> dist(weights.begin(), weights.end());
        const std::uint64_t d = dist(m_engine);
        if (indices.size() < s && !model.checkMinimalSampleConstraint(samples, indices, d)) {
            weights[d] = 0.0;
            ++rejected;
            if (rejected <= 99)
                continue;
        }
        if (rejected == 100)
            ZOMRA_LOG(log::warning) << "Generating index set: rejection reached max";
        indices.insert(std::upper_bound(indices.begin(), indices.end(), d), d);
        weights[d] = 0.0;
        if (indices.size() == count)
            return true;
    }
}

template <class Model, class Samples, class ErrorEstimator>
ransac::Status RANSAC::estimate(Model& model, const Samples& samples, ErrorEstimator& errorEstimator,
                                ransac::Method method, double confidence, std::uint64_t maxIterations,
                                std::uint64_t minIterations)
{
    constexpr std::uint64_t s = Model::minimalSampleSize;
    if (samples.numFiltered < s)
        return ransac::NotEnoughSamples;
    const int m = std::max(0, std::min(3, static_cast<int>(method)));

    std::uint64_t i = 0;
    Model bestModel;
    ErrorEstimator bestError(errorEstimator);
    std::uint64_t bound = maxIterations;
    std::vector<std::uint64_t> indices;
    while (i < minIterations || i < bound) {
        if (!diceIndices(indices, model, samples, s))
            return ransac::SamplingFailed;
        model.estimate(IndexSubsetWrapperW<Samples>(samples, indices));
        errorEstimator.compute(model, samples);
        if (ErrorEstimator(errorEstimator).isBetterThan(ErrorEstimator(bestError)) &&
            errorEstimator.inliers.size() >= s) {
            bestModel = model;
            bestError = errorEstimator;
            if (m == ransac::RefitOnImprovement) {
                model.estimate(IndexSubsetWrapperW<Samples>(samples, errorEstimator.inliers));
                errorEstimator.compute(model, samples);
                if (ErrorEstimator(errorEstimator).isBetterThan(ErrorEstimator(bestError))) {
                    bestModel = model;
                    bestError = errorEstimator;
                }
            } else if (m == ransac::LocalOptimisation) {
                localOptimisation(model, samples, errorEstimator, bestModel, bestError);
            }
            bound = adaptiveBound(bestError.inlierFraction(), s, confidence, maxIterations);
        }
        ++i;
    }
    ZOMRA_LOG(log::debug) << i << " iterations.";
    if (m == ransac::FinalRefit && bestError.inliers.size() > s) {
        // The refit replaces the candidates of a multi-solution model, so the
        // error state is computed again on it and selects its candidate. A
        // refit that changes the inlier set is repeated on the new set (at
        // most three times); one left with fewer than s inliers is dropped
        // in favour of the model it came from.
        for (int pass = 0; pass < 3; ++pass) {
            Model refit(bestModel);
            refit.estimate(IndexSubsetWrapperW<Samples>(samples, bestError.inliers));
            ErrorEstimator refitError(bestError);
            refitError.compute(refit, samples);
            if (refitError.inliers.size() < s)
                break;
            const bool changed = refitError.inliers != bestError.inliers;
            bestModel = refit;
            bestError = refitError;
            if (!changed)
                break;
        }
    }
    errorEstimator = bestError;
    model = bestModel;
    return errorEstimator.inliers.size() < s ? ransac::NotEnoughInliers : ransac::Success;
}

template <class Model, class Samples, class ErrorEstimator>
void RANSAC::localOptimisation(Model& working, const Samples& samples, ErrorEstimator& errorEstimator,
                               Model& bestModel, ErrorEstimator& bestError)
{
    constexpr std::uint64_t s = Model::minimalSampleSize;
    {
        ErrorEstimator widened(errorEstimator);
        widened.threshold *= 1.4142135623730951;
        widened.compute(working, samples);
        if (widened.inliers.size() >= s)
            working.estimate(IndexSubsetWrapperW<Samples>(samples, widened.inliers));
    }
    errorEstimator.compute(working, samples);
    if (errorEstimator.inliers.size() <= s)
        return;
    const IndexSubsetWrapperW<Samples> subset(samples, errorEstimator.inliers);
    const std::uint64_t n = subset.numFiltered;
    const std::uint64_t k = std::max<std::uint64_t>(s, std::min<std::uint64_t>(n / 2, 12));
    std::vector<std::uint64_t> drawn;
    for (int it = 0; it < 10; ++it) {
        if (!diceIndices(drawn, working, subset, k))
            return;
        Model trial(working);
        trial.estimate(IndexSubsetWrapperW<Samples>(subset, drawn));
        errorEstimator.compute(trial, samples);
        if (ErrorEstimator(errorEstimator).isBetterThan(ErrorEstimator(bestError))) {
            bestModel = trial;
            bestError = errorEstimator;
        }
        if (errorEstimator.inliers.size() > k) {
            trial.estimate(IndexSubsetWrapperW<Samples>(samples, errorEstimator.inliers));
            errorEstimator.compute(trial, samples);
            if (ErrorEstimator(errorEstimator).isBetterThan(ErrorEstimator(bestError))) {
                bestModel = trial;
                bestError = errorEstimator;
            }
        } else {
            ZOMRA_LOG(log::debug) << "Inner iteration found only " << errorEstimator.inliers.size() << " inliers";
        }
    }
}

} // namespace zomra
