#include "libzomra/common/zomra_laz.h"

#include "libzomra/common/zomra_las.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace zomra::laz;

const std::uint16_t kFormatLength[4] = {20, 28, 26, 34};

template <class T>
void put(std::vector<std::uint8_t>& r, std::size_t at, T v)
{
    std::memcpy(r.data() + at, &v, sizeof(T));
}

// n records of a LAS point format with every field busy: coordinates that
// walk with jumps (also to the integer limits), all return combinations,
// intensities, classes, scan angles, user data and point sources that
// change now and then, GPS times in interleaved sequences with big jumps,
// grey and coloured, 8- and 16-bit colours, and `extra` extra bytes.
std::vector<std::uint8_t> busyRecords(int format, std::size_t n, std::size_t extra, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    const std::size_t length = kFormatLength[format] + extra;
    std::vector<std::uint8_t> r(n * length);
    std::int32_t x = 1000, y = -2000, z = 50;
    double times[3] = {1000.0, 250000.5, -3.0};
    std::uint16_t rgb[3] = {100, 200, 300};
    std::uint8_t bits = 0x09, cls = 2, user = 0;
    std::int8_t angle = 0;
    std::uint16_t intensity = 0, source = 7;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * length;
        const std::uint32_t jump = rng() % 200;
        if (jump == 0) {
            x = std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(rng() % 3);
            y = std::numeric_limits<std::int32_t>::min() + static_cast<std::int32_t>(rng() % 3);
        } else if (jump < 5) {
            x = static_cast<std::int32_t>(rng());
            z = static_cast<std::int32_t>(rng() % 100000);
        } else {
            x += static_cast<std::int32_t>(rng() % 201) - 100;
            y += static_cast<std::int32_t>(rng() % 61) - 30;
            z += static_cast<std::int32_t>(rng() % 11) - 5;
        }
        if (rng() % 7 == 0) {
            const std::uint8_t ret = static_cast<std::uint8_t>(rng() % 8), count = static_cast<std::uint8_t>(rng() % 8);
            bits = static_cast<std::uint8_t>(ret | (count << 3) | ((rng() % 2) << 6) | ((rng() % 2) << 7));
        }
        if (rng() % 5 == 0)
            intensity = static_cast<std::uint16_t>(rng() % 3 == 0 ? rng() : intensity + rng() % 50);
        if (rng() % 11 == 0)
            cls = static_cast<std::uint8_t>(rng() % 32);
        if (rng() % 13 == 0)
            angle = static_cast<std::int8_t>(static_cast<int>(rng() % 181) - 90);
        if (rng() % 17 == 0)
            user = static_cast<std::uint8_t>(rng());
        if (rng() % 19 == 0)
            source = static_cast<std::uint16_t>(rng());
        put(r, at, x);
        put(r, at + 4, y);
        put(r, at + 8, z);
        put(r, at + 12, intensity);
        r[at + 14] = bits;
        r[at + 15] = cls;
        put(r, at + 16, angle);
        r[at + 17] = user;
        put(r, at + 18, source);
        std::size_t next = at + 20;
        if (format == 1 || format == 3) {
            // Mostly steady steps in one of three sequences, sometimes the
            // same time again, a multiple of the step, a step back, or a
            // jump that needs a new sequence.
            const std::uint32_t pick = rng() % 3;
            const std::uint32_t kind = rng() % 20;
            double& t = times[pick];
            if (kind == 0)
                t += 1e7 * (1 + rng() % 5);
            else if (kind == 1)
                t -= 0.001 * (rng() % 30);
            else if (kind == 2)
                t += 0.00001 * (rng() % 700);
            else if (kind > 5)
                t += 0.00001;
            put(r, next, t);
            next += 8;
        }
        if (format == 2 || format == 3) {
            const std::uint32_t kind = rng() % 10;
            if (kind == 0) {
                const std::uint16_t grey = static_cast<std::uint16_t>(rng());
                rgb[0] = rgb[1] = rgb[2] = grey;
            } else if (kind < 4) {
                for (auto& c : rgb)
                    c = static_cast<std::uint16_t>((rng() % 256) * 256);
            } else if (kind < 6) {
                for (auto& c : rgb)
                    c = static_cast<std::uint16_t>(rng() % 256);
            } else if (kind < 8) {
                rgb[rng() % 3] = static_cast<std::uint16_t>(rng());
            }
            for (int c = 0; c < 3; ++c)
                put(r, next + 2 * c, rgb[c]);
            next += 6;
        }
        for (std::size_t e = 0; e < extra; ++e)
            r[next + e] = static_cast<std::uint8_t>(e == 0 ? i : rng() % 4);
    }
    return r;
}

