#pragma once
// The concrete internal camera models.
//
// Perspective (pinhole with Brown distortion), with x = X/Z, y = Y/Z,
// r2 = x^2 + y^2 and a = 1 + R1 r2 + R2 r2^2 + R3 r2^3:
//   xd = x a + 2 T1 x y + T2 (r2 + 2 x^2)
//   yd = y a + T1 (r2 + 2 y^2) + 2 T2 x y
//   pixel = f (xd, yd) + (cx, cy)
// Parameters: PerspectiveCamera0 [f, cx, cy]; PerspectiveCamera5
// [f, cx, cy, R1, R2, R3, T1, T2]. The inverse is a Newton iteration on the
// distortion, started from an inverse radial polynomial fitted over the
// image (the "inverse distortion parameters").
//
// Fisheye, with theta the angle of the ray to the optical axis and
// rho(theta) = p0 + theta + p2 theta^2 + ... + pN theta^N:
//   (u, v) = rho(theta) (X, Y) / sqrt(X^2 + Y^2)
//   pixel = (c d; e f) (u, v) + (cx, cy)
// Parameters [c, d, e, f, cx, cy, p0, p2, ..., pN]. The field of view ends
// at the first angle where rho stops increasing (at most pi). With p0 fixed
// to zero the p0 entry stays 0 and has no derivative.
//
// Spherical (equirectangular): longitude atan2(X, Z) over the width,
// latitude asin(Y / |X|) over the height, the image centre looking along z.
// No parameters.

#include <zomra/PlatformExport.h>

#include <zomra/camera/AbstractCamera.h>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT PerspectiveCamera : public AbstractCamera
{
public:
    CameraType type() const override { return CameraPerspective; }
    double focalLength() const override { return m_params[0]; }
    Eigen::Vector2d principalPoint() const override { return {m_params[1], m_params[2]}; }

    double getFocal() const { return m_params[0]; }
    double getCx() const { return m_params[1]; }
    double getCy() const { return m_params[2]; }
    // R1, R2, R3, T1, T2 (0 for PerspectiveCamera0).
    double distortion(int i) const;

    // Coefficients k1..k3 of the inverse radial polynomial
    // x = xd (1 + k1 rd^2 + k2 rd^4 + k3 rd^6) used to start the inverse.
    const std::vector<double>& inverseDistortionParams() const { return m_inverse; }
    void setInverseDistortionParams(const std::vector<double>& values);

    std::vector<double> priorSigmas(OptimIntType type) const override;
    double radialScale(double r2) const override;
    bool unknownDistortionParams() const override;

    Eigen::Vector2d pixelToNormalised(const Eigen::Vector2d& px) const override;
    Eigen::Vector2d normalisedToPixel(const Eigen::Vector2d& n) const override;
    bool distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const override;
    bool projectWith(const double* params, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                     Eigen::Matrix<double, 2, 3>* dXc, double* dIntX, double* dIntY) const override;
    bool unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const override;
    bool inDomain(const Eigen::Vector3d& ray) const override { return ray.z() > 0.0; }

protected:
    PerspectiveCamera(std::uint32_t width, std::uint32_t height, std::vector<double> params, bool computeInverse);
    void parametersChanged(bool computeInverse) override;

private:
    void fitInverse();
    // Normalised undistorted -> distorted, with the 2x2 derivative.
    void distort(const double* params, double x, double y, double& xd, double& yd, Eigen::Matrix2d* J) const;

    std::vector<double> m_inverse;
};

class ZOMRA_PLATFORM_EXPORT PerspectiveCamera0 : public PerspectiveCamera
{
public:
    PerspectiveCamera0(double focal, double cx, double cy, std::uint32_t width, std::uint32_t height);
    QString typeName() const override { return QStringLiteral("PerspectiveCamera0"); }
    std::size_t leadingParameterCount() const override { return 3; }

protected:
    std::shared_ptr<AbstractCamera> cloneImpl() const override;
};

class ZOMRA_PLATFORM_EXPORT PerspectiveCamera5 : public PerspectiveCamera
{
public:
    PerspectiveCamera5(double focal, double cx, double cy, double rd1, double rd2, double rd3, double td1,
                       double td2, std::uint32_t width, std::uint32_t height, bool computeInverse = true);
    QString typeName() const override { return QStringLiteral("PerspectiveCamera5"); }
    // f, cx, cy, R1, R2.
    std::size_t leadingParameterCount() const override { return 5; }

    double getRD1() const { return m_params[3]; }
    double getRD2() const { return m_params[4]; }
    double getRD3() const { return m_params[5]; }
    double getTD1() const { return m_params[6]; }
    double getTD2() const { return m_params[7]; }

protected:
    std::shared_ptr<AbstractCamera> cloneImpl() const override;
};

