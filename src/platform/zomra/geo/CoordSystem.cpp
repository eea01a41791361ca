#include "zomra/geo/CoordSystem.h"

#include "zomra/geo/GeoInternal.h"
#include "zomra/log/Log.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace zomra::geo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUsFoot = 1200.0 / 3937.0;
constexpr double kIntFoot = 0.3048;
constexpr double kEarthRadius = 6378137.0;

std::atomic<bool> g_falseSouth{false};
std::atomic<bool> g_footPreferred{false};

struct QuietErrors
{
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors()
    {
        CPLPopErrorHandler();
        CPLErrorReset();
    }
};

QString exportWkt(const OGRSpatialReference& srs, const char* format, bool multiline)
{
    const char* opts[] = {format, multiline ? "MULTILINE=YES" : "MULTILINE=NO", nullptr};
    char* out = nullptr;
    QString result;
    if (srs.exportToWkt(&out, opts) == OGRERR_NONE && out)
        result = QString::fromUtf8(out);
    CPLFree(out);
    return result;
}

// The stored form: GDAL's WKT1, or WKT2 for what WKT1 cannot express.
QString storedWkt(const OGRSpatialReference& srs, bool multiline)
{
    QString w = exportWkt(srs, "FORMAT=WKT1_GDAL", multiline);
    if (w.isEmpty())
        w = exportWkt(srs, "FORMAT=WKT2_2019", multiline);
    return w;
}

bool near(double a, double b, double tol) { return std::abs(a - b) <= tol; }

bool isMsl(AltReference r) { return r == AltMslEgm84 || r == AltMslEgm96 || r == AltMslEgm2008; }

GeoIdModel modelOf(AltReference r) { return static_cast<GeoIdModel>(static_cast<int>(r) - 1); }

const char* kArbitraryDatum = "Arbitrary datum";
const QString kFeetSuffix = QStringLiteral(" (ftUS)");

std::atomic<std::uint64_t> g_nextId{1};

