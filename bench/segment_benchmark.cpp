// Speed of the image segmentation: SLIC superpixels and the whole segment
// tree (reading the image, superpixels, merging) of a 12 MP photograph-like
// synthetic image, the tree's files, and the development photographs when
// they are present ($VELKAD_SHARED_DATA or ../shared/data beside the sources).

#include <benchmark/benchmark.h>

#include "libzomra/init/segment/zomra_segment_tree.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using zomra::segment::SegmentTree;

// Smooth shaded regions with edges and a fine texture, like an aerial photo.
SegmentTree::RgbMatrix syntheticImage(int rows, int cols)
{
    SegmentTree::RgbMatrix rgb(rows, cols);
    std::uint32_t state = 12345u;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>((state >> 24) % 17) - 8;
            const int field = ((r / 250) * 7 + (c / 300) * 3) % 5;
            const double shade = 0.5 + 0.5 * std::sin(r * 0.004 + c * 0.003);
            const bool road = std::abs((r - c * 3 / 4) % 700) < 12;
            int red = 60 + field * 35, green = 90 + field * 20, blue = 50 + (4 - field) * 25;
            if (road)
                red = green = blue = 170;
            const auto ch = [&](int v) {
                const int x = static_cast<int>(v * (0.7 + 0.3 * shade)) + noise;
                return static_cast<std::uint32_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
            };
            rgb(r, c) = 0xFF000000u | (ch(red) << 16) | (ch(green) << 8) | ch(blue);
        }
    }
    return rgb;
}

// The synthetic image of the given size as a PNG, made once per size.
QString syntheticFile(int rows, int cols)
{
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("synthetic_%1x%2.png").arg(cols).arg(rows));
    if (QFileInfo::exists(path))
        return path;
    const SegmentTree::RgbMatrix rgb = syntheticImage(rows, cols);
    zomra::GDALStreamer out;
    if (!out.openWrite(path, 3, zomra::DByte, cols, rows) ||
        !out.writeRGB(rgb, zomra::ibox_t(zomra::ipoint_t(0, 0), zomra::ipoint_t(0, 0))) || !out.close())
        return QString();
    return path;
}

QString sharedPhoto()
{
    QString base = qEnvironmentVariable("VELKAD_SHARED_DATA");
    if (base.isEmpty())
        base = QStringLiteral(VELKAD_SOURCE_DIR "/../shared/data");
    const QString path = QDir(base).filePath(QStringLiteral("lund/01.jpg"));
    return QFileInfo::exists(path) ? path : QString();
}

void reportMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// SLIC superpixels, connectivity and pixel codes of an image in memory.
void BM_Superpixels(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const SegmentTree::RgbMatrix rgb = syntheticImage(rows, cols);
    std::size_t segments = 0;
    for (auto _ : state) {
        SegmentTree::LabelMatrix labels;
        SegmentTree::SegmentList list;
        SegmentTree::PixelList pixels;
        SegmentTree::createSegments(rgb, labels, list, pixels);
        segments = list.size();
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["superpixels"] = static_cast<double>(segments);
    state.counters["MPixel/s"] = benchmark::Counter(static_cast<double>(rows) * cols * 1e-6 * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    reportMemory(state);
}
BENCHMARK(BM_Superpixels)->Args({768, 1024})->Args({3000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole tree from an image file, as the 3D view builds it.
void BM_SegmentTreeFromFile(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const QString path = syntheticFile(rows, cols);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the synthetic image");
        return;
    }
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        SegmentTree tree;
        if (!tree.createTree(path)) {
            state.SkipWithError("createTree failed");
            return;
        }
        nodes = tree.getNoNodes();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    reportMemory(state);
}
BENCHMARK(BM_SegmentTreeFromFile)->Args({768, 1024})->Args({3000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving a tree and loading it back (what a second view of an image costs).
void BM_SegmentTreeFiles(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
    const QString path = syntheticFile(rows, cols);
    SegmentTree tree;
    if (path.isEmpty() || !tree.createTree(path)) {
        state.SkipWithError("cannot build the tree");
        return;
    }
    QTemporaryDir dir;
    const QString treePath = QDir(dir.path()).filePath(QStringLiteral("tree.bin"));
    const QString pixelsPath = QDir(dir.path()).filePath(QStringLiteral("pixels.png"));
    for (auto _ : state) {
        SegmentTree loaded;
        if (!tree.saveTree(treePath, pixelsPath) || !loaded.loadTree(treePath, pixelsPath)) {
            state.SkipWithError("save or load failed");
            return;
        }
    }
    reportMemory(state);
}
BENCHMARK(BM_SegmentTreeFiles)->Args({768, 1024})->Args({3000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

// A development photograph, when present.
void BM_SegmentTreeOfPhoto(benchmark::State& state)
{
    const QString path = sharedPhoto();
    if (path.isEmpty()) {
        state.SkipWithError("no development photographs");
        return;
    }
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        SegmentTree tree;
        if (!tree.createTree(path)) {
            state.SkipWithError("createTree failed");
            return;
        }
        nodes = tree.getNoNodes();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_SegmentTreeOfPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
