// The members of InitialProcessingCore defined with the scene types: usable
// cameras and projection errors.

#include "libzomra/init/zomra_initial_processing_core.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>

#include <cmath>
#include <limits>

namespace zomra {

bool InitialProcessingCore::usableCamera(const CameraImageVector& cams, int cam)
{
    if (cam < 0 || static_cast<std::size_t>(cam) >= cams.size())
        return false;
    const CameraImage& image = cams[static_cast<std::size_t>(cam)];
    return image.enabled == 2 && image.isCal && image.calibCamera && image.calibCamera->model();
}

unsigned long InitialProcessingCore::gcpNoVisibleCams(const PointTrackControl& p, const CameraImageVector& cams)
{
    unsigned long n = 0;
    for (const CalibratedImagePoint& o : p.points)
        if (usableCamera(cams, o.cam))
            ++n;
    return n;
}

void InitialProcessingCore::computeProjectionErrorWeight(const CameraImageVector& cams, PointTrackControl& p, bool log)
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

void InitialProcessingCore::logRemovedBySize(std::size_t removed, std::size_t before)
{
    log_info() << "Remove tracks size: " << removed << " removed from " << before;
}

void InitialProcessingCore::computeProjectionErrorWeight(const CameraImageVector& cams, PointTrackControlVector& points,
                                                     bool log)
{
    for (PointTrackControl& p : points.controlPoints)
        computeProjectionErrorWeight(cams, p, log);
}

namespace {

// The calibrated camera of observation o when it has a model, else null.
const CalibCamera* cameraOf(const CameraImageVector& cams, int cam)
{
    if (cam < 0 || static_cast<std::size_t>(cam) >= cams.size())
        return nullptr;
    const CameraImage& image = cams[static_cast<std::size_t>(cam)];
    if (!image.calibCamera || !image.calibCamera->model())
        return nullptr;
    return image.calibCamera.get();
}

// Residual projected - observed when X projects into the camera.
bool residualOf(const CalibCamera& camera, const Eigen::Vector3d& X, const Eigen::Vector2d& p, Eigen::Vector2d& r)
{
    Eigen::Vector2d px;
    if (!projection::project2(*camera.model(), camera.ext(), X, px))
        return false;
    r = px - p;
    return true;
}

// Sum of squared scale-normalised residuals over every projecting
// observation (any camera state), the count of those, per track.
void scaleSum(const CameraImageVector& cams, const PointTrack& t, double& sum, long& count)
{
    sum = 0.0;
    count = 0;
    for (const CalibratedImagePoint& o : t.points) {
        const CalibCamera* camera = cameraOf(cams, o.cam);
        Eigen::Vector2d r;
        if (!camera || !residualOf(*camera, t.p3, o.p2, r))
            continue;
        sum += (r / o.scale).squaredNorm();
        ++count;
    }
}

} // namespace

void InitialProcessingCore::computeProjectionError(const CameraImageVector& cams, PointTrack& t)
{
    if (t.points.size() < 2)
        return;
    double sum = 0.0;
    long n = 0;
    for (const CalibratedImagePoint& o : t.points) {
        if (o.weight < 0.0 || !usableCamera(cams, o.cam))
            continue;
        Eigen::Vector2d r;
        if (!residualOf(*cams[static_cast<std::size_t>(o.cam)].calibCamera, t.p3, o.p2, r))
            continue;
        sum += r.squaredNorm();
        ++n;
    }
    t.error = n > 0 ? std::sqrt(sum / (2.0 * n)) : std::numeric_limits<double>::quiet_NaN();
}

void InitialProcessingCore::computeProjectionError(const CameraImageVector& cams, PointTrackVector& tracks)
{
    for (PointTrack& t : tracks.tracks)
        computeProjectionError(cams, t);
}

void InitialProcessingCore::computeProjectionError(const CameraImageVector& cams, PointTrackControlVector& points)
{
    for (PointTrackControl& p : points.controlPoints)
        computeProjectionError(cams, p);
}

void InitialProcessingCore::computeProjectionErrorInlier(const CameraImageVector& cams, PointTrack& t)
{
    if (t.points.size() < 2) {
        t.error = -1.0;
        return;
    }
    double sum = 0.0;
    long inliers = 0;
    for (CalibratedImagePoint& o : t.points) {
        if (o.weight < 0.0 || !usableCamera(cams, o.cam))
            continue;
        const CalibCamera& camera = *cams[static_cast<std::size_t>(o.cam)].calibCamera;
        Eigen::Vector2d px;
        if (!projection::projectCheck(camera, t.p3, px)) {
            o.weight = 0.0;
            continue;
        }
        if (o.weight > 0.5) {
            sum += (px - o.p2).norm();
            ++inliers;
        }
    }
    t.error = inliers > 0 ? sum / static_cast<double>(inliers) : -1.0;
}

double InitialProcessingCore::computeProjectionErrorScale(const CameraImageVector& cams, PointTrackVector& tracks)
{
    double total = 0.0;
    long totalCount = 0;
    for (PointTrack& t : tracks.tracks) {
        if (t.points.size() < 2) {
            t.error = -1.0;
            continue;
        }
        double sum = 0.0;
        long count = 0;
        scaleSum(cams, t, sum, count);
        t.error = count > 0 ? std::sqrt(sum / (2.0 * count)) : -1.0;
        total += sum;
        totalCount += count;
    }
    return totalCount > 0 ? std::sqrt(total / (2.0 * totalCount)) : 0.0;
}

double InitialProcessingCore::computeProjectionErrorScale(const CameraImageVector& cams, const PointTrackVector& tracks,
                                                      const std::vector<int>& cameraValues, int minValue)
{
    double sum = 0.0;
    long coords = 0;
    for (const PointTrack& t : tracks.tracks) {
        if (t.points.size() < 2)
            continue;
        int eligible = 0;
        bool selected = false;
        for (const CalibratedImagePoint& o : t.points) {
            if (usableCamera(cams, o.cam))
                ++eligible;
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < cameraValues.size() &&
                cameraValues[static_cast<std::size_t>(o.cam)] >= minValue)
                selected = true;
        }
        if (eligible < 2 || !selected)
            continue;
        for (const CalibratedImagePoint& o : t.points) {
            if (!usableCamera(cams, o.cam))
                continue;
            Eigen::Vector2d r;
            if (!residualOf(*cams[static_cast<std::size_t>(o.cam)].calibCamera, t.p3, o.p2, r))
                continue;
            sum += (r / o.scale).squaredNorm();
            coords += 2;
        }
    }
    return coords > 0 ? std::sqrt(sum / static_cast<double>(coords)) : 0.0;
}

