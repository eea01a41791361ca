#pragma once

#include <zomra/PlatformExport.h>

#include <QString>

#include <QtGlobal>
#include <vector>

// Facts about the machine the program runs on. All functions may be called
// from any thread; each reads the system afresh (nothing is cached).
namespace zomra::system {

// Memory the system can give to new work now (MemAvailable), in MiB; 0 when
// unknown.
ZOMRA_PLATFORM_EXPORT int availableRAMMB();
// Installed memory in GiB, rounded to the nearest whole GiB (at least 1 when
// any memory is reported); 0 when unknown.
ZOMRA_PLATFORM_EXPORT int installedRAMGB();

// Physical processor cores: distinct (package, core) pairs of the online
// processors. Falls back to noLogicalCPUs() when the topology is unreadable.
ZOMRA_PLATFORM_EXPORT int noPhysicalCPUs();
// Online logical processors (hardware threads); at least 1.
ZOMRA_PLATFORM_EXPORT int noLogicalCPUs();

// Readable descriptions for logs and reports.
ZOMRA_PLATFORM_EXPORT QString operatingSystemInfo(); // distribution, kernel and architecture
ZOMRA_PLATFORM_EXPORT QString cpuInfo();             // processor model
ZOMRA_PLATFORM_EXPORT QString longCpuInfo();         // model, cores and threads
ZOMRA_PLATFORM_EXPORT QString ramInfo();             // installed memory, e.g. "16 GB"

// One graphics adapter.
struct ZOMRA_PLATFORM_EXPORT gpuData_t {
    QString device;     // device name, or "PCI device vvvv:dddd" without a name table
    QString driver;     // kernel driver, with its version when the driver reports one
    QString provider;   // vendor name, or "0xvvvv" without a name table
    QString chipType;   // PCI ids "vvvv:dddd"
    quint64 memBytes = 0;  // dedicated memory when the driver reports it, else 0
    quint64 glFlags = 0;   // OpenGL facts: 0 here, there is no GL context
    quint64 glVersion = 0;
};

// The display-class PCI devices, ordered by PCI address (the same order on
// every call). Empty on a machine without any.
ZOMRA_PLATFORM_EXPORT std::vector<gpuData_t> graphicsCardInfo();
// The device names of graphicsCardInfo() joined by ", "; "None" when empty.
ZOMRA_PLATFORM_EXPORT QString graphicsCardNames();

// Free space for an unprivileged user on the file system holding path, in GiB.
// A path that does not exist yet is measured at its nearest existing ancestor.
// -1 when nothing can be measured.
ZOMRA_PLATFORM_EXPORT double availableHDDGB(const QString& path);

// Processor features of the running machine.
ZOMRA_PLATFORM_EXPORT bool hasSSE3();
// 1 when the x86 population-count instruction exists, 2 on ARM with NEON,
// 0 when neither.
ZOMRA_PLATFORM_EXPORT int hasPOPCNT();

} // namespace zomra::system
