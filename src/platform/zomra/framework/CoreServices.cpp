#include "zomra/framework/CoreServices.h"

#include "zomra/framework/ApplicationStateService.h"
#include "zomra/framework/ProcessingResources.h"
#include "zomra/framework/ProgressStatusService.h"
#include "zomra/framework/StatusBarService.h"
#include "zomra/framework/UsageStatsService.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>

namespace zomra {

struct CoreServices::Impl {
    std::unique_ptr<ProgressStatusService> progress = std::make_unique<ProgressStatusService>();
    std::unique_ptr<ApplicationStateService> applicationState = std::make_unique<ApplicationStateService>();
    std::unique_ptr<UsageStatsService> usageStats = std::make_unique<UsageStatsService>();
    std::unique_ptr<StatusBarService> statusBar = std::make_unique<StatusBarService>();
    std::unique_ptr<ProcessingResources> processingResources = std::make_unique<ProcessingResources>();
};

namespace {

std::mutex g_instanceMutex;
std::atomic<CoreServices*> g_instance{nullptr};

void moveToMainThread(QObject* object)
{
    // moveToThread must run on the object's current thread, which is this one.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && object->thread() != app->thread())
        object->moveToThread(app->thread());
}

} // namespace

CoreServices::CoreServices() : m_impl(std::make_unique<Impl>())
{
    moveToMainThread(m_impl->progress.get());
    moveToMainThread(m_impl->applicationState.get());
    moveToMainThread(m_impl->usageStats.get());
    moveToMainThread(m_impl->statusBar.get());
}

CoreServices::~CoreServices() = default;

CoreServices& CoreServices::instance()
{
    CoreServices* services = g_instance.load(std::memory_order_acquire);
    if (services)
        return *services;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    services = g_instance.load(std::memory_order_relaxed);
    if (!services) {
        // Deliberately outlives static destruction unless destroyInstance()
        // runs: log sinks and other singletons may still reach a service
        // while the process exits. The service constructors must not log:
        // a sink that records errors in the usage statistics would come back
        // here while the lock is held.
        services = new CoreServices;
        g_instance.store(services, std::memory_order_release);
    }
    return *services;
}

void CoreServices::destroyInstance()
{
    CoreServices* services = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        services = g_instance.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete services;
}

void CoreServices::resetForTesting()
{
    destroyInstance();
    instance();
}

ProgressStatusService* CoreServices::progress() const { return m_impl->progress.get(); }

ApplicationStateService* CoreServices::applicationState() const { return m_impl->applicationState.get(); }

UsageStatsService* CoreServices::usageStats() const { return m_impl->usageStats.get(); }

StatusBarService* CoreServices::statusBar() const { return m_impl->statusBar.get(); }

ProcessingResources* CoreServices::processingResources() const { return m_impl->processingResources.get(); }

ProgressStatusService* serviceProgress() { return CoreServices::instance().progress(); }

ApplicationStateService* serviceApplicationState() { return CoreServices::instance().applicationState(); }

UsageStatsService* serviceUsageStats() { return CoreServices::instance().usageStats(); }

StatusBarService* serviceStatusBar() { return CoreServices::instance().statusBar(); }

ProcessingResources* getProcessingResources() { return CoreServices::instance().processingResources(); }

} // namespace zomra
