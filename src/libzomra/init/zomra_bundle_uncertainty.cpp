// Uncertainty of track positions, camera positions and camera internals from
// the reprojection Jacobians, with everything else held fixed.

#include "libzomra/init/zomra_bundle.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_initial_processing.h"

#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>
#include <zomra/math/InverseSymm3x3.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace zomra {

namespace {

const CalibCamera& cameraOf(const CameraImageVector& cams, int cam)
{
    return *cams[static_cast<std::size_t>(cam)].calibCamera;
}

// Usable camera and a ray that is stored or can be computed (not stored).
bool countable(const CameraImageVector& cams, const CalibratedImagePoint& o)
{
    if (!InitialProcessing::usableCamera(cams, o.cam))
        return false;
    if (!o.p2h.isZero() && o.p2h.allFinite())
        return true;
    Eigen::Vector3d ray;
    return inverseTransform(cameraOf(cams, o.cam), o.p2, ray) && !ray.isZero();
}

// The packed normal matrix of a 3D quantity with its residual statistics.
struct Normal3
{
    double H[6] = {0, 0, 0, 0, 0, 0};
    double sse = 0.0;
    int n = 0;

    void add(const double* jx, const double* jy, double ex, double ey)
    {
        H[0] += jx[0] * jx[0] + jy[0] * jy[0];
        H[1] += jx[0] * jx[1] + jy[0] * jy[1];
        H[2] += jx[0] * jx[2] + jy[0] * jy[2];
        H[3] += jx[1] * jx[1] + jy[1] * jy[1];
        H[4] += jx[1] * jx[2] + jy[1] * jy[2];
        H[5] += jx[2] * jx[2] + jy[2] * jy[2];
        sse += ex * ex + ey * ey;
        n += 2;
    }
};

Eigen::Matrix3d unpack(const double* p)
{
    Eigen::Matrix3d M;
    M << p[0], p[1], p[2], p[1], p[3], p[4], p[2], p[4], p[5];
    return M;
}

// Normal matrix of the track position over its countable observations
// (residual factor 1 / scale when scaled, else 1; weight above 0.5 only when
// inliersOnly).
Normal3 pointNormal(const CameraImageVector& cams, const PointTrack& t, bool scaled, bool inliersOnly)
{
    Normal3 N;
    for (const CalibratedImagePoint& o : t.points) {
        if ((inliersOnly && !(o.weight > 0.5)) || !countable(cams, o))
            continue;
        double jx[3] = {0, 0, 0}, jy[3] = {0, 0, 0}, ex = 0.0, ey = 0.0;
        compJacS(cameraOf(cams, o.cam), t.p3, o.p2.x(), o.p2.y(), scaled ? 1.0 / o.scale : 1.0, jx, jy, ex, ey);
        N.add(jx, jy, ex, ey);
    }
    return N;
}

int countCountable(const CameraImageVector& cams, const PointTrack& t, bool inliersOnly)
{
    int k = 0;
    for (const CalibratedImagePoint& o : t.points)
        if ((!inliersOnly || o.weight > 0.5) && countable(cams, o))
            ++k;
    return k;
}

// Derivatives of the residual by the first `size` internal parameters of the
// camera model (all of them evaluated, the leading ones kept).
bool internalJacobian(const CalibCamera& camera, const Eigen::Vector3d& X, const CalibratedImagePoint& o,
                      Eigen::Index size, Eigen::VectorXd& J1, Eigen::VectorXd& J2, double& ex, double& ey)
{
    const std::size_t count = camera.model() ? camera.model()->parameterCount() : 0;
    std::vector<double> jx(count, 0.0), jy(count, 0.0);
    ex = ey = 0.0;
    compJacInt(camera, X, o.p2.x(), o.p2.y(), 1.0, jx.data(), jy.data(), ex, ey, OptimIntAll);
    J1 = Eigen::VectorXd::Zero(size);
    J2 = Eigen::VectorXd::Zero(size);
    for (Eigen::Index i = 0; i < size && static_cast<std::size_t>(i) < count; ++i) {
        J1[i] = jx[static_cast<std::size_t>(i)];
        J2[i] = jy[static_cast<std::size_t>(i)];
    }
    return count > 0;
}

} // namespace

bool Bundle::computeSigma3D(const PointTrack& t, Eigen::Vector3d& sigma, double& s2) const
{
    Eigen::Vector3d axis;
    return computeSigma3D(t, sigma, axis, s2);
}

