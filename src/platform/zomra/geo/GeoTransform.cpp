// Per-thread coordinate transformations and geoid grids.
//
// Neither an OGRCoordinateTransformation nor a PJ_CONTEXT may be used by two
// threads at once, and conversions run inside parallel loops, so every
// thread keeps its own objects, created on first use. A process-wide
// generation number tells the threads to drop them (new search paths,
// finalize()).

#include "zomra/geo/GeoInternal.h"

#include "zomra/log/Log.h"

#include <QFile>

#include <cpl_error.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zomra::geo::detail {

namespace {

std::atomic<std::uint64_t> g_generation{1};

std::mutex g_pathMutex;
std::vector<std::string> g_searchPaths; // guarded by g_pathMutex

std::vector<std::string> searchPathsCopy()
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    return g_searchPaths;
}

// Silences GDAL's error reporting on this thread for the lifetime of the
// object: failures here are expected outcomes that the caller reports.
struct QuietErrors
{
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors()
    {
        CPLPopErrorHandler();
        CPLErrorReset();
    }
};

struct CtDeleter
{
    void operator()(OGRCoordinateTransformation* ct) const { OGRCoordinateTransformation::DestroyCT(ct); }
};
using CtPtr = std::unique_ptr<OGRCoordinateTransformation, CtDeleter>;

// Bounded: a process meets few distinct systems; when full, start over.
constexpr size_t kMaxTransformsPerThread = 64;

struct TransformCache
{
    std::uint64_t generation = 0;
    // Null entries remember pairs that have no transformation.
    std::map<std::pair<std::uint64_t, std::uint64_t>, CtPtr> entries;
};

// GDAL keeps a PROJ context per thread in thread-local storage, and
// thread-local objects are destroyed in the reverse order of their creation.
// Destroying a cached transformation needs that context, so it must be
// created before the cache, or it is recreated (and leaked) at thread exit.
bool touchGdalThreadContext()
{
    QuietErrors quiet;
    OGRSpatialReference srs;
    srs.SetWellKnownGeogCS("WGS84");
    return true;
}

TransformCache& transformCache()
{
    thread_local const bool contextFirst = touchGdalThreadContext();
    (void)contextFirst;
    thread_local TransformCache cache;
    const std::uint64_t gen = g_generation.load(std::memory_order_acquire);
    if (cache.generation != gen) {
        cache.entries.clear();
        cache.generation = gen;
    }
    return cache;
}

CtPtr createTransformation(const CoordSystem::Impl& from, const CoordSystem::Impl& to)
{
    QuietErrors quiet;
    OGRSpatialReference a, b;
    if (a.importFromWkt(from.transformWkt.c_str()) != OGRERR_NONE ||
        b.importFromWkt(to.transformWkt.c_str()) != OGRERR_NONE)
        return nullptr;
    a.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    b.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return CtPtr(OGRCreateCoordinateTransformation(&a, &b));
}

// --- geoid grids ---------------------------------------------------------

// File names tried for each model, in order: the proj-data name first.
const std::vector<const char*>& gridNames(GeoIdModel model)
{
    static const std::vector<const char*> egm84{"egm84_15.gtx", "us_nga_egm84_15.tif"};
    static const std::vector<const char*> egm96{"egm96_15.gtx", "us_nga_egm96_15.tif"};
    static const std::vector<const char*> egm2008{"egm08_25.gtx", "us_nga_egm08_25.tif", "egm08_1.gtx"};
    switch (model) {
    case GeoidEGM84:
        return egm84;
    case GeoidEGM96:
        return egm96;
    default:
        return egm2008;
    }
}

std::atomic<bool> g_missingLogged[3];

struct GeoidCache
{
    GeoidCache() = default;
    GeoidCache(const GeoidCache&) = delete;
    GeoidCache& operator=(const GeoidCache&) = delete;
    ~GeoidCache() { reset(); }

    void reset()
    {
        for (PJ*& p : grids) {
            if (p)
                proj_destroy(p);
            p = nullptr;
        }
        for (bool& t : tried)
            t = false;
        if (ctx)
            proj_context_destroy(ctx);
        ctx = nullptr;
    }