class ZOMRA_PLATFORM_EXPORT FisheyeCamera : public AbstractCamera
{
public:
    CameraType type() const override { return CameraFisheye; }
    // (c + f) / 2: with p1 = 1 the affine diagonal is the focal length.
    double focalLength() const override;
    Eigen::Vector2d principalPoint() const override { return {m_params[4], m_params[5]}; }
    // The affine map and the principal point in parameter order:
    // c, d, e, f, cx, cy.
    void affine(double out[6]) const;
    // p0, p1 (= 1), p2, ..., pN.
    std::vector<double> polynomial() const;
    // Number of free polynomial coefficients (p0 and p2..pN).
    std::size_t coefficientCount() const { return m_params.size() - 6; }
    int degree() const { return static_cast<int>(coefficientCount()); }
    bool p0zero() const { return m_p0zero; }
    void setP0zero(bool zero);
    // Largest angle to the optical axis the model images (radians).
    double maxAngle() const { return m_maxTheta; }

    // c, d, e, f, cx, cy.
    std::size_t leadingParameterCount() const override { return 6; }
    std::vector<double> priorSigmas(OptimIntType type) const override;
    double radialScale(double r2) const override;
    double radius() const override;

    Eigen::Vector2d pixelToNormalised(const Eigen::Vector2d& px) const override;
    Eigen::Vector2d normalisedToPixel(const Eigen::Vector2d& n) const override;
    bool distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const override;
    bool projectWith(const double* params, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                     Eigen::Matrix<double, 2, 3>* dXc, double* dIntX, double* dIntY) const override;
    bool unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const override;
    bool inDomain(const Eigen::Vector3d& ray) const override;

protected:
    // coefficients: p0, p2, ..., pN (at least 2). Throws std::domain_error
    // for a singular affine map or non-finite values.
    FisheyeCamera(const std::vector<double>& coefficients, double c, double d, double e, double f, double cx,
                  double cy, std::uint32_t width, std::uint32_t height);
    void parametersChanged(bool computeInverse) override;

private:
    double rho(const double* params, double theta, double* dTheta) const;
    double maxTheta(const double* params) const;

    bool m_p0zero = false;
    double m_maxTheta = 0.0;
};

class ZOMRA_PLATFORM_EXPORT FisheyeCamera3 : public FisheyeCamera
{
public:
    // coefficients: p0, p2, p3.
    FisheyeCamera3(const double* coefficients, double c, double d, double e, double f, double cx, double cy,
                   std::uint32_t width, std::uint32_t height);
    QString typeName() const override { return QStringLiteral("FisheyeCamera3"); }

protected:
    std::shared_ptr<AbstractCamera> cloneImpl() const override;
};

class ZOMRA_PLATFORM_EXPORT FisheyeCamera4 : public FisheyeCamera
{
public:
    // coefficients: p0, p2, p3, p4.
    FisheyeCamera4(const double* coefficients, double c, double d, double e, double f, double cx, double cy,
                   std::uint32_t width, std::uint32_t height);
    QString typeName() const override { return QStringLiteral("FisheyeCamera4"); }

protected:
    std::shared_ptr<AbstractCamera> cloneImpl() const override;
};

// A fisheye of any degree from 2 to maxSize() - 1.
class ZOMRA_PLATFORM_EXPORT FisheyeCameraPolynomial : public FisheyeCamera
{
public:
    // coefficients: p0, p2, ..., pN; 2 to maxSize() - 1 values, else
    // std::domain_error.
    FisheyeCameraPolynomial(const std::vector<double>& coefficients, double c, double d, double e, double f,
                            double cx, double cy, std::uint32_t width, std::uint32_t height);
    QString typeName() const override { return QStringLiteral("FisheyeCameraPolynomial"); }
    // Largest number of polynomial coefficients p0..pN of any fisheye model.
    static constexpr std::size_t maxSize() { return 8; }
    // Share of the image area inside the image circle of the valid field of
    // view, in [0, 1].
    double polynomialSurfaceRatio() const;

protected:
    std::shared_ptr<AbstractCamera> cloneImpl() const override;
};

class ZOMRA_PLATFORM_EXPORT SphericalCamera : public AbstractCamera
{
public:
    SphericalCamera(std::uint32_t width, std::uint32_t height);
    CameraType type() const override { return CameraSpherical; }
    QString typeName() const override { return QStringLiteral("SphericalCamera"); }
    // Pixels per radian along the equator: width / (2 pi).
    double focalLength() const override;
    Eigen::Vector2d principalPoint() const override;
    std::size_t leadingParameterCount() const override { return 0; }
    std::vector<double> priorSigmas(OptimIntType) const override { return {}; }
    bool unknownDistortionParams() const override { return false; }

    Eigen::Vector2d pixelToNormalised(const Eigen::Vector2d& px) const override;
    Eigen::Vector2d normalisedToPixel(const Eigen::Vector2d& n) const override;
    bool distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const override;
    bool projectWith(const double* params, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                     Eigen::Matrix<double, 2, 3>* dXc, double* dIntX, double* dIntY) const override;
    bool unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const override;
    bool inDomain(const Eigen::Vector3d& ray) const override { return ray.squaredNorm() > 0.0; }

protected:
    std::shared_ptr<AbstractCamera> cloneImpl() const override;
};

} // namespace zomra