double InitialProcessingCore::printProjectionStatistics(const CameraImageVector& cams, PointTrackVector& tracks,
                                                    const QString& label)
{
    long projections = 0, nrTracks = 0, coords = 0;
    long hist[6] = {0, 0, 0, 0, 0, 0};
    double total = 0.0;
    for (PointTrack& t : tracks.tracks) {
        const std::size_t n = t.points.size();
        projections += static_cast<long>(n);
        ++hist[std::min<std::size_t>(n, 5)];
        if (n < 2) {
            t.error = -1.0;
            continue;
        }
        ++nrTracks;
        double sum = 0.0;
        long count = 0;
        scaleSum(cams, t, sum, count);
        t.error = std::sqrt(sum / (2.0 * static_cast<double>(n)));
        total += sum;
        coords += 2 * count;
    }
    const double mean = coords > 0 ? std::sqrt(total / static_cast<double>(coords)) : 0.0;
    log_info() << label << " error: " << mean << " nrProjections: " << projections << " nrTracks: " << nrTracks
               << " trackSize: " << tracks.tracks.size() << " s0(" << hist[0] << ") s1(" << hist[1] << ") s2("
               << hist[2] << ") s3(" << hist[3] << ") s4(" << hist[4] << ") s5(" << hist[5] << ")";
    return mean;
}

