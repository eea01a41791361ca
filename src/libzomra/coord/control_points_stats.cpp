#include "libzomra/coord/control_points_stats.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"

#include <zomra/camera/Projection.h>

#include <zomra/log/Log.h>

namespace zomra {

void StatsMTPCheckPoints::addObservationReprojectionError(const QString& label, int cam, double error)
{
    m_observationErrors[std::make_pair(label, cam)] = error;
}

double StatsMTPCheckPoints::getObservationError(const QString& label, int cam) const
{
    const auto it = m_observationErrors.find(std::make_pair(label, cam));
    if (it == m_observationErrors.end()) {
        log_warning() << "Could not get the reprojection error from " << label << " seen from image " << cam;
        return -1.0;
    }
    return it->second;
}

StatsControlPoints::StatsControlPoints()
{
    init();
}

void StatsControlPoints::init()
{
    gcpError = StatsN<double, 3>();
    checkPointError = StatsN<double, 3>();
    mtpCheckPoints = StatsMTPCheckPoints();
    for (const GCPType type : {GCP_3D, GCP_2D, CHECK_POINT, MANUAL_TIE_POINT, MTP_CHECK_POINT}) {
        inliers[type].clear();
        outliers[type].clear();
    }
}

void StatsControlPoints::appendTrack(const PointTrackControl& p)
{
    switch (p.type) {
    case GCP_3D:
        gcpError[0].add(p.xyzError.x());
        gcpError[1].add(p.xyzError.y());
        gcpError[2].add(p.xyzError.z());
        break;
    case GCP_2D:
        gcpError[0].add(p.xyzError.x());
        gcpError[1].add(p.xyzError.y());
        break;
    case CHECK_POINT:
        checkPointError[0].add(p.xyzError.x());
        checkPointError[1].add(p.xyzError.y());
        checkPointError[2].add(p.xyzError.z());
        break;
    case MTP_CHECK_POINT:
        mtpCheckPoints.addAverageReprojectionError(p);
        break;
    default:
        break;
    }
    inliers[p.type].push_back(p);
}

bool StatsControlPoints::counts(const PointTrackControl& p)
{
    return p.nrInliers > p.nrCalibratedMarks / 2 && p.points.size() >= 2 && p.nrInliers > 0;
}

void StatsControlPoints::computeStats(const PointTrackControlVector& v, bool reset)
{
    if (reset)
        init();
    for (const PointTrackControl& p : v.controlPoints) {
        if (counts(p)) {
            log_info() << "-------";
            p.print();
            appendTrack(p);
        } else {
            outliers[p.type].push_back(p);
        }
    }
}

void StatsControlPoints::updateErrorWithBundle(const CameraImageVector& cams, const ProcCoordConverter& conv,
                                               PointTrackControl& p)
{
    bundle::compute3DPointLinearRobust(p, cams);
    {
        Bundle refiner(cams);
        refiner.bundleStrEM(p, 16.0, false);
    }
    bundle::bundleStructureInlier(p, cams, 0.0);

    Eigen::Vector3d surveyed;
    conv.out2proc(p.xyz, surveyed);
    switch (p.type) {
    case GCP_3D:
    case CHECK_POINT:
        p.xyzError = surveyed - p.p3;
        break;
    case GCP_2D:
        p.xyzError = Eigen::Vector3d(surveyed.x() - p.p3.x(), surveyed.y() - p.p3.y(), 0.0);
        break;
    default:
        p.xyzError.setZero();
        break;
    }
}

void StatsControlPoints::computeReprojectionErrorsPerObservation(const CameraImageVector& cams,
                                                                 const PointTrackControl& p)
{
    if (p.type != MTP_CHECK_POINT)
        return;
    for (const CalibratedImagePoint& o : p.points) {
        // A mark on an image that is not in the camera set, or has no
        // calibrated camera, has no reprojection error to record.
        if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cams.size() ||
            !cams[static_cast<std::size_t>(o.cam)].calibCamera)
            continue;
        const Eigen::Vector2d e =
            projection::projectionError(*cams[static_cast<std::size_t>(o.cam)].calibCamera, p.p3, o.p2);
        mtpCheckPoints.addObservationReprojectionError(p.label, o.cam, e.norm());
    }
}

void StatsControlPoints::computeReWeightedStats(const CameraImageVector& cams, const ProcCoordConverter& conv,
                                                PointTrackControlVector& v)
{
    init();
    for (PointTrackControl& p : v.controlPoints) {
        for (CalibratedImagePoint& o : p.points)
            o.weight = 1.0;
        updateErrorWithBundle(cams, conv, p);
        if (p.type == MTP_CHECK_POINT)
            computeReprojectionErrorsPerObservation(cams, p);
    }
    for (PointTrackControl& p : v.controlPoints)
        InitialProcessing::computeProjectionErrorWeight(cams, p, p.type == CHECK_POINT);
    computeStats(v, false);
}

} // namespace zomra
