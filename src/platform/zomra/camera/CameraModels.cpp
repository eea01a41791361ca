#include <zomra/camera/CameraModels.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zomra {

namespace {

constexpr double kPi = 3.14159265358979323846;

void requireFinite(const std::vector<double>& v, const char* what)
{
    for (double x : v)
        if (!std::isfinite(x))
            throw std::domain_error(std::string(what) + ": parameters must be finite");
}

} // namespace

// ---------------------------------------------------------------- perspective

PerspectiveCamera::PerspectiveCamera(std::uint32_t width, std::uint32_t height, std::vector<double> params,
                                     bool computeInverse)
    : AbstractCamera(width, height, std::move(params))
{
    requireFinite(m_params, "perspective camera");
    if (!(m_params[0] > 0.0))
        throw std::domain_error("perspective camera: the focal length must be positive");
    if (computeInverse)
        fitInverse();
}

double PerspectiveCamera::distortion(int i) const
{
    const std::size_t k = 3 + std::size_t(i);
    return i >= 0 && k < m_params.size() ? m_params[k] : 0.0;
}

void PerspectiveCamera::setInverseDistortionParams(const std::vector<double>& values)
{
    m_inverse = values;
    m_inverse.resize(3, 0.0);
}

void PerspectiveCamera::parametersChanged(bool computeInverse)
{
    if (computeInverse)
        fitInverse();
}

void PerspectiveCamera::distort(const double* p, double x, double y, double& xd, double& yd, Eigen::Matrix2d* J) const
{
    if (m_params.size() < 8) {
        xd = x;
        yd = y;
        if (J)
            J->setIdentity();
        return;
    }
    const double R1 = p[3], R2 = p[4], R3 = p[5], T1 = p[6], T2 = p[7];
    const double r2 = x * x + y * y;
    const double a = 1.0 + r2 * (R1 + r2 * (R2 + r2 * R3));
    xd = x * a + 2.0 * T1 * x * y + T2 * (r2 + 2.0 * x * x);
    yd = y * a + T1 * (r2 + 2.0 * y * y) + 2.0 * T2 * x * y;
    if (J) {
        const double da = R1 + r2 * (2.0 * R2 + 3.0 * R3 * r2); // da / d(r2)
        const double cross = 2.0 * x * y * da + 2.0 * T1 * x + 2.0 * T2 * y;
        (*J)(0, 0) = a + 2.0 * x * x * da + 2.0 * T1 * y + 6.0 * T2 * x;
        (*J)(0, 1) = cross;
        (*J)(1, 0) = cross;
        (*J)(1, 1) = a + 2.0 * y * y * da + 6.0 * T1 * y + 2.0 * T2 * x;
    }
}

void PerspectiveCamera::fitInverse()
{
    m_inverse.assign(3, 0.0);
    if (m_params.size() < 8)
        return;
    // Least squares over undistorted radii up to 1.2 times the normalised
    // half diagonal, where the forward radial map still increases.
    const double rMax = 1.2 * 0.5 * std::hypot(double(width()), double(height())) / m_params[0];
    const int samples = 200;
    Eigen::MatrixXd A(samples, 3);
    Eigen::VectorXd b(samples);
    int rows = 0;
    for (int i = 1; i <= samples; ++i) {
        const double r = rMax * i / samples;
        const double r2 = r * r;
        const double a = 1.0 + r2 * (m_params[3] + r2 * (m_params[4] + r2 * m_params[5]));
        const double slope = 1.0 + r2 * (3.0 * m_params[3] + r2 * (5.0 * m_params[4] + 7.0 * r2 * m_params[5]));
        if (!(a > 0.0) || !(slope > 0.0))
            break;
        const double rd2 = r2 * a * a;
        A(rows, 0) = rd2;
        A(rows, 1) = rd2 * rd2;
        A(rows, 2) = rd2 * rd2 * rd2;
        b(rows) = 1.0 / a - 1.0;
        ++rows;
    }
    if (rows < 3)
        return;
    const Eigen::Vector3d k = A.topRows(rows).colPivHouseholderQr().solve(b.head(rows));
    if (k.allFinite())
        m_inverse = {k[0], k[1], k[2]};
}

