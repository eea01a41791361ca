#pragma once
// Estimating the GPS bias of a block: the bias transform between calibrated
// camera positions and their geotags, and how likely each geotag is an
// inlier.

#include <zomra/PlatformExport.h>

#include <zomra/camera/BiasTransform3D.h>

#include <Eigen/Core>

#include <vector>

namespace zomra {
namespace gpsBias {

struct ZOMRA_PLATFORM_EXPORT GPSBias {
    // Share of geotags the estimate took for outliers, in [0, 1].
    double outlierProbability = 0.0;
    BiasTransform3D bias;

    bool operator==(const GPSBias& o) const { return outlierProbability == o.outlierProbability && bias == o.bias; }
};

// Expectation-maximisation over an inlier Gaussian of the accuracy-scaled
// residuals g - T(c) and a uniform outlier density: alternates the inlier
// probability of every geotag with a fit of T weighted by those
// probabilities (the identity for type None, a weighted mean shift, or a
// weighted similarity). probabilities receives one inlier probability per
// geotag. Accuracies are standard deviations per axis; non-positive values
// count as 1. Throws std::invalid_argument when the three lists differ in
// length; with fewer than three pairs a similarity falls back to a shift.
ZOMRA_PLATFORM_EXPORT GPSBias estimateBiasTransformAndOutlierProbability(BiasTransform3D::Type type,
                                                   const std::vector<Eigen::Vector3d>& geotags,
                                                   const std::vector<Eigen::Vector3d>& positions,
                                                   const std::vector<Eigen::Vector3d>& accuracies,
                                                   std::vector<double>& probabilities);

// --- stream output ---
// "GPSBias outlier probability <p> " followed by the bias transform.
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const GPSBias& b);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const GPSBias& b);
// --- end stream output ---

namespace io {
// f64 outlier probability, then the bias transform's record.
ZOMRA_PLATFORM_EXPORT void writeBin(BinWriter& w, const GPSBias& b);
// Throws as BiasTransform3D::readBin does; b unchanged then.
ZOMRA_PLATFORM_EXPORT void readBin(BinReader& r, GPSBias& b);
} // namespace io

} // namespace gpsBias
} // namespace zomra
