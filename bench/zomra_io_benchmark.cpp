// Speed of the processing library's result files: the camera set file and
// binary PLY point clouds.

#include <benchmark/benchmark.h>

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/io/zomra_ply_file.h"

#include <zomra/camera/CameraModels.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <vector>

namespace {

// A camera set of n calibrated, geotagged images sharing one camera model.
zomra::CameraImageVector cameraSet(std::size_t n)
{
    auto model = std::make_shared<zomra::PerspectiveCamera0>(3000.0, 2000.5, 1500.25, 4000, 3000);
    model->setCameraName(QStringLiteral("bench"), QStringLiteral("bench camera"));
    model->setCameraIndex(0);
    const zomra::CalibCamera camera(model, zomra::ShutterGlobal);
    std::vector<zomra::CameraImage> images;
    images.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        zomra::CameraImage image(camera);
        image.setPath(QStringLiteral("/data/flight/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
        image.setXyzPos(500000.0 + double(i), 5200000.0 + 0.5 * double(i), 400.0);
        image.isCal = true;
        images.push_back(image);
    }
    return zomra::CameraImageVector(images);
}

// Writes the camera set file of n images and reads it back.
void BM_CameraSetFileRoundTrip(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("cameras.zrb"));
    const zomra::CameraImageVector set = cameraSet(n);
    zomra::CameraImageVector back;
    for (auto _ : state) {
        if (!set.write(path) || !back.read(path)) {
            state.SkipWithError("camera set file failed");
            break;
        }
        benchmark::DoNotOptimize(back.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_CameraSetFileRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Writes a binary PLY cloud of n coloured points and reads it back.
void BM_PlyRoundTrip(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("cloud.ply"));
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> dist(-100.0, 100.0);
    std::vector<Eigen::Vector3d> points(n);
    for (auto& p : points)
        p = Eigen::Vector3d(dist(gen), dist(gen), dist(gen));
    const std::vector<zomra::color::rgb_t> colors(n, zomra::color::rgb_t{10, 20, 30});
    for (auto _ : state) {
        std::vector<Eigen::Vector3d> pts, normals;
        std::vector<zomra::color::rgb_t> cols;
        std::vector<zomra::geom3d::TTriangle<int>> triangles;
        std::vector<Eigen::Vector2f> uvs;
        if (!zomra::io::writePLY(path, points, {}, colors, {}, {})
            || !zomra::io::readPLY(path, pts, true, normals, false, cols, true, triangles, false, uvs, false)) {
            state.SkipWithError("PLY round trip failed");
            break;
        }
        benchmark::DoNotOptimize(pts.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_PlyRoundTrip)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
