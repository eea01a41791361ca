#include "libzomra/init/zomra_hom_points_calculator.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>

namespace zomra {

HomPointsCalculator::HomPointsCalculator(FeatureSet& keypoints, const CameraImageVector& cameras)
    : Worker(1), m_keypoints(keypoints), m_cameras(cameras)
{
}

HomPointsCalculator::~HomPointsCalculator()
{
    stopAndWait();
}

bool HomPointsCalculator::do_init(unsigned long& steps)
{
    steps = static_cast<unsigned long>(m_keypoints.size());
    return true;
}

bool HomPointsCalculator::do_step(unsigned long i)
{
    if (i >= m_keypoints.points2().size() || i >= m_keypoints.points3Hom().size())
        return true;
    const std::vector<Eigen::Vector3f>& points = m_keypoints.points2()[i];
    std::vector<Eigen::Vector3d>& rays = m_keypoints.points3Hom()[i];
    // An image the camera set does not hold, or one without a camera, has
    // no rays: zero rays keep the lists in step with the keypoints.
    if (i >= m_cameras.size() || !m_cameras[i].calibCamera) {
        rays.assign(points.size(), Eigen::Vector3d::Zero());
        return true;
    }
    computeHom(*m_cameras[i].calibCamera, points, rays);
    return true;
}

void HomPointsCalculator::computeHom(const CalibCamera& camera, const std::vector<Eigen::Vector3f>& points,
                                     std::vector<Eigen::Vector3d>& rays)
{
    rays.resize(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Eigen::Vector2d p(double(points[k].x()), double(points[k].y()));
        if (!inverseTransform(camera, p, rays[k]))
            rays[k].setZero();
    }
}

namespace hom_point {

namespace {

// The camera of an observation, or null when the observation names none.
const CalibCamera* cameraOf(const CameraImageVector& cameras, int cam)
{
    if (cam < 0 || std::size_t(cam) >= cameras.size())
        return nullptr;
    return cameras[std::size_t(cam)].calibCamera.get();
}

bool selected(const CalibCamera* camera, UpdateScope scope)
{
    return scope == All || (camera && camera->ext().rollingShutter());
}

void logFailure(const CameraImageVector& cameras, const RawImagePoint& point)
{
    const QString name = point.cam >= 0 && std::size_t(point.cam) < cameras.size()
                             ? cameras[std::size_t(point.cam)].fileName
                             : QString();
    log_debug() << "failed to inverseTransform point " << point.p2.x() << " " << point.p2.y() << " in " << name;
}

// Computes the ray of `point`; false, with the zero ray, when it has none.
bool refresh(const CameraImageVector& cameras, RawImagePoint& point)
{
    const CalibCamera* camera = cameraOf(cameras, point.cam);
    if (camera && inverseTransform(*camera, point.p2, point.p2h))
        return true;
    logFailure(cameras, point);
    point.p2h.setZero();
    return false;
}

} // namespace

UpdateScope requiredUpdateScope(OptimIntType internals, OptimExtType externals)
{
    if (internals != OptimIntNone)
        return All;
    return externals == OptimExtMotionModel ? RollingShutter : None;
}

bool updateRequired(const CameraExternals& externals, OptimExtType type)
{
    return type == OptimExtMotionModel && externals.rollingShutter();
}

void compute(const CameraImageVector& cameras, UpdateScope scope, PointTrackStruct& track)
{
    if (scope == None)
        return;
    for (RawImagePoint& point : track.points) {
        if (!selected(cameraOf(cameras, point.cam), scope))
            continue;
        refresh(cameras, point);
    }
}

void compute(const CameraImageVector& cameras, UpdateScope scope, PointTrack& track, bool& weightsToUpdate)
{
    weightsToUpdate = false;
    if (scope == None)
        return;
    for (CalibratedImagePoint& point : track.points) {
        if (!selected(cameraOf(cameras, point.cam), scope))
            continue;
        if (refresh(cameras, point)) {
            if (std::abs(point.weight) < 1e-16)
                weightsToUpdate = true;
        } else {
            point.weight = 0.0;
        }
    }
}

int chunkSize(std::size_t tracks)
{
    return std::max(32, int(tracks / 1000));
}

void compute(const CameraImageVector& cameras, UpdateScope scope, PointTrackStructVector& tracks)
{
    if (scope == None)
        return;
    const long n = long(tracks.size());
    const int chunk = chunkSize(tracks.size());
#pragma omp parallel for schedule(dynamic, chunk)
    for (long t = 0; t < n; ++t)
        compute(cameras, scope, tracks[std::size_t(t)]);
}

} // namespace hom_point
} // namespace zomra
