#pragma once
// 3D rotations and the angle triples used to describe them.
//
// Conventions (they hold in every module):
// - A pose rotation R maps camera-frame directions into world directions. The
//   camera frame is x right, y down along the image rows, z the viewing
//   direction; the third column of R is the viewing direction.
// - E(w, p, k) = (Rx(w) * Ry(p) * Rz(k))^T with active elementary rotations,
//   that is, row by row:
//     ( cp*ck,  sw*sp*ck + cw*sk,  sw*sk - cw*sp*ck )
//     (-cp*sk,  cw*ck - sw*sp*sk,  cw*sp*sk + sw*ck )
//     ( sp,    -sw*cp,             cw*cp            )
// - Euler angles: set(a, b, c), RotationMatrix(a, b, c) and eulerAngles() work
//   with R = E(a, b, c).
// - Photogrammetric omega/phi/kappa: R = E(w, p, k)^T * diag(1, -1, -1). OPK
//   (0, 0, 0) looks straight down with the image top to the north of a
//   east/north/up world; the identity rotation has OPK (pi, 0, 0).
// - Yaw/pitch/roll: aerospace z-y-x order into a local north/east/down frame,
//   see setYawPitchRoll().
// All angles are in radians unless a name says degrees.

#include <zomra/PlatformExport.h>

#include <zomra/model/Enums.h>

#include <Eigen/Core>

#include <iosfwd>

namespace zomra {

namespace log {
class LogStreamer;
}

class ZOMRA_PLATFORM_EXPORT RotationMatrix
{
public:
    // The identity.
    RotationMatrix();
    // Takes the matrix as it is; it is not checked or re-orthonormalised.
    RotationMatrix(const Eigen::Matrix3d& matrix);
    // R = E(a1, a2, a3).
    RotationMatrix(double a1, double a2, double a3);

    // R = E(a1, a2, a3).
    void set(double a1, double a2, double a3);
    // The Euler angles (a1, a2, a3) with R = E(a1, a2, a3) and a2 in
    // [-pi/2, pi/2]; a1 and a3 in (-pi, pi]. At a2 = +-pi/2 (gimbal lock)
    // a3 is 0 and a1 carries the whole remaining rotation.
    Eigen::RowVector3d eulerAngles() const;
    // eulerAngles() in degrees.
    Eigen::RowVector3d eulerAnglesAsDegree() const;

    // R = E(omega, phi, kappa)^T * diag(1, -1, -1).
    void setOmegaPhiKappa(double omega, double phi, double kappa);
    // omega = atan2(R12, -R22), phi = atan2(-R02, sqrt(R22^2 + R12^2)),
    // kappa = atan2(R01, R00).
    void getOmegaPhiKappa(double& omega, double& phi, double& kappa) const;
    Eigen::Vector3d getOmegaPhiKappa() const;
    // R = E(omega, phi, kappa)^T, with no axis flip: the orientation of a
    // sensor frame inside a camera frame.
    void setOmegaPhiKappaRelative(double omega, double phi, double kappa);

    // Camera orientation from a platform's yaw, pitch and roll.
    // e1, e2, e3 are the local East, North and Up unit vectors in world
    // coordinates at the camera position (CoordSystem::getTangentAxes).
    // - body -> north/east/down: Rz(yaw) * Ry(pitch) * Rx(roll) (yaw clockwise
    //   from north, body x forward, y right, z down);
    // - north/east/down -> world: the columns e2, e1, -e3;
    // - perpCamera true: the camera looks along body down, camera x = body
    //   right, camera y = body backward. False: the camera looks along body
    //   forward, camera x = body right, camera y = body down (gimbal form,
    //   pitch -pi/2 looks at nadir).
    void setYawPitchRoll(double yaw, double pitch, double roll, bool perpCamera, const Eigen::Vector3d& e1,
                         const Eigen::Vector3d& e2, const Eigen::Vector3d& e3);

    RotationMatrix transpose() const;
    const Eigen::Matrix3d& matrix() const { return m_R; }
    double operator()(int row, int col) const { return m_R(row, col); }

    RotationMatrix operator*(const RotationMatrix& other) const;
    Eigen::Vector3d operator*(const Eigen::Vector3d& v) const;

    // Exact element-wise comparison.
    bool operator==(const RotationMatrix& other) const;
    bool operator!=(const RotationMatrix& other) const { return !(*this == other); }

private:
    Eigen::Matrix3d m_R;
};

// Three angles with their unit and a validity flag, as geotags carry them.
// Unset angles are 0 and invalid. Angles are kept in the unit given; the
// *Rad and *Deg accessors convert.
class ZOMRA_PLATFORM_EXPORT OmegaPhiKappa
{
public:
    explicit OmegaPhiKappa(UnitAngle unit = UnitDegrees);
    OmegaPhiKappa(double omega, double phi, double kappa, UnitAngle unit, bool valid = true);

    // Back to unset (0, 0, 0, invalid) in that unit.
    void reset(UnitAngle unit);
    void reset(double omega, double phi, double kappa, UnitAngle unit, bool valid = true);
    // Re-expresses the stored angles in another unit.
    void convert(UnitAngle unit);

    UnitAngle unit() const { return m_unit; }
    bool valid() const { return m_valid; }
    double omega() const { return m_a[0]; }
    double phi() const { return m_a[1]; }
    double kappa() const { return m_a[2]; }
    double omegaRad() const;
    double phiRad() const;
    double kappaRad() const;
    double omegaDeg() const;
    double phiDeg() const;
    double kappaDeg() const;

private:
    double m_a[3];
    UnitAngle m_unit;
    bool m_valid;
};

// Platform attitude: yaw (heading, clockwise from north), pitch and roll,
// with the same storage rules as OmegaPhiKappa.
class ZOMRA_PLATFORM_EXPORT YawPitchRoll
{
public:
    explicit YawPitchRoll(UnitAngle unit = UnitDegrees);
    YawPitchRoll(double yaw, double pitch, double roll, UnitAngle unit, bool valid = true);

    void reset(UnitAngle unit);
    void reset(double yaw, double pitch, double roll, UnitAngle unit, bool valid = true);
    void convert(UnitAngle unit);

    UnitAngle unit() const { return m_unit; }
    bool valid() const { return m_valid; }
    double yaw() const { return m_a[0]; }
    double pitch() const { return m_a[1]; }
    double roll() const { return m_a[2]; }
    double yawRad() const;
    double pitchRad() const;
    double rollRad() const;
    double yawDeg() const;
    double pitchDeg() const;
    double rollDeg() const;

    // Same validity and, when valid, each angle within 1e-9 rad of the
    // other's (modulo a full turn), whatever the units.
    bool equalOrientation(const YawPitchRoll& other) const;

private:
    double m_a[3];
    UnitAngle m_unit;
    bool m_valid;
};

// Row by row, rows separated by ";": "[ r00 r01 r02; r10 ...; ... ]".
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const RotationMatrix& r);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const RotationMatrix& r);
// "[ omega phi kappa ] deg" (or "rad"), followed by " (invalid)" when unset.
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const OmegaPhiKappa& a);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const OmegaPhiKappa& a);
// "[ yaw pitch roll ] deg" (or "rad"), followed by " (invalid)" when unset.
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const YawPitchRoll& a);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const YawPitchRoll& a);

} // namespace zomra
