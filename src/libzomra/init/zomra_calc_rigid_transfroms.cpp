#include "libzomra/init/zomra_calc_rigid_transfroms.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_init_proc_project.h"

#include <zomra/log/Log.h>
#include <zomra/math/OptimiseRigidTransform3D.h>
#include <zomra/math/Random.h>
#include <zomra/math/RigidTransform3D.h>

#include <Eigen/Core>

#include <limits>

namespace zomra::optimizedRigidTransform {

namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

bool takesPart(const CameraImage& c) { return c.isCal && c.hasGeo && c.gpsInlierProbability > 0.1; }

bool usableGcp(const PointTrackControl& p) { return p.projected3dPosition && p.type == GCP_3D; }

// Visible marks of p, counting stops at the second.
int visibleMarks(const PointTrackControl& p, const CameraImageVector& cams)
{
    int visible = 0;
    for (const CalibratedImagePoint& o : p.points) {
        if (o.cam < 0 || static_cast<std::size_t>(o.cam) >= cams.size())
            continue;
        const CameraImage& c = cams[static_cast<std::size_t>(o.cam)];
        if (c.isCal && c.enabled == 2 && ++visible == 2)
            break;
    }
    return visible;
}

void logMarks(log::LogStreamer&& s, const PointTrackControl& p, int visible)
{
    s << "MTP <" << p.label << "> " << static_cast<unsigned long>(p.points.size()) << " total clicks "
      << (visible >= 2 ? "at least " : "") << visible << " visible clicks " << " reproj err " << p.error;
}

// The last control point with this id, or null.
const PointTrackControl* byId(const PointTrackControlVector& gcps, std::uint64_t id)
{
    const PointTrackControl* found = nullptr;
    for (const PointTrackControl& p : gcps.controlPoints)
        if (p.id == id)
            found = &p;
    return found;
}

} // namespace

bool calculate(const ProcCoordConverter& conv, const CameraImageVector& cams, Random& random,
               RigidTransform3D& transform, bool& georeferenced)
{
    georeferenced = false;
    const unsigned long n = cams.nrCalibratedWithInlierGeo();
    ZOMRA_LOG(log::info) << "Calculate GeoRigidTransform with " << n << " images";
    if (n <= 2)
        return false;

    std::vector<Eigen::Vector3d> targets(n), sources(n), accuracies(n);
    std::size_t k = 0;
    for (const CameraImage& c : cams.cameras) {
        if (!takesPart(c))
            continue;
        conv.out2proc(c.xyzPos, targets[k]);
        sources[k] = c.xyzOutputPos();
        accuracies[k] = c.xyzAccuracy;
        ++k;
    }
    ZOMRA_LOG(log::info) << "Estimate rigid transform with " << static_cast<int>(k) << " from " << n << " images";

    OptimiseRigidTransform3D estimator(targets, sources, accuracies, &random);
    estimator.threshold = 0.5;
    estimator.sampleSize = 3;
    // Without a first estimate (the camera positions coincide) there is no
    // transform to hand back: the caller must not mistake the identity for one.
    if (!estimator.init()) {
        ZOMRA_LOG(log::info) << "Rigid transform from geotags could not be estimated";
        return false;
    }
    estimator.compute();
    estimator.print(false);
    transform = estimator.getTransform();
    georeferenced = conv.img2outConversion();
    return true;
}

unsigned scaleOrientConstraints(const PointTrackControlVector& gcps, const ScaleConstraintVector& scales,
                                const OrientationConstraintVector& orients)
{
    unsigned kinds = 0;
    for (const ScaleConstraint& c : scales.constraints)
        if (byId(gcps, c.gcpIds[0]) && byId(gcps, c.gcpIds[1])) {
            ++kinds;
            break;
        }
    for (const OrientationConstraint& c : orients.constraints)
        if (byId(gcps, c.gcpIds[0]) && byId(gcps, c.gcpIds[1])) {
            ++kinds;
            break;
        }
    return kinds;
}

