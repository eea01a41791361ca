#pragma once
// Conversion of positions, distances and orientations from one coordinate
// system (A) into another (B).
//
// Thread safety: a converter is immutable after construction and its setters;
// const members may be called from any number of threads at once (the
// underlying transformations are kept per thread, see CoordSystem).

#include <zomra/PlatformExport.h>

#include <zomra/geo/CoordSystem.h>
#include <zomra/math/RigidTransform3D.h>
#include <zomra/math/RotationMatrix.h>

#include <Eigen/Core>

namespace zomra::geo {

class ZOMRA_PLATFORM_EXPORT CoordSystemConverter
{
public:
    // Converts nothing: valid() is false.
    CoordSystemConverter();
    CoordSystemConverter(const CoordSystem& a, const CoordSystem& b);
    virtual ~CoordSystemConverter();

    // Back to the state of a default-constructed converter.
    virtual void reset();

    // Whether the two systems (or a local transform, see
    // OutCoordSystemConverter::setLocalTransf) define the conversion: the same
    // system on both sides (arbitrary systems included), or two systems that
    // both convert to WGS84.
    bool valid() const { return m_valid; }
    // valid(), and p converts into B and back to within 1e-3 m (unit of A),
    // so that p lies inside the domain where the conversion is meaningful.
    bool validTransformation(const Eigen::Vector3d& p) const;

    // A position of A into B. False, outputs unchanged, on failure (also
    // when !valid()).
    bool a2b(double x, double y, double z, double& xb, double& yb, double& zb) const;
    bool a2b(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    // The reverse conversion.
    bool b2a(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;

    // A length in A's linear unit re-expressed in B's: d * fa / fb with f the
    // metres per unit (times the local transform's scale when one is set).
    double aDist2bDist(double d) const { return d * m_distFactor; }
    // A length in B's linear unit in metres.
    double bDist2Meters(double d) const { return d * m_b.linearUnitFactor(); }
    // fa / fb: the factor aDist2bDist applies without a local transform.
    double a2bLinearUnitsFactor() const;

    const CoordSystem& a() const { return m_a; }
    const CoordSystem& b() const { return m_b; }
    bool hasLocalTransf() const { return m_hasLocal; }
    const RigidTransform3D& localTransf() const { return m_local; }

protected:
    // Replaces the conversion by y = T(x) (A coordinates into B
    // coordinates); the converter becomes valid unless T has no finite
    // positive scale.
    void setLocalTransfImpl(const RigidTransform3D& t);

private:
    void update();
    // One conversion in either direction; false leaves q unchanged.
    bool convert(const Eigen::Vector3d& p, Eigen::Vector3d& q, bool aToB) const;

    CoordSystem m_a, m_b;
    bool m_same = false;
    bool m_valid = false;
    bool m_hasLocal = false;
    RigidTransform3D m_local;
    double m_distFactor = 1.0;
};

// Conversion between two output systems and their processing frames
// (processing coordinate = output coordinate - offset).
class ZOMRA_PLATFORM_EXPORT OutCoordSystemConverter : public CoordSystemConverter
{
public:
    OutCoordSystemConverter();
    OutCoordSystemConverter(const OutCoordSystem& a, const OutCoordSystem& b);

    void reset() override;

    const OutCoordSystem& outA() const { return m_outA; }
    const OutCoordSystem& outB() const { return m_outB; }

    // Installs a rigid stand-in for the geodetic conversion, used when one of
    // the systems is arbitrary (fitted from control points, for instance):
    // output coordinates of A map to T(x) in B.
    void setLocalTransf(const RigidTransform3D& t);

    // The processing origin of A, in A's output coordinates (A's offset), and
    // that of B in B's output coordinates. A position p in A's output system
    // is p - xyzMeanA() in A's processing frame; aRot2bRot gives a position
    // of B's processing frame, to which xyzMeanB() is added.
    Eigen::Vector3d xyzMeanA() const { return m_outA.offset; }
    Eigen::Vector3d xyzMeanB() const { return m_outB.offset; }

    // A processing position of A into B's processing frame:
    // toB(p + offsetA) - offsetB. False, q unchanged, on failure.
    bool aProc2bProc(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    // The same; NaNs on failure.
    Eigen::Vector3d aProc2bProc(const Eigen::Vector3d& p) const;
    Eigen::Vector3d aProc2bProc(double x, double y, double z) const { return aProc2bProc(Eigen::Vector3d(x, y, z)); }

    // A pose: processing position and camera-to-world rotation of A into B.
    // The rotation turns by the change of the local East/North/Up axes
    // between the two systems, taken once at A's processing origin (or the
    // local transform's rotation). False, outputs unchanged, on failure.
    bool aRot2bRot(const Eigen::Vector3d& p, const RotationMatrix& R, Eigen::Vector3d& pb, RotationMatrix& Rb) const;
    // The rotation from A's axes into B's (identity when undefined).
    const RotationMatrix& axesRotation() const { return m_axesRot; }

private:
    void computeAxesRotation();

    OutCoordSystem m_outA, m_outB;
    RotationMatrix m_axesRot;
    bool m_axesValid = false;
};

} // namespace zomra::geo
