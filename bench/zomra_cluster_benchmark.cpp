// Camera clustering of synthetic image blocks: cameras on a grid of flight
// lines, each seeing the ground points under its footprint (about seven
// cameras per point), split into clusters of at most 30 cameras.

#include "libdense/zomra_cluster_generator.h"
#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Block
{
    zomra::dense::MaskMap masks;
    std::vector<zomra::dense::DenseCamera> cameras;
    std::shared_ptr<zomra::dense::DenseTrackVector> tracks;
    std::vector<std::uint64_t> cameraIndices, trackIndices;
};

// columns x rows cameras one spacing apart; footprints of 3 x 2.4 spacings;
// 100 ground points per square spacing.
void makeBlock(Block& b, int columns, int rows)
{
    const std::uint64_t n = std::uint64_t(columns) * std::uint64_t(rows);
    for (std::uint64_t i = 0; i < n; ++i) {
        b.cameras.emplace_back(b.masks, i, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), true);
        b.cameraIndices.push_back(i);
    }
    b.tracks = zomra::dense::makeDenseTrackVector(n);
    std::mt19937 g(11);
    std::uniform_real_distribution<double> x(-1.0, double(columns)), y(-1.0, double(rows));
    zomra::dense::withCameraIndexType(n, [&](auto type) {
        using T = decltype(type);
        std::vector<T> seen;
        for (int p = 0; p < 100 * (columns + 1) * (rows + 1); ++p) {
            const double px = x(g), py = y(g);
            seen.clear();
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    if (std::abs(px - c) <= 1.5 && std::abs(py - r) <= 1.2)
                        seen.push_back(T(r * columns + c));
            if (seen.size() < 2)
                continue;
            b.trackIndices.push_back(b.tracks->getNoPoints());
            b.tracks->addTrack<T>(Eigen::Vector3f(float(px), float(py), 0.0f), seen);
        }
    });
}

// Arguments: columns, rows.
void BM_ClusterGeneration(benchmark::State& state)
{
    Block b;
    makeBlock(b, int(state.range(0)), int(state.range(1)));
    zomra::DenseParams options;
    zomra::dense::DenseProcParams params(options);
    params.maxPhotosPerCluster = 30;
    params.maxCPUs = 1;
    std::uint64_t clusters = 0, memberships = 0;
    for (auto _ : state) {
        zomra::dense::ClusterGenerator gen(params, b.cameras, *b.tracks, b.cameraIndices, b.trackIndices, "g");
        if (!zomra::Worker::manage(gen, "clusters", 1)) {
            state.SkipWithError("clustering failed");
            break;
        }
        clusters = gen.getNoClusters();
        memberships = 0;
        for (std::uint64_t k = 0; k < clusters; ++k)
            memberships += gen.getCameraIndices(k).size();
    }
    state.counters["cameras"] = double(b.cameras.size());
    state.counters["tracks"] = double(b.tracks->getNoPoints());
    state.counters["clusters"] = double(clusters);
    state.counters["memberships"] = double(memberships);
}
BENCHMARK(BM_ClusterGeneration)->Args({20, 10})->Args({40, 10})->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
