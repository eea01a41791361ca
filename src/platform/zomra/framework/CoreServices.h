#pragma once

#include <zomra/PlatformExport.h>

#include <zomra/framework/NonCopyable.h>

#include <memory>

namespace zomra {

class ApplicationStateService;
class ProcessingResources;
class ProgressStatusService;
class StatusBarService;
class UsageStatsService;

// Owner of the process-wide services. instance() creates them on first use
// (from any thread; exactly one set is ever created at a time) and ulventInit()
// calls it at start-up. The service QObjects are moved to the application's
// main thread when a QCoreApplication exists, so that their thread affinity
// does not depend on which thread asked first.
//
// Every accessor returns a non-null pointer that stays valid until
// destroyInstance() (called by ulventFinalize()) or resetForTesting().
class ZOMRA_PLATFORM_EXPORT CoreServices : private NonCopyable {
public:
    static CoreServices& instance();

    ProgressStatusService* progress() const;
    ApplicationStateService* applicationState() const;
    UsageStatsService* usageStats() const;
    StatusBarService* statusBar() const;
    ProcessingResources* processingResources() const;

    // Destroys the services; the next instance() creates a fresh set.
    // No other thread may use a service meanwhile.
    static void destroyInstance();

    // Replaces every service with a fresh one, so that a test starts from the
    // default state. Pointers obtained before become invalid. No other thread
    // may use a service meanwhile.
    static void resetForTesting();

    ~CoreServices();

private:
    CoreServices();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zomra
