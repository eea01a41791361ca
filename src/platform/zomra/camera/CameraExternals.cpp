#include <zomra/camera/CameraExternals.h>

#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {

namespace {

constexpr double kPi = 3.14159265358979323846;

double wrapAngle(double a)
{
    while (a > kPi)
        a -= 2.0 * kPi;
    while (a <= -kPi)
        a += 2.0 * kPi;
    return a;
}

} // namespace

void eulerTransposeWithDerivatives(const double a[3], Eigen::Matrix3d& M, Eigen::Matrix3d* dM)
{
    const double c0 = std::cos(a[0]), s0 = std::sin(a[0]);
    const double c1 = std::cos(a[1]), s1 = std::sin(a[1]);
    const double c2 = std::cos(a[2]), s2 = std::sin(a[2]);
    Eigen::Matrix3d Rx, Ry, Rz;
    Rx << 1, 0, 0, 0, c0, -s0, 0, s0, c0;
    Ry << c1, 0, s1, 0, 1, 0, -s1, 0, c1;
    Rz << c2, -s2, 0, s2, c2, 0, 0, 0, 1;
    M = Rx * Ry * Rz;
    if (dM) {
        Eigen::Matrix3d dRx, dRy, dRz;
        dRx << 0, 0, 0, 0, -s0, -c0, 0, c0, -s0;
        dRy << -s1, 0, c1, 0, 0, 0, -c1, 0, -s1;
        dRz << -s2, -c2, 0, c2, -s2, 0, 0, 0, 0;
        dM[0] = dRx * Ry * Rz;
        dM[1] = Rx * dRy * Rz;
        dM[2] = Rx * Ry * dRz;
    }
}

bool initIMUSamples(ImageIMUSamples& samples, const ExifInfo&)
{
    samples = ImageIMUSamples();
    return false;
}

// ------------------------------------------------------------- global shutter

CameraExternals::CameraExternals() : CameraExternals(6) {}

CameraExternals::CameraExternals(std::size_t parameterCount) : c(Eigen::Vector3d::Zero()), m_params(parameterCount, 0.0)
{
}

CameraExternals::~CameraExternals() = default;

std::shared_ptr<CameraExternals> CameraExternals::cloneImpl() const
{
    return std::shared_ptr<CameraExternals>(new CameraExternals(*this));
}

std::size_t CameraExternals::parameterCount(OptimExtType type) const
{
    switch (type) {
    case OptimExtThree:
    case OptimExtThreeAlt:
        return 3;
    case OptimExtSix:
        return 6;
    case OptimExtMotionModel:
        return m_params.size();
    default:
        return 0;
    }
}

std::size_t CameraExternals::selectedIndex(OptimExtType, std::size_t i)
{
    // Every selection is a leading part of the block.
    return i;
}

void CameraExternals::getParameters(double* out, OptimExtType type) const
{
    const std::size_t n = parameterCount(type);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = m_params[selectedIndex(type, i)];
}

void CameraExternals::setParameters(const double* values, OptimExtType type, bool update)
{
    const std::size_t n = parameterCount(type);
    for (std::size_t i = 0; i < n; ++i)
        m_params[selectedIndex(type, i)] = values[i];
    if (update)
        initMotion();
}

void CameraExternals::initMotion()
{
    R.set(m_params[0], m_params[1], m_params[2]);
    c = Eigen::Vector3d(m_params[3], m_params[4], m_params[5]);
}

void CameraExternals::setRotation(const RotationMatrix& rotation, bool update)
{
    R = rotation;
    if (update) {
        const Eigen::RowVector3d a = rotation.eulerAngles();
        for (int i = 0; i < 3; ++i)
            m_params[i] = a[i];
    }
}

void CameraExternals::setTranslation(const Eigen::Vector3d& centre, bool update)
{
    c = centre;
    if (update)
        for (int i = 0; i < 3; ++i)
            m_params[3 + i] = centre[i];
}

void CameraExternals::applyTransform(const RigidTransform3D& T)
{
    setRotation(T.R * R, true);
    setTranslation(T.transform(c), true);
    const int tv = translationRateIndex();
    if (tv >= 0) {
        const Eigen::Vector3d v = T.s * (T.R * translationRate(m_params.data()));
        for (int i = 0; i < 3; ++i)
            m_params[tv + i] = v[i];
    }
}

