#include <velkad/test/TestSupport.h>

#include <zomra/io/BinStreams.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

using namespace zomra;
using velkad::test::tempPath;

namespace {

struct Record {
    int32_t id;
    float weight;
    double xyz[3];
};

// Only the target, never a leftover temporary, is in the folder.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// A small file in the layout the readers of the system use: version, name,
// a count and its records, a trailing value.
void writeSample(BinWriter& w)
{
    w.write<int32_t>(2);
    w.writeString(QString::fromUtf8("Žluťoučký kůň"));
    const std::vector<double> values{1.5, -2.25, 1e300};
    w.write<uint64_t>(values.size());
    w.writeBytes(values.data(), values.size() * sizeof(double));
    w.write<uint32_t>(0xCAFEu);
}

void readSample(BinReader& r)
{
    r.version = r.readInt32();
    if (r.version > 2)
        throw file_version_error(r.version);
    EXPECT_EQ(r.readString(), QString::fromUtf8("Žluťoučký kůň"));
    std::vector<double> values;
    r.readVector(values, r.readUInt64());
    EXPECT_EQ(values, (std::vector<double>{1.5, -2.25, 1e300}));
    EXPECT_EQ(r.readUInt32(), 0xCAFEu);
}

// Runs f with writes beyond limitBytes failing with EFBIG, as on a full disk.
// Nothing may be printed to a file meanwhile, so f only records outcomes.
void withFileSizeLimit(rlim_t limitBytes, const std::function<void()>& f)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limitBytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    f();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

TEST(BinStream, RoundTripsEveryTypeUnderNonAsciiPath)
{
    ASSERT_TRUE(QDir().mkpath(tempPath("Žluťoučký")));
    const QString path = tempPath("Žluťoučký/ñ.bin");
    const Record rec{7, 0.5f, {1.0, -2.0, 3.5}};
    const QString longText(100000, QChar(0x0159)); // 'ř', two UTF-8 bytes each
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        EXPECT_EQ(w.fileName(), path);
        w.write<int32_t>(-5);
        w.write<uint32_t>(4000000000u);
        w.write<int64_t>(-(int64_t(1) << 40));
        w.write<uint64_t>(~uint64_t(0));
        w.write<float>(3.25f);
        w.write<double>(-0.0);
        w.write(rec);
        w.writeBytes(nullptr, 0);
        w.writeString(QString());
        w.writeString("");
        w.writeString(QString::fromUtf8("a\xF0\x9F\x98\x80z")); // outside the basic plane
        w.writeString(longText);
        w.close();
    }
    BinReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(r.fileName(), path);
    EXPECT_EQ(r.readInt32(), -5);
    EXPECT_EQ(r.readUInt32(), 4000000000u);
    EXPECT_EQ(r.readInt64(), -(int64_t(1) << 40));
    EXPECT_EQ(r.readUInt64(), ~uint64_t(0));
    EXPECT_EQ(r.readFloat(), 3.25f);
    const double negZero = r.readDouble();
    EXPECT_TRUE(negZero == 0.0 && std::signbit(negZero));
    const Record back = r.read<Record>();
    EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
    EXPECT_EQ(r.readString(), QString());
    EXPECT_EQ(r.readString(), QString());
    EXPECT_EQ(r.readString(), QString::fromUtf8("a\xF0\x9F\x98\x80z"));
    EXPECT_EQ(r.readString(), longText);
    EXPECT_EQ(r.pos(), r.size());
    EXPECT_EQ(filesIn(tempPath("Žluťoučký")), QStringList{"ñ.bin"});
}

TEST(BinStream, BytesAreLittleEndianAndStringsCounted)
{
    const struct {
        std::function<void(BinWriter&)> write;
        QByteArray bytes;
    } cases[] = {
        {[](BinWriter& w) { w.write<uint32_t>(0x01020304u); }, QByteArray::fromHex("04030201")},
        {[](BinWriter& w) { w.write<int16_t>(-2); }, QByteArray::fromHex("feff")},
        {[](BinWriter& w) { w.write<double>(1.0); }, QByteArray::fromHex("000000000000f03f")},
        {[](BinWriter& w) { w.writeString(QString::fromUtf8("ñ")); }, QByteArray::fromHex("02000000c3b1")},
        {[](BinWriter& w) { w.writeString(QString()); }, QByteArray::fromHex("00000000")},
    };
    const QString path = tempPath("le.bin");
    for (const auto& c : cases) {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        c.write(w);
        w.close();
        EXPECT_EQ(velkad::test::fileBytes(path).toHex(), c.bytes.toHex());
    }
}

