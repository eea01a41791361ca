#include <gtest/gtest.h>

#include <velkad/test/TestSupport.h>

#include <zomra/log/Log.h>
#include <zomra/log/LogEigen.h>
#include <zomra/log/LogLineFormatter.h>
#include <zomra/log/OstreamLogSink.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <time.h>

namespace {

using namespace zomra::log;

class LastLineSink : public LogSink
{
public:
    void log(const LogLine& line) override { last = line; }
    LogLine last;
};

// The message a streamer builds from what fill streams into it.
QString streamed(const std::function<void(LogStreamer&)>& fill)
{
    LogSource source;
    LastLineSink sink;
    source.addSink(&sink);
    {
        LogStreamer streamer(source, info);
        fill(streamer);
    }
    return sink.last.message;
}

TEST(LogFormat, StreamedValuesUseTheDefaultStreamForms)
{
    struct Case
    {
        const char* name;
        std::function<void(LogStreamer&)> fill;
        QString expected;
    };
    const char* nullText = nullptr;
    Eigen::Matrix2d m2;
    m2 << 1, 2, 3, 4;
    Eigen::Matrix<double, 2, 3> m23;
    m23 << 1, 2, 3, 4, 5, 6.5;
    const Eigen::Vector3d v(1, 2.5, -3);
    const Case cases[] = {
        {"bool", [](LogStreamer& s) { s << true << false; }, "10"},
        {"int", [](LogStreamer& s) { s << -42 << ',' << 0; }, "-42,0"},
        {"wide ints",
         [](LogStreamer& s) {
             s << std::numeric_limits<long long>::min() << ' ' << std::numeric_limits<unsigned long>::max();
         },
         "-9223372036854775808 18446744073709551615"},
        {"byte ints", [](LogStreamer& s) { s << std::uint8_t(200) << ' ' << std::int8_t(-5); }, "200 -5"},
        {"level", [](LogStreamer& s) { s << error; }, "7"},
        {"char", [](LogStreamer& s) { s << 'x' << ' ' << 'y'; }, "x y"},
        {"six digits", [](LogStreamer& s) { s << 3.14159265; }, "3.14159"},
        {"large", [](LogStreamer& s) { s << 1234567.0 << ' ' << 100000.0; }, "1.23457e+06 100000"},
        {"small", [](LogStreamer& s) { s << 1e-5 << ' ' << 0.0 << ' ' << 0.5; }, "1e-05 0 0.5"},
        {"float", [](LogStreamer& s) { s << 0.1f << ' ' << -2.5f; }, "0.1 -2.5"},
        {"long double", [](LogStreamer& s) { s << 2.25L; }, "2.25"},
        {"non finite",
         [](LogStreamer& s) { s << std::numeric_limits<double>::infinity() << ' ' << std::nan(""); }, "inf nan"},
        {"texts",
         [nullText](LogStreamer& s) { s << "a" << nullText << std::string("Z\xc3\xbcrich") << QString("-q"); },
         QString::fromUtf8("aZ\xc3\xbcrich-q")},
        {"pointer",
         [](LogStreamer& s) {
             s << reinterpret_cast<const void*>(std::uintptr_t(0x1a2b)) << ' ' << static_cast<const void*>(nullptr);
         },
         "0x1a2b 0"},
        {"vector", [&](LogStreamer& s) { s << v; }, "[ 1 2.5 -3 ]"},
        {"row vector", [](LogStreamer& s) { s << Eigen::RowVector3i(1, 2, 3); }, "[ 1 2 3 ]"},
        {"matrix", [&](LogStreamer& s) { s << m2; }, "[ 1 2; 3 4 ]"},
        {"2x3", [&](LogStreamer& s) { s << m23; }, "[ 1 2 3; 4 5 6.5 ]"},
        {"expression", [&](LogStreamer& s) { s << (v * 2).transpose() << "|" << m2.row(1); }, "[ 2 5 -6 ]|[ 3 4 ]"},
        {"array", [](LogStreamer& s) { s << Eigen::Array2f(0.25f, 1.0f / 3); }, "[ 0.25 0.333333 ]"},
        {"empty", [](LogStreamer& s) { s << Eigen::VectorXd(); }, "[ ]"},
        {"mixed", [&](LogStreamer& s) { s << "t=" << v << " n=" << 3; }, "t=[ 1 2.5 -3 ] n=3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(streamed(c.fill), c.expected) << c.name << ": " << streamed(c.fill).toStdString();

    // Free operators also work on the temporary the shorthands return.
    LastLineSink sink;
    addSink(&sink);
    zomra::log_debug() << Eigen::Vector2d(0.5, 4);
    removeSink(&sink);
    EXPECT_EQ(sink.last.message, "[ 0.5 4 ]");
}

LogLine sampleLine()
{
    LogLine line;
    line.level = warning;
    line.message = "disk full";
    line.tag = "io";
    line.where = FileAndLine("Reader.cpp", 42);
    line.time.tm_year = 2024 - 1900;
    line.time.tm_mon = 2;
    line.time.tm_mday = 5;
    line.time.tm_hour = 7;
    line.time.tm_min = 8;
    line.time.tm_sec = 9;
    line.msec = 42;
    return line;
}

TEST(LogFormat, FormatterRendersEachToken)
{
    struct Case
    {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"%Datetime%", "2024-03-05 07:08:09.042"},
        {"%Level%", "Warning"},
        {"%Message%", "disk full"},
        {"%Tag%|%File%:%Line%", "io|Reader.cpp:42"},
        {"[%Level%]: %Message%", "[Warning]: disk full"},
        {"%%Level%%", "%Warning%"},
        {"100% %Level", "100% %Level"},
        {"%Unknown% %message%", "%Unknown% %message%"},
        {"", ""},
    };
    const LogLine line = sampleLine();
    for (const Case& c : cases)
        EXPECT_EQ(LogLineFormatter(c.pattern).format(line), c.expected) << c.pattern;

    LogLine noPosition = line;
    noPosition.where = FileAndLine();
    EXPECT_EQ(LogLineFormatter("%File%:%Line%").format(noPosition), ":");
}

TEST(LogFormat, LevelNames)
{
    const struct
    {
        int value;
        const char* name;
    } cases[] = {{1, "Trace"},   {2, "Debug"},   {3, "Info"},  {4, "UI"}, {5, "Processing"},
                 {6, "Warning"}, {7, "Error"},   {0, "0"},     {200, "200"}};
    const LogLineFormatter formatter("%Level%");
    LogLine line = sampleLine();
    for (const auto& c : cases) {
        line.level = level(c.value);
        EXPECT_EQ(formatter.format(line), c.name) << c.value;
    }
}

TEST(LogFormat, StandardLineWithMemoryAndCpu)
{
    std::ostringstream out;
    LogSource source;
    {
        OstreamLogSink sink(out);
        source.addSink(&sink);
        LogStreamer(source, error) << "boom";
    }
    LogStreamer(source, error) << "sink gone";
    const QString text = QString::fromStdString(out.str());
    const QRegularExpression standard(
        R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[(\d+)MB\]\[\d+%CPU\]\[Error\]: boom\n$)");
    const auto match = standard.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_GE(match.captured(1).toLong(), 1) << "resident memory in MB";

    // Busy for 50 ms of CPU time between two lines: a non-zero share.
    const LogLineFormatter cpu("%Cpu%");
    const LogLine line = sampleLine();
    cpu.format(line);
    const auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double start = cpuSeconds();
    volatile double sink = 0;
    while (cpuSeconds() - start < 0.05)
        for (int i = 0; i < 1000; ++i)
            sink = sink + std::sqrt(double(i));
    const QString share = cpu.format(line);
    ASSERT_TRUE(QRegularExpression(R"(^\d+%CPU$)").match(share).hasMatch()) << share.toStdString();
    EXPECT_GE(share.chopped(4).toInt(), 1);
}

TEST(LogFormat, FileSinkAppendsOneFlushedLinePerEntry)
{
    const QString path = velkad::test::tempPath(QString::fromUtf8("j\xc3\xbcrnal.log"));
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old line\n");
    }
    LogSource source;
    {
        OstreamLogSink sink(path);
        ASSERT_TRUE(sink.isOpen());
        sink.setFormatter(LogLineFormatter("%Level%: %Message%"));
        sink.setLevelRange(info, error);
        source.addSink(&sink);
        LogStreamer(source, info) << "one";
        LogStreamer(source, debug) << "filtered";
        LogStreamer(source, error) << QString::fromUtf8("zwei \xc3\xbc");
        // Flushed per line: readable while the sink is still open.
        QFile during(path);
        ASSERT_TRUE(during.open(QIODevice::ReadOnly));
        EXPECT_EQ(during.readAll(), QByteArray("old line\nInfo: one\nError: zwei \xc3\xbc\n"));
    }
    {
        OstreamLogSink again(path);
        again.setFormatter(LogLineFormatter("%Message%"));
        source.addSink(&again);
        LogStreamer(source, info) << "three";
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old line\nInfo: one\nError: zwei \xc3\xbc\nthree\n"));

    OstreamLogSink unopened(velkad::test::tempPath("missing/dir/x.log"));
    EXPECT_FALSE(unopened.isOpen());
    source.addSink(&unopened);
    LogStreamer(source, error) << "dropped quietly";
    EXPECT_FALSE(QFile::exists(velkad::test::tempPath("missing")));
}

} // namespace