Eigen::Vector3d CameraExternals::rotationRate(const double* p) const
{
    const int i = rotationRateIndex();
    return i >= 0 ? Eigen::Vector3d(p[i], p[i + 1], p[i + 2]) : fixedRotationRate();
}

Eigen::Vector3d CameraExternals::translationRate(const double* p) const
{
    const int i = translationRateIndex();
    return i >= 0 ? Eigen::Vector3d(p[i], p[i + 1], p[i + 2]) : Eigen::Vector3d::Zero();
}

Eigen::Vector3d CameraExternals::translationRow(double t) const
{
    return t * translationRate(m_params.data());
}

RotationMatrix CameraExternals::rotationRow(double t) const
{
    if (!rollingShutter())
        return R;
    const Eigen::Vector3d w = rotationRate(m_params.data());
    return RotationMatrix(m_params[0] + t * w[0], m_params[1] + t * w[1], m_params[2] + t * w[2]);
}

Eigen::Vector3d CameraExternals::readoutDisplacement() const
{
    return translationRow(1.0) - translationRow(-1.0);
}

void CameraExternals::transformPoint(const double* p, double t, const Eigen::Vector3d& X, Eigen::Vector3d& Xc,
                                     double* dParams, Eigen::Matrix3d* dX) const
{
    const Eigen::Vector3d w = rotationRate(p);
    const Eigen::Vector3d v = translationRate(p);
    const double a[3] = {p[0] + t * w[0], p[1] + t * w[1], p[2] + t * w[2]};
    Eigen::Matrix3d M, dM[3];
    eulerTransposeWithDerivatives(a, M, dParams ? dM : nullptr);
    const Eigen::Vector3d d = X - Eigen::Vector3d(p[3], p[4], p[5]) - t * v;
    Xc = M * d;
    if (dX)
        *dX = M;
    if (dParams) {
        const std::size_t n = m_params.size();
        Eigen::Map<Eigen::Matrix<double, 3, Eigen::Dynamic>> J(dParams, 3, Eigen::Index(n));
        J.setZero();
        for (int i = 0; i < 3; ++i)
            J.col(i) = dM[i] * d;
        J.block<3, 3>(0, 3) = -M;
        const int rw = rotationRateIndex();
        if (rw >= 0)
            for (int i = 0; i < 3; ++i)
                J.col(rw + i) = t * J.col(i);
        const int tv = translationRateIndex();
        if (tv >= 0)
            J.block<3, 3>(0, tv) = -t * M;
    }
}

Eigen::Vector3d CameraExternals::worldToCamera(const Eigen::Vector3d& X, double t) const
{
    Eigen::Vector3d Xc;
    transformPoint(m_params.data(), t, X, Xc, nullptr, nullptr);
    return Xc;
}

bool CameraExternals::operator==(const CameraExternals& o) const
{
    return shutterType() == o.shutterType() && m_params == o.m_params && R == o.R && c == o.c;
}

void CameraExternals::writeBin(BinWriter& w) const
{
    w.write<std::uint32_t>(std::uint32_t(m_params.size()));
    w.writeBytes(m_params.data(), m_params.size() * sizeof(double));
}

void CameraExternals::readBin(BinReader& r)
{
    const std::uint32_t n = r.readUInt32();
    if (n != m_params.size())
        throw std::runtime_error("camera pose: parameter count " + std::to_string(n) + " does not match " +
                                 typeName().toStdString());
    std::vector<double> values;
    r.readVector(values, n);
    m_params = values;
    initMotion();
}

void CameraExternals::print(std::ostream& os) const
{
    const Eigen::RowVector3d a = R.eulerAnglesAsDegree();
    os << typeName().toStdString() << " R [deg] [ " << a[0] << ' ' << a[1] << ' ' << a[2] << " ] c [ " << c.x()
       << ' ' << c.y() << ' ' << c.z() << " ]";
    if (rollingShutter()) {
        const Eigen::Vector3d d = readoutDisplacement();
        os << " readout [ " << d.x() << ' ' << d.y() << ' ' << d.z() << " ]";
    }
}

std::ostream& operator<<(std::ostream& os, const CameraExternals& ext)
{
    ext.print(os);
    return os;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const CameraExternals& ext)
{
    std::ostringstream os;
    ext.print(os);
    return s << os.str();
}

