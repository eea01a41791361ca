#pragma once
// External camera models (poses): a global shutter, and rolling shutters
// whose pose moves linearly over the readout of the rows.
//
// The pose maps camera-frame directions into the world (processing frame):
// a world point X is seen at Xc = R^T (X - c) (RotationMatrix conventions).
// Its writable parameter block ownParameters() holds, in order:
// - [0..2] Euler angles a (radians) with R = E(a), see RotationMatrix;
// - [3..5] the centre c;
// - RollingShutterLinear: [6..8] angle rates w and [9..11] centre rates v;
// - RollingShutterLinearIMU: [6..8] centre rates v; the angle rates come
//   from the IMU samples and are no parameters.
// At normalised row time t in [-1, 1] (t = 2 y / height - 1, the first row
// at -1) the pose is R(t) = E(a + t w), c(t) = c + t v.
//
// R and c are public and describe the pose at t = 0. After writing the
// parameter block call initMotion() to bring R and c in line.
//
// Not thread-safe for writing; const members may run concurrently.

#include <zomra/PlatformExport.h>

#include <zomra/math/RigidTransform3D.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <iosfwd>
#include <memory>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
struct ExifInfo;

namespace log {
class LogStreamer;
}

// Gyroscope samples of one image: angular rates in rad/s about the camera
// axes, at times in seconds relative to the middle of the readout, and the
// readout time from the first row to the last.
struct ZOMRA_PLATFORM_EXPORT ImageIMUSamples {
    std::vector<double> time;
    std::vector<Eigen::Vector3d> rate;
    double readoutTime = 0.0;

    bool empty() const { return rate.empty() || !(readoutTime > 0.0); }
};

// Fills samples from an image's metadata; false, samples cleared, when the
// record carries no gyroscope samples and readout time (the metadata this
// platform reads has none yet).
ZOMRA_PLATFORM_EXPORT bool initIMUSamples(ImageIMUSamples& samples, const ExifInfo& exif);

class ZOMRA_PLATFORM_EXPORT CameraExternals
{
public:
    // Identity rotation, centre 0.
    CameraExternals();
    virtual ~CameraExternals();

    std::shared_ptr<CameraExternals> clone() const { return cloneImpl(); }

    virtual ShutterModelType shutterType() const { return ShutterGlobal; }
    bool rollingShutter() const { return shutterType() != ShutterGlobal; }
    // "CameraExternals", "RollingShutterLinear", "RollingShutterLinearIMU".
    virtual QString typeName() const { return QStringLiteral("CameraExternals"); }

    double* ownParameters() { return m_params.data(); }
    const double* ownParameters() const { return m_params.data(); }
    const std::vector<double>& parameters() const { return m_params; }
    std::size_t parameterCount() const { return m_params.size(); }
    // Values an adjustment of that type estimates: 3 (the angles) for
    // OptimExtThree and OptimExtThreeAlt, 6 for OptimExtSix,
    // parameterCount() for OptimExtMotionModel, else 0.
    std::size_t parameterCount(OptimExtType type) const;
    // The block index of the i-th value of that selection.
    static std::size_t selectedIndex(OptimExtType type, std::size_t i);

    void getParameters(double* out, OptimExtType type) const;
    // Writes the selected values; update runs initMotion().
    void setParameters(const double* values, OptimExtType type, bool update);
    // Rebuilds R and c from the parameter block.
    virtual void initMotion();

    // Sets R (c); update also writes it into the parameter block.
    void setRotation(const RotationMatrix& rotation, bool update);
    void setTranslation(const Eigen::Vector3d& centre, bool update);
    // Moves the pose by a similarity: c -> T(c), R -> T.R * R; rates follow.
    virtual void applyTransform(const RigidTransform3D& T);

    // Offset of the centre at row time t from c: t v (0 for a global shutter).
    Eigen::Vector3d translationRow(double t) const;
    // Rotation at row time t.
    RotationMatrix rotationRow(double t) const;
    // Centre displacement over the readout: translationRow(1) - translationRow(-1).
    Eigen::Vector3d readoutDisplacement() const;

