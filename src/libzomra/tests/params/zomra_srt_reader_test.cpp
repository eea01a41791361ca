#include "libzomra/params/zomra_srt_reader.h"

#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include <zomra/log/Log.h>

#include <QFile>

#include <mutex>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::EigenNear;

namespace {

const QString kEof = QStringLiteral("End of file reached!! Given second is not in the file!!");

// One six-line record as drones write it.
std::string record(int n, const std::string& homeLine, const std::string& gpsLine)
{
    return std::to_string(n) + "\n00:00:0" + std::to_string(n - 1) + ",000 --> 00:00:0" + std::to_string(n)
           + ",000\n" + homeLine + "\n" + gpsLine + "\nISO:100 Shutter:60 EV: Fnum:2.2\n\n";
}

// Record k of the standard file: position (400 + k, 47 + k/100, 8 + k/100)
// at 14:11:50 + k seconds.
std::string standardRecord(int k)
{
    return record(k, "HOME(8.5,47.25) 2017.8.5 14:11:" + std::to_string(50 + k),
                  "GPS(" + std::to_string(8 + k / 100.0) + "," + std::to_string(47 + k / 100.0) + ","
                      + std::to_string(400 + k) + ") BAROMETER:1.9");
}

Eigen::Vector3d standardGps(int k)
{
    return {400.0 + k, 47 + k / 100.0, 8 + k / 100.0};
}

QDateTime standardTime(int k)
{
    return QDateTime(QDate(2017, 8, 5), QTime(14, 11, 50 + k));
}

QString writeFile(const QString& name, const std::string& text)
{
    return velkad::test::putFile(velkad::test::tempPath(name), QByteArray::fromStdString(text));
}

QString standardFile(int records, const QString& name = QStringLiteral("video.srt"))
{
    std::string text;
    for (int k = 1; k <= records; ++k)
        text += standardRecord(k);
    return writeFile(name, text);
}

} // namespace

TEST(SrtReader, OpenReadsHomeAndReferenceTime)
{
    const QString path = standardFile(3);
    LogCapture logs;
    SrtReader r;
    EXPECT_FALSE(r.isOpen());
    EXPECT_TRUE(r.refDateTime().isNull());
    ASSERT_TRUE(r.open(path));
    EXPECT_TRUE(r.isOpen());
    // A home position without altitude keeps the altitude of a fresh reader.
    EXPECT_THAT(r.homeGPS(), EigenNear(Eigen::Vector3d(0, 47.25, 8.5), 0.0));
    EXPECT_EQ(r.refDateTime(), standardTime(1));
    EXPECT_TRUE(logs.has(log::info, QStringLiteral("HOME gps: 47.25 8.5 0")));
    EXPECT_TRUE(logs.has(log::info, QStringLiteral("ref date time: ") + standardTime(1).toString(Qt::TextDate)));
    // Opening reads only the header: nothing is current yet, and record 1
    // comes from the start of the file.
    EXPECT_THAT(r.GPS(0), EigenNear(Eigen::Vector3d::Zero(), 0.0));
    EXPECT_THAT(r.GPS(1), EigenNear(standardGps(1), 1e-9));
    EXPECT_EQ(logs.atLeast(log::warning), 0);
}

TEST(SrtReader, RecordsInAnyOrder)
{
    SrtReader r;
    ASSERT_TRUE(r.open(standardFile(7)));
    LogCapture logs;
    // Forward one by one, a jump, back, repeated, to the last, to the first.
    for (int k : {1, 2, 3, 5, 2, 2, 7, 6, 1, 4}) {
        SCOPED_TRACE(k);
        EXPECT_THAT(r.GPS(static_cast<std::size_t>(k)), EigenNear(standardGps(k), 1e-9));
        EXPECT_EQ(r.dateTime(static_cast<std::size_t>(k)), standardTime(k));
        EXPECT_TRUE(r.recordValid());
    }
    // 0 means the record read last.
    EXPECT_THAT(r.GPS(0), EigenNear(standardGps(4), 1e-9));
    EXPECT_EQ(r.dateTime(0), standardTime(4));
    EXPECT_EQ(logs.atLeast(log::warning), 0);
}

