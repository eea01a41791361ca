#include "libzomra/coord/zomra_coord_conversion.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"

#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/log/Log.h>
#include <zomra/math/RotationMatrix.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cfloat>

namespace zomra {

namespace {

using Ring = RegionOfInterest::Ring;

double cross(const Eigen::Vector2d& o, const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Convex hull (monotone chain) as a clockwise ring closed by repeating its
// first vertex. Collinear and repeated points are left out; fewer than
// three distinct points give what is left of them.
Ring convexHullClockwise(Ring points)
{
    std::sort(points.begin(), points.end(), [](const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    // Lower then upper chain gives a counter-clockwise hull.
    Ring hull(2 * points.size());
    size_t k = 0;
    for (const Eigen::Vector2d& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0)
            --k;
        hull[k++] = p;
    }
    const size_t lower = k + 1;
    for (size_t i = points.size() - 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k); // closed: the last vertex is the first again
    std::reverse(hull.begin(), hull.end());
    return hull;
}

void dropRegion(RegionOfInterest& roi)
{
    log_warning() << "The processing area could not be converted into the new coordinate system and has been removed.";
    roi.setRoi(Ring());
    roi.setAltMin(DBL_MAX);
    roi.setAltMax(-DBL_MAX);
}

} // namespace

void convertRoiCoords(const std::shared_ptr<RegionOfInterest>& roi, const geo::CoordSystemConverter& conv)
{
    if (!roi || roi->roi().empty())
        return;
    Ring ring = roi->roi();
    double altMin = roi->altMin();
    double altMax = roi->altMax();
    const bool minSet = altMin != DBL_MAX;
    const bool maxSet = altMax != -DBL_MAX;

    if (!minSet || !maxSet) {
        // At most one limit: every vertex at that limit (or at 0).
        const double z = minSet ? altMin : (maxSet ? altMax : 0.0);
        double lowest = DBL_MAX;
        double highest = -DBL_MAX;
        for (Eigen::Vector2d& p : ring) {
            double x, y, zb;
            if (!conv.a2b(p.x(), p.y(), z, x, y, zb)) {
                dropRegion(*roi);
                return;
            }
            p = Eigen::Vector2d(x, y);
            lowest = std::min(lowest, zb);
            highest = std::max(highest, zb);
        }
        if (minSet)
            altMin = lowest;
        if (maxSet)
            altMax = highest;
        roi->setRoi(ring);
        roi->setAltMin(altMin);
        roi->setAltMax(altMax);
        return;
    }

    const double mid = (altMin + altMax) * 0.5;
    double lowest = DBL_MAX;
    double highest = -DBL_MAX;
    Ring hullCandidates;
    bool tilted = false;
    bool midFailed = false;
    for (Eigen::Vector2d& p : ring) {
        const Eigen::Vector2d source = p;
        double x, y, z;
        if (conv.a2b(source.x(), source.y(), mid, x, y, z))
            p = Eigen::Vector2d(x, y);
        else
            midFailed = true;

        Eigen::Vector3d atMin, atMax;
        const bool okMin = conv.a2b(source.x(), source.y(), altMin, atMin.x(), atMin.y(), atMin.z());
        if (okMin) {
            hullCandidates.emplace_back(atMin.x(), atMin.y());
            lowest = std::min(lowest, atMin.z());
            highest = std::max(highest, atMin.z());
        } else {
            log_info() << "roi conversion at altMin has failed";
        }
        const bool okMax = conv.a2b(source.x(), source.y(), altMax, atMax.x(), atMax.y(), atMax.z());
        if (okMax) {
            hullCandidates.emplace_back(atMax.x(), atMax.y());
            lowest = std::min(lowest, atMax.z());
            highest = std::max(highest, atMax.z());
        } else {
            log_info() << "roi conversion at altMax has failed";
        }
        if (!tilted && okMin && okMax) {
            const double dx = atMax.x() - atMin.x();
            const double dy = atMax.y() - atMin.y();
            tilted = conv.bDist2Meters(dx * dx + dy * dy) > 25.0;
        }
    }
    if (tilted) {
        log_info() << "compute dense roi from convex hull";
        ring = convexHullClockwise(hullCandidates);
    } else if (midFailed) {
        dropRegion(*roi);
        return;
    }
    if (ring.size() <= 2) {
        log_info() << "invalid dense roi has been removed.";
        ring.clear();
    }
    roi->setRoi(ring);
    roi->setAltMin(lowest);
    roi->setAltMax(highest);
}

void convertRoiCoords(RegionOfInterest::Ring& ring, const geo::CoordSystemConverter& conv)
{
    Ring converted = ring;
    for (Eigen::Vector2d& p : converted) {
        double x, y, z;
        if (!conv.a2b(p.x(), p.y(), 0.0, x, y, z)) {
            log_warning() << "The polygon could not be converted into the new coordinate system and has been removed.";
            ring.clear();
            return;
        }
        p = Eigen::Vector2d(x, y);
    }
    ring.swap(converted);
}

void convertCameraPath(std::shared_ptr<CameraPath>& path, const geo::OutCoordSystemConverter& conv)
{
    if (!path)
        return;
    const Eigen::Vector3d a = conv.xyzMeanA();
    const Eigen::Vector3d b = conv.xyzMeanB();
    for (size_t i = 0; i < path->cameraWaypointCount(); ++i) {
        CameraPath::CameraWaypoint& w = path->getCameraWaypoint(i);
        const Eigen::Quaterniond q(w.rotation(3), w.rotation(0), w.rotation(1), w.rotation(2));
        const RotationMatrix R(q.normalized().toRotationMatrix());
        Eigen::Vector3d pb;
        RotationMatrix Rb;
        if (!conv.aRot2bRot(w.position - a, R, pb, Rb)) {
            log_warning() << "Camera path waypoint " << static_cast<unsigned long>(i)
                          << " could not be converted into the new coordinate system";
            continue;
        }
        // Eigen's matrix-to-quaternion conversion takes the trace branch when
        // the trace is positive, else the branch of the largest diagonal
        // element.
        const Eigen::Quaterniond qb(Rb.matrix());
        w.position = pb + b;
        w.rotation = Eigen::Vector4d(qb.x(), qb.y(), qb.z(), qb.w());
    }
}

bool convertOrthoplane(std::shared_ptr<Orthoplane>& plane, const geo::OutCoordSystemConverter& conv)
{
    if (!plane || !conv.valid())
        return false;
    Orthoplane::Coordinates c = plane->getCoordinates();
    double x, y, z;
    if (!conv.a2b(c[0], c[1], c[2], x, y, z)) {
        log_warning() << "Orthoplane " << plane->name() << " could not be converted into the new coordinate system";
        return false;
    }
    c[0] = x;
    c[1] = y;
    c[2] = z;
    for (size_t i = 6; i < 10; ++i)
        c[i] = conv.aDist2bDist(c[i]);
    plane->setCoordinates(c);
    return true;
}

void convertProcessingCoords(PointTrackVector& tracks, const geo::OutCoordSystemConverter& conv)
{
    unsigned long failed = 0;
    for (PointTrack& t : tracks.tracks) {
        Eigen::Vector3d q;
        if (conv.aProc2bProc(t.p3, q))
            t.p3 = q;
        else
            ++failed;
    }
    if (failed > 0)
        log_warning() << failed << " track positions could not be converted into the new coordinate system";
}

} // namespace zomra
