#include <zomra/camera/Projection.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

namespace {

constexpr std::size_t kMaxMotion = 12;

struct Evaluation {
    Eigen::Vector2d px;
    Eigen::Matrix<double, 2, Eigen::Dynamic> dI;
    Eigen::Matrix<double, 2, Eigen::Dynamic> dM; // by the full motion block
    Eigen::Matrix<double, 2, 6> dR;
    Eigen::Matrix<double, 2, 3> dS;
};

// The projection of X with the given overrides, at the row time of rowY,
// with all derivatives when `jac` is set.
bool evaluate(const AbstractCamera& model, const CameraExternals& ext, const double* internals, OptimIntType intType,
              const double* motion, OptimExtType extType, const double* rig, const Eigen::Vector3d& X, double rowY,
              bool jac, Evaluation& e)
{
    double ip[AbstractCamera::kMaxParameters];
    const std::size_t ni = model.parameterCount();
    std::copy(model.parameters().begin(), model.parameters().end(), ip);
    if (internals)
        std::copy(internals, internals + model.parameterCount(intType), ip);

    double mp[kMaxMotion];
    const std::size_t nm = ext.parameterCount();
    std::copy(ext.parameters().begin(), ext.parameters().end(), mp);
    if (motion)
        for (std::size_t i = 0, n = ext.parameterCount(extType); i < n; ++i)
            mp[CameraExternals::selectedIndex(extType, i)] = motion[i];

    const double t = ext.rollingShutter() && model.height() > 0 ? 2.0 * rowY / model.height() - 1.0 : 0.0;
    Eigen::Vector3d Xp;
    double dXpM[3 * kMaxMotion];
    Eigen::Matrix3d dXpX;
    ext.transformPoint(mp, t, X, Xp, jac ? dXpM : nullptr, jac ? &dXpX : nullptr);

    Eigen::Vector3d Xc = Xp;
    Eigen::Matrix3d dXcXp = Eigen::Matrix3d::Identity();
    Eigen::Matrix<double, 3, 6> dXcR = Eigen::Matrix<double, 3, 6>::Zero();
    if (rig) {
        Eigen::Matrix3d Q, dQ[3];
        eulerTransposeWithDerivatives(rig, Q, jac ? dQ : nullptr);
        const Eigen::Vector3d d = Xp - Eigen::Vector3d(rig[3], rig[4], rig[5]);
        Xc = Q * d;
        dXcXp = Q;
        if (jac) {
            for (int i = 0; i < 3; ++i)
                dXcR.col(i) = dQ[i] * d;
            dXcR.rightCols<3>() = -Q;
        }
    }

    Eigen::Matrix<double, 2, 3> dPx;
    double dIx[AbstractCamera::kMaxParameters], dIy[AbstractCamera::kMaxParameters];
    if (!model.projectWith(ip, Xc, e.px, jac ? &dPx : nullptr, jac ? dIx : nullptr, jac ? dIy : nullptr))
        return false;
    if (jac) {
        e.dI.resize(2, Eigen::Index(ni));
        for (std::size_t i = 0; i < ni; ++i) {
            e.dI(0, Eigen::Index(i)) = dIx[i];
            e.dI(1, Eigen::Index(i)) = dIy[i];
        }
        const Eigen::Matrix<double, 2, 3> A = dPx * dXcXp;
        e.dS = A * dXpX;
        e.dM = A * Eigen::Map<const Eigen::Matrix<double, 3, Eigen::Dynamic>>(dXpM, 3, Eigen::Index(nm));
        e.dR = dPx * dXcR;
    }
    return true;
}

bool evaluateCamera(const CalibCamera& cam, const double* internals, OptimIntType intType, const double* motion,
                    OptimExtType extType, const double* rig, const Eigen::Vector3d& X, double rowY, bool jac,
                    Evaluation& e)
{
    if (!cam.model() || !cam.extPtr())
        return false;
    return evaluate(*cam.model(), cam.ext(), internals, intType, motion, extType, rig, X, rowY, jac, e);
}

void writeRows(const Eigen::Matrix<double, 2, Eigen::Dynamic>& J, const std::size_t* columns, std::size_t n,
               double w, double* jx, double* jy)
{
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Index c = Eigen::Index(columns ? columns[i] : i);
        if (jx)
            jx[i] = w * J(0, c);
        if (jy)
            jy[i] = w * J(1, c);
    }
}

