#include "libzomra/init/zomra_uncertainty_scaling_factor.h"

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/log/Log.h>
#include <zomra/math/Median.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra::calibrationUncertainties {

namespace {

// Neighbours looked at per camera: enough to pass over the cameras of any
// rig in use.
constexpr std::size_t kNearest = 20;
// A squared distance more than this times the previous one marks the step
// from the cameras of one station to the next station (about 3.16 in
// distance).
constexpr double kJumpRatio = 10.0;
// Factors from here on mean the sigmas are implausibly small for the layout.
constexpr std::size_t kMaxScalingFactor = 100000;

} // namespace

std::size_t computeUncertaintyScalingFactor(const CameraImageVector& cameras, double medianSigma)
{
    if (cameras.empty())
        return 0;

    std::vector<Eigen::Vector3d> positions;
    positions.reserve(cameras.size());
    for (const CameraImage& c : cameras.cameras) {
        if (!c.isCal || c.enabled != 2 || !c.calibCamera)
            continue;
        if (c.rigIndex != -1 && c.rigCameraIndex != -1)
            continue;
        positions.push_back(c.calibCamera->ext().c);
    }

    const double d = impl::computeMedianNearestNeighborDistanceWithRigDetection(positions);
    const double x = 0.5 * d / medianSigma;
    const std::size_t r = (x == 0.0 || !std::isfinite(x)) ? 0 : impl::floorToDiscreteValues(x);
    ZOMRA_LOG(log::debug) << "Median sigma: " << medianSigma << ", median distance: " << d
                                  << ", exact scaling factor " << x << ", rounded down to "
                                  << static_cast<unsigned long long>(r);
    if (r >= kMaxScalingFactor) {
        ZOMRA_LOG(log::info) << "Uncertainty scaling factor " << static_cast<unsigned long long>(r)
                                     << " is unreasonably large, invalidating the results";
        return 0;
    }
    return r;
}

namespace impl {

double computeMedianNearestNeighborDistanceWithRigDetection(const std::vector<Eigen::Vector3d>& positions)
{
    const std::size_t n = positions.size();
    if (n < 2) {
        ZOMRA_LOG(log::info) << "Cannot compute nearest neighbor distance with no data";
        return 0.0;
    }

    std::vector<double> chosen;
    chosen.reserve(n);
    std::vector<double> d2;
    d2.reserve(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        d2.clear();
        for (std::size_t j = 0; j < n; ++j)
            if (j != i)
                d2.push_back((positions[j] - positions[i]).squaredNorm());
        const std::size_t k = std::min(kNearest, d2.size());
        std::partial_sort(d2.begin(), d2.begin() + static_cast<std::ptrdiff_t>(k), d2.end());
        double pick = d2[0];
        for (std::size_t m = 1; m < k; ++m) {
            if (d2[m] > kJumpRatio * d2[m - 1]) {
                pick = d2[m];
                break;
            }
        }
        chosen.push_back(pick);
    }
    return std::sqrt(math::median(chosen, chosen.size() / 2));
}

std::size_t floorToDiscreteValues(double x)
{
    if (!(x >= 1.0))
        return 0;
    constexpr double kRange = 18446744073709551616.0; // 2^64: past the last std::size_t
    if (!(x < kRange))
        return std::numeric_limits<std::size_t>::max();
    double p = std::pow(10.0, std::floor(std::log10(x)));
    // log10 may round up just below a power of ten.
    if (p > x)
        p /= 10.0;
    const double r = (x >= 5.0 * p) ? 5.0 * p : p;
    return static_cast<std::size_t>(r);
}

} // namespace impl

} // namespace zomra::calibrationUncertainties