    // Xc = R(t)^T (X - c(t)) with the parameter block `params` (full length).
    // dParams (3 x parameterCount(), column-major, may be null) and dX (may
    // be null) receive the derivatives of Xc.
    void transformPoint(const double* params, double t, const Eigen::Vector3d& X, Eigen::Vector3d& Xc,
                        double* dParams, Eigen::Matrix3d* dX) const;
    Eigen::Vector3d worldToCamera(const Eigen::Vector3d& X, double t = 0.0) const;

    // Same kind and parameters (exact).
    bool operator==(const CameraExternals& other) const;
    bool operator!=(const CameraExternals& other) const { return !(*this == other); }

    // u32 count, then the doubles of the block (and subclass data).
    virtual void writeBin(BinWriter& w) const;
    // Throws std::runtime_error on a count that does not match the kind.
    virtual void readBin(BinReader& r);
    virtual void print(std::ostream& os) const;

    RotationMatrix R;
    Eigen::Vector3d c;

protected:
    explicit CameraExternals(std::size_t parameterCount);
    CameraExternals(const CameraExternals&) = default;
    CameraExternals& operator=(const CameraExternals&) = default;
    virtual std::shared_ptr<CameraExternals> cloneImpl() const;
    // Index of the first angle rate / centre rate in the block, -1 if none.
    virtual int rotationRateIndex() const { return -1; }
    virtual int translationRateIndex() const { return -1; }
    // Angle rates that are not parameters (IMU).
    virtual Eigen::Vector3d fixedRotationRate() const { return Eigen::Vector3d::Zero(); }
    Eigen::Vector3d rotationRate(const double* params) const;
    Eigen::Vector3d translationRate(const double* params) const;

    std::vector<double> m_params;
};

class ZOMRA_PLATFORM_EXPORT RollingShutterLinear : public CameraExternals
{
public:
    RollingShutterLinear();
    ShutterModelType shutterType() const override { return ShutterRollingLinear; }
    QString typeName() const override { return QStringLiteral("RollingShutterLinear"); }
    void applyTransform(const RigidTransform3D& T) override;

protected:
    std::shared_ptr<CameraExternals> cloneImpl() const override;
    int rotationRateIndex() const override { return 6; }
    int translationRateIndex() const override { return 9; }
};

class ZOMRA_PLATFORM_EXPORT RollingShutterLinearIMU : public CameraExternals
{
public:
    RollingShutterLinearIMU();
    ShutterModelType shutterType() const override { return ShutterRollingLinearIMU; }
    QString typeName() const override { return QStringLiteral("RollingShutterLinearIMU"); }

    // The angle rates over the readout become the mean gyro rate times half
    // the readout time (small-angle, about the camera axes at t = 0).
    void setIMUSamples(const ImageIMUSamples& samples);
    const ImageIMUSamples& imuSamples() const { return m_samples; }
    void applyTransform(const RigidTransform3D& T) override;
    void writeBin(BinWriter& w) const override;
    void readBin(BinReader& r) override;

protected:
    std::shared_ptr<CameraExternals> cloneImpl() const override;
    int translationRateIndex() const override { return 6; }
    Eigen::Vector3d fixedRotationRate() const override { return m_rate; }

private:
    ImageIMUSamples m_samples;
    Eigen::Vector3d m_rate = Eigen::Vector3d::Zero();
};

// A new pose of that kind (identity, centre 0).
ZOMRA_PLATFORM_EXPORT std::shared_ptr<CameraExternals> makeCameraExternals(ShutterModelType type);

// M = Rx(a0) Ry(a1) Rz(a2) = E(a)^T (world -> camera for R = E(a)) and, when
// dM is not null, its three derivatives by a0, a1, a2.
ZOMRA_PLATFORM_EXPORT void eulerTransposeWithDerivatives(const double a[3], Eigen::Matrix3d& M, Eigen::Matrix3d* dM);

ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const CameraExternals& ext);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const CameraExternals& ext);

} // namespace zomra