// Builds the immutable description of a parsed system; null for kinds that
// are no horizontal system (a bare vertical system, for instance).
detail::ImplPtr buildImpl(const OGRSpatialReference& srs)
{
    auto impl = std::make_shared<CoordSystem::Impl>();
    impl->id = g_nextId.fetch_add(1);
    impl->empty = false;
    if (srs.IsLocal())
        impl->type = CoordSystem::WktArbitrary;
    else if (srs.IsGeographic())
        impl->type = CoordSystem::WktGeographic;
    else if (srs.IsProjected())
        impl->type = CoordSystem::WktProjected;
    else if (srs.IsGeocentric()) {
        impl->type = CoordSystem::WktOtherGeographic;
        impl->geocentric = true;
    } else
        return nullptr;

    impl->wkt = storedWkt(srs, false);
    impl->wktNice = storedWkt(srs, true);
    if (impl->wkt.isEmpty())
        return nullptr;
    if (const char* n = srs.GetName())
        impl->name = QString::fromUtf8(n);
    const char* authName = srs.GetAuthorityName(nullptr);
    const char* authCode = srs.GetAuthorityCode(nullptr);
    if (authName && authCode && EQUAL(authName, "EPSG"))
        impl->epsg = std::atoi(authCode);

    if (impl->type == CoordSystem::WktArbitrary) {
        const char* datum = srs.GetAttrValue("LOCAL_DATUM");
        impl->zomraArbitrary = datum && std::strcmp(datum, kArbitraryDatum) == 0 &&
                               impl->name.startsWith(QLatin1String("Arbitrary ("));
    } else {
        if (const char* e = srs.GetAttrValue("SPHEROID"))
            impl->ellipsoidName = QString::fromUtf8(e);
        OGRErr e1 = OGRERR_NONE, e2 = OGRERR_NONE;
        const double a = srs.GetSemiMajor(&e1), invf = srs.GetInvFlattening(&e2);
        impl->wgs84Ellipsoid = e1 == OGRERR_NONE && e2 == OGRERR_NONE && near(a, 6378137.0, 1e-3) &&
                               near(invf, 298.257223563, 1e-6);

        OGRSpatialReference horizontal(srs);
        if (horizontal.IsCompound())
            horizontal.StripVertical();
        impl->transformWkt = exportWkt(horizontal, "FORMAT=WKT2_2019", false).toStdString();
        if (impl->transformWkt.empty())
            return nullptr;
    }

    // Geographic systems keep the default unit: their heights are in metres.
    if (impl->type == CoordSystem::WktGeographic) {
        OGRSpatialReference w2d, w3d;
        w2d.importFromEPSG(4326);
        w3d.importFromEPSG(4979);
        impl->wgs84 = srs.IsSame(&w2d) || srs.IsSame(&w3d);
    } else {
        const char* unitName = nullptr;
        const double f = srs.GetLinearUnits(&unitName);
        if (f > 0 && std::isfinite(f)) {
            impl->unitFactor = f;
            if (near(f, 1.0, 1e-12)) {
                impl->unitType = UnitMeter;
                impl->unitText = QStringLiteral("m");
            } else if (near(f, kUsFoot, 1e-12)) {
                impl->unitType = UnitFootUS;
                impl->unitText = QStringLiteral("ft");
            } else {
                impl->unitType = UnitOther;
                impl->unitText = unitName ? QString::fromUtf8(unitName) : QStringLiteral("unit");
            }
        }
    }

    if (impl->type == CoordSystem::WktProjected) {
        const char* method = srs.GetAttrValue("PROJECTION");
        bool south = method && QString::fromLatin1(method).contains(QLatin1String("South_Orientated"),
                                                                     Qt::CaseInsensitive);
        OGRAxisOrientation o0 = OAO_Other, o1 = OAO_Other;
        srs.GetAxis(nullptr, 0, &o0);
        srs.GetAxis(nullptr, 1, &o1);
        south = south || (o0 == OAO_West && o1 == OAO_South) || (o0 == OAO_South && o1 == OAO_West);
        impl->southOriented = south;
        int north = 1;
        const int zone = srs.GetUTMZone(&north);
        if (zone >= 1 && zone <= 60) {
            impl->utmZone = zone;
            impl->utmNorth = north != 0;
        }
    }
    return impl;
}

// Parsed definitions by text. Definitions are immutable, so sharing them is
// safe; the cache only saves the (slow) parsing of repeated texts.
constexpr size_t kMaxCachedDefinitions = 256;
std::mutex g_cacheMutex;
std::unordered_map<QString, detail::ImplPtr> g_cache; // guarded by g_cacheMutex
bool g_cacheOn = true;                                 // guarded by g_cacheMutex

// Position in GDAL's traditional GIS order with native axis signs.
void toNative(const CoordSystem::Impl& cs, const Eigen::Vector3d& p, double& x, double& y)
{
    if (cs.type == CoordSystem::WktGeographic) {
        x = p[1];
        y = p[0];
    } else if (cs.southOriented && falseSouthOriented()) {
        x = -p[0];
        y = -p[1];
    } else {
        x = p[0];
        y = p[1];
    }
}

Eigen::Vector3d fromNative(const CoordSystem::Impl& cs, double x, double y, double z)
{
    if (cs.type == CoordSystem::WktGeographic)
        return {y, x, z};
    if (cs.southOriented && falseSouthOriented())
        return {-x, -y, z};
    return {x, y, z};
}

// Metres per unit of z: heights of geographic systems are in metres.
double heightFactor(const CoordSystem::Impl& cs)
{
    return cs.type == CoordSystem::WktGeographic ? 1.0 : cs.unitFactor;
}

// Ellipsoidal height in metres of a height z; NaN when it cannot be known.
double toEllipsoidal(const CoordSystem::Impl& cs, const VerticalDef& v, double z, double lat, double lon)
{
    if (cs.geocentric)
        return z;
    const double f = heightFactor(cs);
    switch (v.ref) {
    case AltArbitrary:
        return z * f;
    case AltGeoidHeight:
        return (z + v.height) * f;
    case AltMslEgm84:
    case AltMslEgm96:
    case AltMslEgm2008:
        return z * f + detail::geoidHeight(modelOf(v.ref), lat, lon);
    }
    return kNaN;
}

