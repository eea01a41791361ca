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
#include <vector>

namespace zomra {

namespace {

// Squared pixel distance within which a reprojection agrees with its mark in
// the robust triangulation (10 pixels).
constexpr double kAgreementSquaredPixels = 100.0;

bool rayValid(const Eigen::Vector3d& ray)
{
    return !ray.isZero() && ray.allFinite();
}

const CalibCamera& cameraOf(const CameraImageVector& cams, int cam)
{
    return *cams[static_cast<std::size_t>(cam)].calibCamera;
}

// The camera exists (index in range, calibrated camera present); the
// robust inlier count looks at observations whatever their camera's state.
const CalibCamera* existingCamera(const CameraImageVector& cams, int cam)
{
    if (cam < 0 || static_cast<std::size_t>(cam) >= cams.size())
        return nullptr;
    return cams[static_cast<std::size_t>(cam)].calibCamera.get();
}

// The observation's ray is valid, or computed and stored. Otherwise logs
// "<prefix>could not inverse trans x y", zeroes the ray and the weight.
bool ensureRay(CalibratedImagePoint& o, const CalibCamera& camera, const char* prefix)
{
    if (rayValid(o.p2h))
        return true;
    Eigen::Vector3d ray;
    if (inverseTransform(camera, o.p2, ray) && rayValid(ray)) {
        o.p2h = ray;
        return true;
    }
    log_debug() << prefix << "could not inverse trans " << o.p2.x() << " " << o.p2.y();
    o.p2h.setZero();
    o.weight = 0.0;
    return false;
}

// The observations a refinement uses: usable camera and valid ray, and,
// with the weight test, weight >= 0 (>= 0.5 on inliers only). Walked in
// place so that a refinement allocates nothing.
struct Selection
{
    PointTrack* t;
    const CameraImageVector* cams;
    bool weightTest;
    bool inliersOnly;

