#pragma once
// Internal camera models: how a direction in the camera frame becomes a pixel
// and back.
//
// Frames and units:
// - Camera frame: x right, y down along the image rows, z the viewing
//   direction (see RotationMatrix for the pose convention).
// - Pixels: (0, 0) is the top-left corner of the image; x is the column, y
//   the row; values in full-resolution pixels.
// - Normalised coordinates are the model's own plane between pixels and rays:
//   for perspective models x/z and y/z of the undistorted ray, for fisheye
//   models the image-plane point before the affine map, for the spherical
//   model longitude and latitude in radians.
//
// The parameter vector is a flat list of doubles in model order (see each
// model). Adjustments read and write it through parameters()/setParameters()
// and evaluate the projection with trial values through projectWith().
//
// Thread-safety: every const member may be called from many threads on one
// model at once; anything an inverse needs is built when the parameters are
// set, never lazily. Non-const members need exclusive access.

#include <zomra/PlatformExport.h>

#include <zomra/model/Enums.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace zomra {

namespace log {
class LogStreamer;
}

class ZOMRA_PLATFORM_EXPORT AbstractCamera
{
public:
    // Upper bound of parameterCount() over all models; lets callers keep
    // trial parameter vectors on the stack.
    static constexpr std::size_t kMaxParameters = 24;

    virtual ~AbstractCamera();

    // A deep copy of the same kind.
    std::shared_ptr<AbstractCamera> clone() const { return cloneImpl(); }

    virtual CameraType type() const = 0;
    // "PerspectiveCamera0", "PerspectiveCamera5", "FisheyeCamera3",
    // "FisheyeCamera4", "FisheyeCameraPolynomial" or "SphericalCamera".
    virtual QString typeName() const = 0;

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

    // The id of the project's camera model this model belongs to.
    std::uint64_t cameraIndex() const { return m_index; }
    void setCameraIndex(std::uint64_t index) { m_index = index; }
    const QString& cameraName() const { return m_name; }
    const QString& cameraFullName() const { return m_fullName; }
    void setCameraName(const QString& name, const QString& fullName);
    // The display name that tells models apart (CameraData::uniqueName()).
    // Falls back to the name when none was set.
    QString cameraUniqueName() const;
    void setCameraUniqueName(const QString& uniqueName) { m_uniqueName = uniqueName; }

    // Sensor pixel pitch in micrometres (0 when unknown).
    double pixelSizeUm() const { return m_pixelSizeUm; }
    void setPixelSizeUm(double um) { m_pixelSizeUm = um; }

    // Focal length in pixels.
    virtual double focalLength() const = 0;
    // Principal point in pixels.
    virtual Eigen::Vector2d principalPoint() const = 0;

    const std::vector<double>& parameters() const { return m_params; }
    std::size_t parameterCount() const { return m_params.size(); }
    // How many leading parameters an adjustment of OptimIntLeading estimates.
    virtual std::size_t leadingParameterCount() const = 0;
    // Parameters an adjustment of that type estimates: the leading count for
    // OptimIntLeading, all for OptimIntAll and OptimIntAllWithPriors, else 0.
    std::size_t parameterCount(OptimIntType type) const;

    // Copies parameterCount(type) values into the front of the parameter
    // vector; the rest stays. computeInverse rebuilds what the inverse
    // mapping uses for a quick start (the inverse stays exact either way).
    void setParameters(const double* values, OptimIntType type, bool computeInverse);
    void setParameters(const std::vector<double>& values, OptimIntType type, bool computeInverse);

    // One prior standard deviation per parameter an adjustment of that type
    // estimates, in parameter order.
    virtual std::vector<double> priorSigmas(OptimIntType type) const = 0;

    // Local radial magnification of the lens at squared normalised radius r2:
    // d(distorted radius) / d(undistorted radius). 1 without distortion.
    virtual double radialScale(double r2) const;
    // 1 / radialScale(r2), bounded to 1e6: turns an image-space error at that
    // radius into the equivalent undistorted error.
    double getErrorMeasureScalingFactor(double r2) const;
    // True when the model has no distortion values to go by (none, or all
    // zero on a model that has them).
    virtual bool unknownDistortionParams() const;

    // Pixel -> normalised coordinates (no distortion involved).
    virtual Eigen::Vector2d pixelToNormalised(const Eigen::Vector2d& px) const = 0;
    // Normalised coordinates -> pixel.
    virtual Eigen::Vector2d normalisedToPixel(const Eigen::Vector2d& n) const = 0;
    // Camera-frame direction -> normalised coordinates with the lens
    // distortion applied; false when the model cannot image that direction.
    virtual bool distortRay(const Eigen::Vector3d& ray, Eigen::Vector2d& n) const = 0;
    // Radius in pixels, about the principal point, of the part of the image
    // the model covers: half the image diagonal for perspective models, the
    // image circle of the valid field of view for fisheye models.
    virtual double radius() const;

    // Camera-frame point -> pixel with the parameter vector `params` (full
    // length, model order) instead of the model's own. Optionally the
    // derivative of the pixel by the point (2x3) and by every parameter
    // (dIntX, dIntY: parameterCount() values each). False, outputs
    // unspecified, when the point cannot be imaged (behind a perspective
    // camera, beyond a fisheye's field of view, at the centre of a sphere).
    virtual bool projectWith(const double* params, const Eigen::Vector3d& Xc, Eigen::Vector2d& px,
                             Eigen::Matrix<double, 2, 3>* dXc, double* dIntX, double* dIntY) const = 0;
    bool project(const Eigen::Vector3d& Xc, Eigen::Vector2d& px) const
    {
        return projectWith(m_params.data(), Xc, px, nullptr, nullptr, nullptr);
    }
    // Pixel -> unit direction in the camera frame; false when the pixel has
    // no ray (outside a fisheye's image circle, iteration not converging).
    virtual bool unproject(const Eigen::Vector2d& px, Eigen::Vector3d& ray) const = 0;
    // The model can image this direction (not necessarily inside the image).
    virtual bool inDomain(const Eigen::Vector3d& ray) const = 0;

    // Same kind, size, index, names, pixel pitch and parameters (exact).
    bool operator==(const AbstractCamera& other) const;
    bool operator!=(const AbstractCamera& other) const { return !(*this == other); }

    // "<typeName> <uniqueName> id <index> <w>x<h> f <f> c [ cx cy ] params [ ... ]".
    void print(std::ostream& os) const;

protected:
    AbstractCamera(std::uint32_t width, std::uint32_t height, std::vector<double> params);
    AbstractCamera(const AbstractCamera&) = default;
    AbstractCamera& operator=(const AbstractCamera&) = default;

    virtual std::shared_ptr<AbstractCamera> cloneImpl() const = 0;
    // Called after the parameter vector changed.
    virtual void parametersChanged(bool computeInverse);

    std::vector<double> m_params;

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint64_t m_index = ~std::uint64_t(0);
    QString m_name;
    QString m_fullName;
    QString m_uniqueName;
    double m_pixelSizeUm = 0.0;
};

ZOMRA_PLATFORM_EXPORT std::ostream& operator<<(std::ostream& os, const AbstractCamera& camera);
ZOMRA_PLATFORM_EXPORT log::LogStreamer& operator<<(log::LogStreamer& s, const AbstractCamera& camera);

} // namespace zomra
