#include "zomra/math/RigidTransform3D.h"

#include "zomra/io/BinStreams.h"
#include "zomra/log/Log.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {

RigidTransform3D::RigidTransform3D() : t(Eigen::Vector3d::Zero()), s(1.0) {}

RigidTransform3D::RigidTransform3D(const RotationMatrix& R, const Eigen::Vector3d& t, double s)
    : R(R), t(t), s(s)
{
}

RigidTransform3D RigidTransform3D::fromParameters(double rx, double ry, double rz, double tx, double ty,
                                                  double tz, double s)
{
    return RigidTransform3D(RotationMatrix(rx, ry, rz), Eigen::Vector3d(tx, ty, tz), s);
}

void RigidTransform3D::set(const RotationMatrix& rotation, const Eigen::Vector3d& translation, double scale)
{
    R = rotation;
    t = translation;
    s = scale;
}

void RigidTransform3D::addTranslation(const Eigen::Vector3d& v) { t += v; }

Eigen::Vector3d RigidTransform3D::transform(const Eigen::Vector3d& p) const { return s * (R.matrix() * p) + t; }

RigidTransform3D RigidTransform3D::inverse() const
{
    if (!(s != 0.0 && std::isfinite(s)))
        throw std::domain_error("RigidTransform3D::inverse: the scale has no inverse");
    const Eigen::Matrix3d Rt = R.matrix().transpose();
    return RigidTransform3D(RotationMatrix(Rt), -(Rt * t) / s, 1.0 / s);
}

RigidTransform3D RigidTransform3D::operator*(const RigidTransform3D& o) const
{
    // s1 R1 (s2 R2 x + t2) + t1
    return RigidTransform3D(R * o.R, s * (R.matrix() * o.t) + t, s * o.s);
}

bool RigidTransform3D::identity(bool approximate) const
{
    if (!approximate)
        return R.matrix() == Eigen::Matrix3d::Identity() && t == Eigen::Vector3d::Zero() && s == 1.0;
    constexpr double tol = 1e-12;
    return (R.matrix() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() <= tol &&
           t.cwiseAbs().maxCoeff() <= tol && std::abs(s - 1.0) <= tol;
}

void RigidTransform3D::writeBin(BinWriter& w) const
{
    double v[13];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v[3 * i + j] = R(i, j);
    v[9] = t[0];
    v[10] = t[1];
    v[11] = t[2];
    v[12] = s;
    w.writeBytes(v, sizeof v);
}

void RigidTransform3D::readBin(BinReader& r)
{
    double v[13];
    r.readRaw(v, sizeof v);
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = v[3 * i + j];
    set(RotationMatrix(m), Eigen::Vector3d(v[9], v[10], v[11]), v[12]);
}

bool RigidTransform3D::operator==(const RigidTransform3D& o) const { return R == o.R && t == o.t && s == o.s; }

std::ostream& operator<<(std::ostream& os, const RigidTransform3D& tr)
{
    return os << "R: " << tr.R << " t: [ " << tr.t[0] << ' ' << tr.t[1] << ' ' << tr.t[2] << " ] s: " << tr.s;
}

log::LogStreamer& operator<<(log::LogStreamer& s, const RigidTransform3D& tr)
{
    std::ostringstream os;
    os << tr;
    return s << os.str();
}

} // namespace zomra
