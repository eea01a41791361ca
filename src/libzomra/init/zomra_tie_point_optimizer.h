#pragma once
// Automatic marking of a control point: the point's window in every
// calibrated, enabled image is registered (affine, normalised cross
// correlation) against the windows of the images where it is marked; an
// image whose best correlation reaches 0.9 gets a mark, and the point is
// triangulated again. Ten passes, so that marks of one pass are references
// in the next.
//
// The worker works on its own copy of the control point; read the result
// with getPointTrackControl() after the run. `param` and `cameras` must
// outlive it. One run per object.

#include "libzomra/coord/zomra_point_track_control.h"

#include <zomra/framework/Worker.h>

#include <Eigen/Core>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;

namespace regist {
class ImageData;
}

class TiePointOptimizer : public Worker
{
public:
    // A work item: type 0 loads the window of camera `cameraIndex`, type 1
    // runs one registration pass.
    struct Step {
        std::int32_t type = 0;
        std::uint64_t cameraIndex = 0;
    };

    // cos 80 degrees: views of the point more than 80 degrees apart are not
    // registered against each other.
    static constexpr double m_cosMaxAngle = 0.17364817766693041;

    using Window = Eigen::Matrix<unsigned int, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    TiePointOptimizer(const Param& param, const CameraImageVector& cameras, const PointTrackControl& control);
    ~TiePointOptimizer() override;

    const PointTrackControl& getPointTrackControl() const { return m_pointTrackControl; }

    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long step) override;

    // Loads the window of camera `camera` around the point's mark there, or
    // around its projection. False when the point does not project into the
    // image or the window cannot be read.
    bool createImageData(std::size_t camera);
    // A width x height box around `centre` read at half resolution as packed
    // colours (1 band as grey, or 3 bands of 8 bits). False when the box
    // leaves the raster or the raster cannot be used.
    static bool readImage(const QString& path, const Eigen::Vector2d& centre, int width, int height, Window& window);
    // Where the rays through the corners of a 10 x 10 pixel square around
    // `imagePoint` meet the plane through `point` facing camera `camera`.
    // Empty when a corner has no ray or its ray runs parallel to the plane.
    std::vector<Eigen::Vector3d> computeCorners(std::size_t camera, const Eigen::Vector3d& point,
                                                const Eigen::Vector2d& imagePoint) const;
    // The 11 x 11 grid spanned by the corners, projected into camera
    // `camera`, row by row. Empty for fewer than four corners.
    std::vector<Eigen::Vector2d> computePoints(std::size_t camera, const std::vector<Eigen::Vector3d>& corners) const;
    // One registration pass; false when there is nothing to register.
    bool optimizeProjections();

    const std::vector<Step>& steps() const { return m_steps; }
    // The camera's window, or null.
    const regist::ImageData* imageData(std::size_t camera) const;

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    // Windows are read at this scale of the full image.
    static constexpr double kWindowScale = 0.5;

    const Param& m_param;
    const CameraImageVector& m_cameras;
    PointTrackControl m_pointTrackControl;
    std::vector<std::shared_ptr<regist::ImageData>> m_imageData;
    std::vector<std::uint64_t> m_imageDataIndex;
    std::vector<Step> m_steps;
};

} // namespace zomra
