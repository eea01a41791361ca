#pragma once
// Coordinate systems, vertical references, output systems and site
// calibrations.
//
// Coordinate order (the same everywhere):
// - a WGS84 position, as toWGS84() gives and fromWGS84() takes it, is
//   (altitude, latitude, longitude): degrees, and metres above the WGS84
//   ellipsoid;
// - a position in a geographic system is (latitude, longitude, altitude);
// - a position in a projected or arbitrary system is (x, y, z) in the
//   system's linear unit: x easting, y northing. Heights of projected and
//   arbitrary systems are in the same unit as x and y; heights of geographic
//   systems are in metres.
// South-oriented projections (axes westing/southing) are served in their
// native signs while falseSouthOriented() is false, and with both signs
// flipped (as easting/northing) while it is true.
//
// Heights. A VerticalDef says what the z of a system means:
// - AltArbitrary: z is taken as it is; a conversion to or from such a system
//   copies z unchanged;
// - AltMslEgm84/96/2008: heights above mean sea level on that geoid model
//   (ellipsoidal height = z + N(lat, lon), N from the geoid grid). A missing
//   grid makes conversions fail (logged once per model);
// - AltGeoidHeight: z + height is the height above the system's ellipsoid,
//   height being a constant N in the system's unit (0: ellipsoidal heights).
//
// Thread safety: const members may be called concurrently from any number of
// threads, also on copies of one system (copies share the parsed definition
// read-only). Conversions keep one set of transformation objects per thread.
// The process-wide flags below are atomic.

#include <zomra/PlatformExport.h>

#include <zomra/math/RigidTransform3D.h>
#include <zomra/text/Text.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

namespace zomra::geo {

// Vertical reference of a system's heights.
enum AltReference : std::int32_t {
    AltArbitrary = 0,   // heights are not converted
    AltMslEgm84 = 1,    // mean sea level, geoid model GeoidEGM84
    AltMslEgm96 = 2,    // mean sea level, geoid model GeoidEGM96 (the default MSL)
    AltMslEgm2008 = 3,  // mean sea level, geoid model GeoidEGM2008
    AltGeoidHeight = 4, // constant geoid height N above the ellipsoid
};

// Linear unit of a system. UnitOther stands for any unit that is neither.
enum LinearUnits : std::int32_t {
    UnitMeter = 0,
    UnitFootUS = 1, // US survey foot, 1200/3937 m
    UnitOther = 2,
};

// Geoid models; model m serves the vertical reference m + 1.
enum GeoIdModel : std::int32_t {
    GeoidEGM84 = 0,
    GeoidEGM96 = 1,
    GeoidEGM2008 = 2,
};

// A vertical reference and its constant: N for AltGeoidHeight (in the unit
// of the system), unused otherwise.
struct ZOMRA_PLATFORM_EXPORT VerticalDef
{
    VerticalDef(AltReference ref = AltGeoidHeight, double geoidHeight = 0.0) : ref(ref), height(geoidHeight) {}

    bool operator==(const VerticalDef& o) const { return ref == o.ref && height == o.height; }
    bool operator!=(const VerticalDef& o) const { return !(*this == o); }

    AltReference ref;
    double height;
};

// The definition of a system as stored in project files: a WKT text (or the
// name "WGS84"), a vertical definition and two codes (EPSG code of the
// system, EPSG code of its vertical reference; -1 when none). An empty WKT
// means "no definition". Other marker texts (such as "DISABLED_OUT_CS") are
// kept as they are; they define no system.
struct ZOMRA_PLATFORM_EXPORT SystemDef
{
    SystemDef(QString wkt = {}, VerticalDef vertDef = {}, int epsg = -1, int vertEpsg = -1)
        : wkt(std::move(wkt)), vertDef(vertDef), epsg(epsg), vertEpsg(vertEpsg)
    {
    }

    void setWkt(const QString& text) { wkt = text; }
    // Back to the default: no definition, default vertical definition, -1 codes.
    void clear() { *this = SystemDef(); }
    // When the WKT is an arbitrary (local) system, replaces it by the
    // built-in arbitrary system of the same unit (metre unless it is in US
    // survey feet) and returns true. Any other WKT is left alone: false.
    bool validateArbitraryWkt();

    bool operator==(const SystemDef& o) const
    {
        return wkt == o.wkt && vertDef == o.vertDef && epsg == o.epsg && vertEpsg == o.vertEpsg;
    }
    bool operator!=(const SystemDef& o) const { return !(*this == o); }

