#pragma once
// Life cycle of the geo module.
//
//   zomra::ulventInit()      calls initLibraries() once, first thing in main;
//   application start-up     calls init();
//   application shut-down    calls finalize(), before zomra::ulventFinalize().
// Conversions also work without these calls, with the default resource
// folders of PROJ.

#include <zomra/PlatformExport.h>

#include <QString>

namespace zomra::geo {

// Registers GDAL's drivers, sends GDAL's and PROJ's messages into the log
// (GDAL failures as errors, warnings as warnings, PROJ messages as debug) and
// keeps PROJ off the network. Idempotent; call from the main thread before
// any worker thread starts.
ZOMRA_PLATFORM_EXPORT void initLibraries();

// Sets the folders PROJ searches for grids and its database: geoidDir first
// (default: "<application dir>/resources/geoids" when it exists), then PROJ's
// own data folders. Existing per-thread transformations are dropped.
ZOMRA_PLATFORM_EXPORT void init(const QString& geoidDir = QString());

// Drops the cached definitions and transformations.
ZOMRA_PLATFORM_EXPORT void finalize();

} // namespace zomra::geo
