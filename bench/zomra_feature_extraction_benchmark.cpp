// Speed of keypoint extraction in step 1, from the image file to the
// keypoints and descriptors of the image: reading the JPEG tile by tile,
// grey conversion, the thumbnail, the keypoint library and the descriptor
// histogram. Textured 8-bit colour JPEGs of 12 MP (4000 x 3000) and 1 MP
// (1152 x 864) are made once per process.
//
//  - BM_ExtractOneImage: one image at a time (extract_features), with the
//    tile size of the memory plan for a 16 GB budget;
//  - BM_KeypointsOfGreyImage: the keypoint set alone on the same image
//    already converted to grey in memory, the floor of the first;
//  - BM_KeypointWorker: eight images through the keypoint worker, as many
//    at once as the memory plan allows (third argument 0, what step 1 does)
//    or as the third argument says.
// items_per_second is images per second.

#include <benchmark/benchmark.h>

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_feature_processing.h"
#include "libzomra/init/zomra_run_feature.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/file/File.h>
#include <zomra/framework/ProcessingResources.h>

#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace zomra;

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Smooth value noise summed over octaves, with a scatter of hard-edged
// squares: texture at every scale, like a photograph of a built area.
RasterMatrix<float> texture(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    RasterMatrix<float> sum = RasterMatrix<float>::Zero(h, w);
    float amplitude = 1.0f;
    for (int cell = 128; cell >= 2; cell /= 2) {
        const int gw = w / cell + 2, gh = h / cell + 2;
        RasterMatrix<float> grid(gh, gw);
        for (long i = 0; i < grid.size(); ++i)
            grid.data()[i] = u(rng);
        for (int r = 0; r < h; ++r) {
            const float y = float(r) / float(cell);
            const int y0 = int(y);
            const float fy = y - float(y0);
            for (int c = 0; c < w; ++c) {
                const float x = float(c) / float(cell);
                const int x0 = int(x);
                const float fx = x - float(x0);
                const float v = (1 - fx) * (1 - fy) * grid(y0, x0) + fx * (1 - fy) * grid(y0, x0 + 1) +
                                (1 - fx) * fy * grid(y0 + 1, x0) + fx * fy * grid(y0 + 1, x0 + 1);
                sum(r, c) += amplitude * v;
            }
        }
        amplitude *= 0.8f;
    }
    std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1), side(4, 60);
    for (int i = 0; i < w * h / 5000; ++i) {
        const int x = px(rng), y = py(rng), s = side(rng);
        const float v = 2.0f * u(rng);
        sum.block(y, x, std::min(s, h - y), std::min(s, w - x)).setConstant(v);
    }
    const float lo = sum.minCoeff(), hi = sum.maxCoeff();
    return (sum.array() - lo) / (hi - lo);
}