std::vector<double> PerspectiveCamera::priorSigmas(OptimIntType type) const
{
    const double size = std::max(width(), height());
    const double all[8] = {0.05 * m_params[0], 0.02 * size, 0.02 * size, 0.1, 0.1, 0.1, 0.01, 0.01};
    const std::size_t n = parameterCount(type);
    return std::vector<double>(all, all + n);
}

double PerspectiveCamera::radialScale(double r2) const
{
    if (m_params.size() < 8)
        return 1.0;
    return 1.0 + r2 * (3.0 * m_params[3] + r2 * (5.0 * m_params[4] + 7.0 * r2 * m_params[5]));
}

bool PerspectiveCamera::unknownDistortionParams() const
{
    for (std::size_t i = 3; i < m_params.size(); ++i)
        if (m_params[i] != 0.0)
            return false;
    return true;
}

Eigen::Vector2d PerspectiveCamera::pixelToNormalised(const Eigen::Vector2d& px) const
{
    return {(px.x() - m_params[1]) / m_params[0], (px.y() - m_params[2]) / m_params[0]};
}

Eigen::Vector2d PerspectiveCamera::normalisedToPixel(const Eigen::Vector2d& n) const
{
    return {m_params[0] * n.x() + m_params[1], m_params[0] * n.y() + m_params[2]};
}

bool PerspectiveCamera::distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const
{
    if (!(ray.z() > 0.0))
        return false;
    double xd, yd;
    distort(m_params.data(), ray.x() / ray.z(), ray.y() / ray.z(), xd, yd, nullptr);
    n = {xd, yd};
    return std::isfinite(xd) && std::isfinite(yd);
}

bool PerspectiveCamera::projectWith(const double* p, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                                    Eigen::Matrix<double, 2, 3>* dXc, double* dIntX, double* dIntY) const
{
    if (!(Xc.z() > 0.0))
        return false;
    const double iz = 1.0 / Xc.z();
    const double x = Xc.x() * iz, y = Xc.y() * iz;
    double xd, yd;
    Eigen::Matrix2d Jd;
    distort(p, x, y, xd, yd, dXc ? &Jd : nullptr);
    const double f = p[0];
    px = {f * xd + p[1], f * yd + p[2]};
    if (dXc) {
        Eigen::Matrix<double, 2, 3> dn;
        dn << iz, 0.0, -x * iz, 0.0, iz, -y * iz;
        *dXc = f * Jd * dn;
    }
    if (dIntX && dIntY) {
        dIntX[0] = xd, dIntY[0] = yd;
        dIntX[1] = 1.0, dIntY[1] = 0.0;
        dIntX[2] = 0.0, dIntY[2] = 1.0;
        if (m_params.size() >= 8) {
            const double r2 = x * x + y * y;
            dIntX[3] = f * x * r2, dIntY[3] = f * y * r2;
            dIntX[4] = f * x * r2 * r2, dIntY[4] = f * y * r2 * r2;
            dIntX[5] = f * x * r2 * r2 * r2, dIntY[5] = f * y * r2 * r2 * r2;
            dIntX[6] = f * 2.0 * x * y, dIntY[6] = f * (r2 + 2.0 * y * y);
            dIntX[7] = f * (r2 + 2.0 * x * x), dIntY[7] = f * 2.0 * x * y;
        }
    }
    return std::isfinite(px.x()) && std::isfinite(px.y());
}

