#pragma once
// Estimation of the essential-matrix relation of an image pair from its
// matches: the solver, the error estimator and the multiple-solution wrapper
// chosen by the relation's settings are resolved once per call into one
// compiled combination, then RANSAC runs on concrete types.

#include "libzomra/init/zomra_essential_matrix_decomposer.h"
#include "libzomra/init/zomra_essential_matrix_estimator.h"
#include "libzomra/init/zomra_essential_matrix_hartley.h"
#include "libzomra/init/zomra_ransac.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <zomra/log/Log.h>

#include <exception>
#include <sstream>

namespace zomra {

template <class M>
TwoImageRelationStatus TwoImageRelationEssentialMatrix::calculate(const M& matches, double threshold,
                                                                  std::uint64_t divisions, bool decompose)
{
    switch (essentialMatrixType) {
    case EssentialMatrixHartley: {
        EssentialMatrixModel<EssentialMatrix5PtAlgorithmHartley> model;
        return calculateSelectErrorEstimator(model, matches, threshold, divisions, decompose);
    }
    case EssentialMatrixNister: {
        EssentialMatrixModel<EssentialMatrix5PtAlgorithmNister> model;
        return calculateSelectErrorEstimator(model, matches, threshold, divisions, decompose);
    }
    case EssentialMatrixFivePoint: {
        EssentialMatrixModel<EssentialMatrix5PtAlgorithm> model;
        return calculateSelectErrorEstimator(model, matches, threshold, divisions, decompose);
    }
    }
    ZOMRA_LOG(log::error) << "Unsupported essential matrix algorithm";
    return RelationNew;
}

template <class M, class Model>
TwoImageRelationStatus TwoImageRelationEssentialMatrix::calculateSelectErrorEstimator(Model& model, const M& matches,
                                                                                      double threshold,
                                                                                      std::uint64_t divisions,
                                                                                      bool decompose)
{
    const auto focal = [](const std::shared_ptr<const CalibCamera>& c) {
        return c && c->model() ? c->model()->focalLength() : 1.0;
    };
    switch (errorEstimatorType) {
    case ErrorTwoSidedSampson: {
        const double tau = (1.0 / focal(matches.camera1) + 1.0 / focal(matches.camera2)) * 0.5 * threshold;
        return calculateSelectMultipleSolutionErrorEstimator(model, matches, TwoSidedSampsonErrorEstimator(tau),
                                                             divisions, decompose);
    }
    case ErrorTwoSidedSampsonMSAC: {
        const double tau = (1.0 / focal(matches.camera1) + 1.0 / focal(matches.camera2)) * 0.5 * threshold;
        return calculateSelectMultipleSolutionErrorEstimator(model, matches, TwoSidedSampsonMSACErrorEstimator(tau),
                                                             divisions, decompose);
    }
    case ErrorScalingTwoSidedSampson:
        return calculateSelectMultipleSolutionErrorEstimator(
            model, matches, ScalingTwoSidedSampsonErrorEstimator(matches.camera1, matches.camera2, threshold),
            divisions, decompose);
    case ErrorEpipolarLineDistance:
        return calculateSelectMultipleSolutionErrorEstimator(
            model, matches, EpipolarLineDistanceErrorEstimator(matches.camera1, matches.camera2, threshold),
            divisions, decompose);
    }
    std::ostringstream text;
    text << errorEstimatorType;
    ZOMRA_LOG(log::error) << "Unsupported error estimator type for TwoImageRelationEssentialMatrix: " << text.str();
    return RelationNew;
}

template <class M, class E, class Model>
TwoImageRelationStatus
TwoImageRelationEssentialMatrix::calculateSelectMultipleSolutionErrorEstimator(Model& model, const M& matches,
                                                                               const E& estimator,
                                                                               std::uint64_t divisions, bool decompose)
{
    switch (multipleSolutionType) {
    case MultipleSolutionPlain: {
        MultipleSolutionErrorEstimator<E> wrapper{E(estimator)};
        return calculateEssentialMatrix(model, matches, wrapper, divisions, decompose);
    }
    case PosePriorThreshold: {
        MultipleSolutionErrorEstimatorPosePrior<E> wrapper(
            E(estimator),
            essentialMatrixDecomposer::DecomposePrior(posePrior.rotationPrior, posePrior.translationPrior,
                                                      posePrior.firstThreshold, posePrior.secondThreshold));
        return calculateEssentialMatrix(model, matches, wrapper, divisions, decompose);
    }
    }
    ZOMRA_LOG(log::error) << "Unsupported multiple error estimator type";
    return RelationNew;
}

template <class M, class W, class Model>
TwoImageRelationStatus TwoImageRelationEssentialMatrix::calculateEssentialMatrix(Model& model, const M& matches,
                                                                                 W& wrapper, std::uint64_t divisions,
                                                                                 bool decompose)
{
    firstImage = matches.firstImage;
    secondImage = matches.secondImage;
    const PairSamples<PairSample> samples = matches.matchedPointsDist(divisions);
    sampleCount = samples.size();
    RANSAC ransac;
    ransac::Status result = ransac::NotEnoughSamples;
    bool thrown = false;
    try {
        result = ransac.estimate(model, samples, wrapper, ransacMethod, confidence, maxIterations, minIterations);
    } catch (const std::exception& e) {
        // An estimator that cannot measure this pair (the epipolar distance
        // of spherical images) fails the pair, not the whole run.
        ZOMRA_LOG(log::warning) << "Essential matrix RANSAC failed: " << QString::fromUtf8(e.what());
        thrown = true;
    }
    if (thrown || result != ransac::Success) {
        if (!thrown)
            ZOMRA_LOG(log::warning) << "Essential matrix RANSAC failed: " << RANSAC::errorString(result);
        status = RelationFitFailed;
    } else {
        ZOMRA_LOG(log::debug) << "Essential matrix RANSAC found, " << static_cast<unsigned long long>(wrapper.inliers.size())
                              << "/" << static_cast<unsigned long long>(samples.size()) << " inlier";
        essentialMatrix = model.selected();
        inliers = wrapper.inliers;
        if (decompose) {
            Eigen::Matrix3d R;
            Eigen::Vector3d t;
            essentialMatrixDecomposer::decompose(essentialMatrix,
                                                 IndexSubsetWrapper<PairSamples<PairSample>>(samples, inliers), R, t);
            rotation = R;
            secondCentre = -R.transpose() * t;
        }
        status = RelationComputed;
    }
    refined = false;
    return status;
}

} // namespace zomra