// Residual plus the blocks of the given types; jx*/jy* may be null for a
// block the caller does not want.
bool residualAndJacobian(const CalibCamera& cam, const double* internals, const double* motion, const double* rig,
                         const Eigen::Vector3d& X, double x, double y, double w, OptimIntType intType,
                         OptimExtType extType, OptimRigType rigType, double* jxI, double* jyI, double* jxM,
                         double* jyM, double* jxR, double* jyR, double* jxS, double* jyS, double& ex, double& ey)
{
    Evaluation e;
    const bool jac = jxI || jyI || jxM || jyM || jxR || jyR || jxS || jyS;
    if (!evaluateCamera(cam, internals, intType, motion, extType, rig, X, y, jac, e)) {
        ex = ey = 0.0;
        return false;
    }
    ex = w * (e.px.x() - x);
    ey = w * (e.px.y() - y);
    if (!jac)
        return true;
    const AbstractCamera& model = *cam.model();
    const CameraExternals& ext = cam.ext();
    writeRows(e.dI, nullptr, model.parameterCount(intType), w, jxI, jyI);
    std::size_t cols[kMaxMotion];
    const std::size_t nm = ext.parameterCount(extType);
    for (std::size_t i = 0; i < nm; ++i)
        cols[i] = CameraExternals::selectedIndex(extType, i);
    writeRows(e.dM, cols, nm, w, jxM, jyM);
    if (rig) {
        const Eigen::Matrix<double, 2, Eigen::Dynamic> dR = e.dR;
        writeRows(dR, nullptr, rigParameterCount(rigType), w, jxR, jyR);
    }
    const Eigen::Matrix<double, 2, Eigen::Dynamic> dS = e.dS;
    writeRows(dS, nullptr, 3, w, jxS, jyS);
    return true;
}

Eigen::Vector3d point(const double* X)
{
    return Eigen::Vector3d(X[0], X[1], X[2]);
}

} // namespace

std::size_t rigParameterCount(OptimRigType type)
{
    switch (type) {
    case OptimRigRotation:
        return 3;
    case OptimRigRotationTranslation:
        return 6;
    default:
        return 0;
    }
}

bool inverseTransform(const AbstractCamera& model, const Eigen::Vector2d& px, Eigen::Vector3d& ray)
{
    return px.allFinite() && model.unproject(px, ray);
}

bool inverseTransform(const CalibCamera& camera, const Eigen::Vector2d& px, Eigen::Vector3d& ray)
{
    return camera.model() && inverseTransform(*camera.model(), px, ray);
}

Eigen::Vector3d inverseTransform(const CalibCamera& camera, const Eigen::Vector2d& px)
{
    Eigen::Vector3d ray;
    if (!inverseTransform(camera, px, ray))
        return Eigen::Vector3d::Zero();
    return ray;
}

bool transform(const AbstractCamera& model, const Eigen::Vector3d& ray, Eigen::Vector2d& px)
{
    return ray.allFinite() && model.project(ray, px);
}

bool transform(const CalibCamera& camera, const Eigen::Vector3d& ray, Eigen::Vector2d& px)
{
    return camera.model() && transform(*camera.model(), ray, px);
}

