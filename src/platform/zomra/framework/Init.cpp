#include "zomra/framework/Init.h"

#include "zomra/framework/ApplicationStateService.h"
#include "zomra/framework/CoreServices.h"
#include "zomra/geo/GeoInit.h"
#include "zomra/log/Log.h"

#include <QMetaType>

#include <atomic>

namespace zomra {

namespace {
std::atomic<bool> g_ulvent{false};
std::atomic<bool> g_quiram{false};
} // namespace

void ulventInit()
{
    if (g_ulvent.exchange(true))
        return;
    log::defaultLogSource();
    log::registerLogMetaTypes();
    CoreServices::instance();
    // GDAL drivers, GDAL/PROJ messages into the log, no network access for PROJ.
    geo::initLibraries();
}

void ulventFinalize()
{
    if (!g_ulvent.exchange(false))
        return;
    CoreServices::destroyInstance();
}

void quiramInit()
{
    if (g_quiram.exchange(true))
        return;
    log::registerLogMetaTypes();
    qRegisterMetaType<zomra::ProcessingStep>("zomra::ProcessingStep");
    qRegisterMetaType<ApplicationStateService::State>("zomra::ApplicationStateService::State");
}

void quiramFinalize() { g_quiram.store(false); }

bool ulventInitialized() { return g_ulvent; }

} // namespace zomra
