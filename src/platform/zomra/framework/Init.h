#pragma once

namespace zomra {

// Life cycle of the base libraries. In main():
//   zomra::ulventInit();            // first line
//   ... geo::init(); quiramInit(); ... quiramFinalize(); geo::finalize();
//   zomra::ulventFinalize();        // last line
// Each call is idempotent; finalising flushes the log sinks and destroys the
// process-wide services.
void ulventInit();
void ulventFinalize();
void quiramInit();
void quiramFinalize();

// True between ulventInit() and ulventFinalize().
bool ulventInitialized();

} // namespace zomra
