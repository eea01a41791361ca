#include "libzomra/params/zomra_ortho_resolution.h"

namespace zomra {

void OrthoResolution::setCm(double cm)
{
    // A resolution of zero centimetres is meaningless; files use it for "default".
    m_value = (cm == 0.0) ? -1.0 : cm;
}

double OrthoResolution::cm(const OrthoResolution& reference) const
{
    return m_value >= 0.0 ? m_value : -m_value * reference.m_value;
}

} // namespace zomra