    QString wkt;
    VerticalDef vertDef;
    int epsg;
    int vertEpsg;
};

class ZOMRA_PLATFORM_EXPORT CoordSystem
{
public:
    // wktType() of each kind.
    enum WktType { WktNone = -1, WktGeographic = 0, WktOtherGeographic = 1, WktProjected = 2, WktArbitrary = 3 };

    // No definition (wktType() == WktNone).
    CoordSystem();
    // From a WKT (WKT1 or WKT2) or the name "WGS84". A text that defines no
    // system gives an empty system (a warning is logged unless the text is
    // empty or the marker "DISABLED_OUT_CS"). Nothing else is interpreted:
    // no file names, URLs or codes.
    explicit CoordSystem(const QString& wktOrName, const VerticalDef& vertDef = VerticalDef());
    explicit CoordSystem(const SystemDef& def);
    // WGS 84 / UTM zone (1..60) of the given hemisphere; an invalid zone
    // gives an empty system.
    CoordSystem(int utmZone, bool north, const VerticalDef& vertDef = VerticalDef());
    // The WGS 84 / UTM system of the zone holding a WGS84 position
    // (altitude, latitude, longitude), see getUTMzone().
    CoordSystem(const Eigen::Vector3d& wgs84, const VerticalDef& vertDef = VerticalDef());

    // Setters return false, and leave the system unchanged, when the input
    // defines no system.
    bool set(const SystemDef& def);
    bool set(const QString& wktOrName, const VerticalDef& vertDef);
    // Keeps the vertical definition.
    bool setWkt(const QString& wktOrName);
    void setVertDef(const VerticalDef& vertDef) { m_vert = vertDef; }
    bool setUTM(int zone, bool north, const VerticalDef& vertDef);
    bool setUTM(const Eigen::Vector3d& wgs84, const VerticalDef& vertDef);
    void setWGS84(const VerticalDef& vertDef = VerticalDef());
    // The built-in arbitrary system in that unit (metre for UnitOther). Keeps
    // the vertical definition.
    void setArbitraryCS(LinearUnits unit = UnitMeter);
    // Re-expresses a projected or arbitrary system in metres or US survey
    // feet (projection parameters such as false easting follow). False for
    // other kinds, for UnitOther and when the change fails.
    bool setLinearUnit(LinearUnits unit);

    // The definition: wkt() (empty when none), the vertical definition,
    // epsg() and -1.
    SystemDef def() const;
    // The WKT1 text in GDAL's form (the stored form; WKT2 for systems WKT1
    // cannot express); one line. Empty when there is no definition.
    QString wkt() const;
    // The same, indented over several lines, for people.
    QString wktNice() const;
    // Display name: the name of the system in its WKT ("WGS 84 / UTM zone 32N").
    QString name() const;
    QString getCoord() const { return name(); }
    // EPSG code of the system, or -1.
    int epsg() const;
    // Ellipsoid name; empty for arbitrary systems.
    QString getEllipsoidName() const;
    // True when the ellipsoid is WGS 84's (a = 6378137 m, 1/f = 298.257223563).
    bool wgs84Ellipsoid() const;
    const VerticalDef& vertDef() const { return m_vert; }
    // Display text of the vertical definition.
    QString vertName() const;
    // WktGeographic for geographic systems (lat, lon); WktOtherGeographic for
    // geocentric and other earth-bound systems; WktProjected; WktArbitrary
    // for local (engineering) systems; WktNone when undefined.
    int wktType() const;
    // Horizontal unit text: "deg" for geographic systems, else linearUnit().first.
    QString unit() const;
    // Display text of the linear unit ("m", "ft" for the US survey foot, the
    // unit's own name otherwise) and metres per unit. Geographic systems
    // report the unit of their heights: ("m", 1).
    std::pair<QString, double> linearUnit() const;
    LinearUnits linearUnitType() const;
    double linearUnitFactor() const;
    bool inMeters() const;
    // US survey foot or international foot.
    bool inFeet() const;
    // The UTM zone (1..60) and hemisphere of a UTM projection (any datum);
    // 0 for any other system.
    int getUTMzone(bool* north = nullptr) const;

