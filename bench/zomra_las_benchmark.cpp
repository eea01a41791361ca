// Speed of the LAS writer and reader, plain and compressed (LAZ), on a dense
// cloud of 10 million coloured points, and the size of the compressed file
// against the plain one; and the speed of the chunk codec alone on one
// thread.

#include <benchmark/benchmark.h>

#include "libzomra/common/zomra_las.h"
#include "libzomra/common/zomra_laz.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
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

// The cloud as point format 3 records (1 mm steps), as writeLAS lays them out.
const std::vector<std::uint8_t>& records()
{
    static const std::vector<std::uint8_t> r = [] {
        const Cloud& c = cloud();
        std::vector<std::uint8_t> r(kPoints * 34, 0);
        for (std::size_t i = 0; i < kPoints; ++i) {
            std::uint8_t* p = r.data() + i * 34;
            for (int k = 0; k < 3; ++k) {
                const auto v = static_cast<std::int32_t>(std::lround(c.points[i][k] * 1000.0));
                std::memcpy(p + 4 * k, &v, 4);
            }
            p[14] = 0x09;
            p[15] = c.classes[i];
            const std::uint16_t rgb[3] = {std::uint16_t(c.colors[i].r * 256), std::uint16_t(c.colors[i].g * 256),
                                          std::uint16_t(c.colors[i].b * 256)};
            std::memcpy(p + 28, rgb, 6);
        }
        return r;
    }();
    return r;
}

// Chunks of 50000 points compressed one after another on one thread.
void BM_LazCompressChunks(benchmark::State& state)
{
    const std::vector<std::uint8_t>& r = records();
    const zomra::laz::CompressionRecord record = zomra::laz::compressionRecord(3, 34);
    zomra::laz::ChunkCompressor compressor(record.items);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t first = 0; first < kPoints; first += record.chunkSize)
            compressor.compress(r.data() + first * 34, std::min<std::size_t>(record.chunkSize, kPoints - first), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPoints));
    state.counters["bytes_per_point"] = double(out.size()) / double(kPoints);
}

void BM_LazDecompressChunks(benchmark::State& state)
{
    const std::vector<std::uint8_t>& r = records();
    const zomra::laz::CompressionRecord record = zomra::laz::compressionRecord(3, 34);
    zomra::laz::ChunkCompressor compressor(record.items);
    std::vector<std::vector<std::uint8_t>> chunks;
    for (std::size_t first = 0; first < kPoints; first += record.chunkSize) {
        chunks.emplace_back();
        compressor.compress(r.data() + first * 34, std::min<std::size_t>(record.chunkSize, kPoints - first),
                            chunks.back());
    }
    zomra::laz::ChunkDecompressor decompressor(record.items);
    std::vector<std::uint8_t> back(r.size());
    for (auto _ : state) {
        for (std::size_t j = 0; j < chunks.size(); ++j) {
            const std::size_t first = j * record.chunkSize;
            if (decompressor.decompress(chunks[j].data(), chunks[j].size(),
                                        std::min<std::size_t>(record.chunkSize, kPoints - first),
                                        back.data() + first * 34)
                != zomra::laz::Error::None) {
                state.SkipWithError("chunk decompression failed");
                return;
            }
        }
        benchmark::DoNotOptimize(back.data());
    }
    if (back != r)
        state.SkipWithError("records differ");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPoints));
}

BENCHMARK(BM_LazCompressChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LazDecompressChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LasWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LazWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LasRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LazRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
