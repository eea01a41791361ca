#pragma once
// Registration of the built-in keypoint components in their process-wide
// registries (FeatureComponents.h, IDescriptorMatcher.h):
//  - detectors: "LDAH" (scale-space extrema of a difference-of-Gaussians
//    pyramid);
//  - selectors: "Default" (a number of keypoints that follows the image
//    size) and "SDCOri" (the targeted number), both keeping the strongest
//    responses spread over the tile;
//  - extractors: "LDAH" (128 gradient-orientation histograms with square-root
//    normalisation, or their 128-bit projection for bit-string descriptors);
//  - transforms: "Default" (the tile as it is) and "Spherical"
//    (equirectangular images: the left and right edges join, the polar caps
//    give no keypoints);
//  - matchers: "DistFrac" and "DistFracCuda".
// Each call adds only names that are missing, so repeating it changes
// nothing. Call before threads create components.

#include <zomra/PlatformExport.h>

namespace zomra {

ZOMRA_PLATFORM_EXPORT void registerMainFeatureDetectors();
ZOMRA_PLATFORM_EXPORT void registerMainKeypointSelectors();
ZOMRA_PLATFORM_EXPORT void registerMainDescriptorExtractors();
ZOMRA_PLATFORM_EXPORT void registerMainTransforms();
ZOMRA_PLATFORM_EXPORT void registerMainDescriptorMatchers();

} // namespace zomra
