#include "libzomra/init/rig_image_sampling.h"

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace zomra::rig {
namespace {

// Uniform partner in 0..i by rejection, so the draws do not depend on the
// standard library's distribution implementation.
std::size_t drawUpTo(std::mt19937& gen, std::size_t i)
{
    const std::uint64_t range = static_cast<std::uint64_t>(i) + 1;
    const std::uint64_t s = 0xFFFFFFFFull / range;
    for (;;) {
        const std::uint64_t v = gen();
        if (v < range * s)
            return static_cast<std::size_t>(v / s);
    }
}

template <class T>
void shuffle(std::vector<T>& v, std::mt19937& gen)
{
    for (std::size_t i = 1; i < v.size(); ++i)
        std::swap(v[i], v[drawUpTo(gen, i)]);
}

void markSecondaries(CameraImageVector& cams, std::uint64_t primary)
{
    for (std::size_t b = 0; b < cams.size(); ++b) {
        CameraImage& c = cams[b];
        if (b != primary && c.rigInstance == primary && c.enabled == 2)
            c.isFeatureless = true;
    }
}

std::size_t keepCount(std::size_t n, float fraction, std::size_t minimum)
{
    const float wanted = std::ceil(static_cast<float>(n) * fraction);
    return std::max(minimum, static_cast<std::size_t>(wanted));
}

} // namespace

bool anyOptimized(const std::vector<Rig>& rigs)
{
    return std::any_of(rigs.begin(), rigs.end(), [](const Rig& r) { return r.mode >= 2 && r.mode <= 5; });
}

bool anyStandard(const std::vector<Rig>& rigs)
{
    return std::any_of(rigs.begin(), rigs.end(), [](const Rig& r) { return static_cast<int>(r.mode) <= 5; });
}

bool hasAdjustedRefCam(const std::vector<Rig>& rigs)
{
    return std::any_of(rigs.begin(), rigs.end(), [](const Rig& r) { return r.adjustRefCamera; });
}

std::uint64_t secondaryCameraIndex(const std::vector<Rig>& rigs, std::uint64_t id)
{
    for (std::uint64_t r = 0; r < rigs.size(); ++r)
        if (rigs[r].secCameraIndexOf(id) >= 0)
            return r;
    return kNoCameraId;
}

std::vector<std::uint64_t> getOptimizeWithsubsetIndices(const std::vector<Rig>& rigs)
{
    std::vector<std::uint64_t> out;
    for (std::uint64_t r = 0; r < rigs.size(); ++r)
        if (rigs[r].mode == 2)
            out.push_back(r);
    return out;
}

std::vector<std::vector<std::uint64_t>> getPrimaryEnabledIndicesPerRig(const CameraImageVector& cams,
                                                                        const std::vector<std::uint64_t>& rigIndices)
{
    std::vector<std::vector<std::uint64_t>> lists(cams.rigs.size());
    for (std::size_t b = 0; b < cams.size(); ++b) {
        const CameraImage& c = cams[b];
        if (c.enabled != 2 || c.rigIndex < 0 || c.rigCameraIndex != -1)
            continue;
        const auto r = static_cast<std::uint64_t>(c.rigIndex);
        if (r < lists.size() && std::find(rigIndices.begin(), rigIndices.end(), r) != rigIndices.end())
            lists[r].push_back(b);
    }
    return lists;
}

void subSample(CameraImageVector& cams, const std::vector<std::uint64_t>& rigIndices, const SamplingSettings_t& settings)
{
    const float f = std::clamp(settings.fraction, 0.0f, 1.0f);
    log_debug() << "Running rig sampling with fraction: " << f;
    const auto lists = getPrimaryEnabledIndicesPerRig(cams, rigIndices);
    std::mt19937 gen(4);
    for (const std::vector<std::uint64_t>& list : lists) {
        if (list.size() <= 8)
            continue;
        if (settings.pairMode == 1) {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
            for (std::size_t i = 0; i + 1 < list.size(); i += 2)
                pairs.emplace_back(list[i], list[i + 1]);
            shuffle(pairs, gen);
            for (std::size_t k = keepCount(pairs.size(), f, 4); k < pairs.size(); ++k) {
                markSecondaries(cams, pairs[k].first);
                markSecondaries(cams, pairs[k].second);
            }
        } else {
            std::vector<std::uint64_t> shuffled = list;
            shuffle(shuffled, gen);
            for (std::size_t k = keepCount(shuffled.size(), f, 8); k < shuffled.size(); ++k)
                markSecondaries(cams, shuffled[k]);
        }
    }
}

} // namespace zomra::rig
