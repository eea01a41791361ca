#include "libzomra/init/zomra_track_stats.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/log/Log.h>

#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/max.hpp>
#include <boost/accumulators/statistics/median.hpp>
#include <boost/accumulators/statistics/min.hpp>
#include <boost/accumulators/statistics/stats.hpp>
#include <boost/accumulators/statistics/sum.hpp>

#include <algorithm>
#include <map>

namespace zomra {

namespace {

namespace ba = boost::accumulators;
using Accumulator = ba::accumulator_set<double, ba::stats<ba::tag::median(ba::with_p_square_quantile), ba::tag::min,
                                                        ba::tag::max, ba::tag::sum, ba::tag::count>>;

FeatureStats::stat_one_t summary(const Accumulator& acc)
{
    FeatureStats::stat_one_t s;
    const std::size_t n = ba::count(acc);
    if (n == 0)
        return s;
    s.median = ba::median(acc);
    s.mean = ba::sum(acc) / double(n);
    s.min = ba::min(acc);
    s.max = ba::max(acc);
    return s;
}

// The value of `rank` (from 0) among `values` in ascending order.
std::uint64_t ranked(std::vector<std::uint64_t> values, std::size_t rank)
{
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(rank), values.end());
    return values[rank];
}

template <class Tracks, class IndexOf>
void computeStats(TrackStats& s, const Param& param, const CameraImageVector& cameras, const Tracks& tracks,
                  bool calibratedOnly, IndexOf indices)
{
    s.clear();
    const std::size_t n = cameras.size();
    log_debug() << "camvec size " << n;
    log_debug() << "tracks size " << tracks.size();

    const Inputs& inputs = param.inputs();
    std::map<std::uint64_t, std::size_t> position;
    for (const auto& camera : inputs.cameras) {
        position[camera.first] = s.ids.size();
        s.ids.push_back(camera.first);
    }
    // Camera model of every image, as a position in ids (-1 for none).
    std::vector<std::ptrdiff_t> modelOf(n, -1);
    for (std::size_t i = 0; i < n && i < inputs.images.size(); ++i) {
        const auto it = position.find(inputs.images[i].cameraId);
        if (it != position.end())
            modelOf[i] = std::ptrdiff_t(it->second);
    }

    std::vector<std::uint64_t> counter(n, 0);
    TrackStats::Matrix pairs = TrackStats::Matrix::Zero(std::ptrdiff_t(n), std::ptrdiff_t(n));
    std::vector<std::size_t> kept;
    for (const auto& track : tracks) {
        kept.clear();
        for (const long long index : indices(track))
            if (index >= 0 && static_cast<unsigned long long>(index) < n)
                kept.push_back(std::size_t(index));
        for (const std::size_t i : kept)
            ++counter[i];
        std::sort(kept.begin(), kept.end());
        for (std::size_t p = 0; p < kept.size(); ++p)
            for (std::size_t q = p + 1; q < kept.size(); ++q)
                ++pairs(std::ptrdiff_t(kept[p]), std::ptrdiff_t(kept[q]));
    }

    const std::ptrdiff_t k = std::ptrdiff_t(s.ids.size());
    s.median = TrackStats::Matrix::Zero(k, k);
    s.upperQuartile = TrackStats::Matrix::Zero(k, k);
    s.maximum = TrackStats::Matrix::Zero(k, k);
    // Shared-track counts of the image pairs, by unordered model pair.
    std::map<std::pair<std::ptrdiff_t, std::ptrdiff_t>, std::vector<std::uint64_t>> byModels;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            const std::uint64_t v = pairs(std::ptrdiff_t(a), std::ptrdiff_t(b));
            if (v == 0 || modelOf[a] < 0 || modelOf[b] < 0)
                continue;
            byModels[{std::min(modelOf[a], modelOf[b]), std::max(modelOf[a], modelOf[b])}].push_back(v);
        }
    for (const auto& [models, values] : byModels) {
        const std::size_t m = values.size();
        const auto [g, h] = models;
        s.maximum(g, h) = *std::max_element(values.begin(), values.end());
        s.upperQuartile(g, h) = m >= 4 ? ranked(values, 3 * (m / 4)) : TrackStats::kNotAvailable;
        s.median(g, h) = m >= 2 ? ranked(values, m / 2) : TrackStats::kNotAvailable;
    }

    Accumulator all;
    std::map<std::uint64_t, Accumulator> byModel;
    for (std::size_t i = 0; i < n; ++i) {
        const CameraImage& image = cameras[i];
        if (image.enabled != 2 || image.isFeatureless || (calibratedOnly && !image.isCal))
            continue;
        all(double(counter[i]));
        if (modelOf[i] >= 0)
            byModel[s.ids[std::size_t(modelOf[i])]](double(counter[i]));
    }
    s.overall = summary(all);
    for (const auto& [id, acc] : byModel)
        s.perCamera[id] = summary(acc);
}

} // namespace

void TrackStats::compute(const Param& param, const CameraImageVector& cameras, const PointTrackVector& tracks)
{
    computeStats(*this, param, cameras, tracks.tracks, true, [](const PointTrack& t) {
        std::vector<long long> out;
        for (const auto& p : t.points)
            out.push_back(p.cam);
        return out;
    });
}

void TrackStats::compute(const Param& param, const CameraImageVector& cameras, const PointTrackStructVector& tracks)
{
    computeStats(*this, param, cameras, tracks, false, [](const PointTrackStruct& t) {
        std::vector<long long> out;
        for (const auto& p : t.points)
            out.push_back(p.cam);
        return out;
    });
}

void TrackStats::clear()
{
    FeatureStats::clear();
    median.resize(0, 0);
    upperQuartile.resize(0, 0);
    maximum.resize(0, 0);
    ids.clear();
}

} // namespace zomra
