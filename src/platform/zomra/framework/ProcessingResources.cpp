#include "zomra/framework/ProcessingResources.h"

#include "zomra/framework/System.h"

#include <algorithm>
#include <limits>

namespace zomra {

namespace {

constexpr int kMiBPerGiB = 1024;
constexpr int kMaxGpus = 64; // one bit each in the flags
constexpr const char* kNvidiaVendor = "10de";

} // namespace

ProcessingResources::ProcessingResources()
{
    m_maxCPUs = system::noLogicalCPUs();
    // The whole installed memory, in MiB as the rest of the program counts it.
    m_maxRamMB = std::max(1, system::installedRAMGB()) * kMiBPerGiB;
    for (const system::gpuData_t& card : system::graphicsCardInfo()) {
        // Only these adapters can run the GPU processing code.
        if (card.chipType.startsWith(QLatin1String(kNvidiaVendor)) && m_gpuNames.size() < kMaxGpus)
            m_gpuNames << card.device;
    }
    const int n = m_gpuNames.size();
    m_gpuFlags = n >= kMaxGpus ? ~quint64(0) : (quint64(1) << n) - 1;
}

int ProcessingResources::maxCPUs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxCPUs;
}

void ProcessingResources::setMaxCPUs(int cpus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxCPUs = std::max(1, cpus);
}

int ProcessingResources::maxRamMB() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxRamMB;
}

int ProcessingResources::maxRamGB() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxRamMB / kMiBPerGiB;
}

void ProcessingResources::setMaxRAMGB(int gb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Capped so that the MiB value still fits an int.
    m_maxRamMB = std::clamp(gb, 1, std::numeric_limits<int>::max() / kMiBPerGiB) * kMiBPerGiB;
}

quint64 ProcessingResources::gpuFlags() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gpuFlags;
}

void ProcessingResources::setGPUFlags(quint64 flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gpuFlags = flags;
}

void ProcessingResources::setGPUFlag(int i, bool enabled)
{
    if (i < 0 || i >= kMaxGpus)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const quint64 bit = quint64(1) << i;
    m_gpuFlags = enabled ? (m_gpuFlags | bit) : (m_gpuFlags & ~bit);
}

int ProcessingResources::gpuCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gpuNames.size();
}

QString ProcessingResources::gpuName(int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return i >= 0 && i < m_gpuNames.size() ? m_gpuNames.at(i) : QString();
}

bool ProcessingResources::gpuEnabled(int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return i >= 0 && i < m_gpuNames.size() && (m_gpuFlags >> i) & 1u;
}

} // namespace zomra
