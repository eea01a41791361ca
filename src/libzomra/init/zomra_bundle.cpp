#include "libzomra/init/zomra_bundle.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/init/zomra_initial_processing.h"

#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

#include <Eigen/Dense>

#include <cmath>
#include <vector>

namespace zomra {

namespace {

// A mark that reprojects within this many pixels agrees with a candidate
// position of the robust triangulation.
constexpr double kAgreementPixels = 5.0;
// Pairs tried by the robust triangulation: all pairs of the first marks.
constexpr size_t kMaxRobustObservations = 40;

const CalibCamera& cameraOf(const CameraImageVector& cams, int cam)
{
    return *cams[static_cast<size_t>(cam)].calibCamera;
}

// The observation's ray, computed and stored when missing. False (ray
// zero, weight 0) when the camera cannot give one.
bool ensureRay(CalibratedImagePoint& o, const CalibCamera& camera, const char* prefix)
{
    if (!o.p2h.isZero())
        return true;
    Eigen::Vector3d ray;
    if (inverseTransform(camera, o.p2, ray)) {
        o.p2h = ray;
        return true;
    }
    log_debug() << prefix << "could not inverse trans " << o.p2.x() << " " << o.p2.y();
    o.p2h.setZero();
    o.weight = 0.0;
    return false;
}

// Least-squares intersection of world rays (origins c, unit directions d).
bool intersectRays(const std::vector<Eigen::Vector3d>& origins, const std::vector<Eigen::Vector3d>& directions,
                   Eigen::Vector3d& X)
{
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    for (size_t i = 0; i < origins.size(); ++i) {
        const Eigen::Matrix3d P = Eigen::Matrix3d::Identity() - directions[i] * directions[i].transpose();
        A += P;
        b += P * origins[i];
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(A, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector3d s = svd.singularValues();
    // Parallel rays leave A (nearly) rank 2: no intersection.
    if (!(s(0) > 0.0) || s(2) < 1e-10 * s(0))
        return false;
    X = svd.solve(b);
    if (!X.allFinite())
        return false;
    for (size_t i = 0; i < origins.size(); ++i)
        if ((X - origins[i]).dot(directions[i]) <= 0.0)
            return false; // behind a camera
    return true;
}

struct Used
{
    CalibratedImagePoint* o;
    const CalibCamera* camera;
};

double squaredError(const std::vector<Used>& used, const Eigen::Vector3d& X, bool useWeight)
{
    double sum = 0.0;
    for (const Used& u : used) {
        double ex = 0.0, ey = 0.0;
        const double w = (useWeight ? u.o->weight : 1.0) / u.o->scale;
        compErr(*u.camera, X, u.o->p2.x(), u.o->p2.y(), w, ex, ey);
        sum += ex * ex + ey * ey;
    }
    return sum;
}

// Damped Gauss-Newton (Levenberg-Marquardt) on the position. `last` is the
// error at t.p3 on entry and the error of the accepted position on return;
// lambda and C carry the state across calls.
void refinePosition(PointTrack& t, const std::vector<Used>& used, bool useWeight, double n, double targetError,
                    bool useTarget, double& last, double& lambda, Eigen::Vector3d& C, Eigen::Vector3d* lastStep,
                    Eigen::Vector3d* lastGradient, bool verbose)
{
    for (int iteration = 0; iteration < 30; ++iteration) {
        Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
        Eigen::Vector3d g = Eigen::Vector3d::Zero();
        double absSum = 0.0;
        for (const Used& u : used) {
            double jx[3], jy[3], ex = 0.0, ey = 0.0;
            const double w = (useWeight ? u.o->weight : 1.0) / u.o->scale;
            compJacS(*u.camera, C, u.o->p2.x(), u.o->p2.y(), w, jx, jy, ex, ey);
            const Eigen::Map<const Eigen::Vector3d> J1(jx), J2(jy);
            H += J1 * J1.transpose() + J2 * J2.transpose();
            g += ex * J1 + ey * J2;
            absSum += std::abs(ex) + std::abs(ey);
        }
        H.diagonal() *= 1.0 + lambda;
        const Eigen::FullPivLU<Eigen::Matrix3d> lu(H);
        if (!lu.isInvertible() || std::abs(H.determinant()) < 1e-10) {
            lambda *= 2.0;
            continue;
        }
        const Eigen::Vector3d d = lu.solve(g);
        if (lastStep)
            *lastStep = d;
        if (lastGradient)
            *lastGradient = g;
        const Eigen::Vector3d candidate = C - d;
        if (d.cwiseAbs().sum() <= 1e-8 || absSum / n <= 1e-5)
            break;
        const double F = squaredError(used, candidate, useWeight) / n;
        const double dE = (last - F) / last;
        if (verbose)
            log_debug() << "error " << F << " last " << last << " dE " << dE << " damp " << lambda;
        if (std::abs(dE) <= 1e-5 || (useTarget && F <= targetError))
            break;
        if (F <= last) {
            last = F;
            lambda /= 2.0;
            C = candidate;
            t.p3 = candidate;
        } else {
            lambda *= 2.0;
            C = t.p3;
        }
    }
}

// A 2D zero-mean Gaussian of the image residuals with a full covariance,
// its determinant kept within [minVariance, maxVariance].
struct ImageNoise
{
    Eigen::Matrix2d covariance = Eigen::Matrix2d::Zero();
    Eigen::Matrix2d inverse = Eigen::Matrix2d::Zero();
    double weightSum = 0.0;
    double minVariance = 0.0;
    double maxVariance = 1e20;
    double densityFactor = 0.0;

    void finish()
    {
        if (weightSum > 0.0)
            covariance /= weightSum;
        double det = covariance.determinant();
        if (!(det > minVariance)) {
            // Too small (or degenerate): isotropic at the smallest allowed.
            const double v = std::sqrt(minVariance);
            if (det > 1e-12)
                covariance *= std::sqrt(minVariance / det);
            else
                covariance = Eigen::Matrix2d::Identity() * v;
        } else if (det > maxVariance) {
            covariance = Eigen::Matrix2d::Identity() * std::sqrt(maxVariance);
        }
        det = covariance.determinant();
        inverse = covariance.inverse();
        densityFactor = 1.0 / (2.0 * 3.14159265358979323846 * std::sqrt(det));
    }

    double likelihood(const Eigen::Vector2d& e) const
    {
        return densityFactor * std::exp(-0.5 * e.dot(inverse * e));
    }
};

} // namespace

namespace bundle {

bool compute3DPointLinear(PointTrack& t, const CameraImageVector& cams, bool inlierOnly)
{
    std::vector<Eigen::Vector3d> origins, directions;
    for (const CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam) || (inlierOnly && !(o.weight > 0.5)))
            continue;
        Eigen::Vector3d origin, direction;
        if (projection::get3DRayFromOrigin2ImagePoint(cameraOf(cams, o.cam), o.p2, direction, origin)) {
            origins.push_back(origin);
            directions.push_back(direction);
        }
    }
    if (origins.size() < 2)
        return false;
    Eigen::Vector3d X;
    if (!intersectRays(origins, directions, X))
        return false;
    t.p3 = X;
    return true;
}

bool compute3DPointLinearRobust(PointTrack& t, const CameraImageVector& cams)
{
    struct Candidate
    {
        size_t index;
        const CalibCamera* camera;
        Eigen::Vector3d origin, direction;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < t.points.size(); ++i) {
        const CalibratedImagePoint& o = t.points[i];
        if (o.weight < 0.0 || !InitialProcessing::usableCamera(cams, o.cam))
            continue;
        const CalibCamera& camera = cameraOf(cams, o.cam);
        Candidate c{i, &camera, {}, {}};
        if (projection::get3DRayFromOrigin2ImagePoint(camera, o.p2, c.direction, c.origin))
            candidates.push_back(c);
    }
    if (candidates.size() < 2)
        return false;

    auto agreeing = [&](const Eigen::Vector3d& X, double& sum) {
        std::vector<size_t> in;
        sum = 0.0;
        for (size_t k = 0; k < candidates.size(); ++k) {
            Eigen::Vector2d px;
            if (!projection::projectCheck(*candidates[k].camera, X, px))
                continue;
            const double e = (px - t.points[candidates[k].index].p2).norm();
            if (e <= kAgreementPixels) {
                in.push_back(k);
                sum += e;
            }
        }
        return in;
    };

    std::vector<size_t> best;
    double bestSum = 0.0;
    const size_t m = std::min(candidates.size(), kMaxRobustObservations);
    for (size_t a = 0; a < m; ++a)
        for (size_t b = a + 1; b < m; ++b) {
            Eigen::Vector3d X;
            if (!intersectRays({candidates[a].origin, candidates[b].origin},
                               {candidates[a].direction, candidates[b].direction}, X))
                continue;
            double sum = 0.0;
            const std::vector<size_t> in = agreeing(X, sum);
            if (in.size() > best.size() || (in.size() == best.size() && sum < bestSum)) {
                best = in;
                bestSum = sum;
            }
        }
    if (best.size() < 2)
        return false;

    std::vector<Eigen::Vector3d> origins, directions;
    for (size_t k : best) {
        origins.push_back(candidates[k].origin);
        directions.push_back(candidates[k].direction);
    }
    Eigen::Vector3d X;
    if (!intersectRays(origins, directions, X))
        return false;
    t.p3 = X;
    for (const Candidate& c : candidates)
        t.points[c.index].weight = 0.0;
    for (size_t k : best)
        t.points[candidates[k].index].weight = 1.0;
    return true;
}

bool bundleStructureInlier(PointTrack& t, const CameraImageVector& cams, double targetError)
{
    if (t.points.empty()) {
        t.error = -1.0;
        return false;
    }
    std::vector<Used> used;
    for (CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam) || o.weight < 0.5)
            continue;
        const CalibCamera& camera = cameraOf(cams, o.cam);
        if (ensureRay(o, camera, ""))
            used.push_back({&o, &camera});
    }
    t.error = -1.0;
    if (used.size() <= 1)
        return false;
    const double n = 2.0 * static_cast<double>(used.size());
    double last = squaredError(used, t.p3, false) / n;
    double lambda = 5.0;
    Eigen::Vector3d C = t.p3;
    refinePosition(t, used, false, n, targetError, true, last, lambda, C, nullptr, nullptr, false);
    t.error = last;
    return true;
}

