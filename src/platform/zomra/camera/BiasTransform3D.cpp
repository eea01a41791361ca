#include <zomra/camera/BiasTransform3D.h>

#include <zomra/camera/CameraExternals.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace zomra {

BiasTransform3D::BiasTransform3D() = default;

BiasTransform3D::BiasTransform3D(Type type)
{
    reset(type);
}

std::size_t BiasTransform3D::nrParameters(Type type)
{
    switch (type) {
    case Shift:
        return 3;
    case Similarity:
        return 7;
    default:
        return 0;
    }
}

void BiasTransform3D::reset(Type type)
{
    m_type = type;
    m_params.assign(nrParameters(type), 0.0);
    if (type == Similarity)
        m_params[6] = 1.0;
}

RigidTransform3D BiasTransform3D::getBiasTransform() const
{
    const double* p = m_params.data();
    switch (m_type) {
    case Shift:
        return RigidTransform3D(RotationMatrix(), Eigen::Vector3d(p[0], p[1], p[2]), 1.0);
    case Similarity:
        return RigidTransform3D::fromParameters(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    default:
        return RigidTransform3D();
    }
}

Eigen::Vector3d BiasTransform3D::transform(const double* p, const Eigen::Vector3d& v) const
{
    switch (m_type) {
    case Shift:
        return v + Eigen::Vector3d(p[0], p[1], p[2]);
    case Similarity:
        return p[6] * (RotationMatrix(p[0], p[1], p[2]) * v) + Eigen::Vector3d(p[3], p[4], p[5]);
    default:
        return v;
    }
}

void BiasTransform3D::compJac(const double* p, const CameraExternals& ext, const Eigen::Vector3d& g, double w,
                              const Eigen::Vector3d& acc, double* row0, double* row1, double* row2,
                              Eigen::Vector3d& res) const
{
    const Eigen::Vector3d& c = ext.c;
    const Eigen::Vector3d scale = w * acc.cwiseInverse();
    res = (transform(p, c) - g).cwiseProduct(scale);
    double* rows[3] = {row0, row1, row2};
    const std::size_t n = m_params.size();
    Eigen::Matrix<double, 3, Eigen::Dynamic> J(3, Eigen::Index(n));
    if (m_type == Shift) {
        J = Eigen::Matrix3d::Identity();
    } else if (m_type == Similarity) {
        // E(r) = M(r)^T with M the helper's matrix, so dE = dM^T.
        Eigen::Matrix3d M, dM[3];
        eulerTransposeWithDerivatives(p, M, dM);
        for (int i = 0; i < 3; ++i)
            J.col(i) = p[6] * (dM[i].transpose() * c);
        J.block<3, 3>(0, 3).setIdentity();
        J.col(6) = M.transpose() * c;
    }
    for (int k = 0; k < 3; ++k)
        if (rows[k])
            for (std::size_t i = 0; i < n; ++i)
                rows[k][i] = scale[k] * J(k, Eigen::Index(i));
}

void BiasTransform3D::setRigidTransform(const RigidTransform3D& T)
{
    reset(Similarity);
    const Eigen::RowVector3d a = T.R.eulerAngles();
    m_params = {a[0], a[1], a[2], T.t.x(), T.t.y(), T.t.z(), T.s};
}

void BiasTransform3D::setShift(const Eigen::Vector3d& v)
{
    reset(Shift);
    m_params = {v.x(), v.y(), v.z()};
}

void BiasTransform3D::writeBin(BinWriter& w) const
{
    w.write<std::int32_t>(m_type);
    w.write<std::uint32_t>(std::uint32_t(m_params.size()));
    w.writeBytes(m_params.data(), m_params.size() * sizeof(double));
}

void BiasTransform3D::readBin(BinReader& r)
{
    const std::int32_t type = r.readInt32();
    if (type < None || type > Similarity)
        throw std::runtime_error("GPS bias record: unknown type " + std::to_string(type));
    const std::uint32_t n = r.readUInt32();
    if (n != nrParameters(Type(type)))
        throw std::runtime_error("GPS bias record: parameter count does not match its type");
    std::vector<double> values;
    r.readVector(values, n);
    m_type = Type(type);
    m_params = values;
}

std::ostream& operator<<(std::ostream& os, const BiasTransform3D& b)
{
    os << "BiasTransform3D type " << int(b.type()) << " [";
    for (std::size_t i = 0; i < b.nrParameters(); ++i)
        os << ' ' << b.parameters()[i];
    return os << " ]";
}

log::LogStreamer& operator<<(log::LogStreamer& s, const BiasTransform3D& b)
{
    std::ostringstream os;
    os << b;
    return s << os.str();
}

} // namespace zomra
