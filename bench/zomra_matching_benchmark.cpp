// Descriptor matching speed: image pairs matched per second by the step-1
// matcher (nearest neighbour with a distance ratio) beside OpenCV's brute
// force matcher with the same ratio test on the same descriptors (compared in
// double precision, as the step-1 matcher does, so both keep the same
// matches).
// Descriptors are synthetic 128-bit strings: the second image holds 60 % of
// the first image's descriptors with a few flipped bits, the rest unrelated;
// float descriptors of 128 elements likewise.
// The development photographs (../shared/data/lund, or
// $VELKAD_SHARED_DATA/lund) are measured as well when present: their
// keypoints are extracted once, each image is paired with its next two, and
// the matches of all pairs are joined into raw tracks.

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_match_processing.h"
#include "libzomra/init/zomra_track_generator.h"

#include "lund_keypoints.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/FeaturesController.h>
#include <zomra/features/IDescriptorMatcher.h>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <map>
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

// The step-1 matcher on one pair of descriptor sets.
template <class P>
void matchOnePair(benchmark::State& state, const P& p, zomra::DescriptorType type)
{
    zomra::registerMainDescriptorMatchers();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto matcher = zomra::MatchProcessingCommon::createMatcher(type);
        const auto m = zomra::MatchProcessingCommon::matchPairDistFrac(*matcher, p.set, 0, 1);
        found = m.size();
        benchmark::DoNotOptimize(m.data());
    }
    state.counters["matches"] = double(found);
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MatchPairDistFrac(benchmark::State& state)
{
    matchOnePair(state, descriptors(int(state.range(0))), zomra::DescriptorType(0));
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
            if (!c.empty() && c[0].distance <= 50.f && (c.size() < 2 || double(c[0].distance) < double(0.8f) * double(c[1].distance)))
                kept.push_back(c[0]);
        found = kept.size();
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["matches"] = double(found);
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// OpenCV's matcher spreads one pair over all cores, the step-1 matcher runs
// one pair per thread (the matching worker runs pairs side by side): wall
// time and the CPU time of the whole process are both shown, and OpenCV once
// more on one thread.
void BM_OpenCVBFMatcherRatioOneThread(benchmark::State& state)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    BM_OpenCVBFMatcherRatio(state);
    cv::setNumThreads(threads);
}

BENCHMARK(BM_MatchPairDistFrac)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OpenCVBFMatcherRatio)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OpenCVBFMatcherRatioOneThread)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Float descriptors (128 elements): the second image holds 60 % of the first
// image's descriptors with a little noise, the rest unrelated.
struct FloatPair {
    zomra::FeatureSet set{zomra::FeatureSetSettings(2), QString(), QString(), QString()};
    cv::Mat a, b;
};

const FloatPair& floatDescriptors(int rows)
{
    static std::map<int, FloatPair> cache;
    auto it = cache.find(rows);
    if (it != cache.end())
        return it->second;
    FloatPair& p = cache[rows];
    std::mt19937 g(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    zomra::DescMat a(rows, 128, zomra::DescMat::F32), b(rows, 128, zomra::DescMat::F32);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 128; ++k)
            a.rowF32(r)[k] = value(g);
    for (int r = 0; r < rows; ++r) {
        const int source = (r * 7919) % rows;
        const bool related = g() % 10 < 6;
        for (int k = 0; k < 128; ++k)
            b.rowF32(r)[k] = related ? a.rowF32(source)[k] + noise(g) : value(g);
    }
    p.set.setDescriptors({a, b});
    p.a = cv::Mat(rows, 128, CV_32F, p.set.descriptors()[0].data());
    p.b = cv::Mat(rows, 128, CV_32F, p.set.descriptors()[1].data());
    return p;
}

void BM_MatchPairDistFracFloat(benchmark::State& state)
{
    matchOnePair(state, floatDescriptors(int(state.range(0))), zomra::DescriptorType(1));
}

