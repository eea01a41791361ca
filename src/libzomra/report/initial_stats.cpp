#include "libzomra/report/initial_stats.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>
#include <zomra/math/Median.h>

#include <algorithm>
#include <vector>

namespace zomra {

namespace {

void fillErrorSummary(PointTrackControlVector& set, const StatsN<double, 3>& errors)
{
    for (int k = 0; k < 3; ++k)
        set.nrErrors[k] = int(errors[k].count());
    if (std::min({set.nrErrors[0], set.nrErrors[1], set.nrErrors[2]}) < 2)
        return;
    set.meanError = errors.avg();
    set.sigmaError = errors.stdev();
    set.rmsError = errors.rms();
}

// A calibrated, enabled image with its camera.
bool usable(const CameraImage& c) { return c.isCal && c.enabled == 2 && c.calibCamera; }

} // namespace

void computeGeolocationStats(const CameraImageVector& cameras, const ProcCoordConverter& converter,
                             PointTrackControlVector& controls, StatsControlPoints& plain,
                             StatsControlPoints& reweighted, double& gcpError)
{
    serviceProgress()->setProgress(0, QStringLiteral("Generate Quality Report Geo-location statistics..."));
    const time::TimePoint start = time::now();
    plain.computeStats(controls, true);
    reweighted.computeReWeightedStats(cameras, converter, controls);
    const StatsN<double, 3>& e = reweighted.gcpError;
    const unsigned long fewest = std::min({e[0].count(), e[1].count(), e[2].count()});
    if (fewest > 1)
        gcpError = (e[0].stdev() + e[1].stdev() + e[2].stdev()) / 3.0;
    log_debug() << "Geolocation stats: " << time::elapsedSeconds(start) << " s";
}

void computeGeolocationStatsLegacy(const CameraImageVector& cameras, const ProcCoordConverter& converter,
                                   PointTrackControlVector& controls, PointTrackControlVector& checkPoints,
                                   double& gcpError, StatsControlPoints& plain, StatsControlPoints& reweighted,
                                   Eigen::Vector2i& gcpCounts)
{
    computeGeolocationStats(cameras, converter, controls, plain, reweighted, gcpError);
    StatsControlPoints stats = reweighted;
    if (controls.controlPoints.empty())
        return;
    const auto n3D = int(stats.inliers[GCP_3D].size());
    const auto n2D = int(stats.inliers[GCP_2D].size());
    gcpCounts(1) = n3D;
    gcpCounts(0) = n2D;
    controls.nrInlierPoints = double(n3D + n2D);
    fillErrorSummary(controls, stats.gcpError);
    for (const PointTrackControl& p : controls.controlPoints)
        if (p.type == CHECK_POINT)
            checkPoints.controlPoints.push_back(p);
    checkPoints.nrInlierPoints = double(stats.inliers[CHECK_POINT].size());
    fillErrorSummary(checkPoints, stats.checkPointError);
    if (!checkPoints.controlPoints.empty())
        log_info() << "Verification points: " << checkPoints.controlPoints.size();
}

RollingShutterSummary computeRollingShutterData(const CameraImageVector& cameras)
{
    RollingShutterSummary summary;
    std::vector<double> displacements, speeds, readoutTimes;
    const std::vector<CameraImage>& images = cameras.cameras;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const CameraImage& image = images[i];
        if (!usable(image) || !image.calibCamera || !image.calibCamera->ext().rollingShutter())
            continue;
        const Eigen::Vector3d v = image.calibCamera->ext().readoutDisplacement();
        log_debug() << "Camera " << i << " motion during readout: " << v.x() << " " << v.y() << " " << v.z();
        displacements.push_back(v.norm());
        std::size_t a = 0, b = 0;
        bool paired = false;
        if (i > 0 && usable(images[i - 1])) {
            a = i - 1;
            b = i;
            paired = true;
        } else if (i == 0 && images.size() > 1 && usable(images[1])) {
            a = 0;
            b = 1;
            paired = true;
        }
        if (!paired) {
            log_debug() << "Camera " << i << " invalid, skipping velocity estimation";
            continue;
        }
        const double dt = images[b].time - images[a].time;
        if (!(dt > 0.0)) {
            log_info() << "Camera " << i << " strange time difference " << dt << ", time " << image.time;
            continue;
        }
        const Eigen::Vector3d velocity = (images[b].xyzOutputPos() - images[a].xyzOutputPos()) / dt;
        log_debug() << "Camera " << i << " velocity vector from timestamps and GPS: " << velocity.x() << " "
                    << velocity.y() << " " << velocity.z();
        const double speed = velocity.norm();
        if (speed > 0.0 && v.norm() > 0.0) {
            speeds.push_back(speed);
            readoutTimes.push_back(v.norm() / speed);
        }
    }
    if (displacements.size() < 10 || speeds.size() < 10 || readoutTimes.size() < 10) {
        log_info() << "Only have " << displacements.size() << " rolling shuter motion estimations, not reporting data";
        return summary;
    }
    summary.valid = true;
    summary.speed = math::median(speeds, speeds.size() / 2);
    summary.displacement = math::median(displacements, displacements.size() / 2);
    summary.readoutTime = math::median(readoutTimes, readoutTimes.size() / 2);
    log_info() << "median camera speed from gps and timestamps: " << summary.speed << "[m/s]";
    log_info() << "median rolling shutter displacement: " << summary.displacement << "[m]";
    log_info() << "median rolling shutter readout time: " << 1000.0 * summary.readoutTime << "[ms]";
    return summary;
}

} // namespace zomra