    bool uses(const CalibratedImagePoint& o) const
    {
        if (!InitialProcessing::usableCamera(*cams, o.cam) || !rayValid(o.p2h))
            return false;
        return !weightTest || (o.weight >= 0.0 && (!inliersOnly || o.weight >= 0.5));
    }
    template <class F>
    void forEach(F f) const
    {
        for (CalibratedImagePoint& o : t->points)
            if (uses(o))
                f(o, cameraOf(*cams, o.cam));
    }
    int count() const
    {
        int n = 0;
        for (const CalibratedImagePoint& o : t->points)
            n += uses(o) ? 1 : 0;
        return n;
    }
};

// Residual factor of an observation: 1 / scale, or weight / scale.
double factorOf(const CalibratedImagePoint& o, bool weighted)
{
    return (weighted ? o.weight : 1.0) / o.scale;
}

double squaredError(const Selection& used, const Eigen::Vector3d& X, bool weighted)
{
    double sum = 0.0;
    used.forEach([&](const CalibratedImagePoint& o, const CalibCamera& camera) {
        double ex = 0.0, ey = 0.0;
        compErr(camera, X, o.p2.x(), o.p2.y(), factorOf(o, weighted), ex, ey);
        sum += ex * ex + ey * ey;
    });
    return sum;
}

// The state of one Levenberg-Marquardt run on a track position.
struct LmState
{
    double last = 0.0;   // error at the accepted position (t.p3)
    double lambda = 5.0; // damping
    Eigen::Vector3d C;   // working estimate
};

struct LmOptions
{
    bool weighted = false;    // residual factor weight / scale instead of 1 / scale
    double n = 1.0;           // divisor of the error and of the absolute residual sum
    bool useTarget = true;    // stop at an error at or below target
    double target = 0.0;
    bool verbose = false;
    bool infoLevel = false;   // the per-iteration line at info level (else debug)
    Eigen::Vector3d* lastStep = nullptr;
    Eigen::Vector3d* lastGradient = nullptr;
};

// Up to 30 damped Gauss-Newton iterations on the position. The accepted
// position is written to t.p3 at once; a step that lowered the error is
// taken over also when it meets a stop test.
void refinePosition(PointTrack& t, const Selection& used, const LmOptions& opt, LmState& s)
{
    for (int iteration = 0; iteration < 30; ++iteration) {
        double H[6] = {0, 0, 0, 0, 0, 0};
        Eigen::Vector3d g = Eigen::Vector3d::Zero();
        double absSum = 0.0;
        used.forEach([&](const CalibratedImagePoint& o, const CalibCamera& camera) {
            double jx[3] = {0, 0, 0}, jy[3] = {0, 0, 0}, ex = 0.0, ey = 0.0;
            compJacS(camera, s.C, o.p2.x(), o.p2.y(), factorOf(o, opt.weighted), jx, jy, ex, ey);
            H[0] += jx[0] * jx[0] + jy[0] * jy[0];
            H[1] += jx[0] * jx[1] + jy[0] * jy[1];
            H[2] += jx[0] * jx[2] + jy[0] * jy[2];
            H[3] += jx[1] * jx[1] + jy[1] * jy[1];
            H[4] += jx[1] * jx[2] + jy[1] * jy[2];
            H[5] += jx[2] * jx[2] + jy[2] * jy[2];
            g += ex * Eigen::Vector3d(jx[0], jx[1], jx[2]) + ey * Eigen::Vector3d(jy[0], jy[1], jy[2]);
            absSum += std::abs(ex) + std::abs(ey);
        });
        H[0] *= 1.0 + s.lambda;
        H[3] *= 1.0 + s.lambda;
        H[5] *= 1.0 + s.lambda;
        double Hi[6], det = 0.0;
        if (!inverseSymm3x3(H, Hi, det, 1e-10, false)) {
            s.lambda *= 2.0;
            continue;
        }
        const Eigen::Vector3d d(Hi[0] * g[0] + Hi[1] * g[1] + Hi[2] * g[2],
                                Hi[1] * g[0] + Hi[3] * g[1] + Hi[4] * g[2],
                                Hi[2] * g[0] + Hi[4] * g[1] + Hi[5] * g[2]);
        if (opt.lastStep)
            *opt.lastStep = d;
        if (opt.lastGradient)
            *opt.lastGradient = g;
        const Eigen::Vector3d candidate = s.C - d;
        if (d.cwiseAbs().sum() <= 1e-8 || absSum / opt.n <= 1e-5)
            break;
        const double F = squaredError(used, candidate, opt.weighted) / opt.n;
        const double dE = s.last > 0.0 ? (s.last - F) / s.last : 0.0;
        if (opt.verbose) {
            if (opt.infoLevel)
                log_info() << "error " << F << " last " << s.last << " dE " << dE << " damp " << s.lambda;
            else
                log_debug() << "error " << F << " last " << s.last << " dE " << dE << " damp " << s.lambda;
        }
        const bool stop = std::abs(dE) <= 1e-5 || (opt.useTarget && F <= opt.target);
        if (F <= s.last) {
            s.last = F;
            s.lambda /= 2.0;
            s.C = candidate;
            t.p3 = candidate;
        } else {
            s.lambda *= 2.0;
            s.C = t.p3;
        }
        if (stop)
            break;
    }
}

// Steps shared by the plain and the inlier refinement after the ray pass:
// used observations, initial error, iterations.
bool refineCore(PointTrack& t, const CameraImageVector& cams, bool inliersOnly, bool verbose, double targetError)
{
    const Selection used{&t, &cams, true, inliersOnly};
    LmOptions opt;
    opt.n = 2.0 * static_cast<double>(used.count());
    opt.target = targetError;
    opt.verbose = verbose;
    LmState s;
    s.C = t.p3;
    s.last = squaredError(used, t.p3, false) / opt.n;
    t.error = s.last;
    if (verbose)
        log_debug() << "init error " << s.last;
    refinePosition(t, used, opt, s);
    t.error = s.last;
    return true;
}

bool bundleStructureCore(PointTrack& t, const CameraImageVector& cams, bool inliersOnly, bool verbose,
                         double targetError)
{
    if (t.points.empty()) {
        t.error = -1.0;
        return false;
    }
    int counted = 0;
    for (CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam) || (inliersOnly && o.weight < 0.5) || o.weight < 0.0)
            continue;
        if (ensureRay(o, cameraOf(cams, o.cam), ""))
            ++counted;
    }
    t.error = -1.0;
    if (counted <= 1)
        return false;
    return refineCore(t, cams, inliersOnly, verbose, targetError);
}

