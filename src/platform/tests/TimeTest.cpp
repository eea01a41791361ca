#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono;
namespace ztime = zomra::time;

bool fullMatch(const std::string& text, const char* pattern)
{
    return QRegularExpression(QStringLiteral("^(?:%1)$").arg(QLatin1String(pattern)))
        .match(QString::fromStdString(text))
        .hasMatch();
}

TEST(Time, ExifTextToSeconds)
{
    EXPECT_EQ(ztime::getDateTimeFormat(), QStringLiteral("yyyy:MM:dd hh:mm:ss"));

    struct Case {
        const char* text;
        const char* format;
        double seconds;
    };
    const Case cases[] = {
        {"", "", 0.0},
        {"1970:01:01 00:00:00", "", 0.0},
        {"2016:05:12 10:15:30", "", 1463048130.0},
        {"  2016:05:12 10:15:30 ", "", 1463048130.0},
        {"2016:05:12 10:15:30.5", "", 1463048130.5},
        {"2016:05:12 10:15:30.123", "", 1463048130.0 + 0.123},
        {"2000:02:29 23:59:59", "", 951868799.0},
        {"1969:12:31 00:00:00", "", -86400.0},
        {"12.05.2016 10:15:30", "dd.MM.yyyy hh:mm:ss", 1463048130.0},
        // Unreadable texts stand for "no time".
        {"2016:13:01 10:15:30", "", 0.0},
        {"2015:02:29 10:15:30", "", 0.0},
        {"2016-05-12 10:15:30", "", 0.0},
        {"2016:05:12 10:15:30.", "", 0.0},
        {"yesterday", "", 0.0},
        {"2016:05:12", "dd.MM.yyyy", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ztime::timeToDouble(QString::fromLatin1(c.text), QString::fromLatin1(c.format)),
                  c.seconds)
            << c.text;
}

TEST(Time, SecondsToExifText)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, "1970:01:01 00:00:00"},
        {1463048130.0, "2016:05:12 10:15:30"},
        {1463048130.5, "2016:05:12 10:15:30.5"},
        {1463048130.0 + 0.7, "2016:05:12 10:15:30.7"},
        {-86400.25, "1969:12:30 23:59:59.75"},
        {std::nan(""), ""},
        {inf, ""},
        {-inf, ""},
        {1e300, ""},
        {-1e300, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ztime::doubleToTimeString(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Time, TextRoundTripIsExact)
{
    std::uniform_real_distribution<double> anyTime(-2.0e9, 4.0e9);
    std::vector<double> values = {1.0, 0.001, 1463048130.0 + 0.123, 1463048130.999999};
    for (int i = 0; i < 500; ++i)
        values.push_back(anyTime(velkad::test::rng()));
    for (double t : values)
        EXPECT_EQ(ztime::timeToDouble(ztime::doubleToTimeString(t)), t)
            << ztime::doubleToTimeString(t).toStdString();

    // A date-time formatted in the EXIF form reads back as its seconds.
    const QDateTime dt(QDate(2019, 7, 3), QTime(16, 4, 5), Qt::UTC);
    EXPECT_EQ(ztime::timeToDouble(dt.toString(ztime::getDateTimeFormat())),
              static_cast<double>(dt.toSecsSinceEpoch()));
}

TEST(Time, ElapsedTexts)
{
    const auto ago = [](milliseconds span) { return ztime::now() - span; };
    // The patterns leave a few seconds of slack for a slow machine.
    EXPECT_TRUE(fullMatch(ztime::elapsed(ago(milliseconds(3500))), "[3-9]\\.\\d{3}s"));
    EXPECT_TRUE(fullMatch(ztime::elapsed(ago(milliseconds(123500))), "2m 0[3-9]\\.\\d{3}s"));
    EXPECT_TRUE(fullMatch(ztime::elapsed(ago(milliseconds(3723500))), "1h 02m 0[3-9]\\.\\d{3}s"));
    EXPECT_TRUE(fullMatch(ztime::elapsed(ago(hours(123))), "123h 00m 0\\d\\.\\d{3}s"));
    EXPECT_TRUE(fullMatch(ztime::elapsed(ago(milliseconds(3723500)), false), "01:02:0[3-9]"));
    EXPECT_TRUE(fullMatch(ztime::elapsed(ago(hours(123)), false), "123:00:0\\d"));
    // A start in the future (clock set back) reads as nothing elapsed.
    EXPECT_EQ(ztime::elapsed(ztime::now() + hours(1)), "0.000s");
    EXPECT_EQ(ztime::elapsed(ztime::now() + hours(1), false), "00:00:00");

    const auto start = ago(seconds(90));
    const double s = ztime::elapsedSeconds(start);
    EXPECT_GE(s, 90.0);
    EXPECT_LT(s, 150.0);
    EXPECT_GE(ztime::elapsedMinutes(start), 1.5);
    EXPECT_LT(ztime::elapsedMinutes(start), 2.5);
    EXPECT_GE(ztime::elapsedMilliseconds(start), 90000.0);
    EXPECT_LT(ztime::elapsedMilliseconds(start), 150000.0);
}

TEST(Time, DebuggerLogsEachStageAtDebugLevel)
{
    velkad::test::LogCapture sink;
    {
        ztime::Debugger probe(QStringLiteral("read cameras"));
        probe.reset(QStringLiteral("bundle"));
    }
    std::vector<QString> ours;
    for (const auto& line : sink.lines())
        if (line.message.startsWith(QLatin1String("INSTRUMENTATION: "))) {
            EXPECT_EQ(line.level, zomra::log::debug);
            ours.push_back(line.message);
        }
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_TRUE(fullMatch(ours[0].toStdString(), "INSTRUMENTATION: read cameras done in \\d+\\.\\d{3}s"))
        << ours[0].toStdString();
    EXPECT_TRUE(fullMatch(ours[1].toStdString(), "INSTRUMENTATION: bundle done in \\d+\\.\\d{3}s"))
        << ours[1].toStdString();
}

} // namespace