// Compresses the records in chunks of chunkSize and decodes them again.
void expectChunksRoundTrip(int format, std::size_t extra, std::size_t n, std::size_t chunkSize, std::uint32_t seed)
{
    const std::uint16_t length = static_cast<std::uint16_t>(kFormatLength[format] + extra);
    const CompressionRecord record = compressionRecord(format, length);
    ASSERT_EQ(checkCompressionRecord(record, format, length), Error::None);
    const std::vector<std::uint8_t> records = busyRecords(format, n, extra, seed);
    ChunkCompressor compressor(record.items);
    ChunkDecompressor decompressor(record.items);
    std::vector<std::uint8_t> back(records.size());
    for (std::size_t first = 0; first < n; first += chunkSize) {
        const std::size_t count = std::min(chunkSize, n - first);
        std::vector<std::uint8_t> chunk;
        compressor.compress(records.data() + first * length, count, chunk);
        ASSERT_EQ(decompressor.decompress(chunk.data(), chunk.size(), count, back.data() + first * length),
                  Error::None)
            << "format " << format << " chunk at " << first;
    }
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(std::memcmp(records.data() + i * length, back.data() + i * length, length), 0)
            << "format " << format << " extra " << extra << " record " << i;
}

TEST(Laz, ChunksOfEveryFormatComeBackExactly)
{
    for (int format = 0; format < 4; ++format) {
        expectChunksRoundTrip(format, 0, 30000, 12000, 1 + format);
        expectChunksRoundTrip(format, 3, 3000, 1000, 10 + format);
        expectChunksRoundTrip(format, 0, 5, 1, 20 + format); // chunks of one raw point
    }
}

TEST(Laz, SmoothCloudsShrink)
{
    // A scan-like cloud: small steps, steady GPS times, slowly changing
    // colours; it must take well under half of its raw bytes.
    const std::size_t n = 100000;
    std::vector<std::uint8_t> records(n * 34, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * 34;
        put<std::int32_t>(records, at, static_cast<std::int32_t>(i % 1000) * 10);
        put<std::int32_t>(records, at + 4, static_cast<std::int32_t>(i / 1000) * 10);
        put<std::int32_t>(records, at + 8, static_cast<std::int32_t>(1000 + (i % 37)));
        records[at + 14] = 0x09;
        put<double>(records, at + 20, 5000.0 + 1e-5 * static_cast<double>(i));
        for (int c = 0; c < 3; ++c)
            put<std::uint16_t>(records, at + 28 + 2 * c, static_cast<std::uint16_t>(((i / 50 + c * 40) % 256) * 256));
    }
    const CompressionRecord record = compressionRecord(3, 34);
    ChunkCompressor compressor(record.items);
    std::vector<std::uint8_t> coded;
    for (std::size_t first = 0; first < n; first += kDefaultChunkSize)
        compressor.compress(records.data() + first * 34, std::min<std::size_t>(kDefaultChunkSize, n - first), coded);
    EXPECT_LT(coded.size(), records.size() / 4);
}