double fromEllipsoidal(const CoordSystem::Impl& cs, const VerticalDef& v, double h, double lat, double lon)
{
    if (cs.geocentric)
        return h;
    const double f = heightFactor(cs);
    switch (v.ref) {
    case AltArbitrary:
        return h / f;
    case AltGeoidHeight:
        return h / f - v.height;
    case AltMslEgm84:
    case AltMslEgm96:
    case AltMslEgm2008:
        return (h - detail::geoidHeight(modelOf(v.ref), lat, lon)) / f;
    }
    return kNaN;
}

// One position from system a into system b. q is written only on success.
bool convertPoint(const CoordSystem::Impl& a, const VerticalDef& va, const Eigen::Vector3d& p,
                  const CoordSystem::Impl& b, const VerticalDef& vb, Eigen::Vector3d& q)
{
    if (a.empty || b.empty || !p.allFinite())
        return false;
    const bool same = a.id == b.id || a.wkt == b.wkt;
    if (a.type == CoordSystem::WktArbitrary || b.type == CoordSystem::WktArbitrary) {
        // Arbitrary systems are tied to nothing: they convert only to themselves.
        if (!same && !detail::sameHorizontal(a, b))
            return false;
        q = p;
        return true;
    }
    // A height of unknown reference is carried over as it is.
    const bool passZ = (va.ref == AltArbitrary || vb.ref == AltArbitrary) && !a.geocentric && !b.geocentric;
    const bool needGrid = !passZ && ((isMsl(va.ref) && !a.geocentric) || (isMsl(vb.ref) && !b.geocentric));

    double x = 0, y = 0;
    toNative(a, p, x, y);
    double lat = kNaN, lon = kNaN;
    if (needGrid) {
        // The geoid grids are indexed by WGS84 latitude and longitude.
        double gx = x, gy = y, gz = a.geocentric ? p[2] : 0.0;
        if (!a.wgs84 && !detail::transformNative(a, *detail::wgs84Impl(), gx, gy, gz))
            return false;
        lon = gx;
        lat = gy;
    }
    const double h = passZ ? p[2] * heightFactor(a) : toEllipsoidal(a, va, p[2], lat, lon);
    if (!std::isfinite(h))
        return false;
    double z = h;
    if (!same && !detail::transformNative(a, b, x, y, z))
        return false;
    const double zb = passZ ? p[2] : fromEllipsoidal(b, vb, z, lat, lon);
    const Eigen::Vector3d r = fromNative(b, x, y, zb);
    if (!r.allFinite())
        return false;
    q = r;
    return true;
}

// Plain-text match of the built-in arbitrary system, without parsing.
bool looksLikeArbitraryText(const QString& wkt)
{
    const QString t = wkt.trimmed();
    return t.startsWith(QLatin1String("LOCAL_CS[")) || t.startsWith(QLatin1String("ENGCRS[")) ||
           t.startsWith(QLatin1String("ENGINEERINGCRS["));
}

} // namespace

// --- module internals --------------------------------------------------------

namespace detail {

ImplPtr emptyImpl()
{
    static const ImplPtr empty = std::make_shared<CoordSystem::Impl>();
    return empty;
}

ImplPtr parseDefinition(const QString& wktOrName)
{
    const QString text = wktOrName.trimmed();
    if (text.isEmpty())
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        const auto it = g_cacheOn ? g_cache.find(text) : g_cache.end();
        if (it != g_cache.end())
            return it->second;
    }
    ImplPtr impl;
    {
        QuietErrors quiet;
        OGRSpatialReference srs;
        OGRErr err;
        if (text == QLatin1String("WGS84"))
            err = srs.importFromEPSG(4326);
        else
            err = srs.importFromWkt(text.toUtf8().constData());
        if (err == OGRERR_NONE)
            impl = buildImpl(srs);
    }
    if (!impl)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (!g_cacheOn)
        return impl;
    if (g_cache.size() >= kMaxCachedDefinitions)
        g_cache.clear();
    g_cache.emplace(text, impl);
    return impl;
}

