#pragma once
// Private to the geo module's .cpp files: the parsed definition shared by
// CoordSystem copies, and the per-thread transformation and geoid services.

#include <zomra/geo/CoordSystem.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

namespace zomra::geo {

// Everything a CoordSystem needs of its horizontal definition, computed once
// when the text is parsed, so that const queries never touch GDAL objects
// (whose const members are not safe to share between threads).
struct CoordSystem::Impl
{
    std::uint64_t id = 0; // unique per parse; keys the transformation caches
    bool empty = true;
    int type = WktNone;
    bool geocentric = false;
    bool wgs84 = false;
    bool wgs84Ellipsoid = false;
    bool southOriented = false;
    bool zomraArbitrary = false;
    QString wkt;       // the stored form
    QString wktNice;
    QString name;
    QString ellipsoidName;
    int epsg = -1;
    QString unitText = QStringLiteral("m");
    double unitFactor = 1.0;
    LinearUnits unitType = UnitMeter;
    int utmZone = 0;
    bool utmNorth = true;
    std::string transformWkt; // horizontal part, lossless, for transformations
};

namespace detail {

using ImplPtr = std::shared_ptr<const CoordSystem::Impl>;

// The shared empty definition.
ImplPtr emptyImpl();
// Parses a WKT or "WGS84"; null when the text defines no usable system.
// Results are cached by text (see clearWktCache).
ImplPtr parseDefinition(const QString& wktOrName);
// The definition of WGS 84 (EPSG:4326).
ImplPtr wgs84Impl();
// The built-in arbitrary system's WKT in that unit.
QString arbitraryWkt(LinearUnits unit);
void clearWktCache();

// Same horizontal system (cheap when both come from the same parse).
bool sameHorizontal(const CoordSystem::Impl& a, const CoordSystem::Impl& b);

// Transforms one position between two earth-bound definitions, in GDAL's
// traditional GIS order (x = longitude or easting, y = latitude or northing)
// with z an ellipsoidal height in metres (or geocentric Z). Native axis signs.
// False, values unchanged, on failure. Thread-safe (per-thread cache).
bool transformNative(const CoordSystem::Impl& from, const CoordSystem::Impl& to, double& x, double& y,
                     double& z);

// Whether a transformation between the two exists (cached like the above).
bool canTransform(const CoordSystem::Impl& from, const CoordSystem::Impl& to);

// Geoid height N in metres of a model at a WGS84 position (degrees); NaN
// when the model's grid is missing (logged once per model) or the position
// is outside it. Thread-safe.
double geoidHeight(GeoIdModel model, double lat, double lon);

// PROJ resource folders used by new contexts (empty: PROJ's defaults).
void setSearchPaths(const QStringList& paths);
// Drops every per-thread transformation and grid (lazily in other threads).
void dropTransformCaches();

} // namespace detail
} // namespace zomra::geo
