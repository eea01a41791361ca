#pragma once
// Estimation of the homography relation of an image pair (or of the merged
// pairs of rig captures) from weighted ray samples: RANSAC over the
// normalised linear fit, scored by the scaled symmetric transfer error, and
// optionally the decomposition into candidate poses pruned by visibility.

#include "libzomra/init/zomra_homography_decomposer.h"
#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_pair_matches.h"
#include "libzomra/init/zomra_ransac.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <zomra/log/Log.h>

#include <exception>

namespace zomra {

// The fit of `merged` (a SupersetWrapper over PairSamples); `pair` is the
// merged pair whose images and cameras the relation takes. `threshold` is in
// pixels, turned into ray units with the mean inverse focal length of the
// two cameras. With `decompose` the homography is also decomposed and its
// solutions pruned by the inliers' visibility: none left gives status 3.
template <class Merged, class Selector>
TwoImageRelationStatus TwoImageRelationHomography::calculate(const Merged& merged, std::uint64_t pair,
                                                             const Selector& first, const Selector& second,
                                                             double threshold, bool decompose)
{
    const auto camera1 = pair < first.items.size() ? first.items[pair] : nullptr;
    const auto camera2 = pair < second.items.size() ? second.items[pair] : nullptr;
    const auto focal = [](const std::shared_ptr<const CalibCamera>& c) {
        return c && c->model() && c->model()->focalLength() > 0.0 ? c->model()->focalLength() : 1.0;
    };
    const double tau = threshold * 0.5 * (1.0 / focal(camera1) + 1.0 / focal(camera2));
    const PairSamples<PairSample>& samples = merged.samples;
    sampleCount = samples.size();
    inliers.clear();
    outliers.clear();
    solutions.clear();
    solutionIndex = 0;
    if (!camera1 || !camera2) {
        ZOMRA_LOG(log::warning) << "Homography RANSAC failed: the pair has no cameras";
        status = RelationFitFailed;
        return status;
    }
    HomographyModel model;
    ScaledSymmetricErrorEstimator estimator(camera1, camera2, tau);
    RANSAC ransac;
    ransac::Status result = ransac::NotEnoughSamples;
    try {
        result = ransac.estimate(model, samples, estimator, ransacMethod, confidence, maxIterations, minIterations);
    } catch (const std::exception& e) {
        ZOMRA_LOG(log::warning) << "Homography RANSAC failed: " << QString::fromUtf8(e.what());
        status = RelationFitFailed;
        return status;
    }
    if (result != ransac::Success || !model.valid()) {
        ZOMRA_LOG(log::warning) << "Homography RANSAC failed: " << RANSAC::errorString(result);
        status = RelationFitFailed;
        return status;
    }
    H = model.H;
    inliers = estimator.inliers;
    status = RelationComputed;
    if (decompose) {
        HomographyDecomposer decomposer(H);
        decomposer.decompose(true);
        PairSamples<PairSample> inlierSamples;
        for (std::uint64_t i : inliers)
            inlierSamples.push_back(samples[i]);
        decomposer.visibilityConstraint(PairSamplesWrapperFirst(inlierSamples));
        for (const auto& s : decomposer.solutions)
            solutions.push_back(s);
        if (solutions.empty())
            status = RelationDecompositionFailed;
    }
    return status;
}

} // namespace zomra
