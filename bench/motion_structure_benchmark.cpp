// The motion-and-structure adjustment (poses and points, internals fixed) on
// a synthetic block of 300 images and 30k ground points (0.5 px noise, 10 %
// outlying observations), beside the classic lattice adjustment of the same
// unknowns. Reported: seconds per damping trial, the number of trials and
// the final RMS reprojection error (per coordinate, in pixels) of the
// observations that were not planted as outliers.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_motion_structure.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include "synthetic_bundle_block.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/log/Log.h>

#include <benchmark/benchmark.h>

#include <omp.h>

#include <atomic>
#include <chrono>
#include <random>

using namespace zomra;

namespace {

constexpr int kThreads = 4;

using SyntheticBlock = velkad::bench::SyntheticBundleBlock;
using velkad::bench::inlierRms;

// 20 x 15 images 30 m apart and 30k ground points.
const SyntheticBlock& block()
{
    static const SyntheticBlock b = velkad::bench::makeSyntheticBundleBlock(20, 15, 30.0, 30000);
    return b;
}

SyntheticBlock perturbedBlock()
{
    return velkad::bench::perturbed(block());
}

using velkad::bench::TrialCounter;

template <class Adjust>
void run(benchmark::State& state, Adjust adjust)
{
    omp_set_num_threads(kThreads);
    block();
    for (auto _ : state) {
        state.PauseTiming();
        SyntheticBlock b = perturbedBlock();
        TrialCounter counter;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = adjust(b);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("adjustment failed");
        state.counters["trials"] = double(counter.trials.load());
        state.counters["s_per_trial"] = seconds / double(std::max(1L, counter.trials.load()));
        state.counters["rms_px"] = inlierRms(b);
        state.ResumeTiming();
    }
}

void BM_MotionStructure(benchmark::State& state)
{
    run(state, [](SyntheticBlock& b) {
        return BundleMotStr::bundleMotStrLattice(b.tracks, b.cameras, 1, 0.0, 0.01, 1e-5, 100.0, OptimExtSix, -1,
                                                 QStringLiteral("Optimize"), OptimizerStandard) == 1;
    });
}

void BM_ClassicLattice(benchmark::State& state)
{
    run(state, [](SyntheticBlock& b) {
        PointTrackStructVector raw;
        return bundle::bundleLattice(b.tracks, raw, b.cameras, 0, 0.0, 0.01, OptimIntNone, OptimExtSix, -1,
                                     QStringLiteral("Optimize"), OptimizerStandard);
    });
}

} // namespace

BENCHMARK(BM_MotionStructure)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ClassicLattice)->Iterations(1)->Unit(benchmark::kSecond);
