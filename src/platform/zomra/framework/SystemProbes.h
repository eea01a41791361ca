#pragma once
// Readers behind zomra::system, parameterised by the folders they read so that
// they can be run on a prepared tree. Callers use <zomra/framework/System.h>.

#include <zomra/framework/System.h>

#include <QByteArray>
#include <QString>

#include <vector>

namespace zomra::system::detail {

// Display-class devices (PCI class 0x03xxxx) under pciDevicesDir (the layout of
// /sys/bus/pci/devices), ordered by device folder name. Names come from the
// PCI id table at pciIdsPath when it is readable; driver versions from
// moduleDir/<driver>/version.
std::vector<gpuData_t> graphicsCards(const QString& pciDevicesDir, const QString& pciIdsPath,
                                     const QString& moduleDir);

// Distinct (physical_package_id, core_id) pairs of the online cpuN folders
// under cpuDir (the layout of /sys/devices/system/cpu); 0 when none is readable.
int physicalCores(const QString& cpuDir);

// The value in KiB of a "Name:   123 kB" line of a meminfo text; -1 when absent.
long long meminfoKiB(const QByteArray& meminfo, const QByteArray& name);

} // namespace zomra::system::detail
