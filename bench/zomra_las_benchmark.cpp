// Speed of the LAS writer and reader, plain and compressed (LAZ), on a dense
// cloud of 10 million coloured points, and the size of the compressed file
// against the plain one.

#include <benchmark/benchmark.h>

#include "libzomra/common/zomra_las.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kPoints = 10000000;

struct Cloud {
    std::vector<Eigen::Vector3f> points;
    std::vector<zomra::color::rgb_t> colors;
    std::vector<std::uint8_t> classes;
};

// A dense surface cloud as the densification writes it: rows of points 5 cm
// apart over rolling ground with millimetre noise, colours of a smooth
// texture with sensor noise, ground and object classes.
const Cloud& cloud()
{
    static const Cloud c = [] {
        Cloud c;
        c.points.reserve(kPoints);
        c.colors.reserve(kPoints);
        c.classes.reserve(kPoints);
        std::mt19937 gen(1);
        std::normal_distribution<float> noise(0.0f, 0.003f);
        std::uniform_int_distribution<int> grain(-6, 6);
        const std::size_t side = static_cast<std::size_t>(std::sqrt(double(kPoints))) + 1;
        for (std::size_t i = 0; i < kPoints; ++i) {
            const float x = 0.05f * static_cast<float>(i % side) - 80.0f;
            const float y = 0.05f * static_cast<float>(i / side) - 80.0f;
            const float z = 3.0f * std::sin(0.05f * x) * std::cos(0.04f * y) + noise(gen);
            c.points.emplace_back(x, y, z);
            auto channel = [&](float phase) {
                const int v = static_cast<int>(128 + 90 * std::sin(0.3f * x + phase) * std::cos(0.2f * y)) + grain(gen);
                return static_cast<std::uint8_t>(std::min(255, std::max(0, v)));
            };
            c.colors.push_back({channel(0.0f), channel(1.0f), channel(2.0f)});
            c.classes.push_back(z > 2.5f ? 6 : 2);
        }
        return c;
    }();
    return c;
}

qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

void write(benchmark::State& state, zomra::io::LASCompression compression)
{
    const Cloud& c = cloud();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("cloud.las"));
    for (auto _ : state) {
        if (!zomra::io::writeLAS(path, c.points, c.colors, QString(), 512000.0, 6170000.0, 40.0, c.classes,
                                 compression)) {
            state.SkipWithError("LAS write failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPoints));
    state.counters["bytes_per_point"] = double(fileSize(path)) / double(kPoints);
    if (compression == zomra::io::LASCompressed) {
        const QString plain = QDir(dir.path()).filePath(QStringLiteral("plain.las"));
        zomra::io::writeLAS(plain, c.points, c.colors, QString(), 512000.0, 6170000.0, 40.0, c.classes,
                            zomra::io::LASNone);
        state.counters["size_of_plain"] = double(fileSize(path)) / double(fileSize(plain));
    }
}

void read(benchmark::State& state, zomra::io::LASCompression compression)
{
    const Cloud& c = cloud();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("cloud.las"));
    if (!zomra::io::writeLAS(path, c.points, c.colors, QString(), 512000.0, 6170000.0, 40.0, c.classes,
                             compression)) {
        state.SkipWithError("LAS write failed");
        return;
    }
    for (auto _ : state) {
        std::vector<Eigen::Vector3f> points;
        std::vector<zomra::color::rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double x, y, z;
        if (!zomra::io::readLAS(path, points, true, colors, true, wkt, x, y, z, classes, true)
            || points.size() != kPoints) {
            state.SkipWithError("LAS read failed");
            return;
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPoints));
}

void BM_LasWrite(benchmark::State& state) { write(state, zomra::io::LASNone); }
void BM_LazWrite(benchmark::State& state) { write(state, zomra::io::LASCompressed); }
void BM_LasRead(benchmark::State& state) { read(state, zomra::io::LASNone); }
void BM_LazRead(benchmark::State& state) { read(state, zomra::io::LASCompressed); }

BENCHMARK(BM_LasWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LazWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LasRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LazRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The log and the file helpers expect an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