TEST(BinStream, TruncatedFileFailsAtEveryCut)
{
    const QString full = tempPath("full.bin");
    {
        BinWriter w;
        ASSERT_TRUE(w.open(full));
        writeSample(w);
        w.close();
    }
    const QByteArray bytes = velkad::test::fileBytes(full);
    {
        BinReader r;
        ASSERT_TRUE(r.open(full));
        readSample(r);
        EXPECT_EQ(r.pos(), r.size());
    }
    const QString cut = tempPath("cut.bin");
    for (int n = 0; n < bytes.size(); ++n) {
        velkad::test::putFile(cut, bytes.left(n));
        BinReader r;
        ASSERT_TRUE(r.open(cut));
        EXPECT_EQ(messageOf([&] { readSample(r); }), "file too small") << "cut at " << n;
    }
}

TEST(BinStream, HostileCountsFailBeforeAnyAllocation)
{
    // 20 bytes: a count of 2^40 records, then 12 bytes of data.
    QByteArray bytes(20, '\0');
    const uint64_t huge = uint64_t(1) << 40;
    std::memcpy(bytes.data(), &huge, sizeof huge);
    const QString path = tempPath("hostile.bin");
    velkad::test::putFile(path, bytes);

    BinReader r;
    ASSERT_TRUE(r.open(path));
    std::vector<double> v{42.0};
    const uint64_t count = r.readUInt64();
    // Sizing the vector first would throw bad_alloc/length_error instead.
    EXPECT_EQ(messageOf([&] { r.readVector(v, count); }), "file too small");
    EXPECT_EQ(v, std::vector<double>{42.0});
    EXPECT_EQ(r.pos(), 8u);

    const struct {
        uint64_t count;
        size_t recordBytes;
        bool fits;
    } checks[] = {
        {12, 1, true},          {3, 4, true},           {1, 12, true},           {0, SIZE_MAX, true},
        {13, 1, false},         {2, 8, false},          {1, 13, false},          {~uint64_t(0), 8, false},
        {uint64_t(1) << 61, 8, false}, // count x size wraps to 0 in 64 bits
        {1, SIZE_MAX, false},
    };
    for (const auto& c : checks) {
        if (c.fits)
            EXPECT_NO_THROW(r.checkCount(c.count, c.recordBytes)) << c.count << " x " << c.recordBytes;
        else
            EXPECT_THROW(r.checkCount(c.count, c.recordBytes), std::runtime_error)
                << c.count << " x " << c.recordBytes;
    }

    // A string whose byte count exceeds the file leaves the position alone.
    const uint32_t bigString = 0xFFFFFFFFu;
    std::memcpy(bytes.data() + 8, &bigString, sizeof bigString);
    velkad::test::putFile(path, bytes);
    ASSERT_TRUE(r.open(path));
    r.skip(8);
    EXPECT_EQ(messageOf([&] { r.readString(); }), "file too small");
    EXPECT_EQ(r.pos(), 8u);
    EXPECT_EQ(messageOf([&] { r.skip(13); }), "file too small");
    r.skip(12);
    EXPECT_EQ(messageOf([&] { r.readRaw(nullptr, 1); }), "file too small");
}

TEST(BinStream, NewerVersionIsRefused)
{
    const QString path = tempPath("v3.bin");
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        w.write<int32_t>(3);
        w.close();
    }
    BinReader r;
    ASSERT_TRUE(r.open(path));
    try {
        readSample(r);
        FAIL() << "a newer version was accepted";
    } catch (const file_version_error& e) {
        EXPECT_EQ(e.version(), 3);
        EXPECT_STREQ(e.what(), "unsupported file version 3");
    }
    EXPECT_TRUE((std::is_base_of_v<std::runtime_error, file_version_error>));
}

