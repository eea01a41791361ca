#pragma once
// The GPS bias model: a transform that carries calibrated camera positions
// (processing frame) onto where their geotags put them, g ~ T(c).
//
// Parameters by type: None: none; Shift: [tx, ty, tz] (T(v) = v + t);
// Similarity: [rx, ry, rz, tx, ty, tz, s] (T(v) = s E(r) v + t, angles in
// radians, RotationMatrix's Euler convention).

#include <zomra/PlatformExport.h>

#include <zomra/math/RigidTransform3D.h>

#include <Eigen/Core>

#include <iosfwd>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
class CameraExternals;

namespace log {
class LogStreamer;
}

class ZOMRA_PLATFORM_EXPORT BiasTransform3D
{
public:
    enum Type { None = 0, Shift = 1, Similarity = 2 };

    // Type None.
    BiasTransform3D();
    explicit BiasTransform3D(Type type);

    Type type() const { return m_type; }
    static std::size_t nrParameters(Type type);
    std::size_t nrParameters() const { return m_params.size(); }
    double* parameters() { return m_params.data(); }
    const double* parameters() const { return m_params.data(); }

    RigidTransform3D getBiasTransform() const;
    Eigen::Vector3d transform(const Eigen::Vector3d& v) const { return transform(m_params.data(), v); }
    // With parameter values of this type instead of the own ones.
    Eigen::Vector3d transform(const double* params, const Eigen::Vector3d& v) const;

    // Residual of one geotag g against the pose centre of `ext`:
    // res = w (T(params, c) - g) / acc per axis, and rowK (nrParameters()
    // values each) the derivatives of res[K] by the parameters.
    void compJac(const double* params, const CameraExternals& ext, const Eigen::Vector3d& g, double w,
                 const Eigen::Vector3d& acc, double* row0, double* row1, double* row2, Eigen::Vector3d& res) const;

    // Type Similarity with that transform's values.
    void setRigidTransform(const RigidTransform3D& T);
    // Type Shift by v.
    void setShift(const Eigen::Vector3d& v);
    // The identity of that type.
    void reset(Type type);

    // i32 type, u32 count, the parameters.
    void writeBin(BinWriter& w) const;
    // Throws std::runtime_error for an unknown type or a count that does not
    // match it; "file too small" for a short record. Unchanged then.
    void readBin(BinReader& r);

    bool operator==(const BiasTransform3D& o) const { return m_type == o.m_type && m_params == o.m_params; }
    bool operator!=(const BiasTransform3D& o) const { return !(*this == o); }

private:
    Type m_type = None;
    std::vector<double> m_params;
};

ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const BiasTransform3D& b);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const BiasTransform3D& b);

} // namespace zomra