bool PerspectiveCamera::unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const
{
    const Eigen::Vector2d nd = pixelToNormalised(px);
    if (!nd.allFinite())
        return false;
    Eigen::Vector2d n = nd;
    if (m_params.size() >= 8) {
        const double rd2 = nd.squaredNorm();
        n = nd * (1.0 + rd2 * (m_inverse[0] + rd2 * (m_inverse[1] + rd2 * m_inverse[2])));
        if (!n.allFinite())
            n = nd;
        // Newton on distort(n) = nd; quadratic convergence from the fitted
        // start, so a handful of steps reach machine precision.
        bool converged = false;
        for (int it = 0; it < 50; ++it) {
            double xd, yd;
            Eigen::Matrix2d J;
            distort(m_params.data(), n.x(), n.y(), xd, yd, &J);
            const Eigen::Vector2d r(xd - nd.x(), yd - nd.y());
            const double det = J.determinant();
            if (!std::isfinite(det) || std::abs(det) < 1e-12)
                return false;
            const Eigen::Vector2d step = J.inverse() * r;
            n -= step;
            if (!n.allFinite())
                return false;
            if (step.norm() <= 1e-15 * (1.0 + n.norm())) {
                converged = true;
                break;
            }
        }
        if (!converged) {
            double xd, yd;
            distort(m_params.data(), n.x(), n.y(), xd, yd, nullptr);
            if (std::hypot(xd - nd.x(), yd - nd.y()) > 1e-12 * (1.0 + nd.norm()))
                return false;
        }
    }
    ray = Eigen::Vector3d(n.x(), n.y(), 1.0).normalized();
    return true;
}

PerspectiveCamera0::PerspectiveCamera0(double focal, double cx, double cy, std::uint32_t width, std::uint32_t height)
    : PerspectiveCamera(width, height, {focal, cx, cy}, false)
{
}

std::shared_ptr<AbstractCamera> PerspectiveCamera0::cloneImpl() const
{
    return std::make_shared<PerspectiveCamera0>(*this);
}

PerspectiveCamera5::PerspectiveCamera5(double focal, double cx, double cy, double rd1, double rd2, double rd3,
                                       double td1, double td2, std::uint32_t width, std::uint32_t height,
                                       bool computeInverse)
    : PerspectiveCamera(width, height, {focal, cx, cy, rd1, rd2, rd3, td1, td2}, computeInverse)
{
}

std::shared_ptr<AbstractCamera> PerspectiveCamera5::cloneImpl() const
{
    return std::make_shared<PerspectiveCamera5>(*this);
}

// -------------------------------------------------------------------- fisheye

namespace {

std::vector<double> fisheyeParams(const std::vector<double>& coefficients, double c, double d, double e, double f,
                                  double cx, double cy)
{
    if (coefficients.size() < 2)
        throw std::domain_error("fisheye camera: at least two polynomial coefficients are needed");
    std::vector<double> p{c, d, e, f, cx, cy};
    p.insert(p.end(), coefficients.begin(), coefficients.end());
    return p;
}

} // namespace

FisheyeCamera::FisheyeCamera(const std::vector<double>& coefficients, double c, double d, double e, double f,
                             double cx, double cy, std::uint32_t width, std::uint32_t height)
    : AbstractCamera(width, height, fisheyeParams(coefficients, c, d, e, f, cx, cy))
{
    requireFinite(m_params, "fisheye camera");
    parametersChanged(true);
}

void FisheyeCamera::parametersChanged(bool)
{
    if (m_p0zero)
        m_params[6] = 0.0;
    const double det = m_params[0] * m_params[3] - m_params[1] * m_params[2];
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        throw std::domain_error("fisheye camera: the affine map is singular");
    m_maxTheta = maxTheta(m_params.data());
}

void FisheyeCamera::setP0zero(bool zero)
{
    m_p0zero = zero;
    parametersChanged(false);
}

double FisheyeCamera::focalLength() const
{
    return 0.5 * (m_params[0] + m_params[3]);
}

void FisheyeCamera::affine(double out[6]) const
{
    std::copy(m_params.begin(), m_params.begin() + 6, out);
}

std::vector<double> FisheyeCamera::polynomial() const
{
    std::vector<double> p{m_params[6], 1.0};
    p.insert(p.end(), m_params.begin() + 7, m_params.end());
    return p;
}

double FisheyeCamera::rho(const double* p, double theta, double* dTheta) const
{
    // rho = p0 + theta + sum_{k>=2} p_k theta^k, Horner on the k >= 2 part.
    const std::size_t n = m_params.size();
    double high = 0.0, dHigh = 0.0;
    for (std::size_t i = n; i-- > 7;) {
        dHigh = dHigh * theta + high;
        high = high * theta + p[i];
    }
    // high(theta) = p2 + p3 theta + ...; the k >= 2 part is theta^2 * high.
    const double p0 = m_p0zero ? 0.0 : p[6];
    if (dTheta)
        *dTheta = 1.0 + 2.0 * theta * high + theta * theta * dHigh;
    return p0 + theta + theta * theta * high;
}