    // Kind tests.
    bool isGeogCS() const;
    bool isProjCS() const;
    // Geographic WGS 84 (2D or 3D), in either axis order.
    bool isWGS84() const;
    bool isArbitraryCS() const;
    // The built-in arbitrary system (setArbitraryCS).
    bool isZomraArbitraryCS() const;
    // A projection with westing/southing axes.
    bool isSouthOriented() const;
    // x east, y north, z up as served: projected systems (south-oriented
    // ones only while falseSouthOriented()) and arbitrary systems.
    bool isEastNorthUp() const;
    // True when the served axes are the native ones flipped: a south-oriented
    // system while falseSouthOriented() is true.
    bool shouldFixAxes() const;
    // Whether positions convert to and from WGS84.
    bool convertable() const;
    // Whether positions convert to the other system: both convertable, or
    // the same system.
    bool convertable(const CoordSystem& other) const;
    // Same horizontal system (same datum, projection, units and axes, names
    // aside) and same vertical definition.
    bool equal(const CoordSystem& other) const;
    // equal(CoordSystem(def)).
    bool equalDefs(const SystemDef& def) const;
    // Whether two positions of this system lie within tolXY metres of each
    // other horizontally and tolZ metres vertically.
    bool equalCoords(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double tolXY, double tolZ) const;

    // Conversions. Each returns false on failure and then leaves q unchanged.
    // p and q may be the same object.
    bool toWGS84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    bool fromWGS84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const;
    bool toOtherCS(const Eigen::Vector3d& p, Eigen::Vector3d& q, const CoordSystem& other) const;
    // East, North and Up unit vectors in this system's coordinates at p
    // (numerical differentiation through WGS84, so meridian convergence and
    // the order and signs of the axes are included). Up is exact; East is
    // made orthogonal to Up, North to both. Arbitrary systems give the unit
    // axes. False, outputs unchanged, when p does not convert.
    bool getTangentAxes(const Eigen::Vector3d& p, Eigen::Vector3d& e1, Eigen::Vector3d& e2,
                        Eigen::Vector3d& e3) const;
    // Vector components between (east, north, up) and this system's own axis
    // order and directions: geographic systems swap the first two;
    // south-oriented systems flip the first two while falseSouthOriented() is
    // false. Only axes are reordered; no frame change is made.
    Eigen::Vector3d enu2xyz(const Eigen::Vector3d& v) const;
    Eigen::Vector3d xyz2enu(const Eigen::Vector3d& v) const;

    struct Impl; // parsed horizontal definition, immutable and shared

private:
    std::shared_ptr<const Impl> m_impl; // never null
    VerticalDef m_vert;
};

// A processing frame: an output coordinate is a processing coordinate plus
// offset. Output systems are projected or arbitrary.
class ZOMRA_PLATFORM_EXPORT OutCoordSystem : public CoordSystem
{
public:
    OutCoordSystem() : offset(Eigen::Vector3d::Zero()) {}
    OutCoordSystem(const QString& wkt, const VerticalDef& vertDef, const Eigen::Vector3d& offset)
        : CoordSystem(wkt, vertDef), offset(offset)
    {
    }
    OutCoordSystem(const CoordSystem& cs, const Eigen::Vector3d& offset) : CoordSystem(cs), offset(offset) {}

    // A projected or arbitrary system with a finite offset.
    bool valid() const;
    // Whether a WKT defines a system usable as an output system.
    static bool validWktOut(const QString& wkt);