ImplPtr wgs84Impl()
{
    static const ImplPtr wgs84 = parseDefinition(QStringLiteral("WGS84"));
    return wgs84;
}

QString arbitraryWkt(LinearUnits unit)
{
    if (unit == UnitFootUS)
        return QStringLiteral("LOCAL_CS[\"Arbitrary (ftUS)\",LOCAL_DATUM[\"Arbitrary datum\",32767],"
                              "UNIT[\"US survey foot\",0.304800609601219,AUTHORITY[\"EPSG\",\"9003\"]],"
                              "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]");
    return QStringLiteral("LOCAL_CS[\"Arbitrary (m)\",LOCAL_DATUM[\"Arbitrary datum\",32767],"
                          "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
                          "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]");
}

void clearWktCache()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
}

bool sameHorizontal(const CoordSystem::Impl& a, const CoordSystem::Impl& b)
{
    if (a.id == b.id || (a.empty && b.empty))
        return true;
    if (a.empty || b.empty || a.type != b.type || a.geocentric != b.geocentric)
        return false;
    if (a.wkt == b.wkt)
        return true;
    QuietErrors quiet;
    OGRSpatialReference sa, sb;
    if (sa.importFromWkt(a.wkt.toUtf8().constData()) != OGRERR_NONE ||
        sb.importFromWkt(b.wkt.toUtf8().constData()) != OGRERR_NONE)
        return false;
    return sa.IsSame(&sb);
}

} // namespace detail

// --- SystemDef ---------------------------------------------------------------

bool SystemDef::validateArbitraryWkt()
{
    if (!looksLikeArbitraryText(wkt))
        return false;
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    if (!impl || impl->type != CoordSystem::WktArbitrary)
        return false;
    wkt = detail::arbitraryWkt(impl->unitType == UnitFootUS ? UnitFootUS : UnitMeter);
    epsg = -1;
    return true;
}

// --- CoordSystem -------------------------------------------------------------

CoordSystem::CoordSystem() : m_impl(detail::emptyImpl()) {}

CoordSystem::CoordSystem(const QString& wktOrName, const VerticalDef& vertDef)
    : m_impl(detail::emptyImpl()), m_vert(vertDef)
{
    const QString t = wktOrName.trimmed();
    if (!t.isEmpty() && !setWkt(wktOrName) && t != QLatin1String("DISABLED_OUT_CS"))
        zomra::log_warning() << "Not a usable coordinate system definition: " << wktOrName.left(120);
}

CoordSystem::CoordSystem(const SystemDef& def) : CoordSystem(def.wkt, def.vertDef) {}

CoordSystem::CoordSystem(int utmZone, bool north, const VerticalDef& vertDef)
    : m_impl(detail::emptyImpl()), m_vert(vertDef)
{
    setUTM(utmZone, north, vertDef);
}

CoordSystem::CoordSystem(const Eigen::Vector3d& wgs84, const VerticalDef& vertDef)
    : m_impl(detail::emptyImpl()), m_vert(vertDef)
{
    setUTM(wgs84, vertDef);
}

bool CoordSystem::set(const SystemDef& def) { return set(def.wkt, def.vertDef); }

bool CoordSystem::set(const QString& wktOrName, const VerticalDef& vertDef)
{
    const detail::ImplPtr impl = detail::parseDefinition(wktOrName);
    if (!impl)
        return false;
    m_impl = impl;
    m_vert = vertDef;
    return true;
}

bool CoordSystem::setWkt(const QString& wktOrName) { return set(wktOrName, m_vert); }

bool CoordSystem::setUTM(int zone, bool north, const VerticalDef& vertDef)
{
    if (!validUTMzone(zone))
        return false;
    // The EPSG definitions of WGS 84 / UTM, 32601..32660 and 32701..32760,
    // parsed once per process.
    static std::mutex utmMutex;
    static detail::ImplPtr utm[2][61];
    const int code = (north ? 32600 : 32700) + zone;
    std::lock_guard<std::mutex> lock(utmMutex);
    detail::ImplPtr& impl = utm[north ? 0 : 1][zone];
    if (!impl) {
        QuietErrors quiet;
        OGRSpatialReference srs;
        if (srs.importFromEPSG(code) != OGRERR_NONE)
            return false;
        impl = buildImpl(srs);
        if (!impl)
            return false;
    }
    m_impl = impl;
    m_vert = vertDef;
    return true;
}

