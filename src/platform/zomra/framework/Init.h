#pragma once

#include <zomra/PlatformExport.h>

namespace zomra {

// Life cycle of the base libraries. In main():
//   zomra::ulventInit();            // first line
//   ... geo::init(); quiramInit(); ... quiramFinalize(); geo::finalize();
//   zomra::ulventFinalize();        // last line
//
// ulventInit() creates the process-wide services (CoreServices) and prepares
// the log; ulventFinalize() destroys the services, after which a service
// accessor creates a fresh set. quiramInit() registers the data-model types
// used in queued signals. Each call is idempotent. Call them from the main
// thread while no other thread uses a service.
ZOMRA_PLATFORM_EXPORT void ulventInit();
ZOMRA_PLATFORM_EXPORT void ulventFinalize();
ZOMRA_PLATFORM_EXPORT void quiramInit();
ZOMRA_PLATFORM_EXPORT void quiramFinalize();

// True between ulventInit() and ulventFinalize().
ZOMRA_PLATFORM_EXPORT bool ulventInitialized();

} // namespace zomra
