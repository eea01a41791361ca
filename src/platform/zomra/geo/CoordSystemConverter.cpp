#include "zomra/geo/CoordSystemConverter.h"

#include "zomra/log/Log.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>

namespace zomra::geo {

namespace {

// Round-trip tolerance of validTransformation, in metres.
constexpr double kRoundTripTolerance = 1e-3;

bool usableScale(double s) { return std::isfinite(s) && s > 0.0; }

} // namespace

CoordSystemConverter::CoordSystemConverter() = default;

CoordSystemConverter::CoordSystemConverter(const CoordSystem& a, const CoordSystem& b) : m_a(a), m_b(b)
{
    update();
}

CoordSystemConverter::~CoordSystemConverter() = default;

void CoordSystemConverter::reset()
{
    m_a = CoordSystem();
    m_b = CoordSystem();
    m_hasLocal = false;
    m_local = RigidTransform3D();
    update();
}

void CoordSystemConverter::update()
{
    const bool emptyA = m_a.wktType() == CoordSystem::WktNone, emptyB = m_b.wktType() == CoordSystem::WktNone;
    m_same = !emptyA && !emptyB && m_a.equal(m_b);
    if (m_hasLocal)
        m_valid = true;
    else if (emptyA || emptyB)
        m_valid = false;
    else
        m_valid = m_same || m_a.convertable(m_b);
    m_distFactor = a2bLinearUnitsFactor() * (m_hasLocal ? m_local.s : 1.0);
}

double CoordSystemConverter::a2bLinearUnitsFactor() const
{
    const double fa = m_a.linearUnitFactor(), fb = m_b.linearUnitFactor();
    if (!usableScale(fa) || !usableScale(fb))
        return 1.0;
    return fa / fb;
}

void CoordSystemConverter::setLocalTransfImpl(const RigidTransform3D& t)
{
    if (!usableScale(t.s) || !t.t.allFinite() || !t.R.matrix().allFinite()) {
        zomra::log_warning() << "Ignoring a local coordinate transform without a finite positive scale";
        return;
    }
    m_local = t;
    m_hasLocal = true;
    update();
}

bool CoordSystemConverter::convert(const Eigen::Vector3d& p, Eigen::Vector3d& q, bool aToB) const
{
    if (!m_valid || !p.allFinite())
        return false;
    if (m_hasLocal) {
        const Eigen::Vector3d r = aToB ? m_local.transform(p) : m_local.inverse().transform(p);
        if (!r.allFinite())
            return false;
        q = r;
        return true;
    }
    if (m_same) {
        q = p;
        return true;
    }
    return aToB ? m_a.toOtherCS(p, q, m_b) : m_b.toOtherCS(p, q, m_a);
}

bool CoordSystemConverter::a2b(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    return convert(p, q, true);
}

bool CoordSystemConverter::a2b(double x, double y, double z, double& xb, double& yb, double& zb) const
{
    Eigen::Vector3d q;
    if (!a2b(Eigen::Vector3d(x, y, z), q))
        return false;
    xb = q[0];
    yb = q[1];
    zb = q[2];
    return true;
}

bool CoordSystemConverter::b2a(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    return convert(p, q, false);
}

bool CoordSystemConverter::validTransformation(const Eigen::Vector3d& p) const
{
    Eigen::Vector3d q, back;
    if (!a2b(p, q) || !b2a(q, back))
        return false;
    // Geographic systems: compare in metres through the system's own test.
    if (m_a.isGeogCS())
        return m_a.equalCoords(p, back, kRoundTripTolerance, kRoundTripTolerance);
    const double f = usableScale(m_a.linearUnitFactor()) ? m_a.linearUnitFactor() : 1.0;
    return (p - back).norm() * f <= kRoundTripTolerance;
}

// --- OutCoordSystemConverter ----------------------------------------------------

OutCoordSystemConverter::OutCoordSystemConverter() = default;

OutCoordSystemConverter::OutCoordSystemConverter(const OutCoordSystem& a, const OutCoordSystem& b)
    : CoordSystemConverter(a, b), m_outA(a), m_outB(b)
{
    computeAxesRotation();
}

void OutCoordSystemConverter::reset()
{
    CoordSystemConverter::reset();
    m_outA = OutCoordSystem();
    m_outB = OutCoordSystem();
    m_axesRot = RotationMatrix();
    m_axesValid = false;
}

void OutCoordSystemConverter::setLocalTransf(const RigidTransform3D& t)
{
    setLocalTransfImpl(t);
    computeAxesRotation();
}

void OutCoordSystemConverter::computeAxesRotation()
{
    m_axesRot = RotationMatrix();
    m_axesValid = false;
    if (!valid())
        return;
    if (hasLocalTransf()) {
        m_axesRot = localTransf().R;
        m_axesValid = true;
        return;
    }
    const Eigen::Vector3d pa = m_outA.offset;
    Eigen::Vector3d pb;
    Eigen::Vector3d a1, a2, a3, b1, b2, b3;
    if (!a2b(pa, pb) || !m_outA.getTangentAxes(pa, a1, a2, a3) || !m_outB.getTangentAxes(pb, b1, b2, b3)) {
        zomra::log_warning() << "Cannot relate the local axes of " << m_outA.name() << " and " << m_outB.name()
                             << " at " << pa.x() << " " << pa.y() << " " << pa.z()
                             << ": orientations will not convert";
        return;
    }
    Eigen::Matrix3d ea, eb;
    ea << a1, a2, a3;
    eb << b1, b2, b3;
    // East/North/Up components are what both frames share: a direction v of
    // A has components ea^-1 v, which B writes as eb * ea^-1 v. The tangent
    // axes are orthonormal, so the inverse is the transpose; re-orthonormalise
    // the product to remove the rounding of the numerical axes.
    const Eigen::Matrix3d m = eb * ea.transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d r = svd.matrixU() * svd.matrixV().transpose();
    if (r.determinant() < 0) {
        zomra::log_warning() << "The axes of " << m_outA.name() << " and " << m_outB.name()
                             << " differ in handedness: orientations will not convert";
        return;
    }
    m_axesRot = RotationMatrix(r);
    m_axesValid = true;
}

bool OutCoordSystemConverter::aProc2bProc(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    Eigen::Vector3d r;
    if (!a2b(p + m_outA.offset, r))
        return false;
    q = r - m_outB.offset;
    return true;
}

Eigen::Vector3d OutCoordSystemConverter::aProc2bProc(const Eigen::Vector3d& p) const
{
    Eigen::Vector3d q = Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
    aProc2bProc(p, q);
    return q;
}

bool OutCoordSystemConverter::aRot2bRot(const Eigen::Vector3d& p, const RotationMatrix& R, Eigen::Vector3d& pb,
                                        RotationMatrix& Rb) const
{
    if (!m_axesValid)
        return false;
    Eigen::Vector3d q;
    if (!aProc2bProc(p, q))
        return false;
    pb = q;
    Rb = m_axesRot * R;
    return true;
}

} // namespace zomra::geo