bool CoordSystem::setUTM(const Eigen::Vector3d& wgs84, const VerticalDef& vertDef)
{
    int zone = 0;
    bool north = true;
    if (!geo::getUTMzone(wgs84[1], wgs84[2], zone, north))
        return false;
    return setUTM(zone, north, vertDef);
}

void CoordSystem::setWGS84(const VerticalDef& vertDef)
{
    m_impl = detail::wgs84Impl();
    m_vert = vertDef;
}

void CoordSystem::setArbitraryCS(LinearUnits unit)
{
    if (const detail::ImplPtr impl = detail::parseDefinition(detail::arbitraryWkt(unit)))
        m_impl = impl;
}

bool CoordSystem::setLinearUnit(LinearUnits unit)
{
    if (unit != UnitMeter && unit != UnitFootUS)
        return false;
    if (m_impl->type == WktArbitrary) {
        setArbitraryCS(unit);
        return true;
    }
    if (m_impl->type != WktProjected)
        return false;
    if (m_impl->unitType == unit)
        return true;
    detail::ImplPtr impl;
    {
        QuietErrors quiet;
        OGRSpatialReference srs;
        if (srs.importFromWkt(m_impl->wkt.toUtf8().constData()) != OGRERR_NONE)
            return false;
        const OGRErr err = unit == UnitMeter
                               ? srs.SetLinearUnitsAndUpdateParameters(SRS_UL_METER, 1.0)
                               : srs.SetLinearUnitsAndUpdateParameters(SRS_UL_US_FOOT, kUsFoot);
        if (err != OGRERR_NONE)
            return false;
        // Keep the unit visible in the display name.
        QString name = m_impl->name;
        if (name.endsWith(kFeetSuffix))
            name.chop(kFeetSuffix.size());
        if (unit == UnitFootUS)
            name += kFeetSuffix;
        srs.SetProjCS(name.toUtf8().constData());
        // The former code no longer describes the system.
        const QString wkt = storedWkt(srs, false);
        OGRSpatialReference clean;
        if (clean.importFromWkt(wkt.toUtf8().constData()) != OGRERR_NONE)
            return false;
        impl = buildImpl(clean);
    }
    if (!impl || impl->unitType != unit)
        return false;
    m_impl = impl;
    return true;
}

SystemDef CoordSystem::def() const { return SystemDef(m_impl->wkt, m_vert, m_impl->epsg, -1); }

QString CoordSystem::wkt() const { return m_impl->wkt; }

QString CoordSystem::wktNice() const { return m_impl->wktNice; }

QString CoordSystem::name() const { return m_impl->name; }

int CoordSystem::epsg() const { return m_impl->epsg; }

QString CoordSystem::getEllipsoidName() const { return m_impl->ellipsoidName; }

bool CoordSystem::wgs84Ellipsoid() const { return m_impl->wgs84Ellipsoid; }

QString CoordSystem::vertName() const
{
    switch (m_vert.ref) {
    case AltArbitrary:
        return QStringLiteral("Arbitrary");
    case AltMslEgm84:
        return QStringLiteral("MSL EGM84");
    case AltMslEgm96:
        return QStringLiteral("MSL EGM96");
    case AltMslEgm2008:
        return QStringLiteral("MSL EGM2008");
    case AltGeoidHeight:
        if (m_vert.height == 0.0)
            return QStringLiteral("Ellipsoidal");
        return QStringLiteral("Geoid height %1 %2").arg(text::niceDouble(m_vert.height), linearUnit().first);
    }
    return QStringLiteral("Unknown");
}

int CoordSystem::wktType() const { return m_impl->type; }

