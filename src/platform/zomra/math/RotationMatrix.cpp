#include "zomra/math/RotationMatrix.h"

#include "zomra/log/Log.h"

#include <cmath>
#include <ostream>
#include <sstream>

namespace zomra {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 180.0 / kPi;

double toRad(double a, UnitAngle unit) { return unit == UnitDegrees ? a / kRadToDeg : a; }
double toDeg(double a, UnitAngle unit) { return unit == UnitDegrees ? a : a * kRadToDeg; }

void convertAngles(double (&a)[3], UnitAngle& from, UnitAngle to)
{
    if (from == to)
        return;
    for (double& v : a)
        v = to == UnitDegrees ? toDeg(v, from) : toRad(v, from);
    from = to;
}

std::ostream& printAngles(std::ostream& os, double a0, double a1, double a2, UnitAngle unit, bool valid)
{
    os << "[ " << a0 << ' ' << a1 << ' ' << a2 << " ] " << (unit == UnitDegrees ? "deg" : "rad");
    if (!valid)
        os << " (invalid)";
    return os;
}

template <class T>
log::LogStreamer& logAngles(log::LogStreamer& s, const T& value)
{
    std::ostringstream os;
    os << value;
    return s << os.str();
}

Eigen::Matrix3d eulerMatrix(double w, double p, double k)
{
    const double cw = std::cos(w), sw = std::sin(w);
    const double cp = std::cos(p), sp = std::sin(p);
    const double ck = std::cos(k), sk = std::sin(k);
    Eigen::Matrix3d m;
    m << cp * ck, sw * sp * ck + cw * sk, sw * sk - cw * sp * ck,  //
        -cp * sk, cw * ck - sw * sp * sk, cw * sp * sk + sw * ck,  //
        sp, -sw * cp, cw * cp;
    return m;
}

// Elementary active rotations about z, y and x.
Eigen::Matrix3d rotZ(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    m << c, -s, 0, s, c, 0, 0, 0, 1;
    return m;
}

Eigen::Matrix3d rotY(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    m << c, 0, s, 0, 1, 0, -s, 0, c;
    return m;
}

Eigen::Matrix3d rotX(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    m << 1, 0, 0, 0, c, -s, 0, s, c;
    return m;
}

} // namespace

RotationMatrix::RotationMatrix() : m_R(Eigen::Matrix3d::Identity()) {}

RotationMatrix::RotationMatrix(const Eigen::Matrix3d& matrix) : m_R(matrix) {}

RotationMatrix::RotationMatrix(double a1, double a2, double a3) : m_R(eulerMatrix(a1, a2, a3)) {}

void RotationMatrix::set(double a1, double a2, double a3) { m_R = eulerMatrix(a1, a2, a3); }

Eigen::RowVector3d RotationMatrix::eulerAngles() const
{
    const Eigen::Matrix3d& e = m_R;
    const double cosPhi = std::hypot(e(0, 0), e(1, 0));
    // atan2 of the sine against the cosine is accurate near +-pi/2, where
    // asin(e(2,0)) would lose half of the digits.
    const double phi = std::atan2(e(2, 0), cosPhi);
    double omega, kappa;
    if (cosPhi > 1e-12) {
        omega = std::atan2(-e(2, 1), e(2, 2));
        kappa = std::atan2(-e(1, 0), e(0, 0));
    } else {
        // Gimbal lock: only omega +- kappa is defined; put it all into omega.
        kappa = 0.0;
        omega = std::atan2(e(1, 2), e(1, 1));
    }
    return {omega, phi, kappa};
}

Eigen::RowVector3d RotationMatrix::eulerAnglesAsDegree() const { return eulerAngles() * kRadToDeg; }

void RotationMatrix::setOmegaPhiKappa(double omega, double phi, double kappa)
{
    m_R = eulerMatrix(omega, phi, kappa).transpose();
    m_R.col(1) = -m_R.col(1);
    m_R.col(2) = -m_R.col(2);
}

void RotationMatrix::getOmegaPhiKappa(double& omega, double& phi, double& kappa) const
{
    const Eigen::Matrix3d& r = m_R;
    omega = std::atan2(r(1, 2), -r(2, 2));
    phi = std::atan2(-r(0, 2), std::sqrt(r(2, 2) * r(2, 2) + r(1, 2) * r(1, 2)));
    kappa = std::atan2(r(0, 1), r(0, 0));
}

Eigen::Vector3d RotationMatrix::getOmegaPhiKappa() const
{
    Eigen::Vector3d opk;
    getOmegaPhiKappa(opk[0], opk[1], opk[2]);
    return opk;
}

void RotationMatrix::setOmegaPhiKappaRelative(double omega, double phi, double kappa)
{
    m_R = eulerMatrix(omega, phi, kappa).transpose();
}

void RotationMatrix::setYawPitchRoll(double yaw, double pitch, double roll, bool perpCamera,
                                     const Eigen::Vector3d& e1, const Eigen::Vector3d& e2,
                                     const Eigen::Vector3d& e3)
{
    const Eigen::Matrix3d bodyToNed = rotZ(yaw) * rotY(pitch) * rotX(roll);
    Eigen::Matrix3d nedToWorld;
    nedToWorld.col(0) = e2;
    nedToWorld.col(1) = e1;
    nedToWorld.col(2) = -e3;
    // Columns: the camera axes x, y, z in body coordinates.
    Eigen::Matrix3d cameraToBody;
    if (perpCamera)
        cameraToBody << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    else
        cameraToBody << 0, 0, 1, 1, 0, 0, 0, 1, 0;
    m_R = nedToWorld * bodyToNed * cameraToBody;
}

