#include "libzomra/init/zomra_add_cameras_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_pair_generator.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/camera/P3P.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>
#include <zomra/math/Random.h>
#include <zomra/math/RotationMatrix.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace zomra {

namespace {

// The camera's whole pose parameter block, to put back after an attempt
// that did not succeed.
std::vector<double> savedPose(const CameraImage& image) { return image.calibCamera->ext().parameters(); }

void restorePose(CameraImage& image, const std::vector<double>& pose)
{
    CameraExternals& ext = image.calibCamera->ext();
    std::copy(pose.begin(), pose.end(), ext.ownParameters());
    ext.initMotion();
}

// Writes rotation R and centre C into the pose parameters and brings the
// motion in line.
void setPose(CameraImage& image, const Eigen::Matrix3d& R, const Eigen::Vector3d& C)
{
    CameraExternals& ext = image.calibCamera->ext();
    const Eigen::RowVector3d a = RotationMatrix(R).eulerAngles();
    double* p = ext.ownParameters();
    for (int i = 0; i < 3; ++i) {
        p[i] = a[i];
        p[3 + i] = C[i];
    }
    ext.initMotion();
}

std::map<int, CalibratedImagePoint> byIntIndex(const UncalibTrackObservations& observations)
{
    std::map<int, CalibratedImagePoint> out;
    for (const auto& [t, o] : observations)
        out.emplace(static_cast<int>(t), o);
    return out;
}

template <class From>
void toUnsigned(const std::vector<From>& in, std::vector<unsigned long>& out)
{
    out.clear();
    out.reserve(in.size());
    for (From v : in)
        out.push_back(static_cast<unsigned long>(v));
}

bool enabledCamera(const CameraImageVector& cameras, int c)
{
    return c >= 0 && static_cast<std::size_t>(c) < cameras.size() && cameras[static_cast<std::size_t>(c)].enabled == 2;
}

// Farthest a raw observation may lie from the projection of the track it is
// linked to, in pixels.
constexpr double kMaxPixelDist = 16.0;

// A raw track speaks for a track only when none of its observations in the
// calibrated cameras other than `candidate` lies away from the track's
// projection there: a raw track chained through a wrong match reaches the
// candidate with an observation of another scene point.
bool agreesWithTrack(const PointTrackStruct& raw, const PointTrack& track, const CameraImageVector& cameras,
                     int candidate)
{
    for (const RawImagePoint& o : raw.points) {
        if (o.cam == candidate || o.cam < 0 || static_cast<std::size_t>(o.cam) >= cameras.size())
            continue;
        const CameraImage& image = cameras[static_cast<std::size_t>(o.cam)];
        if (!image.isCal || !image.calibCamera)
            continue;
        Eigen::Vector2d px;
        if (!projection::projectCheck(*image.calibCamera, track.p3, px) || (px - o.p2).norm() > kMaxPixelDist)
            return false;
    }
    return true;
}

} // namespace

void OptimiseCamera3D2D::addMeasurementsFromUncalibTracks(unsigned long, const PointTrackVector& tracks,
                                                          const UncalibTrackObservations& observations, double weight)
{
    for (std::size_t i = 0; i < tracks.tracks.size(); ++i) {
        const auto it = observations.find(i);
        if (it == observations.end())
            continue;
        const PointTrack& t = tracks.tracks[i];
        const double w = weight >= 0.0 ? weight : static_cast<double>(t.points.size()) - 1.0;
        addMeasurement(t.p3, it->second.p2, it->second.p2h, w);
    }
}