namespace projection {

bool project2(const AbstractCamera& model, const CameraExternals& ext, const Eigen::Vector3d& X, Eigen::Vector2d& px,
              bool exactRowTime)
{
    if (!X.allFinite())
        return false;
    Evaluation e;
    double row = 0.5 * model.height();
    if (!evaluate(model, ext, nullptr, OptimIntNone, nullptr, OptimExtNone, nullptr, X, row, false, e))
        return false;
    if (ext.rollingShutter() && exactRowTime) {
        // Solve g(row) = projected row - row = 0 by secant steps: the pose
        // moves little over the readout, so g is nearly linear.
        double r0 = row, g0 = e.px.y() - row;
        double r1 = e.px.y();
        for (int it = 0; it < 50 && std::abs(g0) > 1e-12 * (1.0 + std::abs(r0)); ++it) {
            if (!evaluate(model, ext, nullptr, OptimIntNone, nullptr, OptimExtNone, nullptr, X, r1, false, e))
                return false;
            const double g1 = e.px.y() - r1;
            const double dg = g1 - g0;
            const double next = dg != 0.0 ? r1 - g1 * (r1 - r0) / dg : e.px.y();
            r0 = r1, g0 = g1;
            r1 = std::isfinite(next) ? next : e.px.y();
        }
    }
    px = e.px;
    return true;
}

Eigen::Vector2d project2(const AbstractCamera& model, const CameraExternals& ext, const Eigen::Vector3d& X)
{
    Eigen::Vector2d px;
    if (!project2(model, ext, X, px, true))
        return Eigen::Vector2d::Constant(std::numeric_limits<double>::quiet_NaN());
    return px;
}

bool projectCheck(const CalibCamera& camera, const Eigen::Vector3d& X, Eigen::Vector2d& px)
{
    if (!camera.model())
        return false;
    const AbstractCamera& m = *camera.model();
    Eigen::Vector2d p;
    if (!project2(m, camera.ext(), X, p, true))
        return false;
    // project2 refuses what the model cannot image (behind a perspective
    // camera, beyond a fisheye's field of view).
    if (!(p.x() >= 0.0 && p.x() < m.width() && p.y() >= 0.0 && p.y() < m.height()))
        return false;
    px = p;
    return true;
}

bool projectLineCheck(const CalibCamera& camera, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                      std::vector<std::pair<double, double>>& segments, double step)
{
    segments.clear();
    if (!(step > 0.0) || !a.allFinite() || !b.allFinite())
        return false;
    const double length = (b - a).norm();
    const long n = std::max(1L, long(std::ceil(length / step)));
    bool open = false;
    double start = 0.0, last = 0.0;
    for (long i = 0; i <= n; ++i) {
        const double t = double(i) / double(n);
        Eigen::Vector2d px;
        const bool in = projectCheck(camera, a + t * (b - a), px);
        if (in && !open) {
            open = true;
            start = t;
        } else if (!in && open) {
            open = false;
            segments.emplace_back(start, last);
        }
        if (in)
            last = t;
    }
    if (open)
        segments.emplace_back(start, last);
    return !segments.empty();
}

bool isInsideROI(const CalibCamera& camera, const Eigen::Vector2d& px)
{
    if (!camera.model())
        return false;
    const AbstractCamera& m = *camera.model();
    if (!(px.x() >= 0.0 && px.x() < m.width() && px.y() >= 0.0 && px.y() < m.height()))
        return false;
    Eigen::Vector3d ray;
    return m.unproject(px, ray);
}

bool isInFieldOfView(const CalibCamera& camera, const Eigen::Vector3d& ray, double margin)
{
    if (!camera.model() || !ray.allFinite())
        return false;
    const AbstractCamera& m = *camera.model();
    Eigen::Vector2d px;
    if (!m.inDomain(ray) || !m.project(ray, px))
        return false;
    const double mx = margin * m.width(), my = margin * m.height();
    return px.x() >= -mx && px.x() <= m.width() + mx && px.y() >= -my && px.y() <= m.height() + my;
}

bool get3DRayFromOrigin2ImagePoint(const CalibCamera& camera, const Eigen::Vector2d& px, Eigen::Vector3d& direction,
                                   Eigen::Vector3d& origin)
{
    Eigen::Vector3d ray;
    if (!inverseTransform(camera, px, ray))
        return false;
    const CameraExternals& ext = camera.ext();
    const double t =
        ext.rollingShutter() && camera.model()->height() > 0 ? 2.0 * px.y() / camera.model()->height() - 1.0 : 0.0;
    direction = (ext.rotationRow(t) * ray).normalized();
    origin = ext.c + ext.translationRow(t);
    return true;
}

void getCameraRay(const CameraExternals& ext, Eigen::Vector3d& v)
{
    v = ext.R.matrix().col(2).normalized();
}

Eigen::Vector2d projectionError(const CalibCamera& camera, const Eigen::Vector3d& X, const Eigen::Vector2d& p)
{
    Eigen::Vector2d px;
    if (!camera.model() || !project2(*camera.model(), camera.ext(), X, px, true))
        return Eigen::Vector2d::Constant(std::numeric_limits<double>::infinity());
    return px - p;
}

} // namespace projection

bool compErr(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double& ex, double& ey)
{
    return residualAndJacobian(camera, nullptr, nullptr, nullptr, X, x, y, w, OptimIntNone, OptimExtNone, OptimRigNone,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ex, ey);
}

bool compErr(const CalibCamera& camera, const double* internals, const double* motion, const double* X, double x,
             double y, double w, double& ex, double& ey, OptimIntType intType, OptimExtType extType)
{
    return residualAndJacobian(camera, internals, motion, nullptr, point(X), x, y, w, intType, extType, OptimRigNone,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ex, ey);
}