double InitialProcessingCore::printProjectionStatistics(const CameraImageVector& cams, PointTrackControlVector& points,
                                                    const QString& label)
{
    long projections = 0, coords = 0;
    std::map<std::size_t, long> hist;
    double errors = 0.0;
    for (PointTrackControl& p : points.controlPoints) {
        const std::size_t n = p.points.size();
        projections += static_cast<long>(n);
        if (n < 2) {
            p.error = -1.0;
            continue;
        }
        ++hist[n];
        double sum = 0.0;
        long count = 0;
        scaleSum(cams, p, sum, count);
        p.error = std::sqrt(sum / (2.0 * static_cast<double>(n)));
        errors += p.error;
        coords += 2 * count;
    }
    const double value = coords > 0 ? errors / static_cast<double>(coords) : errors;
    log_info() << label << " error: " << value << " nrProjections: " << projections << " nrTracks " << hist.size()
               << " trackSize: " << points.controlPoints.size();
    for (const auto& [n, count] : hist)
        log_info() << label << " nrTracks with size" << n << ": " << count;
    return value;
}

void InitialProcessingCore::projectionErrorInlier(int cam, const CameraImageVector& cams,
                                              const PointTrackControlVector& points, double threshold,
                                              std::vector<int>& inliers)
{
    inliers.clear();
    for (std::size_t i = 0; i < points.controlPoints.size(); ++i) {
        const PointTrackControl& p = points.controlPoints[i];
        if (!p.projected3dPosition || p.points.empty())
            continue;
        double sum = 0.0;
        long count = 0;
        bool seen = false;
        for (const CalibratedImagePoint& o : p.points) {
            if (o.cam == cam)
                seen = true;
            if (o.cam != cam && !usableCamera(cams, o.cam))
                continue;
            const CalibCamera* camera = cameraOf(cams, o.cam);
            Eigen::Vector2d r;
            if (!camera || !residualOf(*camera, p.p3, o.p2, r))
                continue;
            sum += (r / o.scale).squaredNorm();
            ++count;
        }
        if (seen && count > 0 && threshold * threshold > sum / static_cast<double>(count))
            inliers.push_back(static_cast<int>(i));
    }
}

double InitialProcessingCore::projectionErrorInlier(int /*cam*/, const CameraImage& camera, const PointTrackVector& tracks,
                                                const std::map<int, CalibratedImagePoint>& observations,
                                                double threshold, std::vector<int>* inliers)
{
    if (inliers)
        inliers->clear();
    long tested = 0, good = 0;
    for (const auto& [track, o] : observations) {
        if (track < 0 || static_cast<std::size_t>(track) >= tracks.tracks.size())
            continue;
        ++tested;
        if (!camera.calibCamera || !camera.calibCamera->model())
            continue;
        Eigen::Vector2d r;
        if (!residualOf(*camera.calibCamera, tracks.tracks[static_cast<std::size_t>(track)].p3, o.p2, r))
            continue;
        if ((r / o.scale).norm() < threshold) {
            ++good;
            if (inliers)
                inliers->push_back(track);
        }
    }
    return static_cast<double>(good) / static_cast<double>(tested);
}

void InitialProcessingCore::inlierOutlierTrackIndicesFromErr(const std::vector<int>& all,
                                                         const std::vector<int>& inlierPositions,
                                                         std::vector<int>& inliers, std::vector<int>& outliers)
{
    inliers.clear();
    outliers.clear();
    inliers.reserve(inlierPositions.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (next < inlierPositions.size() && static_cast<std::size_t>(inlierPositions[next]) == i) {
            inliers.push_back(all[i]);
            ++next;
        } else {
            outliers.push_back(all[i]);
        }
    }
}

} // namespace zomra
