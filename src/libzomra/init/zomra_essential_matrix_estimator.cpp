#include "libzomra/init/zomra_essential_matrix_estimator.h"

namespace zomra {

double EpipolarLineDistanceErrorEstimator::getDistanceSquared(const Eigen::Vector2d& x, const Eigen::Vector2d& y,
                                                              const Eigen::Matrix3d& F, double f, CameraType type)
{
    const Eigen::Vector3d l = F * Eigen::Vector3d(x.x(), x.y(), 1.0);
    const Eigen::Vector2d p0 =
        std::abs(l(0)) > std::abs(l(1)) ? Eigen::Vector2d(-l(2) / l(0), 0.0) : Eigen::Vector2d(0.0, -l(2) / l(1));
    const Eigen::Vector2d u = Eigen::Vector2d(-l(1), l(0)) / std::sqrt(l(0) * l(0) + l(1) * l(1));
    const Eigen::Vector2d q = p0 + u.dot(y - p0) * u;
    switch (type) {
    case CameraPerspective:
        return (q - y).squaredNorm() * f * f;
    case CameraFisheye: {
        const double invPi = 0.3183098861837907;
        auto map = [&](const Eigen::Vector2d& v) {
            const double r = v.norm();
            return r > 0.0 ? Eigen::Vector2d(2.0 * f * invPi * std::atan(r) / r * v) : Eigen::Vector2d(0.0, 0.0);
        };
        const double r = q.norm();
        const double theta = std::atan(r);
        const double D = 2.0 * u.dot(q);
        const Eigen::Vector2d T = 2.0 * f * invPi * (theta / r) * u +
                                  f * invPi * D * (1.0 / (r * r * (r * r + 1.0)) - theta / (r * r * r)) * q;
        const Eigen::Vector2d v = T / T.norm();
        const Eigen::Vector2d Q = map(q);
        const Eigen::Vector2d Y = map(y);
        return (Q + (Y - Q).dot(v) * v - Y).squaredNorm();
    }
    case CameraSpherical:
        getDistanceSquaredSpherical(q, u, y, f);
    }
    return std::numeric_limits<double>::infinity();
}

double EpipolarLineDistanceErrorEstimator::getDistanceSquaredSpherical(const Eigen::Vector2d&, const Eigen::Vector2d&,
                                                                       const Eigen::Vector2d&, double)
{
    throw std::runtime_error("[zomra_essential_matrix_estimator:703] Epipolar line distance not implemented for "
                             "spherical");
}

} // namespace zomra
