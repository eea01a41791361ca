// Descriptor matching speed: image pairs matched per second by the step-1
// matcher (nearest neighbour with a distance ratio) beside OpenCV's brute
// force matcher with the same ratio test on the same descriptors.
// Descriptors are synthetic 128-bit strings: the second image holds 60 % of
// the first image's descriptors with a few flipped bits, the rest unrelated.

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_match_processing.h"

#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/IDescriptorMatcher.h>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <random>
#include <vector>

namespace {

struct Pair {
    zomra::FeatureSet set{zomra::FeatureSetSettings(2), QString(), QString(), QString()};
    cv::Mat a, b;
};

const Pair& descriptors(int rows)
{
    static std::map<int, Pair> cache;
    auto it = cache.find(rows);
    if (it != cache.end())
        return it->second;
    Pair& p = cache[rows];
    std::mt19937 g(5);
    zomra::DescMat a(rows, 16, zomra::DescMat::U8), b(rows, 16, zomra::DescMat::U8);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 16; ++k)
            a.rowU8(r)[k] = std::uint8_t(g());
    for (int r = 0; r < rows; ++r) {
        const int source = (r * 7919) % rows;
        const bool related = g() % 10 < 6;
        for (int k = 0; k < 16; ++k)
            b.rowU8(r)[k] = related ? a.rowU8(source)[k] : std::uint8_t(g());
        if (related)
            for (int f = 0; f < 4; ++f)
                b.rowU8(r)[g() % 16] ^= std::uint8_t(1u << (g() % 8));
    }
    p.set.setDescriptors({a, b});
    p.a = cv::Mat(rows, 16, CV_8U, p.set.descriptors()[0].data());
    p.b = cv::Mat(rows, 16, CV_8U, p.set.descriptors()[1].data());
    return p;
}

void BM_MatchPairDistFrac(benchmark::State& state)
{
    zomra::registerMainDescriptorMatchers();
    const Pair& p = descriptors(int(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        const auto matcher = zomra::MatchProcessingCommon::createMatcher(zomra::DescriptorType(0));
        const auto m = zomra::MatchProcessingCommon::matchPairDistFrac(*matcher, p.set, 0, 1);
        found = m.size();
        benchmark::DoNotOptimize(m.data());
    }
    state.counters["matches"] = double(found);
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpenCVBFMatcherRatio(benchmark::State& state)
{
    const Pair& p = descriptors(int(state.range(0)));
    cv::BFMatcher bf(cv::NORM_HAMMING);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::vector<cv::DMatch>> knn;
        bf.knnMatch(p.a, p.b, knn, 2);
        std::vector<cv::DMatch> kept;
        for (const auto& c : knn)
            if (!c.empty() && c[0].distance <= 50.f && (c.size() < 2 || c[0].distance < 0.8f * c[1].distance))
                kept.push_back(c[0]);
        found = kept.size();
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["matches"] = double(found);
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MatchPairDistFrac)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVBFMatcherRatio)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
