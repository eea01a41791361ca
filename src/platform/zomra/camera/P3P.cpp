#include <zomra/camera/P3P.h>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include <cmath>

namespace zomra {

namespace {

using Poly = std::vector<double>; // coefficients, lowest degree first

Poly multiply(const Poly& a, const Poly& b)
{
    Poly r(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            r[i + j] += a[i] * b[j];
    return r;
}

Poly add(const Poly& a, const Poly& b, double sb = 1.0)
{
    Poly r(std::max(a.size(), b.size()), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] += a[i];
    for (std::size_t i = 0; i < b.size(); ++i)
        r[i] += sb * b[i];
    return r;
}

Poly scale(const Poly& a, double s)
{
    Poly r = a;
    for (double& x : r)
        x *= s;
    return r;
}

// Real roots of a polynomial, by the eigenvalues of its companion matrix.
std::vector<double> realRoots(Poly p)
{
    while (p.size() > 1 && std::abs(p.back()) <= 1e-14 * (std::abs(p.front()) + 1e-300))
        p.pop_back();
    std::vector<double> roots;
    const int n = static_cast<int>(p.size()) - 1;
    if (n < 1)
        return roots;
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        C(0, i) = -p[static_cast<std::size_t>(n - 1 - i)] / p[static_cast<std::size_t>(n)];
    for (int i = 1; i < n; ++i)
        C(i, i - 1) = 1.0;
    const Eigen::EigenSolver<Eigen::MatrixXd> es(C, false);
    for (int i = 0; i < n; ++i) {
        const std::complex<double> z = es.eigenvalues()[i];
        if (std::abs(z.imag()) <= 1e-7 * std::max(1.0, std::abs(z.real())))
            roots.push_back(z.real());
    }
    return roots;
}

double evaluate(const Poly& p, double x)
{
    double r = 0.0;
    for (std::size_t i = p.size(); i-- > 0;)
        r = r * x + p[i];
    return r;
}

// Rigid motion (no scale) taking the camera-frame points q onto the world
// points p: p = R q + c.
void absoluteOrientation(const Eigen::Vector3d q[3], const Eigen::Vector3d p[3], Eigen::Matrix3d& R,
                         Eigen::Vector3d& c)
{
    const Eigen::Vector3d qm = (q[0] + q[1] + q[2]) / 3.0, pm = (p[0] + p[1] + p[2]) / 3.0;
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    for (int i = 0; i < 3; ++i)
        H += (q[i] - qm) * (p[i] - pm).transpose();
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d D = Eigen::Matrix3d::Identity();
    D(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    R = svd.matrixV() * D * svd.matrixU().transpose();
    c = pm - R * qm;
}

} // namespace

P3P::P3P(const std::vector<Eigen::Vector3d>& points, const std::vector<Eigen::Vector3d>& rays)
    : m_points(points), m_rays(rays)
{
}

bool P3P::computePose()
{
    solutions.clear();
    if (m_points.size() < 3 || m_rays.size() < 3)
        return false;
    Eigen::Vector3d P[3], f[3];
    for (int i = 0; i < 3; ++i) {
        P[i] = m_points[static_cast<std::size_t>(i)];
        const double n = m_rays[static_cast<std::size_t>(i)].norm();
        if (!(n > 0.0) || !std::isfinite(n) || !P[i].allFinite())
            return false;
        f[i] = m_rays[static_cast<std::size_t>(i)] / n;
    }
    const double a2 = (P[1] - P[2]).squaredNorm(), b2 = (P[0] - P[2]).squaredNorm(),
                 c2 = (P[0] - P[1]).squaredNorm();
    const double extent = std::max({a2, b2, c2});
    // Collinear or coincident points: the triangle has (nearly) no area.
    if (!(extent > 0.0) || (P[1] - P[0]).cross(P[2] - P[0]).norm() <= 1e-10 * extent)
        return false;
    const double ca = f[1].dot(f[2]), cb = f[0].dot(f[2]), cg = f[0].dot(f[1]);

    // Depths s1, s2 = u s1, s3 = v s1 of the three points:
    //   s1^2 (u^2 + v^2 - 2 u v ca) = a2
    //   s1^2 (1 + v^2 - 2 v cb)     = b2
    //   s1^2 (1 + u^2 - 2 u cg)     = c2
    // The difference of the two conics in (u, v) gives u = N(v) / D(v);
    // substituting into the third equation leaves a quartic in v.
    const Poly K{1.0, -2.0 * cb, 1.0};                              // 1 + v^2 - 2 v cb
    const Poly N = add(Poly{-b2, 0.0, b2}, scale(K, c2 - a2)); // b2 v^2 - b2 + (c2 - a2) K
    const Poly D{-2.0 * b2 * cg, 2.0 * b2 * ca};                    // 2 b2 (ca v - cg)
    // b2 N^2 - 2 b2 cg N D + (b2 - c2 K) D^2 = 0
    const Poly quartic = add(add(scale(multiply(N, N), b2), scale(multiply(N, D), -2.0 * b2 * cg)),
                             multiply(add(Poly{b2}, scale(K, -c2)), multiply(D, D)));
    for (double v : realRoots(quartic)) {
        const double d = evaluate(D, v);
        if (std::abs(d) <= 1e-12 * b2)
            continue;
        const double u = evaluate(N, v) / d;
        const double k = evaluate(K, v);
        if (!(k > 0.0) || !(u > 0.0) || !(v > 0.0))
            continue;
        const double s1 = std::sqrt(b2 / k);
        const Eigen::Vector3d q[3] = {s1 * f[0], u * s1 * f[1], v * s1 * f[2]};
        Solution s;
        absoluteOrientation(q, P, s.rotation, s.centre);
        if (!s.rotation.allFinite() || !s.centre.allFinite())
            continue;
        // The roots solve the equations only to rounding; drop spurious ones
        // whose triangle does not match.
        double worst = 0.0;
        for (int i = 0; i < 3; ++i)
            worst = std::max(worst, (s.rotation * q[i] + s.centre - P[i]).norm());
        if (worst > 1e-4 * std::sqrt(extent))
            continue;
        bool duplicate = false;
        for (const Solution& o : solutions)
            duplicate = duplicate || ((o.centre - s.centre).norm() <= 1e-9 * std::sqrt(extent)
                                      && (o.rotation - s.rotation).norm() <= 1e-9);
        if (!duplicate)
            solutions.push_back(s);
    }
    return true;
}

} // namespace zomra