    Eigen::Vector3d offset;
};

// The transformation from a projected system into an arbitrary output
// system. Disabled by default.
class ZOMRA_PLATFORM_EXPORT SiteCalibration
{
public:
    bool enabled() const { return m_enabled; }
    void enable(bool on) { m_enabled = on; }
    const CoordSystem& projCS() const { return m_projCS; }
    void setProjCS(const CoordSystem& cs) { m_projCS = cs; }
    // Maps projected-system coordinates into output-system coordinates.
    const RigidTransform3D& transf() const { return m_transf; }
    void setTransf(const RigidTransform3D& t) { m_transf = t; }
    // Sets both and enables the calibration.
    void set(const SystemDef& projDef, const RigidTransform3D& t);
    void set(const CoordSystem& projCS, const RigidTransform3D& t);
    // Same state: both disabled, or both enabled with equal systems and
    // transforms equal within 1e-9 (relative for the translation).
    bool equal(const SiteCalibration& other) const;
    // Re-expresses the projected system in another unit and rescales the
    // transform so that it maps the same places to the same output
    // coordinates. False, unchanged, when the unit cannot be set.
    bool changeProjCSLinearUnit(LinearUnits unit);

private:
    bool m_enabled = false;
    CoordSystem m_projCS;
    RigidTransform3D m_transf;
};

// Process-wide settings.
// Serve south-oriented projections as easting/northing (default false).
ZOMRA_PLATFORM_EXPORT bool falseSouthOriented();
ZOMRA_PLATFORM_EXPORT void setFalseSouthOriented(bool on);
// Whether the user prefers feet for new output systems (default false).
ZOMRA_PLATFORM_EXPORT bool footUnitPreferred();
ZOMRA_PLATFORM_EXPORT void setFootUnitPreferred(bool on);

// UTM zone of a WGS84 latitude/longitude (degrees), with the exceptions of
// south-west Norway (zone 32) and Svalbard (31, 33, 35, 37). False for
// positions outside [-90, 90] x [-180, 180] or not finite.
ZOMRA_PLATFORM_EXPORT bool getUTMzone(double lat, double lon, int& zone, bool& north);
ZOMRA_PLATFORM_EXPORT bool validUTMzone(int zone);

// Kind tests on WKT texts ("WGS84" is geographic).
ZOMRA_PLATFORM_EXPORT bool isGeogCS(const QString& wkt);
ZOMRA_PLATFORM_EXPORT bool isArbitraryCS(const QString& wkt);
ZOMRA_PLATFORM_EXPORT bool isZomraArbitraryCS(const QString& wkt);
// Same horizontal system, same vertical reference and geoid heights within
// tol.
ZOMRA_PLATFORM_EXPORT bool equal(const SystemDef& a, const SystemDef& b, double tol);
// A text that names a real (not arbitrary) system the geo library can use.
// False for empty texts.
ZOMRA_PLATFORM_EXPORT bool isStandardWkt(const QString& wkt);
// The system's ellipsoid is WGS 84's. False when the text defines no system
// or an arbitrary one.
ZOMRA_PLATFORM_EXPORT bool hasWGS84Ellipsoid(const QString& wkt);
// The WKT (stored form) of the NAD83(2011) State Plane system in US survey
// feet whose area of use holds the WGS84 position (degrees); when several
// do, the one with the smallest area. Empty outside their areas, for
// invalid positions, or when the projection database is unavailable.
ZOMRA_PLATFORM_EXPORT QString wktStdFoot(double lat, double lon);
// Remembers a catalogue system that is a projected NAD83 system in US survey
// feet with an EPSG code: wktStdFoot then answers with its stored form for
// that code, so that the catalogue recognises its own text. False, nothing
// kept, for any other system. A later system of the same code replaces the
// earlier one. Safe from several threads.
ZOMRA_PLATFORM_EXPORT bool registerStdNAD83ft(const CoordSystem& cs);
// The geographic system (GEOGCS, WKT 1) that a system's definition rests
// on; empty when the text defines no system or one without a datum.
ZOMRA_PLATFORM_EXPORT QString extractGEOGCS(const QString& wkt);
// The datum name and the system's own name of a definition; both emptied
// when the text defines no system.
ZOMRA_PLATFORM_EXPORT void getDatumAndCoord(const QString& wkt, QString& datum, QString& coord);
// Whether parsed definitions are kept for texts seen again (on by default).
// Switching it off also drops what is kept.
ZOMRA_PLATFORM_EXPORT void setCacheImportedWkt(bool on);

// Site calibration files: a text file with a header line, then a line of
// the 7 parameters (rotation angles about X, Y and Z in radians, the
// translation, the scale) separated by `sep`, a line with the projected
// system's WKT and a line with its vertical offset (the geoid height of
// its vertical definition). Numbers are written in the C locale with 17
// significant digits.
// writeSiteCalibration writes atomically; false when the file cannot be
// written, the separator is a digit, sign, '.', 'e', or a line break, or
// the calibration's projected system has no definition.
ZOMRA_PLATFORM_EXPORT bool writeSiteCalibration(const QString& path, const SiteCalibration& sc, char sep = ',');
// Reads such a file (any of ',', ';', tab or space separates the numbers;
// the vertical-offset line may be absent: 0). On success sc holds the read
// calibration, enabled. False, sc unchanged, when the file is missing, has
// not exactly 7 finite numbers, a scale that is not positive, a WKT that
// is not a projected system, or is larger than 1 MiB.
ZOMRA_PLATFORM_EXPORT bool readSiteCalibration(const QString& path, SiteCalibration& sc);

} // namespace zomra::geo

namespace zomra::text {
template <> ZOMRA_PLATFORM_EXPORT QString toString<geo::AltReference>(const geo::AltReference& value);
template <> ZOMRA_PLATFORM_EXPORT geo::AltReference fromString<geo::AltReference>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT QString toString<geo::LinearUnits>(const geo::LinearUnits& value);
template <> ZOMRA_PLATFORM_EXPORT geo::LinearUnits fromString<geo::LinearUnits>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT QString toString<geo::GeoIdModel>(const geo::GeoIdModel& value);
template <> ZOMRA_PLATFORM_EXPORT geo::GeoIdModel fromString<geo::GeoIdModel>(const QString& text);
} // namespace zomra::text