TEST(Laz, CompressionRecordAndChunkTable)
{
    // The record: 34 bytes and 6 per item, the items of the format.
    const CompressionRecord record = compressionRecord(3, 36);
    const std::vector<std::uint8_t> bytes = encodeCompressionRecord(record);
    ASSERT_EQ(bytes.size(), 34u + 4 * 6);
    CompressionRecord back;
    ASSERT_EQ(decodeCompressionRecord(bytes.data(), bytes.size(), back), Error::None);
    EXPECT_EQ(back.items, record.items);
    EXPECT_EQ(back.chunkSize, kDefaultChunkSize);
    EXPECT_EQ(checkCompressionRecord(back, 3, 36), Error::None);
    EXPECT_EQ(checkCompressionRecord(back, 2, 36), Error::UnsupportedCompression);
    EXPECT_EQ(decodeCompressionRecord(bytes.data(), bytes.size() - 1, back), Error::DamagedCompressionRecord);
    CompressionRecord pointwise = record;
    pointwise.compressor = 1;
    EXPECT_EQ(checkCompressionRecord(pointwise, 3, 36), Error::UnsupportedCompression);
    CompressionRecord version1 = record;
    version1.items[0].version = 1;
    EXPECT_EQ(checkCompressionRecord(version1, 3, 36), Error::UnsupportedCompression);

    // The table, fixed and variable, with sizes that jump around.
    std::vector<ChunkEntry> chunks;
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i)
        chunks.push_back({static_cast<std::uint32_t>(1 + rng() % 60000), 20 + rng() % 3000000});
    for (bool variable : {false, true}) {
        const std::vector<std::uint8_t> table = encodeChunkTable(chunks, variable);
        std::vector<ChunkEntry> read;
        ASSERT_EQ(decodeChunkTable(table.data(), table.size(), variable, 500, read), Error::None);
        ASSERT_EQ(read.size(), chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(read[i].bytes, chunks[i].bytes);
            EXPECT_EQ(read[i].points, variable ? chunks[i].points : 0u);
        }
        EXPECT_EQ(decodeChunkTable(table.data(), table.size(), variable, 499, read), Error::CountBeyondFile);
        EXPECT_EQ(decodeChunkTable(table.data(), table.size() / 2, variable, 500, read), Error::DamagedChunkTable);
    }
}

TEST(Laz, DamagedChunksGiveErrors)
{
    const CompressionRecord record = compressionRecord(3, 34);
    const std::vector<std::uint8_t> records = busyRecords(3, 2000, 0, 5);
    std::vector<std::uint8_t> chunk;
    ChunkCompressor(record.items).compress(records.data(), 2000, chunk);
    ChunkDecompressor decompressor(record.items);
    std::vector<std::uint8_t> back(records.size());

    std::vector<std::uint8_t> cut(chunk.begin(), chunk.end() - 40);
    EXPECT_EQ(decompressor.decompress(cut.data(), cut.size(), 2000, back.data()), Error::TruncatedChunk);
    EXPECT_EQ(decompressor.decompress(chunk.data(), 20, 2000, back.data()), Error::TruncatedChunk);
    std::vector<std::uint8_t> longer = chunk;
    longer.resize(chunk.size() + 9, 0);
    EXPECT_EQ(decompressor.decompress(longer.data(), longer.size(), 2000, back.data()), Error::DamagedChunk);
    // More points than the chunk holds runs past its end.
    std::vector<std::uint8_t> big(4000 * 34);
    EXPECT_NE(decompressor.decompress(chunk.data(), chunk.size(), 4000, big.data()), Error::None);
    // Random bytes after a raw record decode to something or fail, within
    // their bytes.
    std::mt19937 rng(9);
    std::vector<std::uint8_t> noise(chunk.size());
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    EXPECT_NE(decompressor.decompress(noise.data(), noise.size(), 2000, back.data()), Error::None);
    // And the decompressor is fine for the next chunk.
    EXPECT_EQ(decompressor.decompress(chunk.data(), chunk.size(), 2000, back.data()), Error::None);
    EXPECT_EQ(back, records);
}

// ------------------------------------------------------------- whole files