bool bundleStructureResetWeights(PointTrack& t, const CameraImageVector& cams, double targetError)
{
    if (t.points.empty()) {
        t.error = -1.0;
        return false;
    }
    int counted = 0;
    for (CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam)) {
            o.weight = 0.0;
            continue;
        }
        if (o.weight < 0.0)
            continue;
        if (ensureRay(o, cameraOf(cams, o.cam), "")) {
            o.weight = 1.0;
            ++counted;
        }
    }
    t.error = -1.0;
    if (counted <= 1)
        return false;
    return refineCore(t, cams, false, false, targetError);
}

// Least-squares point of k world rays (origins c, unit directions d) from the
// normal equations of sum |c_j + l_j d_j - X|^2 in the unknowns l_0..l_k-1, X.
Eigen::Vector3d intersectRays(const std::vector<Eigen::Vector3d>& c, const std::vector<Eigen::Vector3d>& d)
{
    const int k = static_cast<int>(c.size());
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(k + 3, k + 3);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(k + 3);
    for (int j = 0; j < k; ++j) {
        A(j, j) = 1.0;
        for (int a = 0; a < 3; ++a) {
            A(j, k + a) = -d[j][a];
            A(k + a, j) = -d[j][a];
            b(k + a) += c[j][a];
        }
        b(j) = -d[j].dot(c[j]);
    }
    for (int a = 0; a < 3; ++a)
        A(k + a, k + a) = k;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd x = svd.solve(b);
    return x.tail<3>();
}

// World ray of an observation with a valid ray: origin the camera centre,
// direction R applied to the camera-frame ray.
void worldRay(const CalibCamera& camera, const CalibratedImagePoint& o, Eigen::Vector3d& origin,
              Eigen::Vector3d& direction)
{
    origin = camera.ext().c;
    direction = camera.ext().R.matrix() * o.p2h;
}

bool projectsWithin(const CalibCamera& camera, const Eigen::Vector3d& X, const Eigen::Vector2d& p2, Eigen::Vector2d& px)
{
    if (!camera.model() || !projection::project2(*camera.model(), camera.ext(), X, px, false))
        return false;
    return (px - p2).squaredNorm() <= kAgreementSquaredPixels;
}

} // namespace

namespace bundle {

bool bundleStructure(PointTrack& t, const CameraImageVector& cams, double targetError)
{
    return bundleStructureCore(t, cams, false, false, targetError);
}

bool bundleStructureInlier(PointTrack& t, const CameraImageVector& cams, double targetError)
{
    return bundleStructureCore(t, cams, true, false, targetError);
}

bool bundleStructure(PointTrack& t, const CameraImageVector& cams, const GaussNoise<double, 2>& noise,
                     double targetError)
{
    if (!bundleStructureResetWeights(t, cams, targetError))
        return false;
    for (CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam) || !rayValid(o.p2h))
            continue;
        Eigen::Vector2d e = Eigen::Vector2d::Zero();
        compErr(cameraOf(cams, o.cam), t.p3, o.p2.x(), o.p2.y(), 1.0 / o.scale, e.x(), e.y());
        const double p = noise.likelihood(e);
        o.weight = p / (1e-5 + p);
    }
    return true;
}

bool compute3DPointLinear(PointTrack& t, const CameraImageVector& cams, bool inliersOnly)
{
    t.error = -1.0;
    if (t.points.empty())
        return false;
    std::vector<Eigen::Vector3d> origins, directions;
    for (CalibratedImagePoint& o : t.points) {
        if (!InitialProcessing::usableCamera(cams, o.cam) || (inliersOnly && o.weight < 0.5) || o.weight < 0.0)
            continue;
        const CalibCamera& camera = cameraOf(cams, o.cam);
        if (!ensureRay(o, camera, "compute3DPointLinear "))
            continue;
        Eigen::Vector3d origin, direction;
        worldRay(camera, o, origin, direction);
        origins.push_back(origin);
        directions.push_back(direction);
    }
    if (origins.size() < 2)
        return false;
    t.p3 = intersectRays(origins, directions);
    return true;
}

