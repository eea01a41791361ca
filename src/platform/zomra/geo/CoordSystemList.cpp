// Lists coordinate systems from the projection library's database.

#include "zomra/geo/CoordSystemList.h"

#include <proj.h>

#include <cmath>
#include <algorithm>
#include <memory>

namespace zomra::geo {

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

using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;

// A PJ object that is destroyed with its scope.
class Obj
{
public:
    explicit Obj(PJ* pj) : m_pj(pj) {}
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    ~Obj()
    {
        if (m_pj)
            proj_destroy(m_pj);
    }
    PJ* get() const { return m_pj; }
    explicit operator bool() const { return m_pj != nullptr; }

private:
    PJ* m_pj;
};

constexpr double kUsFoot = 1200.0 / 3937.0;

bool near(double a, double b, double relTol) { return std::abs(a - b) <= relTol * std::max(std::abs(a), std::abs(b)); }

QString wkt1(PJ_CONTEXT* ctx, PJ* obj)
{
    static const char* const opts[] = {"MULTILINE=NO", nullptr};
    const char* text = proj_as_wkt(ctx, obj, PJ_WKT1_GDAL, opts);
    return text ? QString::fromUtf8(text) : QString();
}

int codeOf(PJ* obj)
{
    const char* code = proj_get_id_code(obj, 0);
    if (!code)
        return -1;
    bool ok = false;
    const int value = QString::fromLatin1(code).toInt(&ok);
    return ok ? value : -1;
}

// Fills the unit fields from the first axis of a projected system.
void readUnit(PJ_CONTEXT* ctx, PJ* crs, CoordSystemListEntry& e)
{
    const Obj cs(proj_crs_get_coordinate_system(ctx, crs));
    if (!cs)
        return;
    double factor = 0;
    const char* unitName = nullptr;
    if (!proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr, &factor, &unitName, nullptr, nullptr))
        return;
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    e.unitFactor = factor;
    e.unitName = unitName ? QString::fromUtf8(unitName) : QString();
    if (near(factor, 1.0, 1e-12))
        e.unit = UnitMeter;
    else if (near(factor, kUsFoot, 1e-12))
        e.unit = UnitFootUS;
    else
        e.unit = UnitOther;
}

} // namespace

std::vector<CoordSystemListEntry> listCoordSystems(const CoordSystemListFilter& filter)
{
    std::vector<CoordSystemListEntry> out;
    if (!filter.projected && !filter.geographic)
        return out;
    const Context ctx(proj_context_create());
    if (!ctx)
        return out;
    proj_context_set_enable_network(ctx.get(), 0);
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    std::unique_ptr<PROJ_CRS_LIST_PARAMETERS, ParamsDeleter> params(proj_get_crs_list_parameters_create());
    if (!params)
        return out;
    PJ_TYPE types[2];
    int typeCount = 0;
    if (filter.projected)
        types[typeCount++] = PJ_TYPE_PROJECTED_CRS;
    if (filter.geographic)
        types[typeCount++] = PJ_TYPE_GEOGRAPHIC_2D_CRS;
    params->types = types;
    params->typesCount = typeCount;
    params->allow_deprecated = filter.deprecated ? 1 : 0;
    const QByteArray authority = filter.authority.toUtf8();
    int count = 0;
    std::unique_ptr<PROJ_CRS_INFO*, InfoListDeleter> list(proj_get_crs_info_list_from_database(
        ctx.get(), authority.isEmpty() ? nullptr : authority.constData(), params.get(), &count));
    if (!list)
        return out;
    for (int i = 0; i < count; ++i) {
        const PROJ_CRS_INFO* info = list.get()[i];
        if (!info || !info->auth_name || !info->code || !info->name)
            continue;
        bool ok = false;
        const int code = QString::fromLatin1(info->code).toInt(&ok);
        if (!ok || code < filter.minCode || code > filter.maxCode)
            continue;
        const Obj crs(proj_create_from_database(ctx.get(), info->auth_name, info->code, PJ_CATEGORY_CRS,
                                                           0, nullptr));
        if (!crs)
            continue;
        CoordSystemListEntry e;
        e.authority = QString::fromUtf8(info->auth_name);
        e.code = code;
        e.name = QString::fromUtf8(info->name);
        e.geographic = info->type != PJ_TYPE_PROJECTED_CRS;
        e.deprecated = info->deprecated != 0;
        e.wkt = wkt1(ctx.get(), crs.get());
        if (e.wkt.isEmpty())
            continue; // WKT1 cannot express it
        const Obj datum(proj_crs_get_datum_forced(ctx.get(), crs.get()));
        if (datum) {
            const char* name = proj_get_name(datum.get());
            e.datum = name ? QString::fromUtf8(name) : QString();
            e.datumCode = codeOf(datum.get());
        }
        if (!e.geographic) {
            readUnit(ctx.get(), crs.get(), e);
            const Obj base(proj_crs_get_geodetic_crs(ctx.get(), crs.get()));
            if (base) {
                const char* name = proj_get_name(base.get());
                e.baseName = name ? QString::fromUtf8(name) : QString();
                e.baseCode = codeOf(base.get());
                e.baseWkt = wkt1(ctx.get(), base.get());
            }
        }
        out.push_back(std::move(e));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const CoordSystemListEntry& a, const CoordSystemListEntry& b) { return a.code < b.code; });
    return out;
}

} // namespace zomra::geo
