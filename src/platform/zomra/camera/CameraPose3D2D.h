#pragma once
// The pose of one calibrated camera from 3D-2D correspondences: robust
// initialisations (rotation about a known centre, three-point poses in a
// RANSAC loop) and a robust Levenberg-Marquardt refinement of the six pose
// values (rotation angles and centre).
//
// Usage:
//     Random random;
//     CameraPose3D2D solver(random);
//     solver.setCameraPtr(camera);            // every pose found is written there
//     solver.addMeasurement(X, pixel, ray, w); // world point, its mark, the mark's ray
//     if (solver.initP3PNew(-1)) solver.computeLevMar();
//     // solver.inlierRatio, solver.covariance
//
// A measurement's weight steers both the drawing of minimal samples (only
// measurements of positive weight are drawn, with probability by weight;
// all of them when fewer than three have one) and the refinement (weight
// max(w, 1)). Every measurement is scored. A ray given as zero is computed
// from the mark through the camera model.
//
// Not thread-safe; the Random is used by reference and must outlive the
// solver.

#include <zomra/PlatformExport.h>

#include <zomra/camera/CalibCamera.h>

#include <Eigen/Core>

#include <memory>
#include <vector>

namespace zomra {

class Random;

class ZOMRA_PLATFORM_EXPORT CameraPose3D2D
{
public:
    explicit CameraPose3D2D(Random& random);

    // Settings (in this order; callers write them directly).
    double maxSquaredError = 25.0; // squared reprojection error of an inlier, pixels^2
    double earlyStopRatio = 0.8;   // a hypothesis with this inlier ratio ends the sampling
    int maxIterations = 500;       // hypotheses of an initialisation (its argument -1)
    int levMarIterations = 20;     // iterations of the refinement
    // Results.
    double inlierRatio = 0.0; // share of the measurements within maxSquaredError of the last pose
    double covariance = 0.0;  // weighted mean squared reprojection error of the inliers after computeLevMar, pixels^2
    // Settings.
    double minInlierRatio = 0.1;  // an initialisation below this ratio fails
    double outlierDensity = 0.1;  // refinement weight L / (L + outlierDensity), L the residual's Gaussian density
    double levMarTolerance = 0.01; // the refinement stops when the cost changes relatively less

    // Binds the camera whose pose is estimated; the solver writes every pose
    // it accepts into it.
    void setCameraPtr(std::shared_ptr<CalibCamera> camera);
    const std::shared_ptr<CalibCamera>& cameraPtr() const { return m_camera; }

    void addMeasurement(const Eigen::Vector3d& point, const Eigen::Vector2d& pixel, const Eigen::Vector3d& ray,
                        double weight);
    void clearMeasurements();
    std::size_t nrMeasurements() const { return m_measurements.size(); }

    // Rotation about the camera's current centre from pairs of measurements.
    // The argument is the number of hypotheses (-1: maxIterations). True when
    // the best rotation reaches minInlierRatio; it is then written.
    bool initRot(int iterations);
    // Three-point poses from samples of three measurements; the camera's
    // current pose competes with them. True when the best pose reaches
    // minInlierRatio; it is then written.
    bool initP3P(int iterations);
    // The same without the current pose as a candidate.
    bool initP3PNew(int iterations);
    // Refines the pose from the current one on the robustly weighted
    // measurements; sets inlierRatio and covariance and writes the pose.
    // False when there is no camera or nothing to refine.
    bool computeLevMar();

private:
    struct Measurement
    {
        Eigen::Vector3d point;
        Eigen::Vector2d pixel;
        Eigen::Vector3d ray;
        double weight;
    };
    using Pose = Eigen::Matrix<double, 6, 1>; // three angles, the centre

    bool ready() const;
    bool rayOf(Measurement& m) const;
    Pose currentPose() const;
    void writePose(const Pose& p);
    static Pose poseOf(const Eigen::Matrix3d& R, const Eigen::Vector3d& c);
    // Number of inliers of a pose and the sum of their squared errors.
    int score(const Pose& p, double& errorSum) const;
    bool squaredError(const Pose& p, const Measurement& m, double& e2) const;
    bool drawSample(std::size_t count, std::vector<std::size_t>& out);
    bool initThreePoint(int iterations, bool withCurrent);
    // Keeps the better of two hypotheses: more inliers, then less error.
    static bool better(int inliers, double errorSum, int bestInliers, double bestErrorSum);

    Random& m_random;
    std::shared_ptr<CalibCamera> m_camera;
    std::vector<Measurement> m_measurements;
};

} // namespace zomra
