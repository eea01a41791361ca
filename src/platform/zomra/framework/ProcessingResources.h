#pragma once

#include <zomra/PlatformExport.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace zomra {

// The share of the machine that processing may use: CPU threads, memory and
// the GPUs enabled for processing. The values live in memory only; the GUI
// stores the user's choice and sets it at start-up.
//
// Defaults: every logical CPU, the installed memory, every GPU enabled.
// The GPUs are the NVIDIA display adapters of the machine in PCI order; bit i
// of the flags enables GPU i.
//
// Thread-safety: every member may be called from any thread (one mutex).
class ZOMRA_PLATFORM_EXPORT ProcessingResources {
public:
    ProcessingResources();
    ProcessingResources(const ProcessingResources&) = delete;
    ProcessingResources& operator=(const ProcessingResources&) = delete;

    // CPU threads processing may use; at least 1 (smaller values are taken as 1).
    int maxCPUs() const;
    void setMaxCPUs(int cpus);

    // Memory processing may use, in MiB and in whole GiB.
    int maxRamMB() const;
    int maxRamGB() const;
    // Sets the memory budget in GiB; at least 1 (smaller values are taken as 1).
    void setMaxRAMGB(int gb);

    quint64 gpuFlags() const;
    void setGPUFlags(quint64 flags);
    // Enables or disables GPU i; an index outside 0..63 is ignored.
    void setGPUFlag(int i, bool enabled);

    int gpuCount() const;
    // The name of GPU i; empty for an index outside 0..gpuCount()-1.
    QString gpuName(int i) const;
    // True when i is a GPU of the machine and its flag is set.
    bool gpuEnabled(int i) const;

private:
    mutable std::mutex m_mutex;
    int m_maxCPUs = 1;
    int m_maxRamMB = 1024;
    quint64 m_gpuFlags = 0;
    QStringList m_gpuNames;
};

// The process-wide processing resources; never null (created on first use).
ZOMRA_PLATFORM_EXPORT ProcessingResources* getProcessingResources();

} // namespace zomra