QString CoordSystem::unit() const
{
    return m_impl->type == WktGeographic ? QStringLiteral("deg") : m_impl->unitText;
}

std::pair<QString, double> CoordSystem::linearUnit() const { return {m_impl->unitText, m_impl->unitFactor}; }

LinearUnits CoordSystem::linearUnitType() const { return m_impl->unitType; }

double CoordSystem::linearUnitFactor() const { return m_impl->unitFactor; }

bool CoordSystem::inMeters() const { return m_impl->unitType == UnitMeter; }

bool CoordSystem::inFeet() const
{
    return m_impl->unitType == UnitFootUS || near(m_impl->unitFactor, kIntFoot, 1e-12);
}

int CoordSystem::getUTMzone(bool* north) const
{
    if (north)
        *north = m_impl->utmNorth;
    return m_impl->utmZone;
}

bool CoordSystem::isGeogCS() const { return m_impl->type == WktGeographic; }

bool CoordSystem::isProjCS() const { return m_impl->type == WktProjected; }

bool CoordSystem::isWGS84() const { return m_impl->wgs84; }

bool CoordSystem::isArbitraryCS() const { return m_impl->type == WktArbitrary; }

bool CoordSystem::isZomraArbitraryCS() const { return m_impl->zomraArbitrary; }

bool CoordSystem::isSouthOriented() const { return m_impl->southOriented; }

bool CoordSystem::isEastNorthUp() const
{
    if (m_impl->type == WktArbitrary)
        return true;
    return m_impl->type == WktProjected && (!m_impl->southOriented || falseSouthOriented());
}

bool CoordSystem::shouldFixAxes() const { return m_impl->southOriented && falseSouthOriented(); }

bool CoordSystem::convertable() const
{
    if (m_impl->empty || m_impl->type == WktArbitrary)
        return false;
    return m_impl->wgs84 || detail::canTransform(*m_impl, *detail::wgs84Impl());
}

bool CoordSystem::convertable(const CoordSystem& other) const
{
    if (m_impl->empty || other.m_impl->empty)
        return false;
    if (detail::sameHorizontal(*m_impl, *other.m_impl))
        return true;
    if (m_impl->type == WktArbitrary || other.m_impl->type == WktArbitrary)
        return false;
    return detail::canTransform(*m_impl, *other.m_impl);
}

bool CoordSystem::equal(const CoordSystem& other) const
{
    return m_vert == other.m_vert && detail::sameHorizontal(*m_impl, *other.m_impl);
}

bool CoordSystem::equalDefs(const SystemDef& d) const
{
    if (m_vert != d.vertDef)
        return false;
    if (d.wkt.trimmed().isEmpty())
        return m_impl->empty;
    if (d.wkt == m_impl->wkt)
        return true;
    const detail::ImplPtr other = detail::parseDefinition(d.wkt);
    return other && detail::sameHorizontal(*m_impl, *other);
}

bool CoordSystem::equalCoords(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double tolXY,
                              double tolZ) const
{
    const Eigen::Vector3d d = a - b;
    double horizontal, vertical;
    if (m_impl->type == WktGeographic) {
        const double lat = (a[0] + b[0]) * 0.5 * kPi / 180.0;
        const double north = d[0] * kPi / 180.0 * kEarthRadius;
        const double east = d[1] * kPi / 180.0 * kEarthRadius * std::cos(lat);
        horizontal = std::hypot(north, east);
        vertical = std::abs(d[2]);
    } else {
        const double f = m_impl->empty ? 1.0 : m_impl->unitFactor;
        horizontal = std::hypot(d[0], d[1]) * f;
        vertical = std::abs(d[2]) * f;
    }
    return horizontal <= tolXY && vertical <= tolZ;
}

bool CoordSystem::toWGS84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    Eigen::Vector3d r;
    if (!convertPoint(*m_impl, m_vert, p, *detail::wgs84Impl(), VerticalDef(AltGeoidHeight, 0.0), r))
        return false;
    q = Eigen::Vector3d(r[2], r[0], r[1]);
    return true;
}

