#pragma once
// A 3D similarity transform y = s * R * x + t.

#include <zomra/PlatformExport.h>

#include <zomra/math/RotationMatrix.h>

#include <Eigen/Core>

#include <iosfwd>

namespace zomra {

class BinWriter;
class BinReader;

class ZOMRA_PLATFORM_EXPORT RigidTransform3D
{
public:
    // The identity: R = I, t = 0, s = 1.
    RigidTransform3D();
    RigidTransform3D(const RotationMatrix& R, const Eigen::Vector3d& t, double s = 1.0);

    // From the seven parameters of a site calibration: the Euler angles (in
    // radians, R = E(rx, ry, rz), see RotationMatrix), the translation and
    // the scale.
    static RigidTransform3D fromParameters(double rx, double ry, double rz, double tx, double ty, double tz,
                                           double s);

    void set(const RotationMatrix& R, const Eigen::Vector3d& t, double s = 1.0);
    // t += v: the transform then maps x to s*R*x + t + v.
    void addTranslation(const Eigen::Vector3d& v);

    // s * R * p + t.
    Eigen::Vector3d transform(const Eigen::Vector3d& p) const;
    // The transform mapping transform(p) back to p. A scale that is zero or
    // not finite has no inverse: throws std::domain_error.
    RigidTransform3D inverse() const;
    // Composition: (A * B).transform(x) = A.transform(B.transform(x)).
    RigidTransform3D operator*(const RigidTransform3D& other) const;

    // True when R = I, t = 0 and s = 1: exactly when approximate is false,
    // within 1e-12 on every element otherwise.
    bool identity(bool approximate = false) const;

    // Binary record of 13 little-endian doubles: R row by row, t, s.
    // readBin throws what the reader throws ("file too small") and then
    // leaves the transform unchanged.
    void writeBin(BinWriter& w) const;
    void readBin(BinReader& r);

    // Exact comparison of every member.
    bool operator==(const RigidTransform3D& other) const;
    bool operator!=(const RigidTransform3D& other) const { return !(*this == other); }

    RotationMatrix R;
    Eigen::Vector3d t;
    double s;
};

// "R: [ ... ] t: [ tx ty tz ] s: s".
ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const RigidTransform3D& tr);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const RigidTransform3D& tr);

} // namespace zomra
