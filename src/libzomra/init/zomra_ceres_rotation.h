#pragma once
// Rotation formulas written over any scalar type, so that dual numbers
// (automatic derivatives) can flow through them. They use only sin, cos,
// atan2, sqrt and arithmetic, called unqualified so that a scalar type's own
// overloads are found by argument-dependent lookup.
//
// They spell out the conventions of zomra::RotationMatrix: the Euler-angle
// matrix E(a1, a2, a3) of RotationMatrix(a1, a2, a3), and the
// omega/phi/kappa extraction of RotationMatrix::getOmegaPhiKappa. All angles
// in radians. Pure functions; thread-safe.

#include <Eigen/Core>

#include <cmath>

namespace zomra::zomraCeres {

// E(omega, phi, kappa) = (Rx(omega) * Ry(phi) * Rz(kappa))^T, row by row:
//   ( cp*ck,  sw*sp*ck + cw*sk,  sw*sk - cw*sp*ck )
//   (-cp*sk,  cw*ck - sw*sp*sk,  cw*sp*sk + sw*ck )
//   ( sp,    -sw*cp,             cw*cp            )
template <class T>
Eigen::Matrix<T, 3, 3> rotationMatrixFromEulerAngles(const T& omega, const T& phi, const T& kappa)
{
    using std::cos;
    using std::sin;
    const T sw = sin(omega), cw = cos(omega);
    const T sp = sin(phi), cp = cos(phi);
    const T sk = sin(kappa), ck = cos(kappa);
    Eigen::Matrix<T, 3, 3> r;
    r(0, 0) = cp * ck;
    r(0, 1) = sw * sp * ck + cw * sk;
    r(0, 2) = sw * sk - cw * sp * ck;
    r(1, 0) = -cp * sk;
    r(1, 1) = cw * ck - sw * sp * sk;
    r(1, 2) = cw * sp * sk + sw * ck;
    r(2, 0) = sp;
    r(2, 1) = -sw * cp;
    r(2, 2) = cw * cp;
    return r;
}

// (omega, phi, kappa) of a pose rotation:
//   omega = atan2(R12, -R22), phi = atan2(-R02, sqrt(R22^2 + R12^2)),
//   kappa = atan2(R01, R00);
// the identity gives (pi, 0, 0).
template <class T>
Eigen::Matrix<T, 3, 1> rotationMatrixToOPK(const Eigen::Matrix<T, 3, 3>& r)
{
    using std::atan2;
    using std::sqrt;
    Eigen::Matrix<T, 3, 1> opk;
    opk(0) = atan2(r(1, 2), -r(2, 2));
    opk(1) = atan2(-r(0, 2), sqrt(r(2, 2) * r(2, 2) + r(1, 2) * r(1, 2)));
    opk(2) = atan2(r(0, 1), r(0, 0));
    return opk;
}

} // namespace zomra::zomraCeres
