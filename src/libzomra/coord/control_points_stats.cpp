#include "libzomra/coord/control_points_stats.h"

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

} // namespace zomra