double FisheyeCamera::maxTheta(const double* p) const
{
    // The first angle where rho stops increasing; scanning in small steps
    // and bisecting the sign change of the derivative.
    const double step = 1e-3;
    double prev = 0.0;
    for (double t = step; t <= kPi + 1e-12; t += step) {
        double d;
        rho(p, t, &d);
        if (!(d > 0.0)) {
            double lo = prev, hi = t;
            for (int i = 0; i < 60; ++i) {
                const double mid = 0.5 * (lo + hi);
                double dm;
                rho(p, mid, &dm);
                (dm > 0.0 ? lo : hi) = mid;
            }
            return lo;
        }
        prev = t;
    }
    return kPi;
}

std::vector<double> FisheyeCamera::priorSigmas(OptimIntType type) const
{
    const double size = std::max(width(), height());
    std::vector<double> all{0.05 * std::abs(m_params[0]), 0.01 * std::abs(m_params[0]), 0.01 * std::abs(m_params[3]),
                            0.05 * std::abs(m_params[3]), 0.02 * size, 0.02 * size};
    all.resize(m_params.size(), 0.1);
    all.resize(parameterCount(type));
    return all;
}

double FisheyeCamera::radialScale(double r2) const
{
    const double theta = std::atan(std::sqrt(std::max(r2, 0.0)));
    double d;
    rho(m_params.data(), theta, &d);
    const double c = std::cos(theta);
    return d * c * c;
}

double FisheyeCamera::radius() const
{
    const double det = std::abs(m_params[0] * m_params[3] - m_params[1] * m_params[2]);
    return rho(m_params.data(), m_maxTheta, nullptr) * std::sqrt(det);
}

Eigen::Vector2d FisheyeCamera::pixelToNormalised(const Eigen::Vector2d& px) const
{
    const double c = m_params[0], d = m_params[1], e = m_params[2], f = m_params[3];
    const double x = px.x() - m_params[4], y = px.y() - m_params[5];
    const double det = c * f - d * e;
    return {(f * x - d * y) / det, (-e * x + c * y) / det};
}

Eigen::Vector2d FisheyeCamera::normalisedToPixel(const Eigen::Vector2d& n) const
{
    return {m_params[0] * n.x() + m_params[1] * n.y() + m_params[4],
            m_params[2] * n.x() + m_params[3] * n.y() + m_params[5]};
}

bool FisheyeCamera::inDomain(const Eigen::Vector3d& ray) const
{
    if (ray.squaredNorm() == 0.0)
        return false;
    return std::atan2(std::hypot(ray.x(), ray.y()), ray.z()) <= m_maxTheta;
}

bool FisheyeCamera::distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const
{
    if (!inDomain(ray))
        return false;
    const double r = std::hypot(ray.x(), ray.y());
    const double theta = std::atan2(r, ray.z());
    const double s = r > 0.0 ? rho(m_params.data(), theta, nullptr) / r : 0.0;
    n = {s * ray.x(), s * ray.y()};
    return true;
}

