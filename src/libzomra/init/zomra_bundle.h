#pragma once
// Single tracks against fixed calibrated cameras: linear and robust
// triangulation, Levenberg-Marquardt refinement of the position (plain, on
// inliers only, followed by inlier weights from an image-noise model, and
// alternated with an EM estimate of the image noise), the uncertainty of
// track positions, camera positions and camera internals, and the grid
// thinning of tracks before a bundle adjustment.
//
// A camera is usable when its image is calibrated and enabled (state 2; the
// test of CameraImageVector::nrCalibratedAndEnabled). Observations in other
// cameras take part in nothing here. An observation's ray (p2h) is valid
// when it is not all zero; a missing ray is computed from the camera and
// stored in the track. An observation of negative weight is excluded from
// every refinement and triangulation; weights otherwise are inlier
// probabilities in [0, 1].
//
// A track's `error` after a refinement is the mean squared residual per
// residual component (two per observation), residuals in pixels scaled by
// 1 / keypoint scale; -1 when no valid refinement exists.
//
// Only the track (or control point) passed in changes; the cameras are
// read. Distinct tracks may be processed on different threads at once; one
// Bundle must not run bundleStrEM on two threads at once (it keeps working
// storage).

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/math/GaussNoise.h>

#include <Eigen/Core>

#include <vector>

class QString;

namespace zomra {

class PointTrack;
class PointTrackControl;
struct PointTrackVector;

namespace bundle {

// Refines t.p3 on the observations of weight >= 0 in usable cameras: up to
// 30 damped Gauss-Newton steps (damping starts at 5, halves on an accepted
// step, doubles on a rejected one or a singular normal matrix). It stops on
// a step below 1e-8, a mean absolute residual below 1e-5, a relative change
// of the error below 1e-5 or an error at or below targetError; a step that
// improved the error is taken over before stopping. False, error -1, when
// fewer than two observations have a ray.
bool bundleStructure(PointTrack& t, const CameraImageVector& cams, double targetError);
// The same on the inlier observations (weight >= 0.5) only.
bool bundleStructureInlier(PointTrack& t, const CameraImageVector& cams, double targetError);
// Resets the weights (1 for an observation in a usable camera with a ray,
// 0 without a ray or in an unusable camera; negative weights stay), refines
// as bundleStructure does and, on success, gives every observation in a
// usable camera with a ray the weight p / (1e-5 + p), p the likelihood of
// its residual (pixels / keypoint scale) under `noise` (a finished model).
bool bundleStructure(PointTrack& t, const CameraImageVector& cams, const GaussNoise<double, 2>& noise,
                     double targetError);

// Least-squares point of the rays of the observations in usable cameras
// (weight >= 0; >= 0.5 when inliersOnly), solved by SVD. Sets t.error to -1
// in every case and t.p3 on success. False with fewer than two rays.
bool compute3DPointLinear(PointTrack& t, const CameraImageVector& cams, bool inliersOnly);

// Triangulates every pair of observations that have a usable camera and a
// ray and keeps the point that reprojects within 10 pixels of the most
// observations (ties to the later pair). Every weight becomes 1 for an
// observation in a usable camera with a ray within 10 pixels of the new
// position, else 0. False, position unchanged, with fewer than two rays.
bool compute3DPointLinearRobust(PointTrack& t, const CameraImageVector& cams);
// The same, then every weight becomes p / (outlierDensity + p), p the
// likelihood under `noise` of the reprojection error / keypoint scale (0
// when the camera is unusable, the ray missing or the point not imaged).
bool compute3DPointLinearRobust(PointTrack& t, const CameraImageVector& cams, const GaussNoise<double, 2>& noise,
                                double outlierDensity);

// The 3D accuracy of a control point from its observations of weight above
// 0.5 in usable cameras with a ray: xyzError[k] = max(s2 * inv(N / n)(k, k),
// minimum) (variances, not standard deviations), s2 = sse / (n - 3), n the
// residual count, residuals / keypoint scale. With fewer than two such
// observations xyzError is (1, 1, 1) and the result false; with a singular
// normal matrix every axis is max(s2, minimum) and the result false.
bool setSigma3D(const CameraImageVector& cams, double minimum, PointTrackControl& p);

// The error ellipsoid of the track position for unit image noise: the rows
// of E are the semi-axes sqrt(s_k) u_k of inv(N) = U S U^T, longest first.
// False, E untouched, with fewer than two observations (usable camera, ray
// stored or computable); false with only the diagonal of E set to sqrt(s2)
// when the normal matrix is singular.
bool computeErrorEllipsoidTrack(const CameraImageVector& cams, const PointTrack& t, Eigen::Matrix3d& E);

// The error ellipsoid of every camera position with the tracks fixed: E is
// resized to the number of cameras; for a camera with n >= 4 residuals the
// rows of E(c) are the semi-axes sqrt(s_r) u_r of C = s2 inv(N),
// s2 = sse / (n - 3); a singular N sets only the diagonal to sqrt(s2).
// Cameras with fewer residuals keep their matrix (zero when newly added).
void computeErrorEllipsoidCameraPos(const PointTrackVector& tracks, const CameraImageVector& cams,
                                    std::vector<Eigen::Matrix3d>& E);

} // namespace bundle

// A structure bundler over a private deep copy of the cameras: later
// changes to the caller's cameras do not reach it.
class Bundle
{
public:
    explicit Bundle(const CameraImageVector& cams);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Observations in usable cameras with weight >= 0.5.
    int nrInliers(const PointTrack& t) const;

