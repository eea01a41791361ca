#pragma once
// The coordinate frames of one project and the conversions between them.
//
// Five frames take part:
// - the image system imgCS: the system of the image geotags;
// - the GCP system gcpCS: the system in which the user's control points are
//   given;
// - the output system outCS: the system of every result;
// - the processing frame: the output system shifted by outCS.offset
//   (processing = output - offset); reconstructed positions live here;
// - WGS84, positions ordered (altitude, latitude, longitude).
// Positions in the other systems follow the order of <zomra/geo/CoordSystem.h>.
//
// When the output system is arbitrary (a local system without a geographic
// definition), an enabled site calibration links it to a real projected
// system: its transform maps coordinates of siteCalibration.projCS() into the
// output system. Conversions that cannot go directly between two systems take
// that route.
//
// utmCS and utmUnitCS are metric helpers: the same UTM zone, in metres and in
// US survey feet.
//
// A plain value: copies are independent. Every member but the setters and the
// readers is const and keeps no cache, so one converter may be read from any
// number of threads at once. No conversion throws; failures answer false and
// leave the documented output.

#include <zomra/geo/CoordSystem.h>
#include <zomra/math/RigidTransform3D.h>
#include <zomra/model/InputImage.h>

#include <Eigen/Core>

#include <QString>

namespace zomra {

class BinReader;

class ProcCoordConverter
{
public:
    // imgCS and gcpCS: WGS84 with a geoid height of 0; outCS: WGS 84 / UTM
    // zone 32N with a geoid height of 0 and offset (0, 0, 0); site
    // calibration disabled; utmCS and utmUnitCS: UTM zone 32N with arbitrary
    // heights, in metres and US survey feet.
    ProcCoordConverter();

    // Sets both helper systems to the UTM zone (utmUnitCS then in US survey
    // feet). An invalid zone leaves them as they are. outCS is not touched.
    void setUTM(int zone, bool hemisphere, const geo::VerticalDef& vertDef);
    // The zone of utmCS (0 when it is not a UTM system).
    int getUTMzone(bool& hemisphere) const;

    // A metric stand-in for the image system: imgCS when it is not
    // geographic and has the linear-unit type of outCS; otherwise utmUnitCS
    // when outCS is in US survey feet, else utmCS.
    const geo::CoordSystem& metricImgCS() const;

    // Whether GCP positions reach the output system: directly, or through
    // the enabled site calibration. viaSite becomes false first; on the site
    // route it becomes true, cs the calibration's projected system and t its
    // transform (projected system -> output system).
    bool gcp2outConversion(bool& viaSite, geo::CoordSystem& cs, RigidTransform3D& t) const;
    // Whether GCP positions reach WGS84: directly, or (site calibration
    // enabled, its projected system convertible, gcpCS equal to outCS)
    // through the inverse calibration. On the site route t is that inverse
    // transform (output system -> projected system) and cs the projected
    // system. A calibration whose transform has no inverse offers no route.
    bool gcp2wgs84Conversion(bool& viaSite, RigidTransform3D& t, geo::CoordSystem& cs) const;

    // q = p - offset and q = p + offset. p and q may be the same object.
    void out2proc(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    void proc2out(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;

    // GCP system -> processing frame (direct route only). On failure q is
    // (0, 0, 0).
    bool gcp2proc(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;

    // WGS84 -> output system: directly when the output system converts (or
    // the site calibration is disabled), else into the calibration's
    // projected system and through its transform. On failure q is left as
    // it was.
    bool wgs842out(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    // Output system -> WGS84, the reverse route. On failure q is left as it
    // was.
    bool out2wgs84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;

    // GCP system -> WGS84 by the route of gcp2wgs84Conversion; without a
    // route q becomes (0, 0, 0) and false is returned.
    bool gcp2wgs84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    // WGS84 -> GCP system by the same route, reversed. False, q unchanged,
    // without a route or when the conversion fails.
    bool wgs842gcp(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;

    // The position of a geotag in the output system. q is (0, 0, 0) unless
    // true is returned:
    // - an invalid geotag: false;
    // - imgCS equal to outCS: the geotag position as it is;
    // - an arbitrary imgCS: the position converted from the image system's
    //   linear unit into the output system's (no other change);
    // - a direct conversion when it succeeds;
    // - an arbitrary outCS: the position in the calibration's projected
    //   system, moved by the calibration's transform when it is enabled.
    bool img2out(const GeoData& geo, Eigen::Vector3d& q) const;

    // Reads the step-1 coordinate-systems file, any version (a version above
    // the newest is read with the newest layout). False, converter
    // unchanged, when the file cannot be opened or read completely; the
    // reason is logged at error level unless the file could not be opened.
    bool read(const QString& path);
    // Reads the file body into this converter in place; sets r.version.
    // Throws std::runtime_error("file too small") on a short file, leaving a
    // partly read converter.
    void readBin(BinReader& r);

    geo::CoordSystem imgCS;
    geo::CoordSystem gcpCS;
    geo::OutCoordSystem outCS; // with the processing offset, output units
    geo::SiteCalibration siteCalibration;
    geo::CoordSystem utmCS;
    geo::CoordSystem utmUnitCS;
};

} // namespace zomra