// A colour JPEG of w x h pixels, made once per size.
QString colourJpeg(int w, int h)
{
    static std::map<std::pair<int, int>, QString> made;
    auto found = made.find({w, h});
    if (found != made.end())
        return found->second;
    const RasterMatrix<float> t = texture(w, h, 11u);
    RasterMatrix<std::uint32_t> packed(h, w);
    for (long i = 0; i < packed.size(); ++i) {
        const float v = t.data()[i];
        const auto g = std::uint32_t(std::lround(255.0f * v));
        const auto r = std::uint32_t(std::lround(255.0f * std::sqrt(v)));
        const auto b = std::uint32_t(std::lround(255.0f * v * v));
        packed.data()[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    const QString path = scratch().filePath(QStringLiteral("image_%1x%2.jpg").arg(w).arg(h));
    GDALStreamer out;
    out.openWrite(path, 3, DRGB, w, h);
    out.writeRGB(packed, kWhole);
    out.close();
    made[{w, h}] = path;
    return path;
}

void registerComponents()
{
    static const bool once = [] {
        registerMainFeatureDetectors();
        registerMainKeypointSelectors();
        registerMainDescriptorExtractors();
        registerMainTransforms();
        return true;
    }();
    (void)once;
}

FeatureSet emptySet(std::uint64_t images)
{
    return FeatureSet(FeatureSetSettings(images, DescriptorBitString, KeypointSelectorAutomatic, 0),
                      QStringLiteral("LDAH"), QStringLiteral("LDAH"), QStringLiteral("Default"));
}

void BM_ExtractOneImage(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QString path = colourJpeg(w, h);
    registerComponents();
    CamerasData cameras;
    CameraData camera;
    camera.params.width = std::uint64_t(w);
    camera.params.height = std::uint64_t(h);
    cameras[0] = camera;
    int tileW = 0, tileH = 0;
    double ram = 0.0;
    FeatureProcessingBase::optimalTileSize(cameras, 16000, 16000, 1.0, tileW, tileH, ram);
    FeatureSet set = emptySet(1);
    const std::vector<double> weights(3, 1.0 / 3.0);
    std::uint64_t keypoints = 0;
    for (auto _ : state) {
        if (!extract_features(set, 0, path, 1.0, tileW, tileH, weights, DByte, 0.0, 255.0, QString(), QString(), 0,
                              false))
            state.SkipWithError("extraction failed");
        keypoints = set.size(0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["keypoints"] = double(keypoints);
}
BENCHMARK(BM_ExtractOneImage)->Args({4000, 3000})->Args({1152, 864})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeypointsOfGreyImage(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QString path = colourJpeg(w, h);
    registerComponents();
    GDALStreamer in;
    in.openRead(path);
    RasterMatrix<std::uint32_t> packed;
    in.readRGB(packed, kWhole, 1.0, true, 0u);
    in.close();
    FeatureSet::Tile grey(h, w);
    for (long i = 0; i < grey.size(); ++i) {
        const std::uint32_t c = packed.data()[i];
        grey.data()[i] = float((((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / (3.0 * 255.0));
    }
    FeatureSet set = emptySet(1);
    for (auto _ : state) {
        set.clear(0);
        set.push(0, grey, 1.0, 0, 0, h, w);
        set.done(0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["keypoints"] = double(set.size(0));
}
BENCHMARK(BM_KeypointsOfGreyImage)->Args({4000, 3000})->Args({1152, 864})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeypointWorker(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    constexpr int kImages = 8;
    const QString source = colourJpeg(w, h);
    registerComponents();
    getProcessingResources()->setMaxCPUs(QThread::idealThreadCount());
    getProcessingResources()->setMaxRAMGB(16);

    Param param;
    param.setName(QStringLiteral("bench"));
    param.setWorkspace(scratch().filePath(QStringLiteral("project_%1").arg(w)));
    CameraData camera;
    camera.setName(QStringLiteral("cam"));
    camera.params.width = std::uint64_t(w);
    camera.params.height = std::uint64_t(h);
    const std::uint64_t id = param.inputs().addCamera(camera);
    CameraImageVector cameras;
    for (int i = 0; i < kImages; ++i) {
        const QString path = scratch().filePath(QStringLiteral("copy_%1_%2.jpg").arg(w).arg(i));
        QFile::copy(source, path);
        InputImage input;
        input.setPath(path);
        input.cameraId = id;
        input.exif.dataType = DByte;
        input.exif.bandCount = 3;
        input.exif.pageCount = 1;
        param.inputs().addImage(input);
        CameraImage image(CalibCamera(std::make_shared<PerspectiveCamera0>(w, w / 2.0, h / 2.0, w, h), ShutterGlobal));
        image.setPath(path);
        cameras.cameras.push_back(image);
    }
    makeFirstStepDirs(param);

    int parallel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        file::remove(thumbnailDir(param));
        file::mkdir(thumbnailDir(param));
        FeatureSet set = emptySet(kImages);
        state.ResumeTiming();
        FeatureProcessing worker(param, cameras, set, -1);
        parallel = state.range(2) > 0 ? int(state.range(2)) : worker.optimalNumWorkers();
        if (!Worker::manage(worker, QStringLiteral("Computing keypoints"), static_cast<unsigned long>(parallel)))
            state.SkipWithError("extraction failed");
    }
    state.SetItemsProcessed(state.iterations() * kImages);
    state.counters["parallel"] = parallel;
}
BENCHMARK(BM_KeypointWorker)
    ->Args({4000, 3000, 0})
    ->Args({1152, 864, 0})
    ->Args({1152, 864, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
