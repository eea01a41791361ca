// Speed of the platform's binary streams and number formatting.

#include <benchmark/benchmark.h>

#include <zomra/io/BinStreams.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QTemporaryDir>

#include <random>
#include <vector>

namespace {

// Writes n doubles one by one (the pattern of record-by-record writers), then
// reads them back as one vector.
void BM_BinStreamRoundTrip(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("values.bin");
    std::vector<double> values(n);
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (double& v : values)
        v = dist(gen);

    std::vector<double> back;
    for (auto _ : state) {
        zomra::BinWriter w;
        if (!w.open(path)) {
            state.SkipWithError("cannot create the file");
            break;
        }
        w.write<uint64_t>(n);
        for (double v : values)
            w.write(v);
        w.close();

        zomra::BinReader r;
        r.open(path);
        r.readVector(back, r.readUInt64());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * n * sizeof(double)));
}
BENCHMARK(BM_BinStreamRoundTrip)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_NiceDouble(benchmark::State& state)
{
    const int precision = static_cast<int>(state.range(0));
    std::mt19937_64 gen(2);
    std::uniform_real_distribution<double> dist(-1e4, 1e4);
    std::vector<double> values(4096);
    for (double& v : values)
        v = dist(gen);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zomra::text::niceDouble(values[i++ & 4095], precision));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NiceDouble)->Arg(-1)->Arg(4);

} // namespace
