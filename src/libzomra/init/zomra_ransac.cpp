#include "libzomra/init/zomra_ransac.h"

namespace zomra {

const double RANSAC::DEFAULT_CONFIDENCE = 0.99;

QString RANSAC::errorString(ransac::Status status)
{
    switch (status) {
    case ransac::Success:
        return QStringLiteral("success");
    case ransac::NotEnoughSamples:
        return QStringLiteral("not enough samples");
    case ransac::SamplingFailed:
        return QStringLiteral("could not draw a minimal sample");
    case ransac::NotEnoughInliers:
        return QStringLiteral("not enough inliers");
    }
    return QStringLiteral("unknown status %1").arg(static_cast<int>(status));
}

std::uint64_t RANSAC::adaptiveBound(double w, std::uint64_t s, double confidence, std::uint64_t maxIterations)
{
    const double eps = std::numeric_limits<double>::epsilon();
    const double p = std::pow(1.0 - (1.0 - w), static_cast<double>(s));
    if (1.0 - p < eps)
        return 0;
    const double N = std::log(std::max(1.0 - confidence, eps)) / std::log(1.0 - p);
    // Minus infinity, a negative quotient or NaN: no usable bound.
    if (!(N >= 0.0) || !(N < 9223372036854775808.0))
        return maxIterations;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::round(N)), maxIterations);
}

} // namespace zomra
