// The lattice bundle adjustment on a large synthetic block (500 images,
// up to 100k tracks, 0.5 px noise, 10 % outlying observations), beside the
// general least-squares solver's Schur-complement bundle adjustment on the
// same reprojection residuals. Reported: seconds per solver iteration and
// the final RMS reprojection error (per coordinate, in pixels) of the
// observations that were not planted as outliers.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/bundle/zomra_bundle_generic.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_param.h"

#include "synthetic_bundle_block.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/log/Log.h>

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>


#include <omp.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <random>

using namespace zomra;

namespace {

constexpr int kThreads = 4;

using SyntheticBlock = velkad::bench::SyntheticBundleBlock;
using velkad::bench::inlierRms;

// 25 x 20 images 60 m apart and 100k ground points.
const SyntheticBlock& largeBlock()
{
    static const SyntheticBlock block = velkad::bench::makeSyntheticBundleBlock(25, 20, 60.0, 100000);
    return block;
}

SyntheticBlock perturbedBlock()
{
    return velkad::bench::perturbed(largeBlock());
}

using velkad::bench::TrialCounter;

// What the adjustments take besides the block: all empty.
struct EmptyInputs
{
    PointTrackStructVector raw;
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector oris;
    ProcCoordConverter converter;
    Param param;
};

// Runs `adjust` on a fresh perturbed copy of the large block per iteration
// and reports its time and final error; `report` adds its own counters.
template <class Adjust, class Report>
void adjustLargeBlock(benchmark::State& state, Adjust adjust, Report report)
{
    omp_set_num_threads(kThreads);
    largeBlock();
    for (auto _ : state) {
        state.PauseTiming();
        SyntheticBlock b = perturbedBlock();
        EmptyInputs in;
        TrialCounter counter;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = adjust(b, in);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("adjustment failed");
        state.counters["seconds"] = seconds;
        state.counters["rms_px"] = inlierRms(b);
        state.counters["rms_kept_px"] = inlierRms(b, true);
        report(b, counter, seconds);
        state.ResumeTiming();
    }
}

void BM_LatticeBundle(benchmark::State& state)
{
    adjustLargeBlock(
        state,
        [](SyntheticBlock& b, EmptyInputs& in) {
            return bundle::bundleLatticeGPSGCP(in.param, b.tracks, in.raw, in.controls, in.scales, in.oris, b.cameras,
                                               in.converter, OptimIntNone, OptimExtSix, 0, 0.1, 0.01, 0.1, 100.0, 0.0,
                                               1e-8, 0.0, 1e-8, -1, QStringLiteral("Optimize"), OptimizerStandard);
        },
        [&state](const SyntheticBlock& b, const TrialCounter& counter, double seconds) {
            state.counters["iterations"] = double(counter.trials.load());
            state.counters["s_per_iteration"] = seconds / double(std::max(1L, counter.trials.load()));
            double observations = 0;
            for (const PointTrack& t : b.tracks.tracks)
                observations += double(t.points.size());
            state.counters["observations"] = observations;
        });
}

// The rig lattice adjustment and the generic adjustment on the same block:
// total time and the final error.
void BM_RigLatticeBundle(benchmark::State& state)
{
    adjustLargeBlock(
        state,
        [](SyntheticBlock& b, EmptyInputs& in) {
            return bundle::bundleLatticeGPSGCPRig(
                in.param, b.tracks, in.raw, in.controls, in.scales, in.oris, b.cameras, in.converter, OptimIntNone,
                OptimExtSix, bundle::RigProcOverrideNone, false, 0, 0.1, 0.01, 0.1, 100.0, 0.0, 1e-8, 0.0, 1e-8, 0.0,
                -1, QStringLiteral("Optimize"), OptimizerStandard, {});
        },
        [](const SyntheticBlock&, const TrialCounter&, double) {});
}

void BM_GenericBundle(benchmark::State& state)
{
    adjustLargeBlock(
        state,
        [](SyntheticBlock& b, EmptyInputs& in) {
            std::vector<unsigned> images(b.cameras.size());
            for (std::size_t i = 0; i < images.size(); ++i)
                images[i] = static_cast<unsigned>(i);
            return bundle::bundleCERESGeneral(images, 0, 0, true, 100.0, 1e-10, 0.1, 0.01, 0.001, OptimExtSix,
                                              OptimIntNone, in.param, bundle::RigProcOverrideIgnore, false, true, -1,
                                              QStringLiteral("Optimize"), 0.0, 0.0, 0.0, in.converter, b.cameras,
                                              in.raw, b.tracks, in.controls, in.scales, in.oris) != 0;
        },
        [](const SyntheticBlock&, const TrialCounter&, double) {});
}

// Reprojection residual of one observation with the analytic derivatives of
// the platform's camera model; the camera's own internals stay fixed.
class Reprojection : public ceres::SizedCostFunction<2, 6, 3>
{
public:
    Reprojection(const CalibCamera& camera, const CalibratedImagePoint& o) : m_camera(camera), m_o(o) {}
    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override
    {
        double jxM[32], jyM[32], jxS[3], jyS[3];
        const double f = 1.0 / m_o.scale;
        if (!compJacMS(m_camera, nullptr, parameters[0], parameters[1], m_o.p2.x(), m_o.p2.y(), f, jxM, jyM, jxS, jyS,
                       residuals[0], residuals[1], OptimIntNone, OptimExtSix))
            return false;
        if (jacobians) {
            if (jacobians[0])
                for (int k = 0; k < 6; ++k) {
                    jacobians[0][k] = jxM[k];
                    jacobians[0][6 + k] = jyM[k];
                }
            if (jacobians[1])
                for (int k = 0; k < 3; ++k) {
                    jacobians[1][k] = jxS[k];
                    jacobians[1][3 + k] = jyS[k];
                }
        }
        return true;
    }

private:
    const CalibCamera& m_camera;
    CalibratedImagePoint m_o;
};

void BM_SchurReference(benchmark::State& state)
{
    largeBlock();
    for (auto _ : state) {
        state.PauseTiming();
        SyntheticBlock b = perturbedBlock();
        std::vector<std::vector<double>> motion(b.cameras.size());
        for (std::size_t i = 0; i < b.cameras.size(); ++i) {
            motion[i].resize(6);
            b.cameras[i].calibCamera->ext().getParameters(motion[i].data(), OptimExtSix);
        }
        ceres::Problem::Options po;
        po.cost_function_ownership = ceres::TAKE_OWNERSHIP;
        po.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        ceres::Problem problem(po);
        ceres::CauchyLoss loss(1.0);
        for (PointTrack& t : b.tracks.tracks)
            for (const CalibratedImagePoint& o : t.points)
                problem.AddResidualBlock(new Reprojection(*b.cameras[std::size_t(o.cam)].calibCamera, o), &loss,
                                         motion[std::size_t(o.cam)].data(), t.p3.data());
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::SPARSE_SCHUR;
        options.sparse_linear_algebra_library_type = ceres::SUITE_SPARSE;
        options.max_num_iterations = 50;
        options.num_threads = kThreads;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        state.ResumeTiming();
        ceres::Solve(options, &problem, &summary);
        state.PauseTiming();
        for (std::size_t i = 0; i < b.cameras.size(); ++i)
            b.cameras[i].calibCamera->ext().setParameters(motion[i].data(), OptimExtSix, true);
        state.counters["iterations"] = double(summary.iterations.size());
        state.counters["s_per_iteration"] = summary.total_time_in_seconds / double(std::max<std::size_t>(1, summary.iterations.size()));
        state.counters["rms_px"] = inlierRms(b);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_LatticeBundle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SchurReference)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RigLatticeBundle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_GenericBundle)->Iterations(1)->Unit(benchmark::kSecond);
