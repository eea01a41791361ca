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
#include <zomra/math/RotationMatrix.h>
#include <zomra/model/Gcp.h>
#include <zomra/model/InputImage.h>

#include <Eigen/Core>

#include <QString>

#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
class PointTrackControl;

class ProcCoordConverter
{
public:
    // The version of the coordinate-systems file that writeBin writes and
    // the newest that readBin accepts.
    static constexpr int kFileVersion = 9;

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
    // The same choice for the GCP system.
    const geo::CoordSystem& metricGCPCS() const;

    // Image, GCP and output systems equal, offsets equal within 0.01 (x/y
    // and z), and, only for an arbitrary output system, equal site
    // calibrations.
    bool equal(const ProcCoordConverter& other) const;

    // Geotags convert straight into the output system.
    bool validDirectImg2Out() const;
    // Not directly, but through the enabled site calibration.
    bool validUserImg2Out() const;
    // Either of the two.
    bool img2outConversion() const;
    // GCP positions reach the output system (directly or through the enabled
    // site calibration).
    bool gcp2outConversion() const;
    // GCP positions reach WGS84 (see the overload with outputs below).
    bool gcp2wgs84Conversion() const;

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

    // GCP system <-> output system, direct route only. On failure q is left
    // as it was.
    bool gcp2out(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    bool out2gcp(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;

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
    // East, north and up axes of the output system at the geotag's output
    // position (img2out). False, axes unchanged, when either step fails.
    bool getTangentAxes(const GeoData& geo, Eigen::Vector3d& e1, Eigen::Vector3d& e2, Eigen::Vector3d& e3) const;

    // Whether the geotags can be taken into the output system: the first
    // image (in order) with a valid, non-zero position decides through
    // CoordSystemConverter::validTransformation. True without such an image
    // or when the two systems do not form a valid converter.
    bool validOutputTransform(const std::vector<InputImage>& images) const;
    // The same for the GCPs: the first point (in id order) that is not a
    // manual tie point decides.
    bool validOutputTransform(const gcps_t& gcps) const;

    // Fills a control point from its project GCP: gcpPosition, xyz and
    // (for manual tie points) p3 and the 3D-position flags. The types must
    // match (else an info line and false). False when a point with surveyed
    // coordinates cannot be placed in the output system; a manual tie point
    // is always taken, and so is a check point whose coordinates do not
    // convert (then with a zero xyz). For other types p3 stays zero: callers
    // derive it with out2proc.
    bool convertPos(const Gcp& gcp, PointTrackControl& control) const;
    // Writes a control point back into its project GCP: position (GCP
    // system) and WGS84 position; for manual tie points from p3 and the
    // 3D-position flags. False when the types differ or a tie point has no
    // 3D position or does not convert; the positions are then zero.
    bool convertPos(const PointTrackControl& control, Gcp& gcp) const;
    // Sets gcpPosition = p and xyz from p (output system); for a manual tie
    // point also p3 (processing frame). Returns the last conversion's
    // result; without any route true only for a manual tie point.
    bool gcp2out(const Eigen::Vector3d& p, PointTrackControl& control) const;
    // For the tie-point types: p3 = procPosition, xyz = p3 + offset and
    // gcpPosition = xyz in the GCP system (zero when that fails); true.
    // Any other type: false, nothing changed.
    bool p3ToTiePoint(const Eigen::Vector3d& procPosition, PointTrackControl& control) const;

    // A copy of t whose translation is t(o) - o (see the free function).
    RigidTransform3D rigidOut2rigidProc(const RigidTransform3D& t, const Eigen::Vector3d& o) const;

    // The site calibration that undoes a bias transform of the processing
    // frame, composed with the current calibration when that is enabled;
    // out gets the current projected system and the new transform, its
    // enabled flag is left alone. A bias without inverse (degenerate scale)
    // leaves out unchanged and returns false.
    bool calcSiteCalibrationFromBias(const RigidTransform3D& bias, geo::SiteCalibration& out) const;

    // Coordinate-systems file, little-endian, version kFileVersion:
    //   int32 version; image WKT, utmCS WKT, utmUnitCS WKT (strings);
    //   image vertical definition (int32 reference, float64 geoid height);
    //   GCP WKT, output WKT; GCP and output vertical definitions;
    //   offset (3 float64); site transform: Euler angles of R (3 float64,
    //   RotationMatrix::set order), translation (3 float64), scale
    //   (float64); enabled (uint8); projected system WKT and its vertical
    //   definition.
    // Older versions lack fields that readBin fills in.

    // Writes the file body at the writer's position. Throws what the writer
    // throws.
    void writeBin(BinWriter& w) const;
    // Writes the file; an existing file is replaced only by a complete one.
    // False for an empty path, and with a logged reason when the file cannot
    // be created or written.
    bool write(const QString& path) const;

    // Reads the step-1 coordinate-systems file, any version up to
    // kFileVersion. False, converter unchanged, when the file cannot be
    // opened, is cut short or has a newer version; the reason is logged at
    // error level unless the file could not be opened.
    bool read(const QString& path);
    // Reads the file body into this converter in place; sets r.version.
    // Throws zomra::file_version_error for a version above kFileVersion
    // (before anything changes) and std::runtime_error("file too small") on
    // a short file, leaving a partly read converter.
    void readBin(BinReader& r);

    geo::CoordSystem imgCS;
    geo::CoordSystem gcpCS;
    geo::OutCoordSystem outCS; // with the processing offset, output units
    geo::SiteCalibration siteCalibration;
    geo::CoordSystem utmCS;
    geo::CoordSystem utmUnitCS;
};

// Moves a rigid transform of the output frame into the processing frame of
// offset o: a copy of t with the translation t(o) - o (rotation and scale
// kept).
RigidTransform3D rigidOut2rigidProc(const RigidTransform3D& t, const Eigen::Vector3d& o);
// The reverse: a copy of t with the translation o + 2 t.t - t(o).
RigidTransform3D rigidProc2rigidOut(const RigidTransform3D& t, const Eigen::Vector3d& o);

// Omega/phi/kappa of an image: the stored angles when the geotag selects
// them (unset, in their unit, when they are not set); otherwise computed
// from yaw/pitch/roll at the geotag's output position (img2out), unset in
// degrees when that position or the computation fails.
OmegaPhiKappa computeOPK(const ProcCoordConverter& conv, const GeoData& geo);

} // namespace zomra
