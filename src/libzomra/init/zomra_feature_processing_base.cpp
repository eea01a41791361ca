#include "libzomra/init/zomra_feature_processing_base.h"

#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/System.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zomra {

namespace {

constexpr double kMBPerMegapixel = 55.0;
constexpr double kFixedMB = 200.0;
constexpr double kUsableShare = 0.8;
// A budget of 0 MB or less (no RAM setting, or none reported available)
// plans as the smallest positive budget rather than dividing by zero.
constexpr double kSmallestBudgetMB = 1.0;

} // namespace

FeatureProcessingBase::FeatureProcessingBase(const Param& param) : param(param) {}

FeatureProcessingBase::~FeatureProcessingBase() = default;

double FeatureProcessingBase::getRamPerImageMB(unsigned long width, unsigned long height)
{
    return static_cast<double>(width) * static_cast<double>(height) / 1000000.0 * kMBPerMegapixel + kFixedMB;
}

void FeatureProcessingBase::optimalTileSize(const CamerasData& cameras, int ramLimitMB, double scale,
                                            int& tileWidth, int& tileHeight, double& ramMB)
{
    optimalTileSize(cameras, ramLimitMB, system::availableRAMMB(), scale, tileWidth, tileHeight, ramMB);
}

void FeatureProcessingBase::optimalTileSize(const CamerasData& cameras, int ramLimitMB, int availableMB,
                                            double scale, int& tileWidth, int& tileHeight, double& ramMB)
{
    std::uint64_t W = 0, H = 0;
    for (const auto& [id, camera] : cameras) {
        const std::uint64_t w = camera.params.width, h = camera.params.height;
        if (w * h > W * H) {
            W = w;
            H = h;
        }
    }

    double R = static_cast<double>(std::min(ramLimitMB, availableMB));
    log_info() << "Available RAM = " << R << "MB";
    log_info() << "Largest image size: " << static_cast<unsigned long>(W) << "x" << static_cast<unsigned long>(H)
               << " feature scale " << scale;
    if (!(R > 0.0))
        R = kSmallestBudgetMB;

    std::uint64_t w = static_cast<std::uint64_t>(static_cast<double>(W) * scale);
    std::uint64_t h = static_cast<std::uint64_t>(static_cast<double>(H) * scale);
    const double need = getRamPerImageMB(w, h);
    if (need > R) {
        const auto n = static_cast<std::uint64_t>(std::ceil(std::sqrt(need / R)));
        w /= n;
        h /= n;
        log_info() << "Partition " << static_cast<unsigned long>(n);
    }
    tileWidth = static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(w, INT32_MAX)));
    tileHeight = static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(h, INT32_MAX)));
    ramMB = R;
}

int FeatureProcessingBase::workersFor(double ramMB, double tileMB, int physicalCPUs)
{
    const int cap = std::max(4, 2 * physicalCPUs);
    const double k = kUsableShare * ramMB / tileMB;
    if (!(k >= 1.0))
        return 1;
    return k >= cap ? cap : std::min(cap, static_cast<int>(k));
}

int FeatureProcessingBase::optimalNumWorkers()
{
    const double scale = param.initial().imageScale;
    const int limit = getProcessingResources()->maxRamMB();
    double R = 0.0;
    optimalTileSize(param.inputs().cameras, limit, scale, tileWidth, tileHeight, R);
    const double M = getRamPerImageMB(static_cast<unsigned long>(tileWidth), static_cast<unsigned long>(tileHeight));
    ZOMRA_LOG(log::debug) << "Image size " << M << " MB " << "available RAM " << R << " MB";
    return workersFor(R, M, system::noPhysicalCPUs());
}

} // namespace zomra
