#include <zomra/camera/AbstractCamera.h>

#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {

AbstractCamera::AbstractCamera(std::uint32_t width, std::uint32_t height, std::vector<double> params)
    : m_params(std::move(params)), m_width(width), m_height(height)
{
    if (m_params.size() > kMaxParameters)
        throw std::domain_error("camera model: too many parameters");
}

AbstractCamera::~AbstractCamera() = default;

void AbstractCamera::setCameraName(const QString& name, const QString& fullName)
{
    m_name = name;
    m_fullName = fullName;
}

QString AbstractCamera::cameraUniqueName() const
{
    return m_uniqueName.isEmpty() ? m_name : m_uniqueName;
}

std::size_t AbstractCamera::parameterCount(OptimIntType type) const
{
    switch (type) {
    case OptimIntLeading:
        return std::min(leadingParameterCount(), m_params.size());
    case OptimIntAll:
    case OptimIntAllWithPriors:
        return m_params.size();
    default:
        return 0;
    }
}

void AbstractCamera::setParameters(const double* values, OptimIntType type, bool computeInverse)
{
    const std::size_t n = parameterCount(type);
    if (n == 0)
        return;
    std::copy(values, values + n, m_params.begin());
    parametersChanged(computeInverse);
}

void AbstractCamera::setParameters(const std::vector<double>& values, OptimIntType type, bool computeInverse)
{
    if (values.size() < parameterCount(type))
        throw std::invalid_argument("AbstractCamera::setParameters: too few values");
    setParameters(values.data(), type, computeInverse);
}

double AbstractCamera::radialScale(double) const
{
    return 1.0;
}

double AbstractCamera::getErrorMeasureScalingFactor(double r2) const
{
    const double s = radialScale(r2);
    if (!(s > 1e-6))
        return 1e6;
    return std::min(1.0 / s, 1e6);
}

bool AbstractCamera::unknownDistortionParams() const
{
    return true;
}

double AbstractCamera::radius() const
{
    return 0.5 * std::hypot(double(m_width), double(m_height));
}

void AbstractCamera::parametersChanged(bool) {}

bool AbstractCamera::operator==(const AbstractCamera& o) const
{
    return typeName() == o.typeName() && m_width == o.m_width && m_height == o.m_height && m_index == o.m_index &&
           m_name == o.m_name && m_fullName == o.m_fullName && m_uniqueName == o.m_uniqueName &&
           m_pixelSizeUm == o.m_pixelSizeUm && m_params == o.m_params;
}

void AbstractCamera::print(std::ostream& os) const
{
    os << typeName().toStdString() << ' ' << cameraUniqueName().toStdString() << " id " << m_index << ' '
       << m_width << 'x' << m_height << " f " << focalLength() << " c [ " << principalPoint().x() << ' '
       << principalPoint().y() << " ] params [";
    for (double p : m_params)
        os << ' ' << p;
    os << " ]";
}

std::ostream& operator<<(std::ostream& os, const AbstractCamera& camera)
{
    camera.print(os);
    return os;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const AbstractCamera& camera)
{
    std::ostringstream os;
    camera.print(os);
    return s << os.str();
}

} // namespace zomra
