#pragma once
// A small calibrated camera set over flat ground: nadir perspective cameras
// at 100 m on a grid, with exact projections of known points.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>

#include <memory>
#include <vector>

namespace velkad::test {

// n cameras (focal 1000 px, 2000 x 1500 px) looking straight down from
// (20 i, 10 (i % 2), 100), enabled and calibrated.
inline zomra::CameraImageVector nadirCameras(int n)
{
    auto model = std::make_shared<zomra::PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    model->setCameraIndex(0);
    zomra::CameraImageVector cams;
    for (int i = 0; i < n; ++i) {
        zomra::CameraImage image(zomra::CalibCamera(model, zomra::ShutterGlobal));
        zomra::RotationMatrix R;
        R.setOmegaPhiKappa(0.0, 0.0, 0.0);
        image.calibCamera->ext().setRotation(R, true);
        image.calibCamera->ext().setTranslation(Eigen::Vector3d(20.0 * i, 10.0 * (i % 2), 100.0), true);
        image.isCal = true;
        image.enabled = 2;
        cams.cameras.push_back(image);
    }
    return cams;
}

// The exact mark of X in camera `cam`, optionally moved by `offset` pixels.
inline zomra::CalibratedImagePoint markOf(const zomra::CameraImageVector& cams, int cam,
                                          const Eigen::Vector3d& X,
                                          const Eigen::Vector2d& offset = Eigen::Vector2d::Zero())
{
    const zomra::CalibCamera& c = *cams[static_cast<size_t>(cam)].calibCamera;
    zomra::CalibratedImagePoint o;
    o.cam = cam;
    o.p2 = zomra::projection::project2(*c.model(), c.ext(), X) + offset;
    o.scale = 1.0;
    o.weight = 1.0;
    return o;
}

} // namespace velkad::test
