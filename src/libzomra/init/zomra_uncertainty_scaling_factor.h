#pragma once
// The magnification of the position error ellipses in the report figures of
// the camera layout: 1 or 5 times a power of ten, the largest such value not
// above half the typical distance between neighbouring cameras divided by the
// median position sigma. 0 means "draw no ellipses".
//
// Pure functions of their inputs; thread-safe.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace zomra {

class CameraImageVector;

namespace calibrationUncertainties {

// The factor for the calibrated, enabled cameras of the set that stand
// outside any rig or are a rig's primary camera. `medianSigma` is the median
// position sigma (medianTranslationSigma of the covariance views). 0 when
// the set is empty, when fewer than two cameras qualify, when the exact
// factor is 0, infinite or NaN, and (with an info line) when the rounded
// factor reaches 100000.
std::size_t computeUncertaintyScalingFactor(const CameraImageVector& cameras, double medianSigma);

namespace impl {

// The median over the positions of the distance to a neighbouring position,
// passing over positions that stand almost at the same place (the cameras of
// one rig): per position, among its 20 nearest, the first squared distance
// that exceeds 10 times the one before it, else the nearest. The median is
// the element of rank count / 2 (no averaging). 0, with an info line, for
// fewer than two positions. Quadratic in the number of positions.
double computeMedianNearestNeighborDistanceWithRigDetection(const std::vector<Eigen::Vector3d>& positions);

// The largest of 0, 1, 5, 10, 50, 100, 500, ... not above x; 0 for x below
// 1 and for NaN; the largest std::size_t for x beyond its range (infinity
// included).
std::size_t floorToDiscreteValues(double x);

} // namespace impl

} // namespace calibrationUncertainties

} // namespace zomra