bool compute3DPointLinearRobust(PointTrack& t, const CameraImageVector& cams)
{
    if (t.points.empty())
        return false;
    int counted = 0;
    for (std::size_t i = 0; i < t.points.size(); ++i) {
        CalibratedImagePoint& o = t.points[i];
        o.weight = 0.0;
        if (!InitialProcessing::usableCamera(cams, o.cam))
            continue;
        if (rayValid(o.p2h)) {
            o.weight = 1.0;
            ++counted;
            continue;
        }
        Eigen::Vector3d ray;
        if (inverseTransform(cameraOf(cams, o.cam), o.p2, ray) && rayValid(ray)) {
            o.p2h = ray;
            o.weight = 1.0;
            ++counted;
        } else {
            log_debug() << "compute3DPointLinearRobust cam " << static_cast<unsigned long>(i)
                        << " could not inverse trans " << o.p2.x() << " " << o.p2.y();
            o.p2h.setZero();
        }
    }
    if (counted < 2)
        return false;

    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < t.points.size(); ++i)
        if (t.points[i].weight != 0.0)
            candidates.push_back(i);
    int best = 0;
    for (std::size_t ia = 0; ia < candidates.size(); ++ia)
        for (std::size_t ib = ia + 1; ib < candidates.size(); ++ib) {
            const CalibratedImagePoint& a = t.points[candidates[ia]];
            const CalibratedImagePoint& b = t.points[candidates[ib]];
            std::vector<Eigen::Vector3d> origins(2), directions(2);
            worldRay(cameraOf(cams, a.cam), a, origins[0], directions[0]);
            worldRay(cameraOf(cams, b.cam), b, origins[1], directions[1]);
            const Eigen::Vector3d X = intersectRays(origins, directions);
            int inliers = 0;
            for (const CalibratedImagePoint& o : t.points) {
                const CalibCamera* camera = existingCamera(cams, o.cam);
                Eigen::Vector2d px;
                if (camera && projectsWithin(*camera, X, o.p2, px))
                    ++inliers;
            }
            if (inliers >= best) {
                best = inliers;
                t.p3 = X;
            }
        }

    for (CalibratedImagePoint& o : t.points) {
        o.weight = 0.0;
        if (!InitialProcessing::usableCamera(cams, o.cam) || !rayValid(o.p2h))
            continue;
        Eigen::Vector2d px;
        if (projectsWithin(cameraOf(cams, o.cam), t.p3, o.p2, px))
            o.weight = 1.0;
    }
    return true;
}

bool compute3DPointLinearRobust(PointTrack& t, const CameraImageVector& cams, const GaussNoise<double, 2>& noise,
                                double outlierDensity)
{
    if (!compute3DPointLinearRobust(t, cams))
        return false;
    for (CalibratedImagePoint& o : t.points) {
        o.weight = 0.0;
        if (!InitialProcessing::usableCamera(cams, o.cam) || !rayValid(o.p2h))
            continue;
        const CalibCamera& camera = cameraOf(cams, o.cam);
        Eigen::Vector2d px;
        if (!camera.model() || !projection::project2(*camera.model(), camera.ext(), t.p3, px, false))
            continue;
        const double p = noise.likelihood((px - o.p2) / o.scale);
        o.weight = p / (outlierDensity + p);
    }
    return true;
}

} // namespace bundle

Bundle::Bundle(const CameraImageVector& cams) : m_cameras(cams) {}

Bundle::~Bundle() = default;

int Bundle::nrInliers(const PointTrack& t) const
{
    int n = 0;
    for (const CalibratedImagePoint& o : t.points)
        if (InitialProcessing::usableCamera(m_cameras, o.cam) && o.weight >= 0.5)
            ++n;
    return n;
}

bool Bundle::bundleStr(PointTrack& t, double targetError, bool verbose)
{
    return bundleStructureCore(t, m_cameras, false, verbose, targetError);
}

