#pragma once
// Small helpers the sparse-Cholesky adjustments share: which cameras take
// part, the fixed-point number text of their iteration lines, and the reset
// and log text of their noise models.

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/log/Log.h>
#include <zomra/math/GaussNoise.h>

#include <QString>

namespace zomra {
namespace bundle {
namespace lattice_common {

// Empties the accumulated covariance and weight of a noise model.
template <int N>
void reset(GaussNoise<double, N>& noise)
{
    noise.covariance.setZero();
    noise.weightSum = 0.0;
}

// "GaussNoise det: <det> cov: <entries> weightSum: <w>".
template <int N>
log::LogStreamer& operator<<(log::LogStreamer& s, const GaussNoise<double, N>& n)
{
    s << "GaussNoise det: " << n.covariance.determinant() << " cov:";
    for (int i = 0; i < N * N; ++i)
        s << " " << n.covariance.data()[i];
    return s << " weightSum: " << n.weightSum;
}

// A number in fixed notation with 10 digits after the decimal point.
inline QString fixed(double v)
{
    return QString::number(v, 'f', 10);
}

// A calibrated, enabled camera with a camera model.
inline bool usable(const CameraImage& c)
{
    return c.isCal && c.enabled == 2 && c.calibCamera && c.calibCamera->model();
}

} // namespace lattice_common
} // namespace bundle
} // namespace zomra