TEST(BinStream, ReaderOpenFailuresAndEmptyFile)
{
    BinReader r;
    errno = 0;
    EXPECT_FALSE(r.open(tempPath("missing.bin")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(r.open(velkad::test::tempDir()));
    EXPECT_EQ(errno, EISDIR);

    velkad::test::putFile(tempPath("empty.bin"), QByteArray());
    ASSERT_TRUE(r.open(tempPath("empty.bin")));
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(messageOf([&] { r.readInt32(); }), "file too small");
    r.close();
    EXPECT_FALSE(r.isOpen());
}

TEST(BinStream, FailedRunsKeepTheOldFile)
{
    const QString dir = tempPath("atomic");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/result.bin";
    const QByteArray old = "old content";

    // Unwinding out of the writer's scope keeps the previous file.
    velkad::test::putFile(path, old);
    try {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        writeSample(w);
        throw std::runtime_error("processing failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(velkad::test::fileBytes(path), old);
    EXPECT_EQ(filesIn(dir), QStringList{"result.bin"});

    // A writer destroyed normally completes the file.
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        w.write<int32_t>(9);
    }
    EXPECT_EQ(velkad::test::fileBytes(path), QByteArray::fromHex("09000000"));

    // An abandoned writer keeps the previous file and leaves no temporary.
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        w.write<int32_t>(11);
        w.abandon();
        EXPECT_FALSE(w.isOpen());
    }
    EXPECT_EQ(velkad::test::fileBytes(path), QByteArray::fromHex("09000000"));
    EXPECT_EQ(filesIn(dir), QStringList{"result.bin"});

    // A stale temporary that is a link is replaced, not written through.
    const QString victim = tempPath("victim.txt");
    velkad::test::putFile(victim, "keep me");
    ASSERT_EQ(::symlink(victim.toUtf8().constData(), (path + ".part").toUtf8().constData()), 0);
    {
        BinWriter w;
        ASSERT_TRUE(w.open(path));
        w.write<int32_t>(10);
        w.close();
    }
    EXPECT_EQ(velkad::test::fileBytes(victim), "keep me");
    EXPECT_EQ(velkad::test::fileBytes(path), QByteArray::fromHex("0a000000"));

    // A folder that does not exist: open reports it, nothing is created.
    BinWriter w;
    errno = 0;
    EXPECT_FALSE(w.open(dir + "/missing/result.bin"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_THROW(w.write<int32_t>(1), std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir + "/missing"));
}

TEST(BinStream, FailedWritesAreReportedNeverCommitted)
{
    const QString dir = tempPath("full-disk");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + "/result.bin";
    const QByteArray old = "old content";

    const struct {
        const char* name;
        size_t chunk;
        int chunks;
        bool failsInWrite; // large writes fail at once, buffered ones when flushed
        bool closeExplicitly;
    } cases[] = {
        {"one large write", 1 << 20, 1, true, true},
        {"many small writes", 1000, 100, false, true},
        {"destroyed without close", 1000, 100, false, false},
    };
    for (const auto& c : cases) {
        velkad::test::putFile(path, old);
        std::string writeError, closeError, secondClose;
        const std::vector<char> chunk(c.chunk, 'x');
        bool stillOpen = true;
        withFileSizeLimit(64 * 1024, [&] {
            BinWriter w;
            if (!w.open(path))
                return;
            writeError = messageOf([&] {
                for (int i = 0; i < c.chunks; ++i)
                    w.writeBytes(chunk.data(), chunk.size());
            });
            if (c.closeExplicitly) {
                closeError = messageOf([&] { w.close(); });
                secondClose = messageOf([&] { w.close(); });
                stillOpen = w.isOpen();
            }
            // Otherwise the destructor must complete (and fail) without throwing.
        });
        SCOPED_TRACE(c.name);
        const std::string reason = std::strerror(EFBIG);
        if (c.failsInWrite) {
            EXPECT_NE(writeError.find(reason), std::string::npos) << writeError;
            EXPECT_NE(writeError.find("result.bin"), std::string::npos) << writeError;
            EXPECT_NE(closeError, "<no exception>"); // close never reports success
        } else {
            EXPECT_EQ(writeError, "<no exception>");
        }
        if (c.closeExplicitly) {
            if (!c.failsInWrite) {
                EXPECT_NE(closeError.find(reason), std::string::npos) << closeError;
            }
            EXPECT_EQ(secondClose, "<no exception>"); // reported once; the writer is idle
            EXPECT_FALSE(stillOpen);
        }
        EXPECT_EQ(velkad::test::fileBytes(path), old);
        EXPECT_EQ(filesIn(dir), QStringList{"result.bin"});
    }
}