// Writes records of a point format as a LAZ file (LAS 1.2 header, offset 0,
// scale 0.001) through the point writer, as another program would.
void writeLazFile(const QString& path, int format, std::size_t extra, const std::vector<std::uint8_t>& records,
                  std::uint32_t chunkSize)
{
    const auto length = static_cast<std::uint16_t>(kFormatLength[format] + extra);
    const std::uint32_t n = static_cast<std::uint32_t>(records.size() / length);
    const CompressionRecord record = compressionRecord(format, length, chunkSize);
    const std::vector<std::uint8_t> vlr = encodeCompressionRecord(record);
    std::vector<std::uint8_t> h(227, 0);
    std::memcpy(h.data(), "LASF", 4);
    h[24] = 1;
    h[25] = 2;
    put<std::uint16_t>(h, 94, 227);
    put<std::uint32_t>(h, 96, static_cast<std::uint32_t>(227 + 54 + vlr.size()));
    put<std::uint32_t>(h, 100, 1);
    h[104] = static_cast<std::uint8_t>(format | 0x80);
    put<std::uint16_t>(h, 105, length);
    put<std::uint32_t>(h, 107, n);
    put<std::uint32_t>(h, 111, n);
    for (int k = 0; k < 3; ++k)
        put<double>(h, 131 + 8 * k, 0.001);
    std::vector<std::uint8_t> vh(54, 0);
    std::memcpy(vh.data() + 2, kRecordUserId, sizeof(kRecordUserId));
    put<std::uint16_t>(vh, 18, kRecordId);
    put<std::uint16_t>(vh, 20, static_cast<std::uint16_t>(vlr.size()));
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::vector<std::uint8_t>* parts[] = {&h, &vh, &vlr};
    for (const auto* part : parts)
        f.write(reinterpret_cast<const char*>(part->data()), static_cast<qint64>(part->size()));
    PointWriter writer(f, record, length);
    // Uneven pieces, so chunks fill up across calls.
    for (std::size_t first = 0; first < n;) {
        const std::size_t count = std::min<std::size_t>(n - first, 777 + first % 5000);
        ASSERT_TRUE(writer.write(records.data() + first * length, count));
        first += count;
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(f.commit());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Laz, FilesOfFormatsZeroToThreeReadBack)
{
    for (int format = 0; format < 4; ++format) {
        for (std::size_t extra : {std::size_t(0), std::size_t(2)}) {
            // Format 3 in one chunk too large to buffer, read record by
            // record; the others in small chunks, decoded side by side.
            const std::size_t n = format == 3 ? 260000 : 70000;
            const std::size_t length = kFormatLength[format] + extra;
            const std::vector<std::uint8_t> records = busyRecords(format, n, extra, 40 + format);
            const QString path = velkad::test::tempPath(QStringLiteral("f%1_%2.laz").arg(format).arg(extra));
            writeLazFile(path, format, extra, records, format == 3 ? 300000 : 25000);

            std::vector<Eigen::Vector3d> points;
            std::vector<zomra::color::rgb_t> colors;
            std::vector<std::uint8_t> classes;
            QString wkt;
            double ox = 1, oy = 1, oz = 1;
            ASSERT_TRUE(zomra::io::readLAS(path, points, true, colors, true, wkt, ox, oy, oz, classes, true))
                << format;
            EXPECT_EQ(ox, 0.0);
            ASSERT_EQ(points.size(), n);
            ASSERT_EQ(classes.size(), n);
            ASSERT_EQ(colors.size(), format >= 2 ? n : 0u);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* r = records.data() + i * length;
                std::int32_t xyz[3];
                std::memcpy(xyz, r, 12);
                ASSERT_EQ(points[i], Eigen::Vector3d(xyz[0] * 0.001, xyz[1] * 0.001, xyz[2] * 0.001)) << i;
                ASSERT_EQ(classes[i], r[15] & 0x1F) << i;
                if (format >= 2) {
                    // These records hold 16-bit colours: the high bytes come back.
                    const std::uint8_t* c = r + (format == 2 ? 20 : 28);
                    ASSERT_EQ(colors[i].r, c[1]) << i;
                    ASSERT_EQ(colors[i].g, c[3]) << i;
                    ASSERT_EQ(colors[i].b, c[5]) << i;
                }
            }
            // A damaged byte inside the coded points is noticed.
            QByteArray bytes = readAll(path);
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
            QFile cut(path);
            ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
            cut.write(bytes);
            cut.close();
            EXPECT_FALSE(zomra::io::readLAS(path, points, true, colors, true, wkt, ox, oy, oz, classes, true));
        }
    }
}

// Node.js with laz-perf, or why not.
struct IndependentDecoder {
    QString node;
    QString nodeDir;
    QString missing;
};

IndependentDecoder independentDecoder()
{
    IndependentDecoder d;
    d.node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (d.node.isEmpty())
        d.node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    d.nodeDir = qEnvironmentVariable("VELKAD_NODE_DIR");
    if (d.nodeDir.isEmpty()) {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty())
            cache = QDir::homePath() + QStringLiteral("/.cache");
        d.nodeDir = cache + QStringLiteral("/velkad/node");
    }
    if (d.node.isEmpty())
        d.missing = QStringLiteral("Node.js not found (scripts/install-deps.sh installs it)");
    else if (!QFile::exists(d.nodeDir + QStringLiteral("/node_modules/laz-perf/package.json")))
        d.missing = QStringLiteral("npm package laz-perf not found in ") + d.nodeDir
                    + QStringLiteral(" (scripts/install-deps.sh installs it; VELKAD_NODE_DIR overrides)");
    return d;
}