bool Bundle::bundleStrInliers(PointTrack& t, bool verbose)
{
    return bundleStructureCore(t, m_cameras, true, verbose, 0.0);
}

double Bundle::bundleStr(PointTrackVector& tracks, double targetError, bool verbose)
{
    double largest = 0.0;
    bool any = false;
    for (PointTrack& t : tracks.tracks)
        if (bundleStr(t, targetError, verbose)) {
            largest = any ? std::max(largest, t.error) : t.error;
            any = true;
        }
    return largest;
}

bool Bundle::bundleStrEM(PointTrack& t, double minVariance, bool verbose)
{
    if (t.points.empty())
        return false;
    int counted = 0;
    for (std::size_t i = 0; i < t.points.size(); ++i) {
        CalibratedImagePoint& o = t.points[i];
        if (!InitialProcessing::usableCamera(m_cameras, o.cam))
            continue;
        const CalibCamera& camera = cameraOf(m_cameras, o.cam);
        bool valid = rayValid(o.p2h);
        if (!valid) {
            Eigen::Vector3d ray;
            valid = inverseTransform(camera, o.p2, ray) && rayValid(ray);
            if (valid)
                o.p2h = ray;
        }
        if (valid) {
            log_debug() << "bundleStrEM cam " << static_cast<unsigned long>(i) << " weight " << o.weight;
            ++counted;
        } else {
            log_debug() << "bundleStrEM cam " << static_cast<unsigned long>(i) << " could not inverse trans "
                        << o.p2.x() << " " << o.p2.y();
            o.p2h.setZero();
            o.weight = 0.0;
        }
    }
    if (counted <= 1)
        return false;
    const Selection used{&t, &m_cameras, false, false};
    const double n = 2.0 * static_cast<double>(used.count()) - 3.0;
    if (n <= 0.0)
        return false;

    LmOptions opt;
    opt.weighted = true;
    opt.n = n;
    opt.useTarget = false;
    opt.verbose = verbose;
    opt.infoLevel = true;
    opt.lastStep = &m_lastStep;
    opt.lastGradient = &m_lastGradient;
    LmState s;
    s.C = t.p3;
    s.last = squaredError(used, t.p3, true) / n;
    t.error = s.last;
    if (verbose)
        log_info() << "Init error " << s.last;

    GaussNoise<double, 2> noise;
    noise.minVariance = minVariance;
    noise.maxVariance = 1e20;
    auto residualAt = [&](const CalibratedImagePoint& o, const CalibCamera& camera) {
        Eigen::Vector2d e = Eigen::Vector2d::Zero();
        compErr(camera, s.C, o.p2.x(), o.p2.y(), 1.0, e.x(), e.y());
        return e;
    };
    for (int pass = 0; pass < 5; ++pass) {
        refinePosition(t, used, opt, s);

        noise.covariance.setZero();
        noise.weightSum = 0.0;
        used.forEach([&](const CalibratedImagePoint& o, const CalibCamera& camera) {
            noise.addMultiplyVVtr(residualAt(o, camera), o.weight);
        });
        noise.finish();
        double sum = 0.0;
        used.forEach([&](CalibratedImagePoint& o, const CalibCamera& camera) {
            const double p = noise.likelihood(residualAt(o, camera));
            o.weight = p / (1e-7 + p);
            sum += o.weight;
        });
        s.last = squaredError(used, s.C, true) / n;
        if (verbose)
            log_info() << "noise: " << noise.covariance(0, 0) << " " << noise.covariance(0, 1) << " "
                       << noise.covariance(1, 1) << " sumWei " << 2.0 * sum / (n + 3.0);
    }
    t.error = s.last;
    return true;
}

bool Bundle::bundleStrEM(PointTrackControl& p, double minVariance, bool verbose)
{
    const bool ok = bundleStrEM(static_cast<PointTrack&>(p), minVariance, verbose);
    p.projected3dPosition = ok;
    return ok;
}

void Bundle::compute3DPointLin(PointTrackVector& tracks) const
{
    for (PointTrack& t : tracks.tracks)
        bundle::compute3DPointLinear(t, m_cameras, false);
}

} // namespace zomra