namespace add_cameras {

bool addCamera3D2D(unsigned long cameraIndex, CameraImageVector& cameras, PointTrackControlVector& controls,
                   const PointTrackVector& tracks, const UncalibTrackObservations& observations,
                   std::vector<unsigned long>& trackInliers, std::vector<unsigned long>& controlInliers)
{
    CameraImage& image = cameras[cameraIndex];
    Random random;
    OptimiseCamera3D2D solver(random);
    solver.maxSquaredError = 36.0;
    solver.earlyStopRatio = 0.8;
    solver.maxIterations = 500;
    solver.levMarIterations = 20;
    solver.minInlierRatio = 0.1;
    solver.outlierDensity = 0.8;
    solver.levMarTolerance = 0.0001;
    const std::vector<double> before = savedPose(image);
    solver.setCameraPtr(image.calibCamera);
    for (const PointTrackControl& p : controls.controlPoints) {
        if (!p.projected3dPosition)
            continue;
        for (const CalibratedImagePoint& o : p.points)
            if (o.cam == static_cast<int>(cameraIndex))
                solver.addMeasurement(p.p3, o.p2, o.p2h, static_cast<double>(p.points.size()) - 1.0);
    }
    solver.addMeasurementsFromUncalibTracks(cameraIndex, tracks, observations, 0.0);
    if (!solver.initP3PNew(-1)) {
        // A failed initialisation leaves no trial pose behind.
        restorePose(image, before);
        return false;
    }
    solver.computeLevMar();
    std::vector<int> inliers;
    InitialProcessing::projectionErrorInlier(static_cast<int>(cameraIndex), image, tracks, byIntIndex(observations),
                                             5.0, &inliers);
    toUnsigned(inliers, trackInliers);
    InitialProcessing::projectionErrorInlier(static_cast<int>(cameraIndex), cameras, controls, 5.0, inliers);
    toUnsigned(inliers, controlInliers);
    return true;
}

bool addCameraP3P(unsigned long cameraIndex, CameraImage& camera, const PointTrackControlVector& controls,
                  const PointTrackVector& tracks, const UncalibTrackObservations& observations,
                  std::vector<unsigned long>& trackInliers)
{
    std::vector<Eigen::Vector3d> points, rays;
    for (const PointTrackControl& p : controls.controlPoints) {
        if (points.size() == 3)
            break;
        if (!p.projected3dPosition)
            continue;
        for (const CalibratedImagePoint& o : p.points)
            if (o.cam == static_cast<int>(cameraIndex)) {
                points.push_back(p.p3);
                rays.push_back(o.p2h);
                break;
            }
    }
    if (points.size() < 3) {
        ZOMRA_LOG(log::warning) << "addCameraP3P: Not enough manual tie points ("
                                << static_cast<unsigned long long>(points.size()) << ")";
        return false;
    }
    P3P p3p(points, rays);
    if (!p3p.computePose()) {
        ZOMRA_LOG(log::warning) << "addCameraP3P: Points are colinear";
        return false;
    }
    const std::vector<double> before = savedPose(camera);
    const std::map<int, CalibratedImagePoint> obs = byIntIndex(observations);
    double bestRatio = 0.0;
    int best = -1;
    for (std::size_t s = 0; s < p3p.solutions.size(); ++s) {
        setPose(camera, p3p.solutions[s].rotation, p3p.solutions[s].centre);
        std::vector<int> candidates;
        const double r = InitialProcessing::projectionErrorInlier(static_cast<int>(cameraIndex), camera, tracks, obs,
                                                                  std::sqrt(2.0), &candidates);
        if (r > bestRatio) {
            bestRatio = r;
            best = static_cast<int>(s);
            toUnsigned(candidates, trackInliers);
        }
    }
    if (best < 0) {
        ZOMRA_LOG(log::info) << "No inlier";
        // No solution is supported by the tracks: no trial pose stays.
        restorePose(camera, before);
        return false;
    }
    setPose(camera, p3p.solutions[static_cast<std::size_t>(best)].rotation,
            p3p.solutions[static_cast<std::size_t>(best)].centre);
    ZOMRA_LOG(log::info) << "Estimated camera pose: " << *camera.calibCamera;
    return true;
}

void addCamerasWithPosition(const ProcCoordConverter& converter, PointTrackStructVector& rawTracks,
                            CameraImageVector& cameras, PointTrackVector& tracks)
{
    ZOMRA_LOG(log::info) << "*********************************";
    ZOMRA_LOG(log::info) << "*********addCamerasWithPosition**";
    ZOMRA_LOG(log::info) << "*********************************";
    ZOMRA_LOG(log::info) << "addCameras nrCam: " << static_cast<unsigned long long>(cameras.nrCalibrated())
                         << " nrTracks: " << static_cast<unsigned long long>(tracks.tracks.size());
    const std::size_t nCams = cameras.size();
    std::vector<int> observationCount(nCams, 0), tried(nCams, 0);
    for (std::size_t c = 0; c < nCams; ++c)
        observationCount[c] = cameras[c].isCal ? 1 : 0;

    Random random;
    OptimiseCamera3D2D solver(random);
    solver.maxSquaredError = 36.0;
    solver.earlyStopRatio = 0.8;
    solver.maxIterations = 500;
    solver.levMarIterations = 20;
    solver.minInlierRatio = 0.1;
    solver.outlierDensity = 0.1;
    solver.levMarTolerance = 0.01;
    const QString progressText = QStringLiteral("Add cameras...");
    ZOMRA_LOG(log::processing) << progressText;
    ProgressStatusService* progress = serviceProgress();

    const auto ratioBelow = [](double r, double limit) { return !(r >= limit); };

    for (int attempt = 0; attempt <= 10;) {
        progress->setProgress(attempt * 10, progressText);

        // Links from scratch: keypoint -> track per camera, raw tracks per
        // track, candidate observations per camera.
        std::vector<std::map<int, std::size_t>> trackOfKeypoint(nCams);
        for (std::size_t t = 0; t < tracks.tracks.size(); ++t) {
            const PointTrack& track = tracks.tracks[t];
            if (track.points.size() < 2)
                continue;
            for (const CalibratedImagePoint& o : track.points) {
                if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= nCams)
                    continue;
                trackOfKeypoint[static_cast<std::size_t>(o.cam)][o.feat] = t;
                ++observationCount[static_cast<std::size_t>(o.cam)];
            }
        }
        std::vector<std::map<std::size_t, int>> rawOfTrack(tracks.tracks.size());
        for (std::size_t i = 0; i < rawTracks.size(); ++i) {
            const PointTrackStruct& raw = rawTracks[i];
            if (raw.points.size() < 2)
                continue;
            for (const RawImagePoint& o : raw.points) {
                if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= nCams ||
                    observationCount[static_cast<std::size_t>(o.cam)] == 0)
                    continue;
                const auto& keypoints = trackOfKeypoint[static_cast<std::size_t>(o.cam)];
                const auto it = keypoints.find(o.feat);
                if (it == keypoints.end())
                    continue;
                tracks.tracks[it->second].index = static_cast<int>(i);
                ++rawOfTrack[it->second][i];
            }
        }
        std::vector<long> candidates(nCams, 0);
        for (std::size_t t = 0; t < tracks.tracks.size(); ++t)
            for (const auto& link : rawOfTrack[t])
                for (const RawImagePoint& o : rawTracks[link.first].points)
                    if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < nCams &&
                        observationCount[static_cast<std::size_t>(o.cam)] <= 0 &&
                        !tried[static_cast<std::size_t>(o.cam)] && enabledCamera(cameras, o.cam))
                        ++candidates[static_cast<std::size_t>(o.cam)];

        long bestCount = 0;
        int c = -1;
        for (std::size_t i = 0; i < nCams; ++i)
            if (candidates[i] > 0 && candidates[i] >= bestCount) {
                bestCount = candidates[i];
                c = static_cast<int>(i);
            }
        if (c < 0 || bestCount <= 25) {
            ZOMRA_LOG(log::info) << "failed to add: " << c << " nrMat: " << bestCount;
            break;
        }
        CameraImage& image = cameras[static_cast<std::size_t>(c)];
        ZOMRA_LOG(log::info) << "try add camera: " << image.fileName << " index: " << c << " nrMat: " << bestCount;
        tried[static_cast<std::size_t>(c)] = 1;
        ++attempt;

        solver.clearMeasurements();
        for (std::size_t t = 0; t < tracks.tracks.size(); ++t)
            for (const auto& link : rawOfTrack[t]) {
                RawImagePoint o;
                if (!rawTracks[link.first].hasCamIndex(static_cast<std::size_t>(c), o) ||
                    !agreesWithTrack(rawTracks[link.first], tracks.tracks[t], cameras, c))
                    continue;
                Eigen::Vector3d ray;
                if (!inverseTransform(*image.calibCamera, o.p2, ray))
                    continue;
                solver.addMeasurement(tracks.tracks[t].p3, o.p2, ray,
                                      static_cast<double>(tracks.tracks[t].points.size()) - 1.0);
            }

        const std::vector<double> before = savedPose(image);
        Eigen::Vector3d centre;
        converter.out2proc(image.xyzPos, centre);
        setPose(image, RotationMatrix().matrix(), centre);
        solver.setCameraPtr(image.calibCamera);

        solver.initRot(-1);
        if (ratioBelow(solver.inlierRatio, 0.1)) {
            ZOMRA_LOG(log::info) << "failed to add getInlierRatio rot";
            solver.initP3P(-1);
            if (ratioBelow(solver.inlierRatio, 0.1)) {
                ZOMRA_LOG(log::info) << "failed to add getInlierRatio p3p";
                restorePose(image, before);
                continue;
            }
        }
        solver.computeLevMar();
        if (!(solver.covariance < 36.0 && solver.inlierRatio > 0.1)) {
            ZOMRA_LOG(log::info) << "failed to add cov getInlierRatio";
            restorePose(image, before);
            continue;
        }

        int added = 0;
        for (std::size_t t = 0; t < tracks.tracks.size(); ++t)
            for (const auto& link : rawOfTrack[t]) {
                RawImagePoint o;
                if (!rawTracks[link.first].hasCamIndex(static_cast<std::size_t>(c), o))
                    continue;
                Eigen::Vector2d px;
                PointTrack& track = tracks.tracks[t];
                if (!projection::projectCheck(*image.calibCamera, track.p3, px) || (px - o.p2).norm() > kMaxPixelDist)
                    continue;
                if (track.addPoint(o)) {
                    ++observationCount[static_cast<std::size_t>(c)];
                    ++added;
                }
            }
        if (added >= 10) {
            image.isCal = true;
            ZOMRA_LOG(log::info) << "added camera with index: " << c << " nrAdd: " << added;
            observationCount[static_cast<std::size_t>(c)] = 1;
            InitialProcessing::addMatches(rawTracks, tracks, cameras);
        } else {
            InitialProcessing::removeCameraFromTracks(tracks, c);
            restorePose(image, before);
            ZOMRA_LOG(log::info) << "failed to add camera with index: " << c << " nrAdd: " << added;
        }
    }
    ZOMRA_LOG(log::info) << "addCameras nrCam: " << static_cast<unsigned long long>(cameras.nrCalibrated())
                         << " nrTracks: " << static_cast<unsigned long long>(tracks.tracks.size());
}

} // namespace add_cameras

