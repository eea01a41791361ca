// Out-of-core tiling of a group's dense points under a memory budget: a
// synthetic group of eight clusters whose points, normals, colours and
// visibility together take several times the budget, tiled into sorted
// parts. Reports the peak memory the run added over the process's memory at
// its start (the kernel's high-water mark, reset before the run) beside the
// budget, and the size of the cloud.

#include <benchmark/benchmark.h>

#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_tile_generator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <random>
#include <string>

namespace {

// A line "<key> <n> kB" of /proc/self/status, in bytes; 0 when missing.
double statusBytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size())) * 1024.0;
    return 0.0;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

// Cluster c of the group: points on rolling ground with some clutter, each
// seen by 2 to 5 of 300 cameras.
void writeCluster(const zomra::dense::TileRunSettings& s, std::uint64_t c, std::uint64_t n,
                  zomra::geom3d::TBox<float>& box)
{
    std::mt19937 rng(static_cast<unsigned>(c + 1));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    zomra::dense::DensePoints pts;
    pts.reserve(n);
    std::vector<std::uint16_t> counts, cameras;
    counts.reserve(n);
    const float x0 = 200.0f * static_cast<float>(c % 4), y0 = 200.0f * static_cast<float>(c / 4);
    for (std::uint64_t i = 0; i < n; ++i) {
        const float x = x0 + 260.0f * u(rng), y = y0 + 260.0f * u(rng);
        const float z = 10.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + (u(rng) < 0.1f ? 20.0f * u(rng) : 0.0f);
        pts.points.emplace_back(x, y, z);
        pts.normals.emplace_back(0.0f, 0.0f, 1.0f);
        pts.colors.push_back({static_cast<std::uint8_t>(i), 128, static_cast<std::uint8_t>(c)});
        box.extend(pts.points.back());
        const auto k = static_cast<std::uint16_t>(2 + i % 4);
        counts.push_back(k);
        for (std::uint16_t j = 0; j < k; ++j)
            cameras.push_back(static_cast<std::uint16_t>((c * 37 + i + j * 11) % 300));
    }
    zomra::geom3d::TBox<float> own;
    for (const auto& p : pts.points)
        own.extend(p);
    zomra::dense::writeDensePointFile(s.clusterRawPath("g", c), pts, own);
    zomra::dense::writeVisibilityFile(s.clusterDataPath("g", c), counts, cameras);
}

void BM_TileGroupUnderBudget(benchmark::State& state)
{
    const int budgetMB = static_cast<int>(state.range(0));
    const std::uint64_t clusters = 8, perCluster = static_cast<std::uint64_t>(state.range(1));
    double peak = 0.0, parts = 0.0, onDisk = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        zomra::dense::TileRunSettings s;
        s.projectName = "bench";
        s.dataDir = dir.path() + "/data/";
        s.tempDir = dir.path() + "/temp/";
        QDir().mkpath(s.dataDir);
        QDir().mkpath(s.tempDir);
        s.maxCPUs = 1;
        s.maxRamMB = budgetMB;
        s.avgMatchesPerTrack = 4;
        zomra::geom3d::TBox<float> box;
        for (std::uint64_t c = 0; c < clusters; ++c)
            writeCluster(s, c, perCluster, box);
        onDisk = 0.0;
        for (const QFileInfo& f : QDir(s.tempDir).entryInfoList(QDir::Files))
            onDisk += static_cast<double>(f.size());
        const bool reset = resetPeak();
        const double base = statusBytes("VmRSS");
        state.ResumeTiming();

        zomra::dense::TileGenerator gen(s, "g", 300, clusters, clusters * perCluster, box);
        const bool ok = zomra::Worker::manage(gen, "Generating tiles", 1);

        state.PauseTiming();
        peak = reset ? statusBytes("VmHWM") - base : -1.0;
        parts = static_cast<double>(gen.getNoTiles());
        if (!ok)
            state.SkipWithError("tiling failed");
        state.ResumeTiming();
    }
    state.counters["budget_MB"] = budgetMB;
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["cloud_MB"] = onDisk / (1024.0 * 1024.0);
    state.counters["points"] = static_cast<double>(clusters * perCluster);
    state.counters["parts"] = parts;
}

} // namespace

// 8 x 2.5 million points (about 300 MB of points and visibility) under 64 MB
// and under 128 MB.
BENCHMARK(BM_TileGroupUnderBudget)->Args({64, 2500000})->Args({128, 2500000})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
