#pragma once
// The process-wide lock around raster library calls.

#include <zomra/PlatformExport.h>

#include <zomra/framework/Service.h>

#include <mutex>

namespace zomra {

// Holds the one re-entrant lock that serialises every raster-library call of
// the process (the library's dataset handles and driver state are not safe
// to share between threads). Re-entrant, so a locked helper may call another
// locked helper on the same thread.
class ZOMRA_PLATFORM_EXPORT GDALService : public Service
{
public:
    GDALService();
    ~GDALService() override;

    std::recursive_mutex& mutex() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

// The process's GDALService; never null, created on first use from any
// thread, and never destroyed, so that code running during exit may still
// take the lock. Independent of CoreServices: resetting the core services
// does not replace a lock that another thread may be holding.
ZOMRA_PLATFORM_EXPORT GDALService* serviceGDAL();

} // namespace zomra
