#include "libzomra/registration/zomra_criterion_ncc.h"

#include "libzomra/registration/zomra_image_data.h"

namespace zomra::regist {

double CriterionNCC::computeValue(const ImageData& reference, const ImageData& moving)
{
    double rho = 0.0;
    const std::size_t n = reference.getNoPoints();
    for (std::size_t i = 0; i < n; ++i)
        rho += reference.getPixel(i) * moving.getPixel(i);
    value = 1.0 - rho;
    return value;
}

double CriterionNCC::computeDerivative(const ImageData& reference, const ImageData& moving, std::uint64_t j) const
{
    // d(1 - rho) / d m_j for normalised moving samples m^ = (m - avg) / stddev:
    // -(r_j - rho m^_j) / stddev, the correlation rho = 1 - value.
    const double rho = 1.0 - value;
    return -(reference.getPixel(j) - rho * moving.getPixel(j)) / moving.getStddev();
}

} // namespace zomra::regist