RotationMatrix RotationMatrix::transpose() const { return RotationMatrix(Eigen::Matrix3d(m_R.transpose())); }

RotationMatrix RotationMatrix::operator*(const RotationMatrix& other) const
{
    return RotationMatrix(Eigen::Matrix3d(m_R * other.m_R));
}

Eigen::Vector3d RotationMatrix::operator*(const Eigen::Vector3d& v) const { return m_R * v; }

bool RotationMatrix::operator==(const RotationMatrix& other) const { return m_R == other.m_R; }

std::ostream& operator<<(std::ostream& os, const RotationMatrix& r)
{
    os << '[';
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            os << ';';
        for (int j = 0; j < 3; ++j)
            os << ' ' << r(i, j);
    }
    return os << " ]";
}

log::LogStreamer& operator<<(log::LogStreamer& s, const RotationMatrix& r)
{
    std::ostringstream os;
    os << r;
    return s << os.str();
}

// --- OmegaPhiKappa --------------------------------------------------------------

OmegaPhiKappa::OmegaPhiKappa(UnitAngle unit) { reset(unit); }

OmegaPhiKappa::OmegaPhiKappa(double omega, double phi, double kappa, UnitAngle unit, bool valid)
{
    reset(omega, phi, kappa, unit, valid);
}

void OmegaPhiKappa::reset(UnitAngle unit) { reset(0, 0, 0, unit, false); }

void OmegaPhiKappa::reset(double omega, double phi, double kappa, UnitAngle unit, bool valid)
{
    m_a[0] = omega;
    m_a[1] = phi;
    m_a[2] = kappa;
    m_unit = unit;
    m_valid = valid;
}

void OmegaPhiKappa::convert(UnitAngle unit) { convertAngles(m_a, m_unit, unit); }

double OmegaPhiKappa::omegaRad() const { return toRad(m_a[0], m_unit); }
double OmegaPhiKappa::phiRad() const { return toRad(m_a[1], m_unit); }
double OmegaPhiKappa::kappaRad() const { return toRad(m_a[2], m_unit); }
double OmegaPhiKappa::omegaDeg() const { return toDeg(m_a[0], m_unit); }
double OmegaPhiKappa::phiDeg() const { return toDeg(m_a[1], m_unit); }
double OmegaPhiKappa::kappaDeg() const { return toDeg(m_a[2], m_unit); }

// --- YawPitchRoll ----------------------------------------------------------------

YawPitchRoll::YawPitchRoll(UnitAngle unit) { reset(unit); }

YawPitchRoll::YawPitchRoll(double yaw, double pitch, double roll, UnitAngle unit, bool valid)
{
    reset(yaw, pitch, roll, unit, valid);
}

void YawPitchRoll::reset(UnitAngle unit) { reset(0, 0, 0, unit, false); }

void YawPitchRoll::reset(double yaw, double pitch, double roll, UnitAngle unit, bool valid)
{
    m_a[0] = yaw;
    m_a[1] = pitch;
    m_a[2] = roll;
    m_unit = unit;
    m_valid = valid;
}

void YawPitchRoll::convert(UnitAngle unit) { convertAngles(m_a, m_unit, unit); }

double YawPitchRoll::yawRad() const { return toRad(m_a[0], m_unit); }
double YawPitchRoll::pitchRad() const { return toRad(m_a[1], m_unit); }
double YawPitchRoll::rollRad() const { return toRad(m_a[2], m_unit); }
double YawPitchRoll::yawDeg() const { return toDeg(m_a[0], m_unit); }
double YawPitchRoll::pitchDeg() const { return toDeg(m_a[1], m_unit); }
double YawPitchRoll::rollDeg() const { return toDeg(m_a[2], m_unit); }

bool YawPitchRoll::equalOrientation(const YawPitchRoll& o) const
{
    if (m_valid != o.m_valid)
        return false;
    if (!m_valid)
        return true;
    const double a[3] = {yawRad(), pitchRad(), rollRad()};
    const double b[3] = {o.yawRad(), o.pitchRad(), o.rollRad()};
    for (int i = 0; i < 3; ++i) {
        // The difference folded into [-pi, pi].
        const double d = std::remainder(a[i] - b[i], 2.0 * kPi);
        if (!(std::abs(d) <= 1e-9))
            return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& os, const OmegaPhiKappa& a)
{
    return printAngles(os, a.omega(), a.phi(), a.kappa(), a.unit(), a.valid());
}

log::LogStreamer& operator<<(log::LogStreamer& s, const OmegaPhiKappa& a) { return logAngles(s, a); }

std::ostream& operator<<(std::ostream& os, const YawPitchRoll& a)
{
    return printAngles(os, a.yaw(), a.pitch(), a.roll(), a.unit(), a.valid());
}

log::LogStreamer& operator<<(log::LogStreamer& s, const YawPitchRoll& a) { return logAngles(s, a); }

} // namespace zomra
