#include "libzomra/feature/zomra_feature_stats.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/math/Median.h>

#include <algorithm>
#include <limits>

namespace zomra {

namespace {

FeatureStats::stat_one_t startingFigures()
{
    FeatureStats::stat_one_t s;
    s.min = std::numeric_limits<double>::max();
    return s;
}

void add(FeatureStats::stat_one_t& s, double g)
{
    s.mean += g;
    if (g <= s.min)
        s.min = g;
    if (g >= s.max)
        s.max = g;
}

} // namespace

void FeatureStats::compute(const Param& param, const CameraImageVector& cameraImages,
                           const std::vector<std::uint64_t>& keypointCounts, bool allImages)
{
    overall = startingFigures();
    perCamera.clear();
    const Inputs& inputs = param.inputs();
    for (const auto& camera : inputs.cameras)
        perCamera[camera.first] = startingFigures();

    std::vector<std::uint64_t> all;
    std::map<unsigned long, std::vector<std::uint64_t>> byCamera;
    const std::size_t n = std::min({keypointCounts.size(), cameraImages.size(), inputs.images.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const CameraImage& image = cameraImages[i];
        const bool counted = (allImages || (image.enabled == 2 && image.isCal)) && !image.isFeatureless;
        if (!counted)
            continue;
        const std::uint64_t c = keypointCounts[i];
        const double g = double(c);
        all.push_back(c);
        add(overall, g);
        const unsigned long key = inputs.image(i).cameraId;
        byCamera[key].push_back(c);
        // A model the project does not list starts from zeros.
        add(perCamera[key], g);
    }

    if (all.empty()) {
        overall.median = 0.0;
    } else {
        overall.median = double(math::median(all, all.size() / 2));
        overall.mean /= double(all.size());
    }
    for (auto it = perCamera.begin(); it != perCamera.end();) {
        const auto list = byCamera.find(it->first);
        if (list == byCamera.end()) {
            it = perCamera.erase(it);
            continue;
        }
        std::vector<std::uint64_t>& values = list->second;
        it->second.median = double(math::median(values, values.size() / 2));
        it->second.mean /= double(values.size());
        ++it;
    }
}

void FeatureStats::clear()
{
    overall = stat_one_t();
    perCamera.clear();
}

bool FeatureStats::empty() const
{
    return perCamera.empty() && overall.max == 0.0;
}

std::ostream& operator<<(std::ostream& os, const FeatureStats::stat_one_t& s)
{
    return os << "median " << s.median << ", mean " << s.mean << ", min " << s.min << ", max " << s.max;
}

} // namespace zomra
