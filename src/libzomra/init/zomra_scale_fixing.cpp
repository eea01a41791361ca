// Similarity transforms that move a step-1 reconstruction into a usable
// frame, and the geometric measures they rest on.

#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/Projection.h>
#include <zomra/log/Log.h>
#include <zomra/math/RigidTransform3D.h>

#include <Eigen/LU>
#include <Eigen/SVD>

#include <cmath>
#include <limits>
#include <sstream>

namespace zomra {

namespace {

bool calibrated(const CameraImage& c)
{
    return c.isCal && c.calibCamera;
}

std::string matrixText(const Eigen::MatrixXd& m)
{
    std::ostringstream os;
    os << m;
    return os.str();
}

void applyToListed(CameraImageVector& cams, const std::vector<int>& indices, const RigidTransform3D& T)
{
    if (indices.empty()) {
        for (CameraImage& c : cams.cameras)
            InitialProcessing::transform(c, T);
        return;
    }
    for (int i : indices)
        if (i >= 0 && static_cast<std::size_t>(i) < cams.size())
            InitialProcessing::transform(cams[static_cast<std::size_t>(i)], T);
}

} // namespace

void InitialProcessing::transform(CameraImage& camera, const RigidTransform3D& T)
{
    if (calibrated(camera))
        camera.calibCamera->ext().applyTransform(T);
}

void InitialProcessing::transform(PointTrackVector& tracks, const RigidTransform3D& T)
{
    for (PointTrack& t : tracks.tracks)
        t.p3 = T.transform(t.p3);
}

void InitialProcessing::transform(PointTrackControlVector& points, const RigidTransform3D& T)
{
    for (PointTrackControl& p : points.controlPoints)
        p.p3 = T.transform(p.p3);
}

void InitialProcessing::transform(PointTrackVector& tracks, CameraImageVector& cams, const RigidTransform3D& T)
{
    log_debug() << "Apply rigid transform";
    for (CameraImage& c : cams.cameras)
        transform(c, T);
    transform(tracks, T);
}

void InitialProcessing::transform(PointTrackVector& tracks, PointTrackControlVector& points, CameraImageVector& cams,
                                  const RigidTransform3D& T)
{
    transform(tracks, cams, T);
    transform(points, T);
}

void InitialProcessing::fixScaleTranslationGPSPair(CameraImageVector& cams, PointTrackVector& tracks,
                                                   const std::pair<int, int>& pair, const ProcCoordConverter& conv)
{
    const CameraImage& a = cams[static_cast<std::size_t>(pair.first)];
    const CameraImage& b = cams[static_cast<std::size_t>(pair.second)];
    const Eigen::Vector3d Ci = a.calibCamera->ext().c, Cj = b.calibCamera->ext().c;
    Eigen::Vector3d Gi, Gj;
    conv.out2proc(a.xyzPos, Gi);
    conv.out2proc(b.xyzPos, Gj);
    const double s = (Gi - Gj).norm() / (Ci - Cj).norm();
    const Eigen::Vector3d t = Gi - Ci;
    if (std::abs(s - 1.0) > 0.01 || t.norm() > 0.01)
        transform(tracks, cams, RigidTransform3D(RotationMatrix(), t, s));
}

void InitialProcessing::computeMeanCovCameras(const CameraImageVector& cams, const std::vector<int>& indices,
                                              Eigen::Vector3d& mean, Eigen::Matrix3d& cov)
{
    std::vector<int> list = indices;
    if (list.empty())
        for (std::size_t i = 0; i < cams.size(); ++i)
            list.push_back(static_cast<int>(i));
    mean.setZero();
    cov.setZero();
    int n = 0;
    for (int i : list)
        if (calibrated(cams[static_cast<std::size_t>(i)])) {
            mean += cams[static_cast<std::size_t>(i)].calibCamera->ext().c;
            ++n;
        }
    if (n > 0) {
        mean /= n;
        for (int i : list)
            if (calibrated(cams[static_cast<std::size_t>(i)])) {
                const Eigen::Vector3d d = cams[static_cast<std::size_t>(i)].calibCamera->ext().c - mean;
                cov += d * d.transpose();
            }
        cov /= n;
    }
    log_debug() << "mean cameras: " << mean.x() << " " << mean.y() << " " << mean.z();
    log_debug() << "covariance cameras: ";
    log_debug() << matrixText(cov);
}

void InitialProcessing::computeMeanCovTracks(const PointTrackVector& tracks, Eigen::Vector3d& mean,
                                             Eigen::Matrix3d& cov)
{
    mean.setZero();
    cov.setZero();
    double w = 0.0;
    for (const PointTrack& t : tracks.tracks)
        if (t.points.size() >= 2) {
            mean += static_cast<double>(t.points.size()) * t.p3;
            w += static_cast<double>(t.points.size());
        }
    if (w > 0.0) {
        mean /= w;
        for (const PointTrack& t : tracks.tracks)
            if (t.points.size() >= 2) {
                const Eigen::Vector3d d = t.p3 - mean;
                cov += static_cast<double>(t.points.size()) * d * d.transpose();
            }
        cov /= w;
    }
    log_debug() << "mean tracks: " << mean.x() << " " << mean.y() << " " << mean.z();
    log_debug() << "covariance tracks: ";
    log_debug() << matrixText(cov);
}

void InitialProcessing::fixScaleCov(CameraImageVector& cams, const std::vector<int>& indices, PointTrackVector& tracks,
                                    double targetSpread, double tolerance, bool checkUp, bool vertical)
{
    Eigen::Vector3d mean;
    Eigen::Matrix3d cov;
    computeMeanCovCameras(cams, indices, mean, cov);
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(cov, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const double f = std::sqrt(svd.singularValues().sum());
    const double g = targetSpread * targetSpread / f;
    if (std::abs(g - 1.0) <= tolerance)
        return;
    Eigen::Matrix3d U = svd.matrixU();
    if (U.determinant() <= 0.0) {
        log_debug() << "det cam = -1";
        U.col(0).swap(U.col(1));
    }
    const Eigen::Matrix3d R = U.transpose();
    const Eigen::Vector3d t = -g * R * mean;
    if (R.allFinite() && t.allFinite() && std::isfinite(g)) {
        const RigidTransform3D T(RotationMatrix(R), t, g);
        log_debug() << T;
        applyToListed(cams, indices, T);
        transform(tracks, T);
    } else {
        log_debug() << "Estimated infinite transformation, skip";
    }
    if (checkUp && !isUpDirection(cams, vertical)) {
        log_info() << "upDirection is false are positive-> rotate 180 around x-axis";
        RotationMatrix half;
        half.set(M_PI, 0.0, 0.0);
        const RigidTransform3D T(half, Eigen::Vector3d::Zero(), 1.0);
        log_debug() << T;
        applyToListed(cams, indices, T);
        transform(tracks, T);
    }
}

bool InitialProcessing::isUpDirection(const CameraImageVector& cams, bool vertical)
{
    log_info() << "isUpDirection";
    std::size_t ups = 0, total = 0;
    for (const CameraImage& c : cams.cameras) {
        if (!calibrated(c) || !c.calibCamera->model())
            continue;
        ++total;
        const CalibCamera& camera = *c.calibCamera;
        const double w = camera.model()->width(), h = camera.model()->height();
        auto rayPoint = [&](double x, double y) {
            Eigen::Vector3d dir, origin;
            if (!projection::get3DRayFromOrigin2ImagePoint(camera, Eigen::Vector2d(x, y), dir, origin))
                return Eigen::Vector3d(Eigen::Vector3d::Zero());
            return Eigen::Vector3d(origin + dir);
        };
        const Eigen::Vector3d T = rayPoint(0.5 * w, 0.25 * h), B = rayPoint(0.5 * w, 0.75 * h);
        bool up;
        if (vertical) {
            up = T.z() - B.z() >= 0.0;
        } else {
            const Eigen::Vector3d L = rayPoint(0.25 * w, 0.5 * h), Rr = rayPoint(0.75 * w, 0.5 * h);
            const Eigen::Vector3d v = T - B, u = Rr - L;
            up = u.x() * v.y() - u.y() * v.x() >= 0.0;
        }
        if (up)
            ++ups;
    }
    log_info() << "nrUps " << ups << " nrTot " << total;
    return ups >= total / 2;
}

double InitialProcessing::computeMeanFeatureScale(const PointTrackStructVector& rawTracks)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (const PointTrackStruct& t : rawTracks)
        for (const RawImagePoint& p : t.points) {
            sum += p.scale;
            ++n;
        }
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

bool InitialProcessing::camerasTooNear(int a, int b, const Param& param, const CameraImageVector& cams)
{
    const CameraImage& ca = cams[static_cast<std::size_t>(a)];
    const CameraImage& cb = cams[static_cast<std::size_t>(b)];
    if (!ca.hasGeo || !cb.hasGeo)
        return false;
    return (ca.xyzPos - cb.xyzPos).norm() < param.initial().minImageDist;
}

void InitialProcessing::gcpArea(const PointTrackControlVector& points, std::size_t minObservations,
                                Eigen::Vector3d& min, Eigen::Vector3d& max)
{
    const double big = std::numeric_limits<double>::max();
    min.setConstant(big);
    max.setConstant(-big);
    for (const PointTrackControl& p : points.controlPoints) {
        if (p.points.size() < minObservations)
            continue;
        int dims = 0;
        if (p.type == GCP_3D || p.type == CHECK_POINT)
            dims = 3;
        else if (p.type == GCP_2D)
            dims = 2;
        for (int k = 0; k < dims; ++k) {
            min[k] = std::min(min[k], p.xyz[k]);
            max[k] = std::max(max[k], p.xyz[k]);
        }
    }
}

void InitialProcessing::gpsArea(const CameraImageVector& cams, Eigen::Vector3d& min, Eigen::Vector3d& max)
{
    const double big = std::numeric_limits<double>::max();
    min.setConstant(big);
    max.setConstant(-big);
    for (const CameraImage& c : cams.cameras)
        if (c.hasGeo) {
            min = min.cwiseMin(c.xyzPos);
            max = max.cwiseMax(c.xyzPos);
        }
}

bool InitialProcessing::checkCommonGcpAndGpsAreas(const Inputs& inputs, bool requireMarkedGcps)
{
    CameraImageVector cams;
    cameraImageVectorLoader::initFromInputs(cams, inputs);
    bool anyGeo = false;
    for (const CameraImage& c : cams.cameras)
        anyGeo = anyGeo || c.hasGeo;
    if (inputs.gcpCS.isArbitraryCS() || !anyGeo) {
        log_debug() << "gcps in arbitrary CS or cameraVector without geotags";
        return true;
    }
    if (requireMarkedGcps) {
        bool marked = false;
        for (const auto& entry : inputs.gcps)
            marked = marked || inputs.enoughImages(entry.second);
        if (!marked)
            return true;
    }
    PointTrackControlVector points;
    points.init(inputs, inputs.gcps, inputs.images);
    Eigen::Vector3d g0, g1, p0, p1;
    gcpArea(points, 0, g0, g1);
    gpsArea(cams, p0, p1);
    const double areaG = (g1.x() - g0.x()) * (g1.y() - g0.y());
    const double areaP = (p1.x() - p0.x()) * (p1.y() - p0.y());
    const bool gInsideP = p0.x() <= g0.x() && g1.x() <= p1.x() && p0.y() <= g0.y() && g1.y() <= p1.y();
    const bool pInsideG = g0.x() <= p0.x() && p1.x() <= g1.x() && g0.y() <= p0.y() && p1.y() <= g1.y();
    const bool overlap = p0.x() < g1.x() && g0.x() < p1.x() && p0.y() < g1.y() && g0.y() < p1.y() && !gInsideP &&
                         !pInsideG;
    const bool disjoint = p0.x() > g1.x() || g0.x() > p1.x() || p0.y() > g1.y() || g0.y() > p1.y();
    bool inside = false;
    for (const PointTrackControl& p : points.controlPoints)
        inside = inside || (p0.x() < p.xyz.x() && p.xyz.x() < p1.x() && p0.y() < p.xyz.y() && p.xyz.y() < p1.y());
    log_debug() << "gcp/gps overlapping areas : " << overlap;
    log_debug() << "gcp/gps disjoint areas : " << disjoint;
    log_debug() << "gcp/gps gcp point inside gps area: " << inside;
    log_debug() << "gcp/gps area sizes: " << areaG << " / " << areaP;
    if (inside || overlap)
        return true;
    if (disjoint)
        return false;
    return areaP > areaG || (areaG > areaP && areaG < 10.0 * areaP);
}

} // namespace zomra