int calByRotationHistogram(unsigned long cameraIndex, CameraImage& image, const PointTrackControl& tiePoint,
                           const PointTrackVector& tracks, const UncalibTrackObservations& points,
                           const ProcCoordConverter& converter, unsigned long bins,
                           std::vector<unsigned long>& inliers)
{
    if (!image.hasGeo)
        return 0;
    const CalibratedImagePoint* mark = nullptr;
    for (const CalibratedImagePoint& o : tiePoint.points)
        if (o.cam == static_cast<int>(cameraIndex)) {
            mark = &o;
            break;
        }
    if (!mark) {
        ZOMRA_LOG(log::error) << "Cannot find camera " << static_cast<unsigned long long>(cameraIndex)
                              << " in manual tie point" << tiePoint.label;
        return 0;
    }
    bins = std::max<unsigned long>(bins, 1);
    const std::vector<double> before = savedPose(image);
    CameraExternals& ext = image.calibCamera->ext();
    Eigen::Vector3d C;
    converter.out2proc(image.xyzPos, C);
    ext.setTranslation(C, true);
    ext.initMotion();

    const double delta = 2.0 * M_PI / static_cast<double>(bins);
    const Eigen::Vector3d d = tiePoint.p3 - C;
    const Eigen::Vector3d u = mark->p2h.normalized();
    double alpha = 0.0;
    Eigen::Vector3d axis;
    math::rotationFromVectors(u, d, alpha, axis);
    if (!axis.allFinite() || axis.isZero()) {
        // Opposite directions: any axis perpendicular to the ray turns it
        // half round.
        axis = u.unitOrthogonal();
    }
    const Eigen::Matrix3d R0 = Eigen::AngleAxisd(alpha, axis).toRotationMatrix();
    const auto turn = [&](double theta) {
        ext.setRotation(RotationMatrix(Eigen::Matrix3d(R0 * Eigen::AngleAxisd(theta, u).toRotationMatrix())), true);
        ext.initMotion();
    };
    const std::map<int, CalibratedImagePoint> observations = byIntIndex(points);
    const double threshold = std::sqrt(2.0);

    std::vector<double> histogram(bins, 0.0);
    for (unsigned long k = 0; k < bins; ++k) {
        turn(static_cast<double>(k) * delta);
        const double r = InitialProcessing::projectionErrorInlier(static_cast<int>(cameraIndex), image, tracks,
                                                                  observations, threshold);
        histogram[k] = std::isfinite(r) ? r : 0.0;
    }
    {
        auto line = ZOMRA_LOG(log::debug);
        line << "calByRotationHistogram: " << "[";
        for (double h : histogram)
            line << " " << h;
        line << " ]";
    }
    std::size_t m = 0;
    for (std::size_t k = 1; k < bins; ++k)
        if (histogram[k] > histogram[m])
            m = k;
    if (!(histogram[m] > 0.0)) {
        // No turn gives a single inlier: there is no pose to give.
        restorePose(image, before);
        inliers.clear();
        ZOMRA_LOG(log::info) << "calByRotationHistogram: no turn about the tie point ray has an inlier";
        return 0;
    }
    std::size_t s = m + bins / 2;
    if (s > bins)
        s -= bins;
    double S0 = 0.0, E1 = 0.0, E2 = 0.0, E3 = 0.0, E4 = 0.0;
    for (std::size_t i = 0; i < bins; ++i) {
        const double theta = static_cast<double>(i) * delta - (i >= s ? 2.0 * M_PI : 0.0);
        const double h = histogram[i];
        S0 += h;
        E1 += h * theta;
        E2 += h * theta * theta;
        E3 += h * theta * theta * theta;
        E4 += h * theta * theta * theta * theta;
    }
    E1 /= S0;
    E2 /= S0;
    E3 /= S0;
    E4 /= S0;
    const double mu = E1;
    const double variance = E2 - mu * mu;
    double kurtosis = 0.0;
    double angle = mu;
    bool defined = variance > 0.0;
    if (defined) {
        const double m4 = E4 - 4.0 * mu * E3 + 6.0 * mu * mu * E2 - 3.0 * mu * mu * mu * mu;
        kurtosis = m4 / (variance * variance) - 3.0;
        defined = std::isfinite(kurtosis);
    }
    if (!defined) {
        // All weight in one bin: its angle, and no kurtosis to judge by.
        angle = static_cast<double>(m) * delta;
        kurtosis = 0.0;
    }
    turn(angle);
    std::vector<int> agreeing;
    const double rho = InitialProcessing::projectionErrorInlier(static_cast<int>(cameraIndex), image, tracks,
                                                                observations, threshold, &agreeing);
    toUnsigned(agreeing, inliers);
    ZOMRA_LOG(log::debug) << "angle " << angle << " kurtosis " << kurtosis;
    ZOMRA_LOG(log::info) << "Estimated camera pose: " << *image.calibCamera << " inlier: " << rho;
    return rho > 0.8 && defined && kurtosis > 4.0 ? 2 : 1;
}

} // namespace zomra