// The raw records laz-perf decodes from a LAZ file.
QByteArray decodeIndependently(const IndependentDecoder& d, const QString& laz)
{
    const QString out = laz + QStringLiteral(".records");
    QProcess p;
    p.start(d.node, {QStringLiteral(VELKAD_LAZ_DECODE_SCRIPT), d.nodeDir, laz, out});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "laz-perf did not finish";
        return {};
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return readAll(out);
}

TEST(Laz, IndependentDecoderReadsOurFiles)
{
    const IndependentDecoder d = independentDecoder();
    if (!d.missing.isEmpty())
        GTEST_SKIP() << d.missing.toStdString();

    // Every field of every format, also with extra bytes.
    const std::pair<int, std::size_t> layouts[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1, 3}};
    for (const auto& [format, extra] : layouts) {
        const std::vector<std::uint8_t> records = busyRecords(format, 60000, extra, 70 + format);
        const QString path = velkad::test::tempPath(QStringLiteral("x%1_%2.laz").arg(format).arg(extra));
        writeLazFile(path, format, extra, records, 25000);
        const QByteArray decoded = decodeIndependently(d, path);
        ASSERT_EQ(decoded.size(), static_cast<int>(records.size())) << format;
        EXPECT_EQ(std::memcmp(decoded.constData(), records.data(), records.size()), 0) << "format " << format;
    }

    // What writeLAS compresses decodes to the records of its plain LAS file.
    std::vector<Eigen::Vector3f> points;
    std::vector<zomra::color::rgb_t> colors;
    std::vector<std::uint8_t> classes;
    std::mt19937 rng(5);
    for (int i = 0; i < 130000; ++i) {
        points.emplace_back(0.01f * static_cast<float>(i % 400), 0.013f * static_cast<float>(i / 400),
                            static_cast<float>(rng() % 5000) * 0.001f);
        colors.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(i), 200});
        classes.push_back(static_cast<std::uint8_t>(rng() % 7));
    }
    for (bool withColor : {true, false}) {
        const QString las = velkad::test::tempPath(QStringLiteral("plain.las"));
        const QString laz = velkad::test::tempPath(QStringLiteral("packed.laz"));
        const auto& cols = withColor ? colors : std::vector<zomra::color::rgb_t>();
        ASSERT_TRUE(zomra::io::writeLAS(las, points, cols, QString(), 512000, 6170000, 40, classes,
                                        zomra::io::LASNone));
        ASSERT_TRUE(zomra::io::writeLAS(laz, points, cols, QString(), 512000, 6170000, 40, classes,
                                        zomra::io::LASCompressed));
        const QByteArray plain = readAll(las);
        const QByteArray decoded = decodeIndependently(d, laz);
        const int recordBytes = static_cast<int>(points.size()) * (withColor ? 34 : 20);
        ASSERT_EQ(decoded.size(), recordBytes);
        EXPECT_TRUE(decoded == plain.right(recordBytes)) << "colour " << withColor;
        EXPECT_LT(QFile(laz).size() * 2, QFile(las).size());
    }
}

