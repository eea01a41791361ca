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

// A grid of 20 x 15 slightly tilted nadir images 30 m apart at 100 m,
// focal 1000 px, 2000 x 1500 px, over undulating ground, and the tracks of
// 30k ground points seen in two or more images.
struct SyntheticBlock
{
    CameraImageVector cameras;
    PointTrackVector tracks;
    std::vector<std::vector<bool>> outlierObservation;
};

const SyntheticBlock& block()
{
    static const SyntheticBlock b = [] {
        const int columns = 20, rows = 15, points = 30000;
        const double spacing = 30.0, height = 100.0, noisePx = 0.5, outlierFraction = 0.1, outlierPx = 60.0;
        std::mt19937 g(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_real_distribution<double> unit(0.0, 1.0), tilt(-0.03, 0.03);
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
        model->setCameraIndex(0);
        SyntheticBlock b;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                CameraImage image(CalibCamera(model, ShutterGlobal));
                RotationMatrix R;
                R.setOmegaPhiKappa(tilt(g), tilt(g), tilt(g));
                image.calibCamera->ext().setRotation(R, true);
                image.calibCamera->ext().setTranslation(Eigen::Vector3d(spacing * c, spacing * r, height), true);
                image.isCal = true;
                image.enabled = 2;
                b.cameras.cameras.push_back(image);
            }
        const double sizeX = spacing * (columns - 1), sizeY = spacing * (rows - 1);
        for (int p = 0; p < points; ++p) {
            const double x = -10.0 + (sizeX + 20.0) * unit(g), y = -10.0 + (sizeY + 20.0) * unit(g);
            const Eigen::Vector3d X(x, y, 25.0 * std::sin(x / 17.0) * std::cos(y / 23.0));
            PointTrack t;
            std::vector<bool> moved;
            for (std::size_t i = 0; i < b.cameras.size(); ++i) {
                Eigen::Vector2d px;
                if (!projection::projectCheck(*b.cameras[i].calibCamera, X, px))
                    continue;
                CalibratedImagePoint obs;
                obs.cam = static_cast<int>(i);
                obs.p2 = px + noisePx * Eigen::Vector2d(noise(g), noise(g));
                const bool outlier = unit(g) < outlierFraction;
                if (outlier) {
                    const double a = 2.0 * M_PI * unit(g);
                    obs.p2 += outlierPx * Eigen::Vector2d(std::cos(a), std::sin(a));
                }
                t.points.push_back(obs);
                moved.push_back(outlier);
            }
            if (t.points.size() < 2)
                continue;
            t.p3 = X;
            t.index = static_cast<int>(b.tracks.tracks.size());
            t.useInBundle = true;
            b.tracks.tracks.push_back(t);
            b.outlierObservation.push_back(moved);
        }
        return b;
    }();
    return b;
}

SyntheticBlock perturbedBlock()
{
    SyntheticBlock b = block();
    std::mt19937 g(3);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        CameraExternals& ext = b.cameras[i].calibCamera->ext();
        std::vector<double> p = ext.parameters();
        for (int k = 0; k < 3; ++k) {
            p[std::size_t(k)] += 0.002 * n(g);
            p[std::size_t(k + 3)] += 0.3 * n(g);
        }
        ext.setParameters(p.data(), OptimExtSix, true);
    }
    for (PointTrack& t : b.tracks.tracks)
        t.p3 += 0.2 * Eigen::Vector3d(n(g), n(g), n(g));
    return b;
}

double inlierRms(const SyntheticBlock& b)
{
    double sum = 0;
    long n = 0;
    for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k) {
        const PointTrack& t = b.tracks.tracks[k];
        for (std::size_t j = 0; j < t.points.size(); ++j) {
            if (b.outlierObservation[k][j])
                continue;
            const CalibratedImagePoint& o = t.points[j];
            sum += projection::projectionError(*b.cameras[std::size_t(o.cam)].calibCamera, t.p3, o.p2).squaredNorm();
            n += 2;
        }
    }
    return std::sqrt(sum / double(n));
}

// Counts the trial lines of the iterations.
class TrialCounter : public log::LogSink
{
public:
    TrialCounter() { log::addSink(this); }
    ~TrialCounter() override { log::removeSink(this); }
    void log(const log::LogLine& line) override
    {
        if (line.message.startsWith(QLatin1String("Bund: ")))
            ++trials;
    }
    std::atomic<long> trials{0};
};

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
