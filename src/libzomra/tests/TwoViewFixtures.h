#pragma once
// Synthetic image pairs with a known relative pose: ray pairs of random
// scene points (optionally on a plane) seen by two perspective cameras,
// with a share of them replaced by random outliers.

#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraModels.h>

#include <Eigen/Geometry>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace velkad::test {

struct TwoViewPair
{
    Eigen::Matrix3d R;                          // X2 = R X1 + t
    Eigen::Vector3d t;                          // unit length
    zomra::PairSamples<zomra::PairSample> samples;
    std::vector<bool> outlier;                  // per sample
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero(); // planar scenes: first -> second

    Eigen::Matrix3d essential() const
    {
        Eigen::Matrix3d tx;
        tx << 0, -t.z(), t.y(), t.z(), 0, -t.x(), -t.y(), t.x(), 0;
        return tx * R;
    }
};

// n ray pairs on the plane z = 1 of each camera (focal 1000 px); pixel noise
// of `noisePx` and `outlierShare` of the pairs replaced by random points.
inline TwoViewPair makeTwoViewPair(unsigned seed, int n, double outlierShare, double noisePx, bool planar = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, noisePx / 1000.0);
    TwoViewPair p;
    p.R = Eigen::AngleAxisd(0.2 + 0.1 * u(rng), Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized())
              .toRotationMatrix();
    p.t = Eigen::Vector3d(1.0, 0.3 * u(rng), 0.2 * u(rng)).normalized();
    // Plane n^T X = d in the first frame.
    const Eigen::Vector3d normal = Eigen::Vector3d(0.1 * u(rng), 0.1 * u(rng), 1.0).normalized();
    const double d = 6.0;
    if (planar)
        p.H = p.R + p.t * normal.transpose() / d;
    for (int i = 0; i < n; ++i) {
        Eigen::Vector3d ray(0.8 * u(rng), 0.6 * u(rng), 1.0);
        const double depth = planar ? d / normal.dot(ray) : 4.0 + 3.0 * (u(rng) + 1.0);
        const Eigen::Vector3d X = depth * ray;
        const Eigen::Vector3d X2 = p.R * X + p.t;
        Eigen::Vector3d x1 = X / X.z();
        Eigen::Vector3d x2 = X2 / X2.z();
        const bool out = i < static_cast<int>(std::lround(outlierShare * n)); // the first share
        if (out)
            x2 = Eigen::Vector3d(0.8 * u(rng), 0.6 * u(rng), 1.0);
        x1.head<2>() += Eigen::Vector2d(noise(rng), noise(rng));
        x2.head<2>() += Eigen::Vector2d(noise(rng), noise(rng));
        p.samples.push_back(zomra::PairSample(x1, x2, 1.0));
        p.outlier.push_back(out);
    }
    return p;
}

inline std::shared_ptr<const zomra::CalibCamera> perspectiveCamera(double focal = 1000.0)
{
    return zomra::makeCalibCamera(std::make_shared<zomra::PerspectiveCamera0>(focal, 2000.0, 1500.0, 4000, 3000),
                                  zomra::ShutterGlobal);
}

// Angle in degrees between two rotations and between two directions.
inline double rotationErrorDeg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b)
{
    return Eigen::AngleAxisd(a * b.transpose()).angle() * 180.0 / 3.141592653589793;
}
inline double directionErrorDeg(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return std::acos(std::min(1.0, a.normalized().dot(b.normalized()))) * 180.0 / 3.141592653589793;
}

} // namespace velkad::test
