#pragma once
// The keypoints of the development photographs, for the matching and
// verification benchmarks.

#include "libzomra/feature/zomra_feature_set.h"

#include "lund_photographs.h"

namespace velkad::bench {

// Extracts the bit-string keypoints of every readable photograph into `set`
// (paths, positions and scales, descriptors). Positions are scaled to a
// `width` x `height` image when both are given.
void extractLundKeypoints(zomra::FeatureSet& set, const QString& dir, int width = 0, int height = 0);

} // namespace velkad::bench
