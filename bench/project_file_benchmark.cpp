// Speed of loading the project file of large projects (tens of thousands of
// images).

#include <benchmark/benchmark.h>

#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/model/CameraData.h>
#include <zomra/model/InputImage.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// Writes the project file of n geotagged images of one camera, each with
// one mark, into dir; the path of the file, empty when it could not be
// written.
QString writeProject(const QTemporaryDir& dir, std::int64_t n)
{
    zomra::Inputs inputs;
    zomra::CameraData camera;
    camera.setName(QStringLiteral("bench camera"));
    const std::uint64_t cameraId = inputs.addCamera(camera);
    inputs.images.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        zomra::GeoData geo;
        geo.gps = Eigen::Vector3d(400.0 + double(i % 7), 46.5 + 1e-5 * double(i), 6.6 + 1e-5 * double(i % 1000));
        geo.accXY = 5.0;
        geo.accZ = 10.0;
        geo.ypr.reset(double(i % 360), 0.0, 0.0, zomra::UnitDegrees, true);
        const QString path =
            QStringLiteral("/data/flight/%1/IMG_%2.JPG").arg(i / 1000).arg(i, 6, 10, QLatin1Char('0'));
        // Appended directly: the project is built once, its load is measured.
        inputs.images.emplace_back(path, QStringLiteral("group1"), geo, zomra::ExifInfo(), cameraId,
                                   std::map<std::uint64_t, zomra::GcpOnImage>{});
    }
    zomra::Param project(QStringLiteral("bench"), dir.path(), inputs);
    const QString path = project.path();
    return project.saveToFile(path) ? path : QString();
}

// Loads the project file of n images.
void BM_ProjectFileLoad(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    QTemporaryDir dir;
    const QString path = writeProject(dir, n);
    if (path.isEmpty()) {
        state.SkipWithError("project file not written");
        return;
    }
    for (auto _ : state) {
        zomra::Param project;
        if (!project.loadFromFile(path) || project.inputs().images.size() != static_cast<std::size_t>(n)) {
            state.SkipWithError("project file not loaded");
            break;
        }
        benchmark::DoNotOptimize(project.inputs().images.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProjectFileLoad)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
