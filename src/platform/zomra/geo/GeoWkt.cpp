// Kind tests on WKT texts and the choice of a standard foot-based system.

#include "zomra/geo/CoordSystem.h"

#include "zomra/geo/GeoInternal.h"
#include "zomra/log/Log.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace zomra::geo {

bool isStandardWkt(const QString& wkt)
{
    if (wkt.trimmed().isEmpty())
        return false;
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    return impl && !impl->empty && impl->type != CoordSystem::WktArbitrary;
}

bool hasWGS84Ellipsoid(const QString& wkt)
{
    if (wkt.trimmed().isEmpty())
        return false;
    const detail::ImplPtr impl = detail::parseDefinition(wkt);
    return impl && impl->type != CoordSystem::WktArbitrary && impl->wgs84Ellipsoid;
}

namespace {

struct ContextDeleter
{
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};

struct InfoListDeleter
{
    void operator()(PROJ_CRS_INFO** l) const { proj_crs_info_list_destroy(l); }
};

struct ParamsDeleter
{
    void operator()(PROJ_CRS_LIST_PARAMETERS* p) const { proj_get_crs_list_parameters_destroy(p); }
};

// The registered standard foot-based systems by EPSG code.
struct StdFootRegistry
{
    std::mutex mutex;
    std::map<int, QString> wkts;
};

StdFootRegistry& stdFootRegistry()
{
    static StdFootRegistry registry;
    return registry;
}

QString registeredStdFoot(int code)
{
    StdFootRegistry& r = stdFootRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.wkts.find(code);
    return it == r.wkts.end() ? QString() : it->second;
}

} // namespace

bool registerStdNAD83ft(const CoordSystem& cs)
{
    const int code = cs.epsg();
    if (code < 0 || cs.isGeogCS() || cs.linearUnitType() != UnitFootUS)
        return false;
    const QString wkt = cs.wkt();
    QString datum, name;
    getDatumAndCoord(wkt, datum, name);
    const bool nad83 = datum.contains(QLatin1String("NAD83"), Qt::CaseInsensitive) ||
                       datum.contains(QLatin1String("North_American_Datum_1983"), Qt::CaseInsensitive) ||
                       datum.contains(QLatin1String("North American Datum 1983"), Qt::CaseInsensitive);
    if (!nad83 || !wkt.startsWith(QLatin1String("PROJCS[")))
        return false;
    StdFootRegistry& r = stdFootRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.wkts[code] = wkt;
    return true;
}

QString wktStdFoot(double lat, double lon)
{
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90.0 || std::abs(lon) > 180.0)
        return {};
    std::unique_ptr<PJ_CONTEXT, ContextDeleter> ctx(proj_context_create());
    if (!ctx)
        return {};
    proj_context_set_enable_network(ctx.get(), 0);
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    std::unique_ptr<PROJ_CRS_LIST_PARAMETERS, ParamsDeleter> params(proj_get_crs_list_parameters_create());
    if (!params)
        return {};
    static const PJ_TYPE projected[] = {PJ_TYPE_PROJECTED_CRS};
    params->types = projected;
    params->typesCount = 1;
    params->crs_area_of_use_contains_bbox = 1;
    params->bbox_valid = 1;
    params->west_lon_degree = lon;
    params->east_lon_degree = lon;
    params->south_lat_degree = lat;
    params->north_lat_degree = lat;
    params->allow_deprecated = 0;
    int count = 0;
    std::unique_ptr<PROJ_CRS_INFO*, InfoListDeleter> list(
        proj_get_crs_info_list_from_database(ctx.get(), "EPSG", params.get(), &count));
    if (!list)
        return {};
    const PROJ_CRS_INFO* best = nullptr;
    double bestArea = 0;
    for (int i = 0; i < count; ++i) {
        const PROJ_CRS_INFO* info = list.get()[i];
        if (!info || !info->name || !info->bbox_valid)
            continue;
        const QString name = QString::fromUtf8(info->name);
        if (!name.startsWith(QLatin1String("NAD83(2011) / ")) || !name.endsWith(QLatin1String("(ftUS)")))
            continue;
        double width = info->east_lon_degree - info->west_lon_degree;
        if (width < 0)
            width += 360.0; // the area crosses the antimeridian
        const double midLat = 0.5 * (info->north_lat_degree + info->south_lat_degree) * M_PI / 180.0;
        const double area = width * std::cos(midLat) * (info->north_lat_degree - info->south_lat_degree);
        if (!best || area < bestArea) {
            best = info;
            bestArea = area;
        }
    }
    if (!best || !best->code)
        return {};
    const QString registered = registeredStdFoot(std::atoi(best->code));
    if (!registered.isEmpty())
        return registered;
    OGRSpatialReference srs;
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const OGRErr err = srs.importFromEPSG(std::atoi(best->code));
        CPLPopErrorHandler();
        CPLErrorReset();
        if (err != OGRERR_NONE)
            return {};
    }
    char* out = nullptr;
    const char* opts[] = {"FORMAT=WKT1_GDAL", "MULTILINE=NO", nullptr};
    QString wkt;
    if (srs.exportToWkt(&out, opts) == OGRERR_NONE && out)
        wkt = QString::fromUtf8(out);
    CPLFree(out);
    if (wkt.isEmpty())
        return {};
    // The stored form, as every CoordSystem gives it.
    return CoordSystem(wkt).wkt();
}

namespace {

// Parses a definition without the error output of the library; false when
// the text defines no system.
bool importQuietly(const QString& wkt, OGRSpatialReference& srs)
{
    const QString text = wkt.trimmed();
    if (text.isEmpty())
        return false;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr err = srs.importFromWkt(text.toUtf8().constData());
    CPLPopErrorHandler();
    return err == OGRERR_NONE;
}

} // namespace

QString extractGEOGCS(const QString& wkt)
{
    OGRSpatialReference srs;
    if (!importQuietly(wkt, srs) || (!srs.IsGeographic() && !srs.IsProjected()))
        return {};
    std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference*)> geog(
        srs.CloneGeogCS(), [](OGRSpatialReference* p) { OGRSpatialReference::DestroySpatialReference(p); });
    if (!geog)
        return {};
    char* out = nullptr;
    const char* options[] = {"FORMAT=WKT1", nullptr};
    if (geog->exportToWkt(&out, options) != OGRERR_NONE || !out) {
        CPLFree(out);
        return {};
    }
    const QString result = QString::fromUtf8(out);
    CPLFree(out);
    return result;
}

void getDatumAndCoord(const QString& wkt, QString& datum, QString& coord)
{
    datum.clear();
    coord.clear();
    OGRSpatialReference srs;
    if (!importQuietly(wkt, srs))
        return;
    if (const char* d = srs.GetAttrValue("DATUM"))
        datum = QString::fromUtf8(d);
    if (const char* n = srs.GetName())
        coord = QString::fromUtf8(n);
}

} // namespace zomra::geo
