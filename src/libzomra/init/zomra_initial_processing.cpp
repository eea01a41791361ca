#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

namespace zomra {

bool InitialProcessing::usableCamera(const CameraImageVector& cams, int cam)
{
    if (cam < 0 || static_cast<std::size_t>(cam) >= cams.size())
        return false;
    const CameraImage& image = cams[static_cast<std::size_t>(cam)];
    return image.enabled == 2 && image.isCal && image.calibCamera && image.calibCamera->model();
}

unsigned long InitialProcessing::gcpNoVisibleCams(const PointTrackControl& p, const CameraImageVector& cams)
{
    unsigned long n = 0;
    for (const CalibratedImagePoint& o : p.points)
        if (usableCamera(cams, o.cam))
            ++n;
    return n;
}

void InitialProcessing::computeProjectionErrorWeight(const CameraImageVector& cams, PointTrackControl& p, bool log)
{
    p.nrInliers = 0;
    p.nrCalibratedMarks = 0;
    if (p.points.size() < 2) {
        p.error = -1.0;
        return;
    }
    double sum = 0.0;
    for (CalibratedImagePoint& o : p.points) {
        if (!usableCamera(cams, o.cam))
            continue;
        ++p.nrCalibratedMarks;
        const CalibCamera& camera = *cams[static_cast<std::size_t>(o.cam)].calibCamera;
        Eigen::Vector2d px;
        if (!projection::projectCheck(camera, p.p3, px)) {
            o.weight = 0.0;
            continue;
        }
        if (o.weight > 0.5) {
            ++p.nrInliers;
            const Eigen::Vector2d e = projection::projectionError(camera, p.p3, o.p2);
            sum += o.weight * e.norm();
            if (log)
                log_debug() << "GCP projection error " << p.label << " " << o.cam << " dx: " << e.x()
                            << " dy: " << e.y();
        }
    }
    p.error = p.nrInliers >= 2 ? sum / p.nrInliers : -1.0;
    if (log) {
        log_info() << "-------";
        p.print();
    }
}

} // namespace zomra