void BM_OpenCVBFMatcherRatioFloat(benchmark::State& state)
{
    const FloatPair& p = floatDescriptors(int(state.range(0)));
    const int threads = cv::getNumThreads();
    if (state.range(1) == 1)
        cv::setNumThreads(1);
    cv::BFMatcher bf(cv::NORM_L2);
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::vector<cv::DMatch>> knn;
        bf.knnMatch(p.a, p.b, knn, 2);
        std::vector<cv::DMatch> kept;
        for (const auto& c : knn)
            if (!c.empty() && (c.size() < 2 || double(c[0].distance) < double(0.66f) * double(c[1].distance)))
                kept.push_back(c[0]);
        found = kept.size();
        benchmark::DoNotOptimize(kept.data());
    }
    cv::setNumThreads(threads);
    state.counters["matches"] = double(found);
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MatchPairDistFracFloat)->Arg(2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Second argument: 1 for one thread, 0 for OpenCV's default.
BENCHMARK(BM_OpenCVBFMatcherRatioFloat)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The keypoints of the lund photographs (bit-string descriptors), extracted
// once per process; empty without the photographs.
struct Lund {
    zomra::FeatureSet set{zomra::FeatureSetSettings(0), QString(), QString(), QString()};
    std::vector<cv::Mat> descriptors;
    zomra::TrackPairs pairs;
};

const Lund& lund()
{
    static Lund l;
    static bool made = false;
    if (made)
        return l;
    made = true;
    const QString dir = velkad::bench::lundDir();
    if (dir.isEmpty())
        return l;
    velkad::bench::extractLundKeypoints(l.set, dir);
    for (const zomra::DescMat& d : l.set.descriptors())
        l.descriptors.push_back(cv::Mat(d.rows(), d.cols(), CV_8U, const_cast<std::uint8_t*>(d.data())));
    const std::uint32_t n = std::uint32_t(l.set.paths().size());
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = i + 1; j < n && j <= i + 2; ++j)
            l.pairs.emplace_back(i, j);
    return l;
}

void BM_LundSequentialPairs(benchmark::State& state)
{
    const Lund& l = lund();
    if (l.pairs.empty()) {
        state.SkipWithError("no lund photographs");
        return;
    }
    zomra::registerMainDescriptorMatchers();
    zomra::TrackMatches matches;
    for (auto _ : state) {
        matches.assign(l.pairs.size(), {});
        for (std::size_t p = 0; p < l.pairs.size(); ++p) {
            const auto matcher = zomra::MatchProcessingCommon::createMatcher(zomra::DescriptorType(0));
            matches[p] = zomra::MatchProcessingCommon::matchPairDistFrac(*matcher, l.set, l.pairs[p].first,
                                                                        l.pairs[p].second);
        }
    }
    std::size_t total = 0;
    for (const auto& m : matches)
        total += m.size();
    // Raw tracks of the matches, as step 1 builds them.
    auto model = std::make_shared<zomra::PerspectiveCamera0>(800.0, 512.0, 384.0, 1024, 768);
    zomra::CameraImageVector cams;
    for (int i = 0; i < l.set.paths().size(); ++i)
        cams.cameras.emplace_back(zomra::CalibCamera(model, zomra::ShutterGlobal));
    const auto tracks = zomra::TrackGenerator::buildTracks(cams, l.pairs, matches, l.set.points2(), 0.9);
    double keypoints = 0;
    for (const auto& p : l.set.points2())
        keypoints += double(p.size());
    state.counters["images"] = double(l.set.paths().size());
    state.counters["keypoints/image"] = keypoints / double(l.set.paths().size());
    state.counters["pairs"] = double(l.pairs.size());
    state.counters["matches/pair"] = double(total) / double(l.pairs.size());
    state.counters["tracks"] = double(tracks.size());
    state.counters["pairs/s"] =
        benchmark::Counter(double(state.iterations() * l.pairs.size()), benchmark::Counter::kIsRate);
}

void BM_LundSequentialPairsOpenCV(benchmark::State& state)
{
    const Lund& l = lund();
    if (l.pairs.empty()) {
        state.SkipWithError("no lund photographs");
        return;
    }
    cv::BFMatcher bf(cv::NORM_HAMMING);
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const auto& pair : l.pairs) {
            std::vector<std::vector<cv::DMatch>> knn;
            bf.knnMatch(l.descriptors[pair.first], l.descriptors[pair.second], knn, 2);
            for (const auto& c : knn)
                if (!c.empty() && c[0].distance <= 50.f && (c.size() < 2 || double(c[0].distance) < double(0.8f) * double(c[1].distance)))
                    ++total;
        }
    }
    state.counters["matches/pair"] = double(total) / double(l.pairs.size());
    state.counters["pairs/s"] =
        benchmark::Counter(double(state.iterations() * l.pairs.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LundSequentialPairs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LundSequentialPairsOpenCV)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
