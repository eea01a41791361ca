// Geometric verification of image pairs: the essential-matrix RANSAC of the
// processing library beside OpenCV's findEssentialMat on the same synthetic
// pairs (400 ray pairs, 30% outliers, 0.5 px noise at a focal length of
// 1000 px). Items per second are verified pairs per second.

#include "libzomra/init/zomra_essential_matrix_estimator.h"
#include "libzomra/init/zomra_essential_matrix_hartley.h"
#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_ransac.h"

#include <benchmark/benchmark.h>

#ifdef VELKAD_BENCH_OPENCV
#include <opencv2/calib3d.hpp>
#endif

#include <Eigen/Geometry>

#include <random>
#include <vector>

namespace {

using Samples = zomra::PairSamples<zomra::PairSample>;

constexpr double kThreshold = 0.0015; // 1.5 px at 1000 px

std::vector<Samples> makePairs(int count)
{
    std::vector<Samples> pairs;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.0005);
    for (int k = 0; k < count; ++k) {
        const Eigen::Matrix3d R =
            Eigen::AngleAxisd(0.2 + 0.1 * u(rng), Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized())
                .toRotationMatrix();
        const Eigen::Vector3d t = Eigen::Vector3d(1.0, 0.3 * u(rng), 0.2 * u(rng)).normalized();
        Samples s;
        for (int i = 0; i < 400; ++i) {
            const Eigen::Vector3d ray(0.8 * u(rng), 0.6 * u(rng), 1.0);
            const Eigen::Vector3d X = (4.0 + 3.0 * (u(rng) + 1.0)) * ray;
            const Eigen::Vector3d X2 = R * X + t;
            Eigen::Vector3d x1 = X / X.z();
            Eigen::Vector3d x2 = X2 / X2.z();
            if (i < 120)
                x2 = Eigen::Vector3d(0.8 * u(rng), 0.6 * u(rng), 1.0);
            x1.head<2>() += Eigen::Vector2d(noise(rng), noise(rng));
            x2.head<2>() += Eigen::Vector2d(noise(rng), noise(rng));
            s.push_back(zomra::PairSample(x1, x2, 1.0));
        }
        pairs.push_back(std::move(s));
    }
    return pairs;
}

const std::vector<Samples>& pairs()
{
    static const std::vector<Samples> p = makePairs(16);
    return p;
}

template <class Alg>
void BM_EssentialRansac(benchmark::State& state)
{
    const auto method = static_cast<zomra::ransac::Method>(state.range(0));
    std::size_t k = 0;
    for (auto _ : state) {
        const Samples& s = pairs()[k++ % pairs().size()];
        zomra::EssentialMatrixModel<Alg> model;
        zomra::MultipleSolutionErrorEstimator<zomra::TwoSidedSampsonErrorEstimator> est{
            zomra::TwoSidedSampsonErrorEstimator(kThreshold)};
        zomra::RANSAC ransac;
        benchmark::DoNotOptimize(ransac.estimate(model, s, est, method, 0.99, 5000, 0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK_TEMPLATE(BM_EssentialRansac, zomra::EssentialMatrix5PtAlgorithm)->Arg(0)->Arg(1)->Arg(3);
BENCHMARK_TEMPLATE(BM_EssentialRansac, zomra::EssentialMatrix5PtAlgorithmNister)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_EssentialRansac, zomra::EssentialMatrix5PtAlgorithmHartley)->Arg(0);

#ifdef VELKAD_BENCH_OPENCV
void BM_OpenCvFindEssentialMat(benchmark::State& state)
{
    std::vector<std::vector<cv::Point2d>> p1, p2;
    for (const Samples& s : pairs()) {
        p1.emplace_back();
        p2.emplace_back();
        for (const auto& p : s.pairs) {
            p1.back().emplace_back(p.first.x(), p.first.y());
            p2.back().emplace_back(p.second.x(), p.second.y());
        }
    }
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t i = k++ % p1.size();
        cv::Mat mask;
        benchmark::DoNotOptimize(
            cv::findEssentialMat(p1[i], p2[i], 1.0, cv::Point2d(0, 0), cv::RANSAC, 0.99, kThreshold, mask));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OpenCvFindEssentialMat);
#endif

} // namespace
