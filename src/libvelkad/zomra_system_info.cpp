#include "libvelkad/zomra_system_info.h"

#include "libvelkad/services/zomra_build_info.h"

#include <zomra/framework/System.h>
#include <zomra/log/Log.h>

#include <cmath>

namespace velkad {

namespace {
zomra::log::LogStreamer line()
{
    return zomra::log::LogStreamer(zomra::log::defaultLogSource(), zomra::log::info, QString(),
                                   zomra::log::FileAndLine(QString(), -1));
}
} // namespace

void logSystemInfo()
{
    QString build = QString("Build = %1").arg(velkad::build::buildVersion());
    if (!velkad::build::isSoftwareVersionStable())
        build += " (Preview)";
    line() << build;
    line() << "OS = " << zomra::system::operatingSystemInfo();
    line() << "CPU = " << zomra::system::longCpuInfo();
    const auto gpus = zomra::system::graphicsCardInfo();
    for (unsigned long i = 0; i < gpus.size(); ++i) {
        line() << "Graphics cards info [Device " << i << "]";
        logSystemGPU(i);
    }
    const long availableGB = std::lround(zomra::system::availableRAMMB() / 1000.0);
    line() << "Total RAM = " << zomra::system::installedRAMGB() << "GB, available RAM = " << availableGB << "GB";
}

void logSystemGPU(unsigned long index)
{
    const auto gpus = zomra::system::graphicsCardInfo();
    if (index >= gpus.size())
        return;
    const auto& g = gpus[index];
    line() << "\tDevice string: " << g.device;
    line() << "\tProvider name: " << g.provider;
    line() << "\tChipType: " << g.chipType;
    line() << "\tDriver version: " << g.driver;
    line() << "\tMemory size: " << g.memBytes << " bytes";
    line() << "\tOpenGL version: " << g.glVersion;
    line() << "\tOpenGL flags: " << g.glFlags;
}

} // namespace velkad
