// Speed of the image preparation of step 1: converting a loaded raster box to
// 8-bit grey, and writing the normalised image and thumbnail of a 12 MP
// single-band float image (read, converted, JPEG-encoded, tile by tile).

#include <benchmark/benchmark.h>

#include "libzomra/feature/zomra_pixel_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_normalised_image_generator.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/file/File.h>

#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

const zomra::ibox_t kWhole(zomra::ipoint_t(0, 0), zomra::ipoint_t(0, 0));

// A float raster of w x h noisy values in 0..1000.
QString floatRaster(const QString& path, int w, int h)
{
    std::mt19937 g(7);
    std::uniform_real_distribution<float> value(0.0f, 1000.0f);
    zomra::RasterMatrix<float> m(h, w);
    for (long i = 0; i < m.size(); ++i)
        m.data()[i] = value(g);
    zomra::GDALStreamer out;
    out.openWrite(path, 1, zomra::DFloat32, w, h);
    out._write(m, 1, kWhole);
    out.close();
    return path;
}

// 8-bit grey of a loaded 12 MP box; items are pixels.
void BM_ConvertLoadedBoxToGrey(benchmark::State& state)
{
    QTemporaryDir dir;
    zomra::GDALStreamer raster;
    raster.openRead(floatRaster(dir.filePath("f.tif"), 4000, 3000));
    zomra::PixelConverter<float> converter({1.0}, 0.0f, 1000.0f);
    converter.load(raster, 1.0, kWhole);
    for (auto _ : state) {
        const zomra::ByteImage grey = zomra::image_converter::convert(converter);
        benchmark::DoNotOptimize(grey.data());
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}

// The normalised image and the thumbnail of one disabled 12 MP float image.
void BM_NormalisedImageOf12MP(benchmark::State& state)
{
    QTemporaryDir dir;
    zomra::Param param;
    param.setName(QStringLiteral("bench"));
    param.setWorkspace(dir.path());
    zomra::CameraData camera;
    camera.setName(QStringLiteral("thermal"));
    camera.params.width = 4000;
    camera.params.height = 3000;
    camera.params.pixelRanges.push_back({zomra::DFloat32, 0.0, 1000.0});
    camera.bands = zomra::bands_t(QStringLiteral("grey"));
    camera.bands.emplace_back(QStringLiteral("grey"), 500.0, 100.0, 1.0);
    const std::uint64_t id = param.inputs().addCamera(camera);
    zomra::InputImage input;
    input.setPath(floatRaster(dir.filePath("image.tif"), 4000, 3000));
    input.cameraId = id;
    input.exif.dataType = zomra::DFloat32;
    input.exif.bandCount = 1;
    input.enabled = false;
    param.inputs().addImage(input);
    zomra::CameraImageVector cameras;
    zomra::CameraImage image(zomra::CalibCamera(std::make_shared<zomra::PerspectiveCamera0>(3000.0, 2000.0, 1500.0, 4000, 3000),
                                                zomra::ShutterGlobal));
    image.setPath(input.path);
    image.enabled = 0;
    cameras.cameras.push_back(image);
    const zomra::image_histograms_t none;
    for (auto _ : state) {
        zomra::NormalisedImageGenerator gen(param, cameras, none, zomra::NormalisedImageGenerator::Automatic);
        if (!zomra::Worker::manage(gen, QStringLiteral("normalise"), 1))
            state.SkipWithError("normalisation failed");
        state.PauseTiming();
        zomra::file::remove(zomra::normalisedImagePath(param, 0));
        zomra::file::remove(zomra::thumbnailImagePath(param, 0));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}

} // namespace

BENCHMARK(BM_ConvertLoadedBoxToGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalisedImageOf12MP)->Unit(benchmark::kMillisecond);