// ------------------------------------------------------------ rolling shutter

RollingShutterLinear::RollingShutterLinear() : CameraExternals(12) {}

std::shared_ptr<CameraExternals> RollingShutterLinear::cloneImpl() const
{
    return std::make_shared<RollingShutterLinear>(*this);
}

namespace {

// Angles of T.R * E(a), continuous with `near` (so rates stay small).
Eigen::Vector3d rotatedAngles(const RotationMatrix& TR, const Eigen::Vector3d& a, const Eigen::Vector3d& near)
{
    const Eigen::RowVector3d b = (TR * RotationMatrix(a[0], a[1], a[2])).eulerAngles();
    Eigen::Vector3d out;
    for (int i = 0; i < 3; ++i)
        out[i] = near[i] + wrapAngle(b[i] - near[i]);
    return out;
}

} // namespace

void RollingShutterLinear::applyTransform(const RigidTransform3D& T)
{
    // The angle rates are re-derived from the rotated poses a readout half
    // before and after the middle.
    const Eigen::Vector3d a(m_params[0], m_params[1], m_params[2]);
    const Eigen::Vector3d w(m_params[6], m_params[7], m_params[8]);
    CameraExternals::applyTransform(T);
    const Eigen::Vector3d a0(m_params[0], m_params[1], m_params[2]);
    const Eigen::Vector3d plus = rotatedAngles(T.R, a + w, a0);
    const Eigen::Vector3d minus = rotatedAngles(T.R, a - w, a0);
    const Eigen::Vector3d w1 = 0.5 * (plus - minus);
    for (int i = 0; i < 3; ++i)
        m_params[6 + i] = w1[i];
}

RollingShutterLinearIMU::RollingShutterLinearIMU() : CameraExternals(9) {}

std::shared_ptr<CameraExternals> RollingShutterLinearIMU::cloneImpl() const
{
    return std::make_shared<RollingShutterLinearIMU>(*this);
}

void RollingShutterLinearIMU::setIMUSamples(const ImageIMUSamples& samples)
{
    m_samples = samples;
    m_rate.setZero();
    if (samples.empty())
        return;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& r : samples.rate)
        mean += r;
    mean /= double(samples.rate.size());
    // Over half the readout (t from 0 to 1) the camera turns by
    // mean * readout / 2 about its own axes; for small angles the Euler
    // increments of E are those rotation components.
    m_rate = 0.5 * samples.readoutTime * mean;
}

void RollingShutterLinearIMU::applyTransform(const RigidTransform3D& T)
{
    // The IMU rates are about the camera's own axes, which a similarity of
    // the world leaves unchanged.
    CameraExternals::applyTransform(T);
}

void RollingShutterLinearIMU::writeBin(BinWriter& w) const
{
    CameraExternals::writeBin(w);
    w.write<double>(m_samples.readoutTime);
    w.write<std::uint32_t>(std::uint32_t(m_samples.rate.size()));
    for (std::size_t i = 0; i < m_samples.rate.size(); ++i) {
        w.write<double>(i < m_samples.time.size() ? m_samples.time[i] : 0.0);
        w.writeBytes(m_samples.rate[i].data(), 3 * sizeof(double));
    }
}

void RollingShutterLinearIMU::readBin(BinReader& r)
{
    CameraExternals::readBin(r);
    ImageIMUSamples s;
    s.readoutTime = r.readDouble();
    const std::uint32_t n = r.readUInt32();
    r.checkCount(n, 4 * sizeof(double));
    s.time.resize(n);
    s.rate.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        s.time[i] = r.readDouble();
        r.readRaw(s.rate[i].data(), 3 * sizeof(double));
    }
    setIMUSamples(s);
}

std::shared_ptr<CameraExternals> makeCameraExternals(ShutterModelType type)
{
    switch (type) {
    case ShutterRollingLinear:
        return std::make_shared<RollingShutterLinear>();
    case ShutterRollingLinearIMU:
        return std::make_shared<RollingShutterLinearIMU>();
    case ShutterGlobal:
        return std::make_shared<CameraExternals>();
    }
    throw std::domain_error("unknown shutter model type " + std::to_string(int(type)));
}

} // namespace zomra