TEST(Laz, DamagedFilesAreRefused)
{
    std::vector<Eigen::Vector3d> points;
    std::vector<zomra::color::rgb_t> colors;
    for (int i = 0; i < 120000; ++i) {
        points.emplace_back(0.01 * (i % 300), 0.02 * (i / 300), 0.001 * (i % 17));
        colors.push_back({static_cast<std::uint8_t>(i), 3, 4});
    }
    const QString good = velkad::test::tempPath(QStringLiteral("good.laz"));
    ASSERT_TRUE(zomra::io::writeLAS(good, points, colors, QString(), 0, 0, 0, {}, zomra::io::LASCompressed));
    const QByteArray bytes = readAll(good);
    std::uint32_t pointData = 0;
    std::memcpy(&pointData, bytes.constData() + 96, 4);
    qint64 tableAt = 0;
    std::memcpy(&tableAt, bytes.constData() + pointData, 8);
    const int recordAt = 227; // the compression record's header, its contents 54 bytes on

    auto variant = [&](const char* name, auto change) {
        QByteArray b = bytes;
        change(b);
        const QString p = velkad::test::tempPath(QString::fromLatin1(name));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        return p;
    };
    auto flip = [](QByteArray& b, int at, int bits) { b[at] = static_cast<char>(b[at] ^ bits); };
    auto setCount = [](QByteArray& b, std::uint32_t n) {
        for (int i = 0; i < 4; ++i)
            b[107 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    };
    const QString cases[] = {
        variant("cut_in_chunk.laz", [&](QByteArray& b) { b.truncate(static_cast<int>((pointData + tableAt) / 2)); }),
        variant("cut_table.laz", [&](QByteArray& b) { b.truncate(static_cast<int>(tableAt) + 9); }),
        variant("table_beyond.laz", [&](QByteArray& b) {
            const qint64 at = b.size() + 100;
            std::memcpy(b.data() + pointData, &at, 8);
        }),
        variant("table_in_chunk.laz", [&](QByteArray& b) {
            const qint64 at = pointData + 5000;
            std::memcpy(b.data() + pointData, &at, 8);
        }),
        variant("table_version.laz", [&](QByteArray& b) { b[static_cast<int>(tableAt)] = 1; }),
        variant("table_entry.laz", [&](QByteArray& b) { flip(b, static_cast<int>(tableAt) + 9, 0x20); }),
        variant("chunk_byte.laz", [&](QByteArray& b) { flip(b, static_cast<int>(pointData) + 8 + 34 + 500, 0x55); }),
        variant("count_huge.laz", [&](QByteArray& b) { setCount(b, 0xFFFFFFF0u); }),
        variant("count_plus_chunk.laz", [&](QByteArray& b) { setCount(b, 120000 + 50000); }),
        variant("no_record.laz", [&](QByteArray& b) { b[recordAt + 2] = 'X'; }),
        variant("pointwise.laz", [&](QByteArray& b) { b[recordAt + 54] = 1; }),
        variant("chunk_size_zero.laz", [&](QByteArray& b) { std::memset(b.data() + recordAt + 54 + 12, 0, 4); }),
        variant("item_v1.laz", [&](QByteArray& b) { b[recordAt + 54 + 34 + 4] = 1; }),
    };
    // Random damage anywhere in a small file of several chunks: reading
    // ends, with the points of the header or with an error.
    const QString small = velkad::test::tempPath(QStringLiteral("small.laz"));
    writeLazFile(small, 3, 0, busyRecords(3, 9000, 0, 77), 2000);
    const QByteArray smallBytes = readAll(small);
    std::mt19937 rng(8);
    for (int i = 0; i < 200; ++i) {
        QByteArray b = smallBytes;
        if (i % 4 == 0)
            b.truncate(static_cast<int>(rng() % static_cast<std::uint32_t>(b.size())));
        else
            for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k)
                b[static_cast<int>(rng() % static_cast<std::uint32_t>(b.size()))] = static_cast<char>(rng());
        const QString p = velkad::test::tempPath(QStringLiteral("mutated.laz"));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        f.close();
        velkad::test::LogCapture log;
        std::vector<Eigen::Vector3f> back;
        std::vector<zomra::color::rgb_t> cols;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double x, y, z;
        std::uint32_t count = 0;
        if (b.size() >= 111)
            std::memcpy(&count, b.constData() + 107, 4);
        if (zomra::io::readLAS(p, back, true, cols, true, wkt, x, y, z, classes, true)) {
            EXPECT_EQ(back.size(), count) << i;
        }
    }

    for (const QString& p : cases) {
        velkad::test::LogCapture log;
        std::vector<Eigen::Vector3f> back;
        std::vector<zomra::color::rgb_t> cols;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double x, y, z;
        EXPECT_FALSE(zomra::io::readLAS(p, back, true, cols, true, wkt, x, y, z, classes, true)) << p.toStdString();
        EXPECT_TRUE(log.hasPart(zomra::log::error, QStringLiteral("Damaged LAZ file ("))) << p.toStdString();
    }
}

} // namespace