bool FisheyeCamera::projectWith(const double* p, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                                Eigen::Matrix<double, 2, 3>* dXc, double* dIntX, double* dIntY) const
{
    const double X = Xc.x(), Y = Xc.y(), Z = Xc.z();
    const double r = std::hypot(X, Y);
    const double R2 = r * r + Z * Z;
    if (!(R2 > 0.0))
        return false;
    const double theta = std::atan2(r, Z);
    double dRho;
    const double rh = rho(p, theta, &dRho);
    // The cached field of view belongs to the model's own parameters; trial
    // parameters of an adjustment are only held to a still increasing rho.
    if (p == m_params.data() ? theta > m_maxTheta : !(dRho > 0.0))
        return false;
    const double c = p[0], d = p[1], e = p[2], f = p[3];
    double u = 0.0, v = 0.0, ux = 0.0, uy = 0.0;
    if (r > 0.0) {
        ux = X / r;
        uy = Y / r;
        u = rh * ux;
        v = rh * uy;
    }
    px = {c * u + d * v + p[4], e * u + f * v + p[5]};
    if (dXc) {
        Eigen::Matrix<double, 2, 3> duv;
        if (r > 1e-12 * std::abs(Z)) {
            const double s = rh / r;
            const double dth[3] = {Z * X / (r * R2), Z * Y / (r * R2), -r / R2};
            const double dr[3] = {X / r, Y / r, 0.0};
            for (int q = 0; q < 3; ++q) {
                const double ds = (dRho * dth[q]) / r - rh / (r * r) * dr[q];
                duv(0, q) = ds * X + (q == 0 ? s : 0.0);
                duv(1, q) = ds * Y + (q == 1 ? s : 0.0);
            }
        } else {
            // On the axis: u ~ rho'(0) X / Z (exact when p0 = 0).
            duv << dRho / Z, 0.0, 0.0, 0.0, dRho / Z, 0.0;
        }
        Eigen::Matrix2d A;
        A << c, d, e, f;
        *dXc = A * duv;
    }
    if (dIntX && dIntY) {
        dIntX[0] = u, dIntY[0] = 0.0;
        dIntX[1] = v, dIntY[1] = 0.0;
        dIntX[2] = 0.0, dIntY[2] = u;
        dIntX[3] = 0.0, dIntY[3] = v;
        dIntX[4] = 1.0, dIntY[4] = 0.0;
        dIntX[5] = 0.0, dIntY[5] = 1.0;
        const double gx = c * ux + d * uy, gy = e * ux + f * uy;
        dIntX[6] = m_p0zero ? 0.0 : gx;
        dIntY[6] = m_p0zero ? 0.0 : gy;
        double tk = theta * theta;
        for (std::size_t i = 7; i < m_params.size(); ++i, tk *= theta) {
            dIntX[i] = gx * tk;
            dIntY[i] = gy * tk;
        }
    }
    return std::isfinite(px.x()) && std::isfinite(px.y());
}

bool FisheyeCamera::unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const
{
    const Eigen::Vector2d n = pixelToNormalised(px);
    if (!n.allFinite())
        return false;
    const double target = n.norm();
    const double* p = m_params.data();
    const double top = rho(p, m_maxTheta, nullptr);
    if (target > top * (1.0 + 1e-12))
        return false;
    // With p0 > 0 no direction lands closer to the centre than p0.
    const double bottom = rho(p, 0.0, nullptr);
    if (bottom > 0.0 && target < bottom)
        return false;
    double lo = 0.0, hi = m_maxTheta;
    // Newton inside a shrinking bracket: rho increases on [0, maxAngle], so
    // the root is unique and the bracket keeps Newton from leaving it.
    double t = std::min(hi, target);
    for (int it = 0; it < 100 && hi > lo; ++it) {
        double d;
        const double val = rho(p, t, &d) - target;
        if (val > 0.0)
            hi = t;
        else
            lo = t;
        double next = t - val / d;
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (std::abs(next - t) <= 1e-16 * (1.0 + t)) {
            t = next;
            break;
        }
        t = next;
    }
    const double st = std::sin(t);
    if (target > 0.0)
        ray = {st * n.x() / target, st * n.y() / target, std::cos(t)};
    else
        ray = {0.0, 0.0, 1.0};
    return true;
}

namespace {
std::vector<double> coefficientList(const double* c, std::size_t n)
{
    if (!c)
        throw std::domain_error("fisheye camera: no polynomial coefficients");
    return std::vector<double>(c, c + n);
}
} // namespace

FisheyeCamera3::FisheyeCamera3(const double* coefficients, double c, double d, double e, double f, double cx,
                               double cy, std::uint32_t width, std::uint32_t height)
    : FisheyeCamera(coefficientList(coefficients, 3), c, d, e, f, cx, cy, width, height)
{
}

std::shared_ptr<AbstractCamera> FisheyeCamera3::cloneImpl() const
{
    return std::make_shared<FisheyeCamera3>(*this);
}

