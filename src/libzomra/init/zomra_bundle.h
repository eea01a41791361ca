#pragma once
// Triangulation and refinement of single tracks against calibrated
// cameras: robust linear triangulation, Levenberg-Marquardt refinement of
// the position on the inlier observations, and the EM-weighted refinement
// that learns an image-noise model and down-weights outlying marks.
//
// Cameras are usable when their image is enabled (state 2) and calibrated
// (see InitialProcessing::usableCamera). Observation rays (p2h) that are
// missing (all zero) are computed from the camera and stored in the track.
// A track's `error` after a refinement is its mean squared residual per
// residual component, residuals scaled by 1 / keypoint scale.
//
// Only the track passed in changes. Distinct tracks may be processed on
// different threads; one Bundle object belongs to one thread.

#include "libzomra/common/zomra_gauss_noise.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <Eigen/Core>

#include <QString>

#include <vector>

namespace zomra {

class PointTrack;
class PointTrackControl;
struct PointTrackVector;

namespace bundle {

// Sets t.p3 by linear triangulation from the observations on usable
// cameras, keeping only those that agree: every pair of observations
// proposes a position, the one that the most observations reproject to
// within a few pixels wins, and the position is then triangulated from
// those. Their weights become 1, the others on usable cameras 0. False,
// p3 and weights unchanged, when no two observations agree.
bool compute3DPointLinearRobust(PointTrack& t, const CameraImageVector& cams);

// Sets t.p3 by linear triangulation from all its observations on usable
// cameras (weights above 0.5 only when inlierOnly). False, p3 unchanged,
// with fewer than two rays or a degenerate intersection.
bool compute3DPointLinear(PointTrack& t, const CameraImageVector& cams, bool inlierOnly);

// Refines t.p3 on its inlier observations (weight >= 0.5, usable camera):
// up to 30 damped Gauss-Newton steps, stopping when the error changes by
// less than 1e-5 relatively or reaches targetError. False (error -1) with
// fewer than two such observations.
bool bundleStructureInlier(PointTrack& t, const CameraImageVector& cams, double targetError);

// Re-estimates t.p3 from its observations on usable cameras (stopping at
// minimumError), then sets each of those observations' weight to its
// inlier probability n g / (1e-5 + n g), g = exp(-e' W e / 2) of its
// residual e under `noise` (W its inverse covariance, n its normalisation;
// the model must be finished). False, nothing changed, with fewer than two
// such observations.
bool bundleStructure(PointTrack& t, const CameraImageVector& cams, const GaussNoise<double, 2>& noise,
                     double minimumError);

} // namespace bundle

// A structure-bundling context over a private copy of the cameras.
class Bundle
{
public:
    explicit Bundle(const CameraImageVector& cams);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Five passes of: refine the position with the observations weighted,
    // estimate a 2D Gaussian image noise (determinant at least minVariance)
    // from the residuals, and make every weight the probability that its
    // observation is an inlier. False with fewer than two usable
    // observations; the position is the last accepted estimate.
    bool bundleStrEM(PointTrack& t, double minVariance, bool verbose);
    // The same on a control point; projected3dPosition becomes the result.
    bool bundleStrEM(PointTrackControl& p, double minVariance, bool verbose);

    // Standard deviation of t's position from its observations on usable
    // cameras (residuals in pixels): s2 = sum of squared residuals /
    // (2 n - 3), sigma[k] = sqrt(s2 * inverse(normal matrix)(k, k)). False
    // with fewer than two usable observations (sigma and s2 zero), and when
    // the normal matrix cannot be inverted (every sigma sqrt(s2)).
    // Refines t's position from its observations of weight >= 0 on usable
    // cameras (residuals / keypoint scale), stopping early at an error of
    // minimumError or below; t.error becomes the mean squared residual per
    // coordinate. False (error -1) with fewer than two such observations.
    bool bundleStr(PointTrack& t, double minimumError, bool verbose);

    bool computeSigma3D(const PointTrack& t, Eigen::Vector3d& sigma, double& s2) const;

    // Marks for adjustment the tracks that are the most-observed in some
    // cell of a grid of `division` cells across each usable image; counts
    // per camera the observations of the marked tracks. A division of 1 or
    // less marks every track and leaves the counts alone.
    static void filterTracksGrid(std::vector<int>& counts, const CameraImageVector& cams, PointTrackVector& tracks,
                                 double division, int& progress, const QString& text);

private:
    CameraImageVector m_cameras;
    Eigen::Vector3d m_lastStep{Eigen::Vector3d::Zero()};
    Eigen::Vector3d m_lastGradient{Eigen::Vector3d::Zero()};
};

} // namespace zomra
