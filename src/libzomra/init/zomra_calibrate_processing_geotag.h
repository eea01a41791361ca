#pragma once
// Calibration of step 1 from the geotags and recorded orientations: every
// enabled camera is posed from its tags, tracks are built from the pairwise
// matches against those poses with a reprojection threshold that starts
// loose and halves, the poses and points are refined between the passes,
// and a final adjustment with the geotags ends the calibration.

#include "libzomra/init/zomra_calibrate_processing_base.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include <cmath>
#include <complex>
#include <limits>

namespace zomra {

namespace math {

// The angle (radians) and unit axis of a rotation matrix, from the
// eigenvector of its real eigenvalue 1. False when the decomposition fails,
// no eigenvalue is real, or the real one is not 1 within 1e-6. The sign of
// the angle follows the direction the solver gave the eigenvector.
template <class T>
bool angleAxisFromRotationMatrix(const Eigen::Matrix<T, 3, 3>& R, T& angle, Eigen::Matrix<T, 3, 1>& axis)
{
    Eigen::EigenSolver<Eigen::Matrix<T, 3, 3>> solver(R, true);
    if (solver.info() != Eigen::Success)
        return false;
    int k = -1;
    for (int i = 0; i < 3; ++i)
        if (std::abs(solver.eigenvalues()(i).imag()) < std::numeric_limits<T>::epsilon()) {
            k = i;
            break;
        }
    if (k < 0)
        return false;
    const T off = std::abs(solver.eigenvalues()(k).real() - T(1));
    if (!std::isfinite(off) || off > T(1e-6))
        return false;
    axis = solver.eigenvectors().col(k).real();
    angle = std::atan2(axis.x() * (R(2, 1) - R(1, 2)) + axis.y() * (R(0, 2) - R(2, 0)) +
                           axis.z() * (R(1, 0) - R(0, 1)),
                       R(0, 0) + R(1, 1) + R(2, 2) - T(1));
    return true;
}

} // namespace math

class CalibrateProcessingGeoTag : public CalibrateProcessingBase
{
public:
    CalibrateProcessingGeoTag(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                              const PointTrackControlVector& controls, PointTrackStructVector& trackStructs,
                              const FeatureSet& features, MatchSet& matches);

    // Computes the rays of the raw tracks and thins them (gridding 100).
    void init();
    // Poses the cameras from their tags, builds and refines the tracks and
    // runs the final adjustment. False only when an enabled camera lacks a
    // geotag or an orientation.
    bool calibrate();
};

// Runs the calibration from geotags over the raw tracks of the project and
// copies its calibrated tracks to `tracks`.
bool calibrateByGeotags(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                        PointTrackControlVector& controlPoints, PointTrackVector& tracks, MatchSet& matches,
                        FeatureSet* keypoints);

} // namespace zomra
