#pragma once
// The keypoint manager of a project. For now only the rewrite of the image
// paths stored in the project's keypoint file ("feat_<scale>.zrb"); reading,
// writing, reordering and merging keypoint sets come with keypoint
// extraction.

#include "libzomra/params/zomra_param.h"

#include <QString>

#include <map>

namespace zomra {

class FeatureManager {
public:
    // Replaces every image path of the keypoint file of param
    // (featuresPath) that is a key of changes by its value and writes the
    // file again (atomically: on any failure the old file stays). True at
    // once for an empty map and after a successful rewrite; false when the
    // file cannot be opened. A damaged or unsupported file or a failed write
    // logs "Error replacing image paths in keypoints file: " with the reason
    // at info level and gives false. Histograms, keypoints and descriptors
    // are kept byte for byte.
    static bool updatePaths(const Param& param, const std::map<QString, QString>& changes);
};

} // namespace zomra
