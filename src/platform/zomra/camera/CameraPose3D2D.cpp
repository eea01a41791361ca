#include <zomra/camera/CameraPose3D2D.h>

#include <zomra/camera/P3P.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/Random.h>
#include <zomra/math/RotationMatrix.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zomra {

CameraPose3D2D::CameraPose3D2D(Random& random) : m_random(random) {}

void CameraPose3D2D::setCameraPtr(std::shared_ptr<CalibCamera> camera)
{
    m_camera = std::move(camera);
}

void CameraPose3D2D::addMeasurement(const Eigen::Vector3d& point, const Eigen::Vector2d& pixel,
                                    const Eigen::Vector3d& ray, double weight)
{
    m_measurements.push_back({point, pixel, ray, weight});
}

void CameraPose3D2D::clearMeasurements()
{
    m_measurements.clear();
}

bool CameraPose3D2D::ready() const
{
    return m_camera && m_camera->model();
}

bool CameraPose3D2D::rayOf(Measurement& m) const
{
    if (!m.ray.isZero() && m.ray.allFinite())
        return true;
    Eigen::Vector3d ray;
    if (!inverseTransform(*m_camera, m.pixel, ray))
        return false;
    m.ray = ray;
    return true;
}

CameraPose3D2D::Pose CameraPose3D2D::currentPose() const
{
    Pose p;
    m_camera->ext().getParameters(p.data(), OptimExtSix);
    return p;
}

void CameraPose3D2D::writePose(const Pose& p)
{
    m_camera->ext().setParameters(p.data(), OptimExtSix, true);
}

CameraPose3D2D::Pose CameraPose3D2D::poseOf(const Eigen::Matrix3d& R, const Eigen::Vector3d& c)
{
    Pose p;
    const Eigen::RowVector3d a = RotationMatrix(R).eulerAngles();
    p << a[0], a[1], a[2], c[0], c[1], c[2];
    return p;
}

bool CameraPose3D2D::squaredError(const Pose& p, const Measurement& m, double& e2) const
{
    double ex = 0.0, ey = 0.0;
    if (!compErr(*m_camera, nullptr, p.data(), m.point.data(), m.pixel.x(), m.pixel.y(), 1.0, ex, ey, OptimIntNone,
                 OptimExtSix))
        return false;
    e2 = ex * ex + ey * ey;
    return std::isfinite(e2);
}

int CameraPose3D2D::score(const Pose& p, double& errorSum) const
{
    int inliers = 0;
    errorSum = 0.0;
    for (const Measurement& m : m_measurements) {
        double e2 = 0.0;
        if (squaredError(p, m, e2) && e2 <= maxSquaredError) {
            ++inliers;
            errorSum += e2;
        }
    }
    return inliers;
}

bool CameraPose3D2D::better(int inliers, double errorSum, int bestInliers, double bestErrorSum)
{
    return inliers > bestInliers || (inliers == bestInliers && inliers > 0 && errorSum < bestErrorSum);
}

bool CameraPose3D2D::drawSample(std::size_t count, std::vector<std::size_t>& out)
{
    out.clear();
    std::vector<std::size_t> pool;
    std::vector<double> cumulative;
    double total = 0.0;
    for (std::size_t i = 0; i < m_measurements.size(); ++i)
        if (m_measurements[i].weight > 0.0) {
            pool.push_back(i);
            total += m_measurements[i].weight;
            cumulative.push_back(total);
        }
    if (pool.size() < count) {
        // Too few weighted measurements: draw from all alike.
        if (m_measurements.size() < count)
            return false;
        m_random.randomIndices(0, static_cast<long long>(m_measurements.size()) - 1, count, out);
        return true;
    }
    for (int attempt = 0; attempt < 100 && out.size() < count; ++attempt) {
        const double r = m_random.uniform(0.0, total);
        const std::size_t k = static_cast<std::size_t>(
            std::upper_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin());
        const std::size_t index = pool[std::min(k, pool.size() - 1)];
        if (std::find(out.begin(), out.end(), index) == out.end())
            out.push_back(index);
    }
    return out.size() == count;
}

bool CameraPose3D2D::initRot(int iterations)
{
    inlierRatio = 0.0;
    if (!ready() || m_measurements.size() < 2)
        return false;
    const Eigen::Vector3d c = m_camera->ext().c;
    int bestInliers = 0;
    double bestError = std::numeric_limits<double>::infinity();
    Pose best;
    const int n = iterations < 0 ? maxIterations : iterations;
    std::vector<std::size_t> sample;
    for (int it = 0; it < n; ++it) {
        if (!drawSample(2, sample))
            break;
        Eigen::Vector3d f[2], d[2];
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
            Measurement& m = m_measurements[sample[static_cast<std::size_t>(k)]];
            ok = ok && rayOf(m) && (m.point - c).norm() > 0.0;
            if (ok) {
                f[k] = m.ray.normalized();
                d[k] = (m.point - c).normalized();
            }
        }
        if (!ok)
            continue;
        // The rotation taking the frame of the two camera rays onto that of
        // the two world directions.
        const Eigen::Vector3d fn = f[0].cross(f[1]), dn = d[0].cross(d[1]);
        if (fn.norm() < 1e-9 || dn.norm() < 1e-9)
            continue;
        Eigen::Matrix3d F, D;
        F << f[0], fn.normalized(), f[0].cross(fn).normalized();
        D << d[0], dn.normalized(), d[0].cross(dn).normalized();
        const Pose p = poseOf(D * F.transpose(), c);
        double error = 0.0;
        const int inliers = score(p, error);
        if (better(inliers, error, bestInliers, bestError)) {
            bestInliers = inliers;
            bestError = error;
            best = p;
            if (inliers >= earlyStopRatio * m_measurements.size())
                break;
        }
    }
    inlierRatio = static_cast<double>(bestInliers) / m_measurements.size();
    if (bestInliers == 0 || !(inlierRatio >= minInlierRatio))
        return false;
    writePose(best);
    return true;
}