bool compErrRig(const CalibCamera& camera, const double* internals, const double* motion, const double* rig,
                const double* X, double x, double y, double w, double& ex, double& ey, OptimIntType intType,
                OptimExtType extType)
{
    return residualAndJacobian(camera, internals, motion, rig, point(X), x, y, w, intType, extType, OptimRigNone,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ex, ey);
}

bool compJacS(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jxS,
              double* jyS, double& ex, double& ey)
{
    return residualAndJacobian(camera, nullptr, nullptr, nullptr, X, x, y, w, OptimIntNone, OptimExtNone, OptimRigNone,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, jxS, jyS, ex, ey);
}

bool compJacPos(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jxC,
                double* jyC, double& ex, double& ey)
{
    double jx[6], jy[6];
    if (!residualAndJacobian(camera, nullptr, nullptr, nullptr, X, x, y, w, OptimIntNone, OptimExtSix, OptimRigNone,
                             nullptr, nullptr, jx, jy, nullptr, nullptr, nullptr, nullptr, ex, ey))
        return false;
    std::copy(jx + 3, jx + 6, jxC);
    std::copy(jy + 3, jy + 6, jyC);
    return true;
}

bool compJacInt(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jxI,
                double* jyI, double& ex, double& ey, OptimIntType intType)
{
    return residualAndJacobian(camera, nullptr, nullptr, nullptr, X, x, y, w, intType, OptimExtNone, OptimRigNone, jxI,
                               jyI, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ex, ey);
}

bool compJacMS(const CalibCamera& camera, const double* internals, const double* motion, const double* X, double x,
               double y, double w, double* jxM, double* jyM, double* jxS, double* jyS, double& ex, double& ey,
               OptimIntType intType, OptimExtType extType)
{
    return residualAndJacobian(camera, internals, motion, nullptr, point(X), x, y, w, intType, extType, OptimRigNone,
                               nullptr, nullptr, jxM, jyM, nullptr, nullptr, jxS, jyS, ex, ey);
}

bool compJacIMS(const CalibCamera& camera, const double* internals, const double* motion, const double* X, double x,
                double y, double w, double* jxI, double* jyI, double* jxM, double* jyM, double* jxS, double* jyS,
                double& ex, double& ey, OptimIntType intType, OptimExtType extType)
{
    return residualAndJacobian(camera, internals, motion, nullptr, point(X), x, y, w, intType, extType, OptimRigNone,
                               jxI, jyI, jxM, jyM, nullptr, nullptr, jxS, jyS, ex, ey);
}

bool compJacIMS(const CalibCamera& camera, const Eigen::Vector3d& X, double x, double y, double w, double* jac,
                double& ex, double& ey)
{
    if (!camera.model())
        return false;
    const std::size_t ni = camera.model()->parameterCount();
    const std::size_t nm = camera.ext().parameterCount();
    const std::size_t row = ni + nm + 3;
    double* jx = jac;
    double* jy = jac + row;
    return residualAndJacobian(camera, nullptr, nullptr, nullptr, X, x, y, w, OptimIntAll, OptimExtMotionModel,
                               OptimRigNone, jx, jy, jx + ni, jy + ni, nullptr, nullptr, jx + ni + nm, jy + ni + nm, ex,
                               ey);
}

bool compJacMRS(const CalibCamera& camera, const double* internals, const double* motion, const double* rig,
                const double* X, double x, double y, double w, double* jxM, double* jyM, double* jxR, double* jyR,
                double* jxS, double* jyS, double& ex, double& ey, OptimIntType intType, OptimExtType extType,
                OptimRigType rigType)
{
    return residualAndJacobian(camera, internals, motion, rig, point(X), x, y, w, intType, extType, rigType, nullptr,
                               nullptr, jxM, jyM, jxR, jyR, jxS, jyS, ex, ey);
}

bool compJacIMRS(const CalibCamera& camera, const double* internals, const double* motion, const double* rig,
                 const double* X, double x, double y, double w, double* jxI, double* jyI, double* jxM, double* jyM,
                 double* jxR, double* jyR, double* jxS, double* jyS, double& ex, double& ey, OptimIntType intType,
                 OptimExtType extType, OptimRigType rigType)
{
    return residualAndJacobian(camera, internals, motion, rig, point(X), x, y, w, intType, extType, rigType, jxI, jyI,
                               jxM, jyM, jxR, jyR, jxS, jyS, ex, ey);
}

} // namespace zomra