bool Bundle::computeSigma3D(const PointTrack& t, Eigen::Vector3d& sigma, Eigen::Vector3d& axis, double& s2) const
{
    sigma.setZero();
    axis.setZero();
    s2 = 0.0;
    if (countCountable(m_cameras, t, false) < 2)
        return false;

    double longest = -1.0;
    for (const CalibratedImagePoint& o : t.points) {
        if (!countable(m_cameras, o))
            continue;
        Eigen::Vector3d u, origin;
        if (!projection::get3DRayFromOrigin2ImagePoint(cameraOf(m_cameras, o.cam), o.p2, u, origin))
            continue;
        const Eigen::Vector3d foot = origin + (t.p3 - origin).dot(u) * u;
        const Eigen::Vector3d v = foot - t.p3;
        if (v.squaredNorm() >= longest) {
            longest = v.squaredNorm();
            axis = v;
        }
    }

    const Normal3 N = pointNormal(m_cameras, t, false, false);
    s2 = N.sse / (N.n - 3);
    double Hi[6], det = 0.0;
    if (!inverseSymm3x3(N.H, Hi, det, 1e-10, false)) {
        sigma.setConstant(std::sqrt(s2));
        return false;
    }
    sigma = Eigen::Vector3d(std::sqrt(s2 * Hi[0]), std::sqrt(s2 * Hi[3]), std::sqrt(s2 * Hi[5]));
    return true;
}