bool CameraPose3D2D::initP3P(int iterations)
{
    return initThreePoint(iterations, true);
}

bool CameraPose3D2D::initP3PNew(int iterations)
{
    return initThreePoint(iterations, false);
}

bool CameraPose3D2D::initThreePoint(int iterations, bool withCurrent)
{
    inlierRatio = 0.0;
    if (!ready() || m_measurements.empty())
        return false;
    int bestInliers = 0;
    double bestError = std::numeric_limits<double>::infinity();
    Pose best = currentPose();
    if (withCurrent)
        bestInliers = score(best, bestError);
    const int n = iterations < 0 ? maxIterations : iterations;
    std::vector<std::size_t> sample;
    for (int it = 0; it < n && m_measurements.size() >= 3; ++it) {
        if (bestInliers > 0 && bestInliers >= earlyStopRatio * m_measurements.size())
            break;
        if (!drawSample(3, sample))
            break;
        std::vector<Eigen::Vector3d> points, rays;
        bool ok = true;
        for (std::size_t i : sample) {
            ok = ok && rayOf(m_measurements[i]);
            points.push_back(m_measurements[i].point);
            rays.push_back(m_measurements[i].ray);
        }
        if (!ok)
            continue;
        P3P p3p(points, rays);
        if (!p3p.computePose())
            continue;
        for (const P3P::Solution& s : p3p.solutions) {
            const Pose p = poseOf(s.rotation, s.centre);
            double error = 0.0;
            const int inliers = score(p, error);
            if (better(inliers, error, bestInliers, bestError)) {
                bestInliers = inliers;
                bestError = error;
                best = p;
            }
        }
    }
    inlierRatio = static_cast<double>(bestInliers) / m_measurements.size();
    if (bestInliers == 0 || !(inlierRatio >= minInlierRatio))
        return false;
    writePose(best);
    return true;
}

bool CameraPose3D2D::computeLevMar()
{
    if (!ready() || m_measurements.empty())
        return false;
    Pose p = currentPose();
    const double sigma2 = maxSquaredError / 9.0; // the inlier threshold at three sigma

    // Robust weights at a pose: max(w, 1) L / (L + outlierDensity).
    std::vector<double> weights(m_measurements.size(), 0.0);
    auto reweight = [&](const Pose& at) {
        for (std::size_t i = 0; i < m_measurements.size(); ++i) {
            double e2 = 0.0;
            weights[i] = 0.0;
            if (!squaredError(at, m_measurements[i], e2))
                continue;
            const double L = std::exp(-0.5 * e2 / sigma2);
            weights[i] = std::max(m_measurements[i].weight, 1.0) * L / (L + outlierDensity);
        }
    };
    auto cost = [&](const Pose& at) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m_measurements.size(); ++i) {
            if (weights[i] <= 0.0)
                continue;
            double e2 = 0.0;
            if (!squaredError(at, m_measurements[i], e2))
                return std::numeric_limits<double>::infinity();
            sum += weights[i] * e2;
        }
        return sum;
    };

    double lambda = 1e-3;
    for (int it = 0; it < levMarIterations; ++it) {
        reweight(p);
        const double last = cost(p);
        Eigen::Matrix<double, 6, 6> H = Eigen::Matrix<double, 6, 6>::Zero();
        Eigen::Matrix<double, 6, 1> g = Eigen::Matrix<double, 6, 1>::Zero();
        for (std::size_t i = 0; i < m_measurements.size(); ++i) {
            if (weights[i] <= 0.0)
                continue;
            const Measurement& m = m_measurements[i];
            Eigen::Matrix<double, 1, 6> jx, jy;
            double jxS[3], jyS[3], ex = 0.0, ey = 0.0;
            if (!compJacMS(*m_camera, nullptr, p.data(), m.point.data(), m.pixel.x(), m.pixel.y(), 1.0, jx.data(),
                           jy.data(), jxS, jyS, ex, ey, OptimIntNone, OptimExtSix))
                continue;
            H += weights[i] * (jx.transpose() * jx + jy.transpose() * jy);
            g += weights[i] * (jx.transpose() * ex + jy.transpose() * ey);
        }
        bool accepted = false;
        double now = last;
        for (int attempt = 0; attempt < 10 && !accepted; ++attempt) {
            Eigen::Matrix<double, 6, 6> A = H;
            A.diagonal() *= 1.0 + lambda;
            const Pose step = A.ldlt().solve(g);
            if (!step.allFinite()) {
                lambda *= 10.0;
                continue;
            }
            const Pose candidate = p - step;
            now = cost(candidate);
            if (now <= last) {
                p = candidate;
                lambda = std::max(lambda / 10.0, 1e-12);
                accepted = true;
            } else {
                lambda *= 10.0;
            }
        }
        if (!accepted || !(last > 0.0) || (last - now) / last < levMarTolerance)
            break;
    }
    writePose(p);

    double errorSum = 0.0;
    const int inliers = score(p, errorSum);
    inlierRatio = static_cast<double>(inliers) / m_measurements.size();
    covariance = inliers > 0 ? errorSum / inliers : std::numeric_limits<double>::infinity();
    return true;
}

} // namespace zomra
