#pragma once
// Keypoint image scale, keypoint selection and camera optimisation settings
// of initial processing.
//
// The record is embedded in the initial-processing option group, which
// writes its members as keys of its own XML element, reads them back,
// compares and prints them; this record only defines the members, their
// defaults and their field table, which the group takes its fields from.
// A plain value: copying copies every member, the names table included. No
// operation reports an error; no shared state.

#include "libzomra/params/zomra_option_map.h"

#include <zomra/model/Enums.h>

#include <cstdint>

namespace zomra {

template <class Group>
class OptionFields;

// How the keypoint image scale is chosen. Values outside the enumerators may
// be held (a hand-edited file, a caller's cast); they have no display name.
enum FeatureScaleStrategy : std::int32_t {
    FeatureScaleFull = 0,   // full size, chosen from the cameras' pixel counts
    FeatureScaleRapid = 1,  // a reduced scale, chosen from the pixel counts
    FeatureScaleCustom = 2, // imageScale as set by the user
};

class CameraProcessingOptions {
public:
    // The names table {0 "Full", 1 "Rapid", 2 "Custom"} and the defaults below.
    CameraProcessingOptions();

    // The stored members, keys of the element of the group that embeds the
    // record (zomra_option_fields.h); the table has no element of its own.
    static const OptionFields<CameraProcessingOptions>& fields();

    // Display and file names of the strategies; never stored in files.
    OptionMap<FeatureScaleStrategy> keypointsImageScaleNames;
    FeatureScaleStrategy keypointsImageScale = FeatureScaleFull;
    // Scale factor applied to the images before keypoint extraction.
    double imageScale = 1.0;
    KeypointSelectorType keypointSelectionMethod = KeypointSelectorAutomatic;
    // Target keypoint count per image when keypointSelectionMethod is
    // KeypointSelectorTargetedCount.
    std::uint64_t numberOfKeypoints = 10000;
    OptimIntType internalParamOptimization = OptimIntAll;
    OptimExtType externalParamOptimization = OptimExtMotionModel;
};

} // namespace zomra