bool bundleStructure(PointTrack& t, const CameraImageVector& cams, const GaussNoise<double, 2>& noise,
                     double minimumError)
{
    std::vector<Used> used;
    for (CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam))
            continue;
        const CalibCamera& camera = cameraOf(cams, o.cam);
        if (ensureRay(o, camera, "bundleStructure "))
            used.push_back({&o, &camera});
    }
    if (used.size() < 2)
        return false;
    const double n = 2.0 * static_cast<double>(used.size());
    double last = squaredError(used, t.p3, false) / n;
    double lambda = 5.0;
    Eigen::Vector3d C = t.p3;
    refinePosition(t, used, false, n, minimumError, true, last, lambda, C, nullptr, nullptr, false);
    t.error = last;
    for (const Used& u : used) {
        double ex = 0.0, ey = 0.0;
        compErr(*u.camera, t.p3, u.o->p2.x(), u.o->p2.y(), 1.0, ex, ey);
        const double ng = noise.likelihood(Eigen::Vector2d(ex, ey));
        u.o->weight = ng / (1e-5 + ng);
    }
    return true;
}

} // namespace bundle

Bundle::Bundle(const CameraImageVector& cams) : m_cameras(cams) {}

Bundle::~Bundle() = default;

bool Bundle::bundleStrEM(PointTrack& t, double minVariance, bool verbose)
{
    if (t.points.empty())
        return false;
    std::vector<Used> used;
    for (size_t i = 0; i < t.points.size(); ++i) {
        CalibratedImagePoint& o = t.points[i];
        if (!InitialProcessing::usableCamera(m_cameras, o.cam))
            continue;
        const CalibCamera& camera = cameraOf(m_cameras, o.cam);
        if (ensureRay(o, camera, "bundleStrEM ")) {
            log_debug() << "bundleStrEM cam " << static_cast<unsigned long>(i) << " weight " << o.weight;
            used.push_back({&o, &camera});
        }
    }
    if (used.size() <= 1)
        return false;
    const double n = 2.0 * static_cast<double>(used.size()) - 3.0;
    if (n <= 0.0)
        return false;
    double last = squaredError(used, t.p3, true) / n;
    t.error = last;
    if (verbose)
        log_info() << "Init error " << last;

    double lambda = 5.0;
    Eigen::Vector3d C = t.p3;
    ImageNoise noise;
    noise.minVariance = minVariance;
    for (int pass = 0; pass < 5; ++pass) {
        if (last > 0.0)
            refinePosition(t, used, true, n, 0.0, false, last, lambda, C, &m_lastStep, &m_lastGradient, verbose);

        noise.covariance.setZero();
        noise.weightSum = 0.0;
        std::vector<Eigen::Vector2d> residuals;
        for (const Used& u : used) {
            Eigen::Vector2d e = Eigen::Vector2d::Zero();
            compErr(*u.camera, C, u.o->p2.x(), u.o->p2.y(), 1.0, e.x(), e.y());
            residuals.push_back(e);
            noise.covariance += u.o->weight * e * e.transpose();
            noise.weightSum += u.o->weight;
        }
        noise.finish();
        double s = 0.0;
        for (size_t k = 0; k < used.size(); ++k) {
            const double p = noise.likelihood(residuals[k]);
            used[k].o->weight = p / (1e-7 + p);
            s += used[k].o->weight;
        }
        last = squaredError(used, C, true) / n;
        if (verbose)
            log_info() << "noise: " << noise.covariance(0, 0) << " " << noise.covariance(0, 1) << " "
                       << noise.covariance(1, 1) << " sumWei " << 2.0 * s / (n + 3.0);
    }
    t.error = last;
    return true;
}

