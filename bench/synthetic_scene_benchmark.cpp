// Speed of the synthetic scene of the test support: building a scene for a
// block of 20 images (heightfield and texture), rendering the 20 images of
// 1200 x 900 pixels, and writing them as JPEG files with EXIF.

#include <benchmark/benchmark.h>

#include "velkad/test/SyntheticScene.h"

#include <QTemporaryDir>

#include <memory>

namespace {

using namespace velkad::test;

NadirGridOptions blockGrid()
{
    NadirGridOptions grid;
    grid.lines = 4;
    grid.imagesPerLine = 5;
    return grid;
}

const SyntheticScene& block()
{
    static const std::unique_ptr<SyntheticScene> scene = makeNadirBlock(blockGrid(), SyntheticCamera());
    return *scene;
}

void BM_SyntheticSceneBuild(benchmark::State& state)
{
    for (auto _ : state) {
        auto scene = makeNadirBlock(blockGrid(), SyntheticCamera());
        benchmark::DoNotOptimize(scene.get());
    }
}

void BM_SyntheticBlockRender(benchmark::State& state)
{
    const SyntheticScene& scene = block();
    for (auto _ : state)
        for (std::size_t i = 0; i < scene.views().size(); ++i) {
            cv::Mat image = scene.render(i);
            benchmark::DoNotOptimize(image.data);
        }
    state.counters["images"] = benchmark::Counter(double(state.iterations() * scene.views().size()),
                                                  benchmark::Counter::kIsRate);
}

void BM_SyntheticBlockWriteJpeg(benchmark::State& state)
{
    const SyntheticScene& scene = block();
    QTemporaryDir dir;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.writeImages(dir.path()));
}

BENCHMARK(BM_SyntheticSceneBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyntheticBlockRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyntheticBlockWriteJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
