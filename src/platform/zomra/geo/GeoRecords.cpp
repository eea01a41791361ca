#include "zomra/geo/GeoRecords.h"

#include "zomra/log/Log.h"
#include "zomra/model/Validity.h"

// Only the algorithms used below: the whole of Boost.Geometry costs this
// unit half a minute of compile time.
#include <boost/geometry/algorithms/append.hpp>
#include <boost/geometry/algorithms/convex_hull.hpp>
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/union.hpp>
#include <boost/geometry/strategies/agnostic/hull_graham_andrew.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace zomra::geo {

bool RotationMatrixFromYawPitchRoll(const YawPitchRoll& ypr, const Eigen::Vector3d& position, const CoordSystem& cs,
                                    RotationMatrix& R, bool perpCamera)
{
    const double y = ypr.yawRad(), p = ypr.pitchRad(), r = ypr.rollRad();
    if (!ypr.valid() || !std::isfinite(y) || !std::isfinite(p) || !std::isfinite(r))
        return false;
    Eigen::Vector3d e1, e2, e3;
    if (!cs.getTangentAxes(position, e1, e2, e3))
        return false;
    RotationMatrix m;
    m.setYawPitchRoll(y, p, r, perpCamera, e1, e2, e3);
    R = m;
    return true;
}

RotationMatrix RotationMatrixFromYawPitchRoll(const YawPitchRoll& ypr, const Eigen::Vector3d& position,
                                              const CoordSystem& cs, bool perpCamera)
{
    RotationMatrix R;
    if (!RotationMatrixFromYawPitchRoll(ypr, position, cs, R, perpCamera))
        throw std::runtime_error(ypr.valid() ? "Unable to compute the local East, North, Up axes of the coordinate "
                                               "system at the position"
                                             : "No valid yaw, pitch and roll");
    return R;
}

bool computeOPK(const CoordSystem& cs, const Eigen::Vector3d& position, const YawPitchRoll& ypr, OmegaPhiKappa& opk,
                bool perpCamera)
{
    const UnitAngle unit = opk.unit();
    RotationMatrix R;
    if (!RotationMatrixFromYawPitchRoll(ypr, position, cs, R, perpCamera)) {
        opk.reset(unit);
        return false;
    }
    double o = 0, p = 0, k = 0;
    R.getOmegaPhiKappa(o, p, k);
    opk.reset(o, p, k, UnitRadians, true);
    opk.convert(unit);
    return true;
}

GeoData geoFromExif(const ExifInfo& exif, const CoordSystem& imageCS)
{
    GeoData g;
    if (std::isfinite(exif.captureTime))
        g.time = exif.captureTime;
    if (exif.gpsPresent && gpsValid(exif.gps)) {
        g.gps = exif.gps;
        Eigen::Vector3d xyz;
        if (imageCS.fromWGS84(exif.gps, xyz))
            g.xyz = xyz;
        else if (imageCS.wktType() != CoordSystem::WktNone)
            zomra::log_debug() << "Geotag " << exif.gps.x() << " " << exif.gps.y() << " " << exif.gps.z()
                               << " does not convert into " << imageCS.name();
    }
    // Metadata accuracies are in metres; geographic systems keep metres. A
    // position whose metadata give no usable accuracy gets that of a plain
    // satellite fix, 5 m horizontally and 10 m vertically: an accuracy of 0
    // would make the geotag an exact constraint that no adjustment can weigh.
    const double f = imageCS.isGeogCS() ? 1.0 : imageCS.linearUnitFactor();
    if (f > 0 && g.gps != Eigen::Vector3d::Zero()) {
        g.accXY = 5.0 / f;
        g.accZ = 10.0 / f;
    }
    if (exif.accuracyPresent && f > 0) {
        if (std::isfinite(exif.accuracyXY) && exif.accuracyXY > 0)
            g.accXY = exif.accuracyXY / f;
        if (std::isfinite(exif.accuracyZ) && exif.accuracyZ > 0)
            g.accZ = exif.accuracyZ / f;
    }
    if (exif.yprPresent && exif.ypr.allFinite())
        g.ypr.reset(exif.ypr[0], exif.ypr[1], exif.ypr[2], UnitDegrees, true);
    return g;
}

bool gcpsInSameLocation(const Gcp& a, const Gcp& b, const CoordSystem& gcpCS, double tolXY, double tolZ)
{
    Eigen::Vector3d pa = a.position, pb = b.position;
    if (gcpCS.isWGS84()) {
        // (altitude, latitude, longitude) into the system's (lat, lon, alt).
        pa = Eigen::Vector3d(a.wgs84Position[1], a.wgs84Position[2], a.wgs84Position[0]);
        pb = Eigen::Vector3d(b.wgs84Position[1], b.wgs84Position[2], b.wgs84Position[0]);
    }
    if (!pa.allFinite() || !pb.allFinite())
        return false;
    if (a.type == GCP_2D || b.type == GCP_2D)
        pb[2] = pa[2];
    return gcpCS.equalCoords(pa, pb, tolXY, tolZ);
}

} // namespace zomra::geo

namespace zomra {

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>; // clockwise, closed
using BMultiPolygon = bg::model::multi_polygon<BPolygon>;

BPolygon toPolygon(const RegionOfInterest::Ring& ring)
{
    BPolygon poly;
    for (const Eigen::Vector2d& p : ring)
        bg::append(poly.outer(), BPoint(p.x(), p.y()));
    bg::correct(poly); // closes and orients the ring
    return poly;
}

RegionOfInterest::Ring toRing(const BPolygon::ring_type& r)
{
    RegionOfInterest::Ring ring;
    ring.reserve(r.size());
    for (const BPoint& p : r)
        ring.emplace_back(p.x(), p.y());
    return ring;
}

bool finiteRing(const RegionOfInterest::Ring& ring)
{
    return std::all_of(ring.begin(), ring.end(), [](const Eigen::Vector2d& p) { return p.allFinite(); });
}

} // namespace

void mergeROIs(RegionOfInterest& into, const RegionOfInterest& other)
{
    if (other.roi().empty())
        return;
    if (!finiteRing(other.roi()) || !finiteRing(into.roi())) {
        zomra::log_warning() << "Processing areas with non-finite coordinates are not merged";
        return;
    }
    if (into.roi().empty()) {
        into.setRoi(other.roi());
        into.setAltMin(other.altMin());
        into.setAltMax(other.altMax());
        return;
    }
    const BPolygon a = toPolygon(into.roi()), b = toPolygon(other.roi());
    BMultiPolygon u;
    try {
        bg::union_(a, b, u);
    } catch (const std::exception& e) {
        zomra::log_warning() << "Processing area union failed (" << e.what() << "): using the convex hull";
        u.clear();
    }
    BPolygon merged;
    if (u.size() == 1) {
        merged.outer() = u.front().outer(); // holes of the union are filled
    } else {
        BMultiPolygon both{a, b};
        bg::convex_hull(both, merged);
    }
    into.setRoi(toRing(merged.outer()));

    // DBL_MAX / -DBL_MAX stand for "no limit": a limit survives only when
    // both regions set it.
    const bool minA = into.altMin() != DBL_MAX, minB = other.altMin() != DBL_MAX;
    const bool maxA = into.altMax() != -DBL_MAX, maxB = other.altMax() != -DBL_MAX;
    into.setAltMin(minA && minB ? std::min(into.altMin(), other.altMin()) : DBL_MAX);
    into.setAltMax(maxA && maxB ? std::max(into.altMax(), other.altMax()) : -DBL_MAX);
}

} // namespace zomra