bool Bundle::bundleStrEM(PointTrackControl& p, double minVariance, bool verbose)
{
    const bool ok = bundleStrEM(static_cast<PointTrack&>(p), minVariance, verbose);
    p.projected3dPosition = ok;
    return ok;
}

bool Bundle::bundleStr(PointTrack& t, double minimumError, bool verbose)
{
    std::vector<Used> used;
    for (CalibratedImagePoint& o : t.points) {
        if (o.weight < 0.0 || !InitialProcessing::usableCamera(m_cameras, o.cam))
            continue;
        const CalibCamera& camera = cameraOf(m_cameras, o.cam);
        if (ensureRay(o, camera, "bundleStr "))
            used.push_back({&o, &camera});
    }
    if (used.size() < 2) {
        t.error = -1.0;
        return false;
    }
    const double n = 2.0 * static_cast<double>(used.size());
    double last = squaredError(used, t.p3, false) / n;
    double lambda = 5.0;
    Eigen::Vector3d C = t.p3;
    refinePosition(t, used, false, n, minimumError, true, last, lambda, C, nullptr, nullptr, verbose);
    t.error = last;
    return true;
}

bool Bundle::computeSigma3D(const PointTrack& t, Eigen::Vector3d& sigma, double& s2) const
{
    sigma.setZero();
    s2 = 0.0;
    Eigen::Matrix3d N = Eigen::Matrix3d::Zero();
    double sum = 0.0;
    int used = 0;
    for (const CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(m_cameras, o.cam))
            continue;
        const CalibCamera& camera = *m_cameras[static_cast<std::size_t>(o.cam)].calibCamera;
        Eigen::Matrix<double, 1, 3> jx, jy;
        double ex = 0.0, ey = 0.0;
        if (!compJacS(camera, t.p3, o.p2.x(), o.p2.y(), 1.0, jx.data(), jy.data(), ex, ey))
            continue;
        N += jx.transpose() * jx + jy.transpose() * jy;
        sum += ex * ex + ey * ey;
        ++used;
    }
    if (used < 2)
        return false;
    s2 = sum / (2.0 * used - 3.0);
    const Eigen::FullPivLU<Eigen::Matrix3d> lu(N);
    if (!lu.isInvertible() || std::abs(lu.determinant()) < 1e-10) {
        sigma.setConstant(std::sqrt(s2));
        return false;
    }
    const Eigen::Matrix3d C = lu.inverse();
    for (int k = 0; k < 3; ++k)
        sigma[k] = std::sqrt(s2 * C(k, k));
    return true;
}

} // namespace zomra