    // bundle::bundleStructure with the bundler's cameras; verbose logs the
    // errors at debug level.
    bool bundleStr(PointTrack& t, double targetError, bool verbose);
    // The refinement on inliers only, with target 0.
    bool bundleStrInliers(PointTrack& t, bool verbose);
    // bundleStr on every track in order; the largest error among the tracks
    // refined successfully, 0 when there is none.
    double bundleStr(PointTrackVector& tracks, double targetError, bool verbose);

    // Five EM passes over the observations in usable cameras with a ray:
    // refine the position with residuals weighted by weight / scale, estimate
    // a 2D Gaussian image noise (determinant at least minVariance) from the
    // weighted residuals, and make every weight p / (1e-7 + p). t.error
    // becomes the weighted squared residual sum / (2 m - 3) for m
    // observations. False (error untouched) with fewer than two observations.
    bool bundleStrEM(PointTrack& t, double minVariance, bool verbose);
    // The same on a control point; projected3dPosition becomes the result.
    bool bundleStrEM(PointTrackControl& p, double minVariance, bool verbose);

    // bundle::compute3DPointLinear on every track (all observations).
    void compute3DPointLin(PointTrackVector& tracks) const;

    // Standard deviation of the track position per axis, sigma[k] =
    // sqrt(s2 inv(N)(k, k)), and the variance of unit weight s2 = sse / (n - 3)
    // (residuals in pixels, n the residual count) over the observations in
    // usable cameras with a ray (stored or computable). False with fewer than
    // two (all outputs zero), and when N is singular (every sigma sqrt(s2)).
    bool computeSigma3D(const PointTrack& t, Eigen::Vector3d& sigma, double& s2) const;
    // The same, plus the offset from the position to the farthest
    // observation ray (the later one on a tie; zero when the position lies on
    // every ray).
    bool computeSigma3D(const PointTrack& t, Eigen::Vector3d& sigma, Eigen::Vector3d& axis, double& s2) const;

    // bundle::computeErrorEllipsoidCameraPos with the bundler's cameras.
    void computeErrorEllipsoidCameraPos(const PointTrackVector& tracks, std::vector<Eigen::Matrix3d>& E) const;
    // Standard deviation of the internal parameters of camera model m (the
    // first sigma.size() parameters) from the diagonal of the normal matrix,
    // with the tracks and poses fixed: sigma[i] = sqrt(s2 / D[i]),
    // s2 = sse / (n - 3). Untouched with fewer than four residuals.
    void computeErrorCameraInternals(const PointTrackVector& tracks, unsigned long m, Eigen::VectorXd& sigma) const;
    // The covariance s2 inv(N) of the first C.rows() internal parameters of
    // camera model m; zero with fewer than four residuals.
    void computeErrorEllipsoidCameraInternals(const PointTrackVector& tracks, unsigned long m,
                                              Eigen::MatrixXd& C) const;

    // Thins the tracks on per-camera grids: every usable camera is cut into
    // square cells, `division` cells across its width (more for a fisheye
    // whose image circle is smaller than the image), each cell keeps the
    // track with the most observations seen in it (ties to the earlier
    // track; tracks of fewer than two observations never), and only the
    // kept tracks with at least two observations in usable cameras get
    // useInBundle. counts[c] becomes the number of observations that camera
    // c contributes to the kept tracks. A division of at most 1 flags every
    // track and leaves counts alone. Progress goes to the progress service:
    // `progress` for every camera, or the share of cameras done when it is -1.
    static void filterTracksGrid(std::vector<int>& counts, const CameraImageVector& cams, PointTrackVector& tracks,
                                 double division, int& progress, const QString& progressText);

private:
    CameraImageVector m_cameras;
    Eigen::Vector3d m_lastStep{Eigen::Vector3d::Zero()};
    Eigen::Vector3d m_lastGradient{Eigen::Vector3d::Zero()};
};

} // namespace zomra
