#pragma once
// Internal to the keypoint library: the creators of the built-in components
// that FeatureRegistry.cpp registers.

#include <zomra/features/FeatureComponents.h>
#include <zomra/features/IDescriptorMatcher.h>

#include <memory>

namespace zomra::features_detail {

std::unique_ptr<IFeatureDetector> createLdahDetector();
std::unique_ptr<IDescriptorExtractor> createLdahExtractor();
std::unique_ptr<IKeypointSelector> createDefaultSelector();
std::unique_ptr<IKeypointSelector> createTargetedSelector();
std::unique_ptr<IImageTransform> createDefaultTransform();
std::unique_ptr<IImageTransform> createSphericalTransform();
std::unique_ptr<IDescriptorMatcher> createDistFracMatcher();

} // namespace zomra::features_detail
