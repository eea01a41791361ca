// Keypoint extraction speed: images per second of the keypoint controller
// (detection, selection and descriptors of a whole image as one tile) beside
// plain scale-space keypoints and descriptors of the same images, the floor
// a tuned extraction should reach. Textured images are synthesised at 12 MP
// and 1 MP; the development photographs (../shared/data/lund, or
// $VELKAD_SHARED_DATA/lund) are measured as well when present.

#include <zomra/features/FeatureRegistry.h>
#include <zomra/features/FeaturesController.h>

#include "lund_photographs.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <map>
#include <vector>

namespace {

using Tile = zomra::FeaturesController::Tile;

struct Image
{
    Tile grey;       // 0..1 for the controller
    cv::Mat grey8;   // the same pixels as bytes for plain extraction
};

Image fromGrey8(const cv::Mat& grey8)
{
    Image img;
    img.grey8 = grey8;
    img.grey.resize(grey8.rows, grey8.cols);
    cv::Mat view(grey8.rows, grey8.cols, CV_32F, img.grey.data());
    grey8.convertTo(view, CV_32F, 1.0 / 255.0);
    return img;
}

// Fractal noise: random grids of growing resolution, resampled and summed,
// with a few sharp-edged rectangles; textured at every scale.
Image synthetic(int rows, int cols, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat sum = cv::Mat::zeros(rows, cols, CV_32F);
    double amplitude = 1.0;
    for (int cell = 256; cell >= 2; cell /= 2) {
        cv::Mat coarse(std::max(2, rows / cell), std::max(2, cols / cell), CV_32F);
        rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::Mat fine;
        cv::resize(coarse, fine, sum.size(), 0, 0, cv::INTER_CUBIC);
        sum += amplitude * fine;
        amplitude *= 0.85;
    }
    for (int i = 0; i < rows * cols / 40000; ++i) {
        const cv::Point a(rng.uniform(0, cols), rng.uniform(0, rows));
        const cv::Point b = a + cv::Point(rng.uniform(5, 120), rng.uniform(5, 120));
        cv::rectangle(sum, a, b, cv::Scalar(rng.uniform(-1.5, 1.5)), cv::FILLED);
    }
    cv::Mat grey8;
    cv::normalize(sum, sum, 0, 255, cv::NORM_MINMAX);
    sum.convertTo(grey8, CV_8U);
    return fromGrey8(grey8);
}

// Every image is made once per process.
const std::vector<Image>& images(const std::string& set)
{
    static std::map<std::string, std::vector<Image>> cache;
    auto it = cache.find(set);
    if (it != cache.end())
        return it->second;
    std::vector<Image> made;
    if (set == "12MP") {
        made.push_back(synthetic(3000, 4000, 1));
    } else if (set == "1MP") {
        for (unsigned s = 0; s < 4; ++s)
            made.push_back(synthetic(864, 1152, 10 + s));
    } else if (const QString dir = velkad::bench::lundDir(); !dir.isEmpty()) {
        for (const QFileInfo& f : velkad::bench::lundPhotographs(dir)) {
            QImage q = QImage(f.filePath()).convertToFormat(QImage::Format_Grayscale8);
            if (q.isNull())
                continue;
            cv::Mat wrapped(q.height(), q.width(), CV_8U, q.bits(), std::size_t(q.bytesPerLine()));
            made.push_back(fromGrey8(wrapped.clone()));
        }
    }
    return cache.emplace(set, std::move(made)).first->second;
}

void controller(benchmark::State& state, const std::string& set, zomra::DescriptorType type)
{
    const std::vector<Image>& imgs = images(set);
    if (imgs.empty()) {
        state.SkipWithError("no images");
        return;
    }
    zomra::registerMainFeatureDetectors();
    zomra::registerMainKeypointSelectors();
    zomra::registerMainDescriptorExtractors();
    zomra::registerMainTransforms();
    std::size_t next = 0, keypoints = 0;
    std::vector<zomra::Keypoint> found;
    zomra::DescMat descriptors;
    for (auto _ : state) {
        const Image& img = imgs[next++ % imgs.size()];
        zomra::FeaturesController c("LDAH", "LDAH", "Default", "Default");
        c.setFeatureSetParams(1.0, int(img.grey.rows()), int(img.grey.cols()), 0);
        c.setDescriptorType(type);
        c.process(img.grey, found, descriptors);
        keypoints += found.size();
        benchmark::DoNotOptimize(descriptors.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["keypoints"] = double(keypoints) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["MP"] = double(imgs[0].grey.size()) / 1e6;
}

void plainSift(benchmark::State& state, const std::string& set)
{
    const std::vector<Image>& imgs = images(set);
    if (imgs.empty()) {
        state.SkipWithError("no images");
        return;
    }
    std::size_t next = 0, keypoints = 0;
    std::vector<cv::KeyPoint> found;
    cv::Mat descriptors;
    for (auto _ : state) {
        const Image& img = imgs[next++ % imgs.size()];
        cv::SIFT::create()->detectAndCompute(img.grey8, cv::noArray(), found, descriptors);
        keypoints += found.size();
        benchmark::DoNotOptimize(descriptors.data);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["keypoints"] = double(keypoints) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["MP"] = double(imgs[0].grey8.total()) / 1e6;
}

BENCHMARK_CAPTURE(controller, 12MP_bits, std::string("12MP"), zomra::DescriptorBitString)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(controller, 12MP_floats, std::string("12MP"), zomra::DescriptorFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(plainSift, 12MP, std::string("12MP"))->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(controller, 1MP_bits, std::string("1MP"), zomra::DescriptorBitString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(plainSift, 1MP, std::string("1MP"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(controller, lund_bits, std::string("lund"), zomra::DescriptorBitString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(plainSift, lund, std::string("lund"))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
