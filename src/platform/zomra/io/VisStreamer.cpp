#include "zomra/io/VisStreamer.h"

namespace zomra::io {

namespace {

constexpr uint16_t kMajor = 1;
constexpr uint16_t kMinor = 0;

bool validWidth(uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }

} // namespace

bool VisStreamer::openWrite(const QString& path)
{
    if (!open(path, Write))
        return false;
    header().set_version(kMajor, kMinor);
    return true;
}

bool VisStreamer::makeCameraInfos(uint64_t n, uint32_t width)
{
    return validWidth(width) && header().update(CameraInfos, n, width);
}

bool VisStreamer::makeCameraIndices(uint64_t n, uint32_t width)
{
    return validWidth(width) && header().update(CameraIndices, n, width);
}

bool VisStreamer::makeWeights(uint64_t n) { return header().update(Weights, n, 4); }

} // namespace zomra::io
