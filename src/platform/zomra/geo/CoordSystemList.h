#pragma once
// The coordinate systems of the projection library's database, listed at
// run time (nothing is catalogued by hand: what the installed database
// holds is what is listed).

#include <zomra/PlatformExport.h>

#include <zomra/geo/CoordSystem.h>

#include <QString>

#include <climits>
#include <vector>

namespace zomra::geo {

// One system of the database.
struct ZOMRA_PLATFORM_EXPORT CoordSystemListEntry
{
    QString authority;  // "EPSG", "ESRI", ...
    int code = -1;      // the system's code within its authority
    QString name;       // the registry name ("WGS 84 / UTM zone 32N")
    QString datum;      // the datum's name (a datum ensemble by its own name)
    int datumCode = -1; // the datum's code within its authority, -1 when it has none
    QString wkt;        // WKT1 in GDAL's form, one line
    bool geographic = false;
    bool deprecated = false;
    // The unit of the first axis of a projected system, classified as
    // CoordSystem::linearUnitType() does; geographic systems report metres
    // (their heights), as CoordSystem does.
    LinearUnits unit = UnitMeter;
    QString unitName = QStringLiteral("metre");
    double unitFactor = 1.0; // metres per unit
    // The geographic system a projected system is based on; code -1 and
    // empty texts for geographic systems.
    int baseCode = -1;
    QString baseName;
    QString baseWkt;
};

// Which systems to list.
struct ZOMRA_PLATFORM_EXPORT CoordSystemListFilter
{
    QString authority = QStringLiteral("EPSG");
    bool projected = true;
    bool geographic = false; // two-dimensional geographic systems
    bool deprecated = true;  // include deprecated systems
    // Codes outside [minCode, maxCode] (and codes that are not numbers) are
    // left out.
    int minCode = 0;
    int maxCode = INT_MAX;
};

// The systems the filter selects, by rising code. Systems that WKT1 cannot
// express are left out. Empty when the database is unavailable. Each call
// reads the database afresh (about a second for all EPSG projected systems);
// safe to call from any thread.
ZOMRA_PLATFORM_EXPORT std::vector<CoordSystemListEntry> listCoordSystems(const CoordSystemListFilter& filter = {});

} // namespace zomra::geo