bool CoordSystem::fromWGS84(const Eigen::Vector3d& p, Eigen::Vector3d& q) const
{
    const Eigen::Vector3d latLonAlt(p[1], p[2], p[0]);
    return convertPoint(*detail::wgs84Impl(), VerticalDef(AltGeoidHeight, 0.0), latLonAlt, *m_impl, m_vert, q);
}

bool CoordSystem::toOtherCS(const Eigen::Vector3d& p, Eigen::Vector3d& q, const CoordSystem& other) const
{
    return convertPoint(*m_impl, m_vert, p, *other.m_impl, other.m_vert, q);
}

bool CoordSystem::getTangentAxes(const Eigen::Vector3d& p, Eigen::Vector3d& e1, Eigen::Vector3d& e2,
                                 Eigen::Vector3d& e3) const
{
    if (m_impl->type == WktArbitrary) {
        e1 = Eigen::Vector3d::UnitX();
        e2 = Eigen::Vector3d::UnitY();
        e3 = Eigen::Vector3d::UnitZ();
        return true;
    }
    Eigen::Vector3d w;
    if (!toWGS84(p, w))
        return false;
    // Central differences over a few metres each way on the ellipsoid.
    constexpr double step = 2.0; // metres
    const double dLat = step / kEarthRadius * 180.0 / kPi;
    const double cosLat = std::cos(w[1] * kPi / 180.0);
    if (std::abs(w[1]) + dLat >= 90.0 || cosLat < 1e-9)
        return false;
    const double dLon = dLat / cosLat;
    const Eigen::Vector3d steps[6] = {{0, 0, dLon}, {0, 0, -dLon}, {0, dLat, 0},
                                      {0, -dLat, 0}, {step, 0, 0}, {-step, 0, 0}};
    Eigen::Vector3d at[6];
    for (int i = 0; i < 6; ++i)
        if (!fromWGS84(w + steps[i], at[i]))
            return false;
    const Eigen::Vector3d dE = at[0] - at[1], dN = at[2] - at[3], dU = at[4] - at[5];
    if (!(dU.norm() > 0))
        return false;
    const Eigen::Vector3d up = dU.normalized();
    const Eigen::Vector3d eastRaw = dE - dE.dot(up) * up;
    if (!(eastRaw.norm() > 0))
        return false;
    const Eigen::Vector3d east = eastRaw.normalized();
    const Eigen::Vector3d northRaw = dN - dN.dot(up) * up - dN.dot(east) * east;
    if (!(northRaw.norm() > 0))
        return false;
    e1 = east;
    e2 = northRaw.normalized();
    e3 = up;
    return true;
}

Eigen::Vector3d CoordSystem::enu2xyz(const Eigen::Vector3d& v) const
{
    if (m_impl->type == WktGeographic)
        return {v[1], v[0], v[2]};
    if (m_impl->southOriented && !falseSouthOriented())
        return {-v[0], -v[1], v[2]};
    return v;
}

// Both mappings are their own inverse.
Eigen::Vector3d CoordSystem::xyz2enu(const Eigen::Vector3d& v) const { return enu2xyz(v); }

// --- process-wide settings and free functions ---------------------------------

bool falseSouthOriented() { return g_falseSouth.load(std::memory_order_relaxed); }
void setFalseSouthOriented(bool on) { g_falseSouth.store(on, std::memory_order_relaxed); }
bool footUnitPreferred() { return g_footPreferred.load(std::memory_order_relaxed); }
void setFootUnitPreferred(bool on) { g_footPreferred.store(on, std::memory_order_relaxed); }

bool validUTMzone(int zone) { return zone >= 1 && zone <= 60; }

bool getUTMzone(double lat, double lon, int& zone, bool& north)
{
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90.0 || std::abs(lon) > 180.0)
        return false;
    int z = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
    if (z > 60)
        z = 60; // longitude +180 belongs to zone 60
    if (lat >= 56.0 && lat < 64.0 && lon >= 3.0 && lon < 12.0)
        z = 32; // south-west Norway
    if (lat >= 72.0 && lat <= 84.0 && lon >= 0.0 && lon < 42.0) {
        // Svalbard: zones 32, 34 and 36 are not used.
        if (lon < 9.0)
            z = 31;
        else if (lon < 21.0)
            z = 33;
        else if (lon < 33.0)
            z = 35;
        else
            z = 37;
    }
    zone = z;
    north = lat >= 0.0;
    return true;
}