bool calcScaleOrientRigidTransform(const PointTrackControlVector& gcps, const ScaleConstraintVector& scales,
                                   const OrientationConstraintVector& orients, RigidTransform3D& transform,
                                   std::vector<double>& orientationResiduals)
{
    orientationResiduals.clear();
    std::vector<double> given, computed;
    for (const ScaleConstraint& c : scales.constraints) {
        const PointTrackControl* a = byId(gcps, c.gcpIds[0]);
        const PointTrackControl* b = byId(gcps, c.gcpIds[1]);
        if (!a || !b)
            continue;
        given.push_back(c.length);
        computed.push_back((a->p3 - b->p3).norm());
    }
    std::vector<Eigen::Vector3d> axes, directions;
    std::vector<std::size_t> constraintOfDirection;
    for (std::size_t j = 0; j < orients.constraints.size(); ++j) {
        const OrientationConstraint& c = orients.constraints[j];
        const PointTrackControl* a = byId(gcps, c.gcpIds[0]);
        const PointTrackControl* b = byId(gcps, c.gcpIds[1]);
        if (!a || !b)
            continue;
        const Eigen::Vector3d d = b->p3 - a->p3;
        directions.push_back(d * (1.0 / d.norm()));
        axes.push_back(c.getAxis());
        constraintOfDirection.push_back(j);
    }
    if (given.empty() && axes.empty()) {
        log_info() << "Not enough scale/ori present to transform";
        return false;
    }

    OptimiseRigidTransformScaleOrient estimator(given, computed, axes, directions);
    estimator.init();
    estimator.print(true);
    estimator.compute();
    estimator.print(true);
    transform = estimator.transform;

    // One entry per orientation constraint, each residual at the position of
    // its own constraint; constraints that could not be used get none.
    if (!constraintOfDirection.empty()) {
        orientationResiduals.assign(orients.constraints.size(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t i = 0; i < constraintOfDirection.size() && i < estimator.residuals.size(); ++i)
            orientationResiduals[constraintOfDirection[i]] = estimator.residuals[i];
    }
    log_info() << "apply scale/ori present to transform";
    return true;
}

bool calculate(const ProcCoordConverter& conv, const CameraImageVector& cams, const PointTrackControlVector& gcps,
               const ScaleConstraintVector& scales, const OrientationConstraintVector& orients, Random& random,
               RigidTransform3D& transform, std::vector<double>& orientationResiduals, bool& georeferenced)
{
    orientationResiduals.clear();
    georeferenced = false;

    std::vector<Eigen::Vector3d> sources, targets;
    for (const PointTrackControl& p : gcps.controlPoints) {
        if (!usableGcp(p))
            continue;
        const int visible = visibleMarks(p, cams);
        logMarks(ZOMRA_LOG(log::info), p, visible);
        if (visible < 2)
            continue;
        Eigen::Vector3d target, back;
        conv.out2proc(p.xyz, target);
        sources.push_back(p.p3);
        targets.push_back(target);
        conv.proc2out(p.p3, back);
        ZOMRA_LOG(log::info) << "Transform p3 " << back.x() << " " << back.y() << " " << back.z() << " -> xyz "
                             << p.xyz.x() << " " << p.xyz.y() << " " << p.xyz.z();
    }
    const int n = static_cast<int>(sources.size());

    auto fromControlPoints = [&]() {
        OptimiseRigidTransform3D estimator(targets, sources, nullptr);
        estimator.threshold = 0.25;
        estimator.sampleSize = 3;
        estimator.random = &random;
        estimator.init();
        estimator.print(true);
        ZOMRA_LOG(log::info) << "Georeferenced with " << n << " point(s)";
        if (n > 2) {
            estimator.compute();
            estimator.print(true);
            ZOMRA_LOG(log::info) << "Georeferenced with non-linear optimization";
        }
        transform = estimator.getTransform();
        ZOMRA_LOG(log::info) << "Rigid transform: " << transform;
        return true;
    };
    auto notEnough = [&]() { ZOMRA_LOG(log::info) << "Not enough GCPs present to transform (" << n << ")."; };

    if (n >= 3) {
        georeferenced = conv.gcp2outConversion();
        ZOMRA_LOG(log::info) << "Georeferenced with GCPs: " << yesNo(georeferenced);
        return fromControlPoints();
    }
    const int G = cams.hasCalibratedWithInlierGeo();
    if (G == 3) {
        georeferenced = conv.img2outConversion();
        ZOMRA_LOG(log::info) << "Georeferenced with geotags: " << yesNo(georeferenced);
        notEnough();
        return false;
    }
    if (n == 2)
        return fromControlPoints();
    const unsigned K = scaleOrientConstraints(gcps, scales, orients);
    if (K == 0) {
        if (n == 1)
            return fromControlPoints();
        notEnough();
        return false;
    }
    if (K == 2 && (G == 1 || n == 1)) {
        georeferenced = n == 1 ? conv.gcp2outConversion() : conv.img2outConversion();
        ZOMRA_LOG(log::info) << "georeferenced with scale/orient: " << yesNo(georeferenced);
    }
    notEnough();
    if (!calcScaleOrientRigidTransform(gcps, scales, orients, transform, orientationResiduals))
        return false;

    if (n == 1) {
        transform.addTranslation(targets[0] - transform.transform(sources[0]));
        georeferenced = conv.gcp2outConversion();
        ZOMRA_LOG(log::info) << "Georeferenced with scale/orient: " << yesNo(georeferenced);
        return true;
    }
    if (G == 0)
        return true;
    for (const CameraImage& c : cams.cameras) {
        if (!takesPart(c))
            continue;
        Eigen::Vector3d target;
        conv.out2proc(c.xyzPos, target);
        transform.addTranslation(target - transform.transform(c.xyzOutputPos()));
        break;
    }
    georeferenced = conv.img2outConversion();
    ZOMRA_LOG(log::info) << "Georeferenced with scale/orient: " << yesNo(georeferenced);
    return true;
}

bool calculateFull(const ProcCoordConverter& conv, const CameraImageVector& cams, const PointTrackControlVector& gcps,
                   const ScaleConstraintVector& scales, const OrientationConstraintVector& orients,
                   RigidTransform3D& transform, bool& georeferenced)
{
    Random random;
    std::vector<double> residuals;
    if (calculate(conv, cams, gcps, scales, orients, random, transform, residuals, georeferenced))
        return true;
    return calculate(conv, cams, random, transform, georeferenced);
}

bool fullGeoreference(const InitProcProject& project)
{
    if (project.cameras.size() == 0)
        return false;
    int anchored = 0;
    for (const PointTrackControl& p : project.controlPoints.controlPoints) {
        if (!usableGcp(p))
            continue;
        const int visible = visibleMarks(p, project.cameras);
        logMarks(log_info(), p, visible);
        if (visible >= 2 && ++anchored == 3)
            return true;
    }
    const unsigned K =
        scaleOrientConstraints(project.controlPoints, project.scaleConstraints, project.orientationConstraints);
    if (project.converter.img2outConversion()) {
        const int G = project.cameras.hasCalibratedWithInlierGeo();
        if (G == 3)
            return true;
        if (G == 1)
            return K == 2;
    }
    return anchored == 1 && K == 2;
}

} // namespace zomra::optimizedRigidTransform