    std::uint64_t generation = 0;
    PJ_CONTEXT* ctx = nullptr;
    PJ* grids[3] = {nullptr, nullptr, nullptr};
    bool tried[3] = {false, false, false};
};

PJ* geoidGrid(GeoIdModel model)
{
    thread_local GeoidCache cache;
    const std::uint64_t gen = g_generation.load(std::memory_order_acquire);
    if (cache.generation != gen) {
        cache.reset();
        cache.generation = gen;
    }
    const int m = static_cast<int>(model);
    if (cache.tried[m])
        return cache.grids[m];
    cache.tried[m] = true;
    if (!cache.ctx) {
        cache.ctx = proj_context_create();
        if (!cache.ctx)
            return nullptr;
        proj_context_set_enable_network(cache.ctx, 0);
        const std::vector<std::string> paths = searchPathsCopy();
        if (!paths.empty()) {
            std::vector<const char*> p;
            for (const std::string& s : paths)
                p.push_back(s.c_str());
            proj_context_set_search_paths(cache.ctx, static_cast<int>(p.size()), p.data());
        }
        // A missing grid is an expected outcome, reported once below.
        proj_log_level(cache.ctx, PJ_LOG_NONE);
    }
    for (const char* name : gridNames(model)) {
        // multiplier=1: the forward operation adds N to the height.
        const std::string def = std::string("+proj=vgridshift +grids=") + name + " +multiplier=1";
        if (PJ* p = proj_create(cache.ctx, def.c_str())) {
            cache.grids[m] = p;
            return p;
        }
    }
    if (!g_missingLogged[m].exchange(true))
        zomra::log_warning() << "Geoid model " << text::toString(model)
                             << ": no grid file found; heights on this model cannot be converted";
    return nullptr;
}

OGRCoordinateTransformation* cachedTransformation(const CoordSystem::Impl& from, const CoordSystem::Impl& to)
{
    if (from.empty || to.empty || from.transformWkt.empty() || to.transformWkt.empty())
        return nullptr;
    TransformCache& cache = transformCache();
    const auto key = std::make_pair(from.id, to.id);
    auto it = cache.entries.find(key);
    if (it == cache.entries.end()) {
        if (cache.entries.size() >= kMaxTransformsPerThread)
            cache.entries.clear();
        it = cache.entries.emplace(key, createTransformation(from, to)).first;
    }
    return it->second.get();
}

} // namespace

bool canTransform(const CoordSystem::Impl& from, const CoordSystem::Impl& to)
{
    return cachedTransformation(from, to) != nullptr;
}

bool transformNative(const CoordSystem::Impl& from, const CoordSystem::Impl& to, double& x, double& y,
                     double& z)
{
    OGRCoordinateTransformation* ct = cachedTransformation(from, to);
    if (!ct)
        return false;
    double tx = x, ty = y, tz = z;
    int ok = FALSE;
    {
        QuietErrors quiet;
        ok = ct->Transform(1, &tx, &ty, &tz);
    }
    if (!ok || !std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(tz))
        return false;
    x = tx;
    y = ty;
    z = tz;
    return true;
}

double geoidHeight(GeoIdModel model, double lat, double lon)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (model < GeoidEGM84 || model > GeoidEGM2008 || !std::isfinite(lat) || !std::isfinite(lon) ||
        std::abs(lat) > 90.0 || std::abs(lon) > 360.0)
        return nan;
    PJ* grid = geoidGrid(model);
    if (!grid)
        return nan;
    proj_errno_reset(grid);
    PJ_COORD c = proj_coord(proj_torad(lon), proj_torad(lat), 0.0, 0.0);
    c = proj_trans(grid, PJ_FWD, c);
    const double n = c.xyz.z;
    if (proj_errno(grid) != 0 || !std::isfinite(n) || n == HUGE_VAL)
        return nan;
    return n;
}

void setSearchPaths(const QStringList& paths)
{
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        g_searchPaths.clear();
        for (const QString& p : paths)
            g_searchPaths.push_back(QFile::encodeName(p).toStdString());
    }
    dropTransformCaches();
}

void dropTransformCaches() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

} // namespace zomra::geo::detail
