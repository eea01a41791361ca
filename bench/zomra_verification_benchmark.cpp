// Geometric verification of the lund photographs' image pairs: the step-1
// verification worker (essential matrix under RANSAC) beside OpenCV's
// findEssentialMat and recoverPose on the same matches. The keypoints of
// ../shared/data/lund (or $VELKAD_SHARED_DATA/lund) are extracted once, each
// image is paired with its next two and the pairs are matched by descriptor
// once; the benchmarks then verify all pairs on one thread. Without the
// photographs the benchmarks are skipped.

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_hom_points_calculator.h"
#include "libzomra/init/zomra_match_processing.h"
#include "libzomra/init/zomra_match_processing_geom.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/params/zomra_param.h"

#include "lund_keypoints.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/FeaturesController.h>
#include <zomra/features/IDescriptorMatcher.h>
#include <zomra/framework/Worker.h>

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <memory>
#include <vector>

namespace {

// The camera assumed for every lund photograph (focal length and principal
// point in pixels), for the rays of the worker and for OpenCV alike.
constexpr double kFocal = 800.0, kCx = 512.0, kCy = 384.0;
constexpr std::uint32_t kWidth = 1024, kHeight = 768;

struct Lund {
    zomra::FeatureSet set{zomra::FeatureSetSettings(0), QString(), QString(), QString()};
    zomra::CameraImageVector cameras;
    zomra::MatchSet matches; // sequential pairs, matched by descriptor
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
    zomra::registerMainDescriptorMatchers();
    // Keypoints in the assumed camera's pixels.
    velkad::bench::extractLundKeypoints(l.set, dir, int(kWidth), int(kHeight));
    auto model = std::make_shared<zomra::PerspectiveCamera0>(kFocal, kCx, kCy, kWidth, kHeight);
    for (const QString& path : l.set.paths()) {
        zomra::CameraImage image(zomra::CalibCamera(model, zomra::ShutterGlobal));
        image.setPath(path);
        image.enabled = 2;
        image.isCal = true;
        l.cameras.cameras.push_back(image);
    }

    zomra::HomPointsCalculator rays(l.set, l.cameras);
    zomra::Worker::manage(rays, QString(), 1);

    const std::uint32_t n = std::uint32_t(l.set.paths().size());
    std::vector<zomra::MatchSet::Pair> pairs;
    std::vector<std::vector<zomra::DMatch>> matches;
    const auto matcher = zomra::MatchProcessingCommon::createMatcher(zomra::DescriptorType(0));
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = i + 1; j < n && j <= i + 2; ++j) {
            pairs.emplace_back(i, j);
            matches.push_back(zomra::MatchProcessingCommon::matchPairDistFrac(*matcher, l.set, i, j));
        }
    l.matches = zomra::MatchSet(l.set.paths(), pairs, std::vector<bool>(pairs.size(), true), matches);
    return l;
}

double matchesPerPair(const zomra::MatchSet& set)
{
    double total = 0;
    for (const auto& m : set.matches)
        total += double(m.size());
    return set.pairs.empty() ? 0.0 : total / double(set.pairs.size());
}

void BM_LundVerifiedPairs(benchmark::State& state)
{
    const Lund& l = lund();
    if (l.matches.pairs.empty()) {
        state.SkipWithError("no lund photographs");
        return;
    }
    const zomra::Param param;
    zomra::MatchSet verified;
    for (auto _ : state) {
        state.PauseTiming();
        verified = l.matches;
        zomra::TwoImageRelationMatrix relations;
        relations.setPairs(verified.pairs, verified.paths);
        state.ResumeTiming();
        zomra::MatchProcessingGeom worker(param, l.cameras, l.set, verified, relations);
        zomra::Worker::manage(worker, QString(), 1);
    }
    state.counters["pairs"] = double(l.matches.pairs.size());
    state.counters["matches/pair"] = matchesPerPair(l.matches);
    state.counters["inliers/pair"] = matchesPerPair(verified);
    state.counters["pairs/s"] =
        benchmark::Counter(double(state.iterations() * l.matches.pairs.size()), benchmark::Counter::kIsRate);
}

void BM_LundVerifiedPairsOpenCV(benchmark::State& state)
{
    const Lund& l = lund();
    if (l.matches.pairs.empty()) {
        state.SkipWithError("no lund photographs");
        return;
    }
    std::vector<std::vector<cv::Point2f>> first, second;
    for (std::size_t p = 0; p < l.matches.pairs.size(); ++p) {
        first.emplace_back();
        second.emplace_back();
        for (const zomra::DMatch& m : l.matches.matches[p]) {
            const Eigen::Vector3f& a = l.set.points2()[l.matches.pairs[p].first][m.queryIdx];
            const Eigen::Vector3f& b = l.set.points2()[l.matches.pairs[p].second][m.trainIdx];
            first.back().emplace_back(a.x(), a.y());
            second.back().emplace_back(b.x(), b.y());
        }
    }
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    double inliers = 0;
    for (auto _ : state) {
        inliers = 0;
        for (std::size_t p = 0; p < first.size(); ++p) {
            if (first[p].size() < 5)
                continue;
            cv::Mat mask, R, t;
            const cv::Mat E = cv::findEssentialMat(first[p], second[p], kFocal, cv::Point2d(kCx, kCy), cv::RANSAC,
                                                   0.999, 1.0, mask);
            if (E.rows != 3 || E.cols != 3)
                continue;
            inliers += cv::recoverPose(E, first[p], second[p], R, t, kFocal, cv::Point2d(kCx, kCy), mask);
        }
    }
    cv::setNumThreads(threads);
    state.counters["inliers/pair"] = inliers / double(first.size());
    state.counters["pairs/s"] =
        benchmark::Counter(double(state.iterations() * first.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LundVerifiedPairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LundVerifiedPairsOpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