namespace bundle {

bool setSigma3D(const CameraImageVector& cams, double minimum, PointTrackControl& p)
{
    p.xyzError = Eigen::Vector3d::Ones();
    if (countCountable(cams, p, true) < 2)
        return false;
    Normal3 N = pointNormal(cams, p, true, true);
    const double s2 = N.sse / (N.n - 3);
    for (double& h : N.H)
        h /= N.n;
    double Hi[6], det = 0.0;
    if (!inverseSymm3x3(N.H, Hi, det, 1e-10, false)) {
        p.xyzError.setConstant(std::max(s2, minimum));
        return false;
    }
    p.xyzError = Eigen::Vector3d(std::max(s2 * Hi[0], minimum), std::max(s2 * Hi[3], minimum),
                                 std::max(s2 * Hi[5], minimum));
    return true;
}

bool computeErrorEllipsoidTrack(const CameraImageVector& cams, const PointTrack& t, Eigen::Matrix3d& E)
{
    if (countCountable(cams, t, false) < 2)
        return false;
    const Normal3 N = pointNormal(cams, t, false, false);
    const double s2 = N.sse / (N.n - 3);
    double Hi[6], det = 0.0;
    if (!inverseSymm3x3(N.H, Hi, det, 1e-10, false)) {
        E(0, 0) = E(1, 1) = E(2, 2) = std::sqrt(s2);
        return false;
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(unpack(Hi), Eigen::ComputeFullU);
    const Eigen::Vector3d s = svd.singularValues();
    for (int k = 0; k < 3; ++k)
        E.row(k) = std::sqrt(s[k]) * svd.matrixU().col(k).transpose();
    return true;
}

void computeErrorEllipsoidCameraPos(const PointTrackVector& tracks, const CameraImageVector& cams,
                                    std::vector<Eigen::Matrix3d>& E)
{
    E.resize(cams.size(), Eigen::Matrix3d::Zero());
    std::vector<Normal3> normals(cams.size());
    for (const PointTrack& t : tracks.tracks)
        for (const CalibratedImagePoint& o : t.points) {
            if (!InitialProcessing::usableCamera(cams, o.cam))
                continue;
            double jx[3] = {0, 0, 0}, jy[3] = {0, 0, 0}, ex = 0.0, ey = 0.0;
            compJacPos(cameraOf(cams, o.cam), t.p3, o.p2.x(), o.p2.y(), 1.0, jx, jy, ex, ey);
            normals[static_cast<std::size_t>(o.cam)].add(jx, jy, ex, ey);
        }
    for (std::size_t c = 0; c < cams.size(); ++c) {
        const Normal3& N = normals[c];
        if (N.n < 3)
            continue;
        const double s2 = N.sse / (N.n - 3);
        log_debug() << N.n << " sig0: " << s2 << " mat: " << N.H[0] << " " << N.H[1] << " " << N.H[2] << " "
                    << N.H[3] << " " << N.H[4] << " " << N.H[5];
        double Hi[6], det = 0.0;
        if (!inverseSymm3x3(N.H, Hi, det, 1e-10, false)) {
            E[c](0, 0) = E[c](1, 1) = E[c](2, 2) = std::sqrt(s2);
            continue;
        }
        const Eigen::Matrix3d C = s2 * unpack(Hi);
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(C, Eigen::ComputeFullU);
        const Eigen::Vector3d s = svd.singularValues();
        for (int r = 0; r < 3; ++r) {
            E[c].row(r) = std::sqrt(s[r]) * svd.matrixU().col(r).transpose();
            log_debug() << s[r] << ": " << E[c](r, 0) << " " << E[c](r, 1) << " " << E[c](r, 2);
        }
        log_debug() << cams[c].fileName << " " << std::sqrt(C(0, 0)) << " " << std::sqrt(C(1, 1)) << " "
                    << std::sqrt(C(2, 2));
    }
}

} // namespace bundle

void Bundle::computeErrorEllipsoidCameraPos(const PointTrackVector& tracks, std::vector<Eigen::Matrix3d>& E) const
{
    bundle::computeErrorEllipsoidCameraPos(tracks, m_cameras, E);
}

void Bundle::computeErrorCameraInternals(const PointTrackVector& tracks, unsigned long m, Eigen::VectorXd& sigma) const
{
    log_debug() << "computeErrorEllipsoidCameraInternals " << " " << m << " "
                << static_cast<unsigned long>(tracks.tracks.size()) << " " << static_cast<long>(sigma.size());
    Eigen::VectorXd D = Eigen::VectorXd::Zero(sigma.size());
    double sse = 0.0;
    int n = 0;
    for (const PointTrack& t : tracks.tracks)
        for (const CalibratedImagePoint& o : t.points) {
            if (!InitialProcessing::usableCamera(m_cameras, o.cam)
                || m_cameras[static_cast<std::size_t>(o.cam)].cameraIndex() != m)
                continue;
            Eigen::VectorXd J1, J2;
            double ex = 0.0, ey = 0.0;
            internalJacobian(cameraOf(m_cameras, o.cam), t.p3, o, sigma.size(), J1, J2, ex, ey);
            D += J1.cwiseAbs2() + J2.cwiseAbs2();
            sse += ex * ex + ey * ey;
            n += 2;
        }
    if (n < 3)
        return;
    const double s2 = sse / (n - 3);
    log_debug() << n << " sig0: " << s2;
    sigma = (s2 * D.cwiseInverse()).cwiseSqrt();
    std::ostringstream row;
    row << sigma.transpose();
    log_debug() << QString::fromStdString(row.str());
}

void Bundle::computeErrorEllipsoidCameraInternals(const PointTrackVector& tracks, unsigned long m,
                                                  Eigen::MatrixXd& C) const
{
    log_debug() << "computeErrorEllipsoidCameraInternals " << " " << m << " "
                << static_cast<unsigned long>(tracks.tracks.size()) << " " << static_cast<long>(C.rows());
    const Eigen::Index size = C.rows();
    C = Eigen::MatrixXd::Zero(size, size);
    Eigen::MatrixXd N = Eigen::MatrixXd::Zero(size, size);
    double sse = 0.0;
    int n = 0;
    for (const PointTrack& t : tracks.tracks)
        for (const CalibratedImagePoint& o : t.points) {
            if (!InitialProcessing::usableCamera(m_cameras, o.cam)
                || m_cameras[static_cast<std::size_t>(o.cam)].cameraIndex() != m)
                continue;
            Eigen::VectorXd J1, J2;
            double ex = 0.0, ey = 0.0;
            internalJacobian(cameraOf(m_cameras, o.cam), t.p3, o, size, J1, J2, ex, ey);
            N += J1 * J1.transpose() + J2 * J2.transpose();
            sse += ex * ex + ey * ey;
            n += 2;
        }
    if (n < 3)
        return;
    const double s2 = sse / (n - 3);
    log_debug() << n << " sig0: " << s2;
    C = N.partialPivLu().solve(s2 * Eigen::MatrixXd::Identity(size, size));
    const Eigen::VectorXd D = N.diagonal();
    std::ostringstream text;
    text << C << "\n" << D.transpose() << "\n" << (s2 * D.cwiseInverse()).cwiseSqrt().transpose();
    log_debug() << QString::fromStdString(text.str());
}

} // namespace zomra