FisheyeCamera4::FisheyeCamera4(const double* coefficients, double c, double d, double e, double f, double cx,
                               double cy, std::uint32_t width, std::uint32_t height)
    : FisheyeCamera(coefficientList(coefficients, 4), c, d, e, f, cx, cy, width, height)
{
}

std::shared_ptr<AbstractCamera> FisheyeCamera4::cloneImpl() const
{
    return std::make_shared<FisheyeCamera4>(*this);
}

namespace {
const std::vector<double>& checkedPolynomial(const std::vector<double>& c)
{
    if (c.size() < 2 || c.size() > FisheyeCameraPolynomial::maxSize() - 1)
        throw std::domain_error("fisheye camera: unsupported polynomial degree");
    return c;
}
} // namespace

FisheyeCameraPolynomial::FisheyeCameraPolynomial(const std::vector<double>& coefficients, double c, double d,
                                                 double e, double f, double cx, double cy, std::uint32_t width,
                                                 std::uint32_t height)
    : FisheyeCamera(checkedPolynomial(coefficients), c, d, e, f, cx, cy, width, height)
{
}

double FisheyeCameraPolynomial::polynomialSurfaceRatio() const
{
    const double area = double(width()) * double(height());
    if (!(area > 0.0))
        return 0.0;
    const double r = radius();
    return std::min(1.0, kPi * r * r / area);
}

std::shared_ptr<AbstractCamera> FisheyeCameraPolynomial::cloneImpl() const
{
    return std::make_shared<FisheyeCameraPolynomial>(*this);
}

// ------------------------------------------------------------------ spherical

SphericalCamera::SphericalCamera(std::uint32_t width, std::uint32_t height) : AbstractCamera(width, height, {})
{
    if (width == 0 || height == 0)
        throw std::domain_error("spherical camera: the image size must not be 0");
}

double SphericalCamera::focalLength() const
{
    return width() / (2.0 * kPi);
}

Eigen::Vector2d SphericalCamera::principalPoint() const
{
    return {0.5 * width(), 0.5 * height()};
}

Eigen::Vector2d SphericalCamera::pixelToNormalised(const Eigen::Vector2d& px) const
{
    return {(px.x() / width() - 0.5) * 2.0 * kPi, (px.y() / height() - 0.5) * kPi};
}

Eigen::Vector2d SphericalCamera::normalisedToPixel(const Eigen::Vector2d& n) const
{
    return {width() * (0.5 + n.x() / (2.0 * kPi)), height() * (0.5 + n.y() / kPi)};
}

bool SphericalCamera::distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const
{
    if (!inDomain(ray))
        return false;
    n = {std::atan2(ray.x(), ray.z()), std::atan2(ray.y(), std::hypot(ray.x(), ray.z()))};
    return true;
}

bool SphericalCamera::projectWith(const double*, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                                  Eigen::Matrix<double, 2, 3>* dXc, double*, double*) const
{
    Eigen::Vector2d n;
    if (!distortRay(Xc, n))
        return false;
    px = normalisedToPixel(n);
    if (dXc) {
        const double X = Xc.x(), Y = Xc.y(), Z = Xc.z();
        const double h2 = X * X + Z * Z, h = std::sqrt(h2), N2 = h2 + Y * Y;
        if (!(h > 0.0))
            return false; // a pole: the longitude has no derivative
        const double sx = width() / (2.0 * kPi), sy = height() / kPi;
        *dXc << sx * Z / h2, 0.0, -sx * X / h2, -sy * Y * X / (h * N2), sy * h / N2, -sy * Y * Z / (h * N2);
    }
    return true;
}

bool SphericalCamera::unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const
{
    const Eigen::Vector2d n = pixelToNormalised(px);
    if (!n.allFinite())
        return false;
    const double cl = std::cos(n.y());
    ray = {cl * std::sin(n.x()), std::sin(n.y()), cl * std::cos(n.x())};
    return true;
}

std::shared_ptr<AbstractCamera> SphericalCamera::cloneImpl() const
{
    return std::make_shared<SphericalCamera>(*this);
}

} // namespace zomra