bool isGeogCS(const QString& wkt)
{
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    return impl && impl->type == CoordSystem::WktGeographic;
}

bool isArbitraryCS(const QString& wkt)
{
    if (!looksLikeArbitraryText(wkt))
        return false;
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    return impl && impl->type == CoordSystem::WktArbitrary;
}

void setCacheImportedWkt(bool on)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cacheOn = on;
    if (!on)
        g_cache.clear();
}

bool isZomraArbitraryCS(const QString& wkt)
{
    if (!looksLikeArbitraryText(wkt))
        return false;
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    return impl && impl->zomraArbitrary;
}

bool equal(const SystemDef& a, const SystemDef& b, double tol)
{
    if (a.vertDef.ref != b.vertDef.ref || !(std::abs(a.vertDef.height - b.vertDef.height) <= tol))
        return false;
    const bool emptyA = a.wkt.trimmed().isEmpty(), emptyB = b.wkt.trimmed().isEmpty();
    if (emptyA || emptyB)
        return emptyA && emptyB;
    if (a.wkt == b.wkt)
        return true;
    const detail::ImplPtr ia = detail::parseDefinition(a.wkt), ib = detail::parseDefinition(b.wkt);
    return ia && ib && detail::sameHorizontal(*ia, *ib);
}

} // namespace zomra::geo

// --- text forms ----------------------------------------------------------------

namespace zomra::text {

namespace {

template <class E>
struct Entry
{
    E value;
    const char* text;
};

// Stored in project files: never change a text.
const Entry<geo::AltReference> kAltReference[] = {
    {geo::AltArbitrary, "arbitrary"}, {geo::AltMslEgm84, "egm84"},         {geo::AltMslEgm96, "egm96"},
    {geo::AltMslEgm2008, "egm2008"},  {geo::AltGeoidHeight, "geoidHeight"},
};
const Entry<geo::LinearUnits> kLinearUnits[] = {
    {geo::UnitMeter, "meter"},
    {geo::UnitFootUS, "footUS"},
    {geo::UnitOther, "other"},
};
const Entry<geo::GeoIdModel> kGeoIdModel[] = {
    {geo::GeoidEGM84, "egm84"},
    {geo::GeoidEGM96, "egm96"},
    {geo::GeoidEGM2008, "egm2008"},
};

template <class E, size_t N>
QString textOf(const Entry<E> (&table)[N], E value)
{
    for (const Entry<E>& e : table)
        if (e.value == value)
            return QString::fromLatin1(e.text);
    return QStringLiteral("Invalid(%1)").arg(static_cast<long long>(value));
}

template <class E, size_t N>
E valueOf(const Entry<E> (&table)[N], const QString& s, const char* typeName)
{
    const QString t = s.trimmed();
    for (const Entry<E>& e : table)
        if (t == QLatin1String(e.text))
            return e.value;
    throw bad_cast(QString::fromLatin1(typeName), s);
}

} // namespace

template <> QString toString<geo::AltReference>(const geo::AltReference& v) { return textOf(kAltReference, v); }
template <> geo::AltReference fromString<geo::AltReference>(const QString& s)
{
    return valueOf(kAltReference, s, "AltReference");
}
template <> QString toString<geo::LinearUnits>(const geo::LinearUnits& v) { return textOf(kLinearUnits, v); }
template <> geo::LinearUnits fromString<geo::LinearUnits>(const QString& s)
{
    return valueOf(kLinearUnits, s, "LinearUnits");
}
template <> QString toString<geo::GeoIdModel>(const geo::GeoIdModel& v) { return textOf(kGeoIdModel, v); }
template <> geo::GeoIdModel fromString<geo::GeoIdModel>(const QString& s)
{
    return valueOf(kGeoIdModel, s, "GeoIdModel");
}

} // namespace zomra::text