TEST(SrtReader, FieldParsing)
{
    struct Case {
        const char* name;
        std::string homeLine;
        std::string gpsLine;
        Eigen::Vector3d gps;
        bool valid;
        QDateTime time;
    };
    const QDateTime t(QDate(2017, 8, 5), QTime(14, 11, 51));
    const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
    const std::vector<Case> cases = {
        {"drone layout", "HOME(8.5,47.25) 2017.8.5 14:11:51", "GPS(8.5,47.25,400) BAROMETER:1.9", {400, 47.25, 8.5}, true, t},
        {"two-digit month and day", "HOME(8.5,47.25) 2017.08.05 14:11:51", "GPS(8.5,47.25,400)", {400, 47.25, 8.5}, true, t},
        {"no altitude keeps the previous one", "HOME(1,2) 2017.8.5 14:11:51", "GPS(8.5,47.25) x", {0, 47.25, 8.5}, true, t},
        {"sign, unit, extra values", "HOME(1,2) 2017.8.5 14:11:51", "GPS(+8.5,-47.25,400m,9)", {400, -47.25, 8.5}, true, t},
        {"no name, no closing parenthesis", "HOME(1,2) 2017.8.5 14:11:51", "8.5,47.25,400", {400, 47.25, 8.5}, true, t},
        {"other date layout", "HOME(1,2) 2017-08-05 14:11:51", "GPS(8.5,47.25,400)", {400, 47.25, 8.5}, true, QDateTime()},
        {"no date", "HOME(1,2)", "GPS(8.5,47.25,400)", {400, 47.25, 8.5}, true, QDateTime()},
        {"longitude not a number", "HOME(1,2) 2017.8.5 14:11:51", "GPS(abc,47.25,400)", zero, false, t},
        {"latitude missing", "HOME(1,2) 2017.8.5 14:11:51", "GPS(8.5)", zero, false, t},
        {"empty altitude", "HOME(1,2) 2017.8.5 14:11:51", "GPS(8.5,47.25,)", zero, false, t},
        {"out of range", "HOME(1,2) 2017.8.5 14:11:51", "GPS(1e999,47.25,400)", zero, false, t},
        {"not finite", "HOME(1,2) 2017.8.5 14:11:51", "GPS(nan,47.25,400)", zero, false, t},
        {"empty GPS line", "HOME(1,2) 2017.8.5 14:11:51", "", zero, false, t},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QStringLiteral("case.srt"), record(1, c.homeLine, c.gpsLine));
        LogCapture logs;
        SrtReader r;
        ASSERT_TRUE(r.open(path));
        EXPECT_THAT(r.GPS(1), EigenNear(c.gps, 1e-12));
        EXPECT_EQ(r.recordValid(), c.valid);
        EXPECT_EQ(r.dateTime(1), c.time);
        EXPECT_EQ(r.dateTime(1).isNull(), c.time.isNull());
        if (!c.valid) {
            EXPECT_TRUE(logs.has(log::warning, QStringLiteral("Skipped srt record 1 of ") + path
                                                   + QStringLiteral(": the GPS position is not a valid position")));
        }
    }
}

TEST(SrtReader, MalformedRecordsAreSkippedWithAWarning)
{
    std::string text = record(1, "HOME(x,47.25) 2017.8.5 14:11:51", "GPS(8.5,47.25,400)");
    text += record(2, "HOME(8.5,47.25) 2017.8.5 14:11:52", "GPS(8.5,forty,400)");
    text += standardRecord(3);
    text += "two\n00:00:03,000 --> 00:00:04,000\nHOME(8.5,47.25) 2017.8.5 14:11:54\nGPS(1,2,3)\n\n\n";
    text += standardRecord(5);
    // Record 6 ends after its timing line.
    text += "6\n00:00:05,000 --> 00:00:06,000\n";
    const QString path = writeFile(QStringLiteral("bad.srt"), text);

    LogCapture logs;
    SrtReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_THAT(r.homeGPS(), EigenNear(Eigen::Vector3d::Zero(), 0.0));
    EXPECT_EQ(r.refDateTime(), standardTime(1));
    EXPECT_TRUE(logs.has(log::warning, QStringLiteral("The home position of the srt file ") + path
                                           + QStringLiteral(" is not a valid position")));

    struct Expect {
        int index;
        bool valid;
        QString reason;
    };
    const std::vector<Expect> expects = {
        {1, true, {}},
        {2, false, QStringLiteral("the GPS position is not a valid position")},
        {3, true, {}},
        {4, false, QStringLiteral("the record number is not a number")},
        {5, true, {}},
        {6, false, QStringLiteral("the file ends inside the record")},
        {3, true, {}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.index);
        const Eigen::Vector3d gps = r.GPS(static_cast<std::size_t>(e.index));
        EXPECT_EQ(r.recordValid(), e.valid);
        if (e.valid) {
            const Eigen::Vector3d expected =
                e.index == 1 ? Eigen::Vector3d(400, 47.25, 8.5) : standardGps(e.index);
            EXPECT_THAT(gps, EigenNear(expected, 1e-9));
        } else {
            EXPECT_THAT(gps, EigenNear(Eigen::Vector3d::Zero(), 0.0));
            EXPECT_TRUE(logs.has(log::warning, QStringLiteral("Skipped srt record ") + QString::number(e.index)
                                                   + QStringLiteral(" of ") + path + QStringLiteral(": ") + e.reason));
        }
    }
    EXPECT_EQ(r.dateTime(4), QDateTime(QDate(2017, 8, 5), QTime(14, 11, 54)));
    EXPECT_EQ(logs.atLeast(log::error), 0);
}

