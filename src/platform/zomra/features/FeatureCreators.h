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

// The distance loops of the DistFrac matcher for bit strings, by the
// instructions they need; a matcher runs the best one the processor has,
// up to its cap.
enum class BitDistanceKernel { Portable = 0, Popcnt = 1, Avx512 = 2 };
BitDistanceKernel bestBitDistanceKernel();
// Caps the kernel of a DistFrac matcher (tests compare the kernels with it).
// Throws std::invalid_argument when `matcher` is not a DistFrac matcher.
void capBitDistanceKernel(IDescriptorMatcher& matcher, BitDistanceKernel cap);

} // namespace zomra::features_detail
