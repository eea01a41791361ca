#pragma once
// GPU queries over the CUDA driver API, without a link dependency: the driver
// library is opened at run time. Without a driver, or with a driver that sees
// no device, the GPU feature is unavailable and every query answers false/0.
//
// Thread-safe: the driver is opened once, under a lock, on first use.

#include <zomra/PlatformExport.h>

#include <QString>
#include <QtGlobal>

namespace zomra {
namespace cuda {

// True when the driver opened, initialised and reports at least one device.
ZOMRA_PLATFORM_EXPORT bool isFeatureAvailable();

// Number of devices the driver reports; 0 without the feature.
ZOMRA_PLATFORM_EXPORT int deviceCount();

// Applies the set of GPUs enabled for processing (bit i enables device i);
// stored in the process-wide processing resources.
ZOMRA_PLATFORM_EXPORT void setGPUFlags(quint64 flags);

// True when the feature is available and at least one of the driver's
// devices is enabled in the processing resources.
ZOMRA_PLATFORM_EXPORT bool gpusAvailableForProcessing();

// Resets the primary context of every device, releasing what earlier GPU
// work left allocated. False when the feature is unavailable or a reset
// failed.
ZOMRA_PLATFORM_EXPORT bool cudaResetAllDevices();

// Forgets the driver opened so far and opens `library` instead (a file name
// resolved by the dynamic loader, or a path). Returns isFeatureAvailable().
// The system opens "libcuda.so.1"; this exists for diagnostics and tests.
ZOMRA_PLATFORM_EXPORT bool reloadDriver(const QString& library);

} // namespace cuda
} // namespace zomra