TEST(SrtReader, EndOfFileAndRewind)
{
    SrtReader r;
    ASSERT_TRUE(r.open(standardFile(3)));
    LogCapture logs;
    EXPECT_THAT(r.GPS(3), EigenNear(standardGps(3), 1e-9));
    // Past the end: the record read last, with an error each time.
    EXPECT_THAT(r.GPS(4), EigenNear(standardGps(3), 1e-9));
    EXPECT_EQ(r.dateTime(9), standardTime(3));
    EXPECT_EQ(logs.count(log::error, kEof), 2);
    // After the end was met, earlier and later records are still found.
    EXPECT_THAT(r.GPS(2), EigenNear(standardGps(2), 1e-9));
    EXPECT_THAT(r.GPS(5), EigenNear(standardGps(2), 1e-9));
    EXPECT_THAT(r.GPS(3), EigenNear(standardGps(3), 1e-9));
    EXPECT_THAT(r.GPS(1), EigenNear(standardGps(1), 1e-9));
    EXPECT_EQ(logs.count(log::error, kEof), 3);
    r.close();
    EXPECT_FALSE(r.isOpen());
}

TEST(SrtReader, LineEndingsAndMissingSeparator)
{
    // CR LF line ends, and a last record without its separator line and
    // final line feed.
    std::string text = standardRecord(1) + standardRecord(2);
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    crlf += "3\r\n00:00:02,000 --> 00:00:03,000\r\nHOME(8.5,47.25) 2017.8.5 14:11:53\r\nGPS(8.03,47.03,403)";
    SrtReader r;
    ASSERT_TRUE(r.open(writeFile(QStringLiteral("crlf.srt"), crlf)));
    EXPECT_EQ(r.refDateTime(), standardTime(1));
    for (int k : {1, 2, 3, 2, 3}) {
        SCOPED_TRACE(k);
        EXPECT_THAT(r.GPS(static_cast<std::size_t>(k)), EigenNear(standardGps(k), 1e-9));
        EXPECT_EQ(r.dateTime(static_cast<std::size_t>(k)), standardTime(k));
        EXPECT_TRUE(r.recordValid());
    }
}

TEST(SrtReader, FailuresWithoutAnOpenFile)
{
    LogCapture logs;
    SrtReader r;
    const QString missing = velkad::test::tempPath(QStringLiteral("missing.srt"));
    EXPECT_FALSE(r.open(missing));
    EXPECT_FALSE(r.isOpen());
    EXPECT_TRUE(logs.has(log::error, missing + QStringLiteral(" does not exist!!")));
    EXPECT_FALSE(logs.has(log::error, QStringLiteral("Could not initialize, the srt file is not open !!")));

    EXPECT_THAT(r.GPS(1), EigenNear(Eigen::Vector3d::Zero(), 0.0));
    EXPECT_TRUE(r.dateTime(0).isNull());
    EXPECT_EQ(logs.count(log::error, QStringLiteral("file is not open!!")), 2);

    // A directory exists but is no subtitle file.
    EXPECT_FALSE(r.open(velkad::test::tempDir()));
    EXPECT_TRUE(logs.has(log::error, QStringLiteral("Could not open srt file ") + velkad::test::tempDir()));

    // An empty file opens, with no header and a warning.
    const QString empty = writeFile(QStringLiteral("empty.srt"), "");
    EXPECT_TRUE(r.open(empty));
    EXPECT_TRUE(r.refDateTime().isNull());
    EXPECT_TRUE(logs.has(log::warning, QStringLiteral("The srt file ") + empty + QStringLiteral(" holds no record")));
    EXPECT_THAT(r.GPS(1), EigenNear(Eigen::Vector3d::Zero(), 0.0));
    EXPECT_TRUE(logs.has(log::error, kEof));
}
