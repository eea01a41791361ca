#pragma once
// Read-only views of the covariance data of a calibration: standard
// deviations (sigmas) for the reports and parameter files, and position
// error ellipsoids for the report figures.
//
// A sigma is the square root of a diagonal entry of a covariance; a negative
// entry gives NaN, which is passed on. Queries that take a camera or a key
// return false and leave `out` unchanged when there is no entry, or when the
// entry's matrix is too small to hold the parameters asked for (externals
// need 6 x 6 for the rotation and position, rig relatives 3 x 3 for the
// rotation).
//
// Plain values; const members only read, so concurrent readers are safe.

#include "libzomra/init/zomra_calibration_covariance_data.h"

#include <zomra/math/RotationMatrix.h>

#include <Eigen/Core>
#include <QString>

#include <cstddef>
#include <utility>

namespace zomra::calibrationUncertainties {

class CalibrationUncertaintiesReport
{
public:
    CalibrationUncertaintiesReport() = default;
    // Copies the three maps of the record.
    CalibrationUncertaintiesReport(const CovarianceData&& data);
    // Replaces the three maps by copies of the record's.
    CalibrationUncertaintiesReport& operator=(const CovarianceData&& data);

    // True when all three maps are empty.
    bool isEmpty() const;

    // Sigmas of the camera's position x, y, z (diagonal 3, 4, 5).
    bool translationSigma(std::size_t camera, Eigen::Vector3d& out) const;
    // Sigmas of the camera's three Euler angles in radians (diagonal 0, 1, 2).
    bool rotationSigma(std::size_t camera, Eigen::Vector3d& out) const;
    // Sigmas of the three displacement parameters (diagonal 6, 7, 8); false
    // unless the camera's matrix has 9 columns.
    bool displacementSigma(std::size_t camera, Eigen::Vector3d& out) const;
    // True when some camera's matrix has 9 columns.
    bool hasAnyDisplacementSigma() const;

    // Sigmas of a rig camera's relative rotation (diagonal 0, 1, 2).
    bool rigRelativesRotationSigma(const std::pair<std::size_t, std::size_t>& key, Eigen::Vector3d& out) const;
    // Sigmas of a rig camera's relative translation (diagonal 3, 4, 5);
    // false unless the matrix is 6 x 6.
    bool rigRelativesTranslationSigma(const std::pair<std::size_t, std::size_t>& key, Eigen::Vector3d& out) const;

    // Sigmas of every internal parameter of a camera model; `out` is resized
    // to the matrix's diagonal length. A missing model also logs a debug line
    // "Could not find camera with id <id> in covariance map".
    bool internalsSigma(std::size_t cameraModel, Eigen::VectorXd& out) const;

    // Sigmas of omega, phi, kappa (radians) of a camera whose rotation is
    // `rotation` (its calibrated rotation), propagated to first order from
    // the covariance of its Euler angles.
    bool rotationSigmaOPK(std::size_t camera, const RotationMatrix& rotation, Eigen::Vector3d& out) const;
    // The same for a rig camera's relative rotation.
    bool rigRelativesRotationSigmaOPK(const std::pair<std::size_t, std::size_t>& key, const RotationMatrix& rotation,
                                      Eigen::Vector3d& out) const;

    // The square root of the median (element of rank count / 2, ascending,
    // no averaging) of max(var x, var y) over the cameras. 0, with an info
    // line, when there are no cameras; 0, with a warning, when it is NaN.
    double medianTranslationSigma() const;

    std::map<std::size_t, Eigen::MatrixXd> internals;
    std::map<std::size_t, Eigen::MatrixXd> externals;
    std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd> rigRelatives;
};

class CalibrationUncertaintiesEllipsoids
{
public:
    CalibrationUncertaintiesEllipsoids() = default;
    CalibrationUncertaintiesEllipsoids(const CovarianceData&& data);
    CalibrationUncertaintiesEllipsoids& operator=(const CovarianceData&& data);

    // The 3 x 3 covariance of the camera's position (rows/columns 3 to 5).
    bool translationCovariance(std::size_t camera, Eigen::Matrix3d& out) const;
    // The principal half axes of the camera's one-sigma position ellipsoid,
    // one per column, longest first (impl::computeEllipsoidHalfAxes).
    bool ellipsoidHalfAxes(std::size_t camera, Eigen::Matrix3d& out) const;
    // The half axes of the position ellipse projected on the plane of two
    // axes (0 x, 1 y, 2 z), e.g. (0, 1) for the view from above. Axes outside
    // 0..2 give false.
    bool ellipsoidHalfAxes2D(std::size_t camera, const Eigen::Vector2i& axes, Eigen::Matrix2d& out) const;

    // As CalibrationUncertaintiesReport::medianTranslationSigma.
    double medianTranslationSigma() const;

    std::map<std::size_t, Eigen::MatrixXd> internals;
    std::map<std::size_t, Eigen::MatrixXd> externals;
    std::map<std::pair<std::size_t, std::size_t>, Eigen::MatrixXd> rigRelatives;
};

// Read a covariance data file into a new record and assign it to the target.
// False, target unchanged, when the file cannot be opened; false, target
// emptied, when the version is not 0. The exceptions of
// implIO::readCovarianceData pass to the caller, with the target unchanged.
bool readReportCovarianceData(CalibrationUncertaintiesReport& report, const QString& path);
bool readEllipsoidCovarianceData(CalibrationUncertaintiesEllipsoids& ellipsoids, const QString& path);

namespace implCovarianceToOPK {

// First-order propagation J C J^T of the covariance C of the Euler angles
// `eulerAngles` to omega, phi, kappa, J being the Jacobian of
// rotationMatrixToOPK(rotationMatrixFromEulerAngles(e)) at e.
Eigen::Matrix3d rotationCovarianceToOPK(const Eigen::Vector3d& eulerAngles, const Eigen::Matrix3d& covariance);

} // namespace implCovarianceToOPK

namespace impl {

// Column j = sqrt(s_j) * U(:, j) of the SVD C = U S V^T (s0 >= s1 >= s2):
// the half axes of the one-sigma ellipsoid, longest first, signs as the
// decomposition gives them.
Eigen::Matrix3d computeEllipsoidHalfAxes(const Eigen::Matrix3d& covariance);
// The same for the 2 x 2 block of rows and columns (a, b) = axes; axes must
// lie in 0..2.
Eigen::Matrix2d computeEllipsoidHalfAxes2d(const Eigen::Vector2i& axes, const Eigen::Matrix3d& covariance);

} // namespace impl

} // namespace zomra::calibrationUncertainties
