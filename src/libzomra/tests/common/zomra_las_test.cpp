#include "libzomra/common/zomra_las.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <zomra/geo/CoordSystem.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

using zomra::color::rgb_t;
using zomra::io::readLAS;
using zomra::io::writeLAS;

const char* kUtmWkt = "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
                      "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],"
                      "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"central_meridian\",15],"
                      "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],UNIT[\"metre\",1]]";

struct Cloud {
    std::vector<Eigen::Vector3d> points;
    std::vector<rgb_t> colors;
    std::vector<std::uint8_t> classes;
};

Cloud sampleCloud()
{
    Cloud c;
    for (int i = 0; i < 50; ++i) {
        c.points.emplace_back(0.123 * i - 3.0, 2.5 - 0.077 * i, 0.01 * i * i);
        c.colors.push_back({static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i), 7});
        c.classes.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 2 : 1));
    }
    return c;
}

TEST(Las, RoundTripWithColoursClassesAndSystem)
{
    // Plain and compressed files carry the same contents; reading needs no
    // flag.
    for (const auto compression : {zomra::io::LASNone, zomra::io::LASCompressed}) {
        SCOPED_TRACE(compression);
        const Cloud c = sampleCloud();
        const QString path = velkad::test::tempPath("cloud.las");
        const double ox = 512345.5, oy = 6170123.25, oz = 42.0;
        ASSERT_TRUE(writeLAS(path, c.points, c.colors, kUtmWkt, ox, oy, oz, c.classes, compression));

        std::vector<Eigen::Vector3d> points;
        std::vector<rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double hx = 0, hy = 0, hz = 0;
        ASSERT_TRUE(readLAS(path, points, true, colors, true, wkt, hx, hy, hz, classes, true));
        EXPECT_EQ(wkt, kUtmWkt);
        EXPECT_EQ(hx, 512000.0);
        EXPECT_EQ(hy, 6170000.0);
        EXPECT_EQ(hz, 0.0);
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Eigen::Vector3d original = c.points[i] + Eigen::Vector3d(ox, oy, oz);
            EXPECT_LE((points[i] + Eigen::Vector3d(hx, hy, hz) - original).cwiseAbs().maxCoeff(), 0.0005 + 1e-9)
                << i;
        }
        EXPECT_EQ(colors, c.colors);
        EXPECT_EQ(classes, c.classes);

        // Single precision, nothing but the points wanted; no colours: format 0.
        std::vector<Eigen::Vector3f> pf(c.points.size());
        for (std::size_t i = 0; i < pf.size(); ++i)
            pf[i] = c.points[i].cast<float>();
        const QString plain = velkad::test::tempPath("plain.las");
        ASSERT_TRUE(writeLAS(plain, pf, {}, QString(), 0, 0, 0, {}, compression));
        std::vector<Eigen::Vector3f> back;
        colors.clear();
        classes.clear();
        ASSERT_TRUE(readLAS(plain, back, true, colors, true, wkt, hx, hy, hz, classes, false));
        ASSERT_EQ(back.size(), pf.size());
        for (std::size_t i = 0; i < pf.size(); ++i)
            EXPECT_LE((back[i] + Eigen::Vector3f(float(hx), float(hy), float(hz)) - pf[i]).cwiseAbs().maxCoeff(),
                      0.0006f);
        EXPECT_TRUE(colors.empty());
        EXPECT_TRUE(wkt.isEmpty());
    }
}

TEST(Las, HeaderOffsetIsTheBoxCentreCutToThousands)
{
    // Truncation toward zero, also for negative values, from the centre of
    // the box plus the given offset.
    struct Case {
        Eigen::Vector3d centre, offset, header;
    };
    const Case cases[] = {
        {{0, 0, 0}, {2500.7, -1499.2, 12.0}, {2000, -1000, 0}},
        {{2500.7, -1499.2, 12.0}, {0, 0, 0}, {2000, -1000, 0}},
        {{-0.5, 0.5, 999.0}, {-999.0, 1999.0, 1.5}, {0, 1000, 1000}},
    };
    for (const Case& c : cases) {
        const std::vector<Eigen::Vector3d> points = {c.centre - Eigen::Vector3d(1, 2, 3),
                                                     c.centre + Eigen::Vector3d(1, 2, 3)};
        const QString path = velkad::test::tempPath("offset.las");
        ASSERT_TRUE(writeLAS(path, points, {}, QString(), c.offset.x(), c.offset.y(), c.offset.z(), {},
                             zomra::io::LASNone));
        std::vector<Eigen::Vector3d> back;
        std::vector<rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt;
        Eigen::Vector3d header;
        ASSERT_TRUE(readLAS(path, back, true, colors, false, wkt, header.x(), header.y(), header.z(), classes, false));
        EXPECT_EQ(header, c.header) << c.offset.transpose();
    }
}

TEST(Las, ColourDepthIsDecidedForTheWholeFile)
{
    // Three points whose 16-bit colour fields are set by hand.
    const std::vector<Eigen::Vector3d> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<rgb_t> placeholder(3, rgb_t{0, 0, 0});
    const QString path = velkad::test::tempPath("depth.las");
    ASSERT_TRUE(writeLAS(path, points, placeholder, QString(), 0, 0, 0, {}, zomra::io::LASNone));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    const int firstRecord = good.size() - 3 * 34;

    auto withColours = [&](const std::vector<std::array<std::uint16_t, 3>>& stored) {
        QByteArray b = good;
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c) {
                b[firstRecord + 34 * i + 28 + 2 * c] = static_cast<char>(stored[i][c] & 0xFF);
                b[firstRecord + 34 * i + 29 + 2 * c] = static_cast<char>(stored[i][c] >> 8);
            }
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b);
        out.close();
        std::vector<Eigen::Vector3d> back;
        std::vector<rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double x, y, z;
        EXPECT_TRUE(readLAS(path, back, false, colors, true, wkt, x, y, z, classes, false));
        return colors;
    };
    // All below 256: 8-bit values in the 16-bit fields, kept.
    EXPECT_EQ(withColours({{{10, 20, 30}, {0, 255, 1}, {7, 7, 7}}}),
              (std::vector<rgb_t>{{10, 20, 30}, {0, 255, 1}, {7, 7, 7}}));
    // One component of 256 or more makes every point's colour 16-bit, also
    // those of the points before it and of those with small values.
    EXPECT_EQ(withColours({{{10, 20, 30}, {0, 255, 300}, {65535, 512, 7}}}),
              (std::vector<rgb_t>{{0, 0, 0}, {0, 0, 1}, {255, 2, 0}}));
}

TEST(Las, OnlyStandardSystemsAreWritten)
{
    zomra::geo::CoordSystem arbitrary;
    arbitrary.setArbitraryCS(zomra::geo::UnitMeter);
    const Cloud c = sampleCloud();
    for (const QString& text : {arbitrary.wkt(), QStringLiteral("PROJCS[broken"), QStringLiteral("  ")}) {
        const QString path = velkad::test::tempPath("system.las");
        velkad::test::LogCapture log;
        ASSERT_TRUE(writeLAS(path, c.points, {}, text, 0, 0, 0, {}, zomra::io::LASCompressed));
        EXPECT_EQ(log.atLeast(zomra::log::warning), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains("LASF_Projection")) << text.toStdString();
        std::vector<Eigen::Vector3d> back;
        std::vector<rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt = QStringLiteral("old");
        double x, y, z;
        ASSERT_TRUE(readLAS(path, back, true, colors, false, wkt, x, y, z, classes, false));
        EXPECT_TRUE(wkt.isEmpty());
        EXPECT_EQ(back.size(), c.points.size());
    }
}

TEST(Las, IndependentReaderAcceptsTheLayout)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    const Cloud c = sampleCloud();
    const QString withColor = velkad::test::tempPath("color.las");
    const QString plain = velkad::test::tempPath("plain.las");
    ASSERT_TRUE(writeLAS(withColor, c.points, c.colors, kUtmWkt, 512345.5, 6170123.25, 42, c.classes,
                         zomra::io::LASNone));
    ASSERT_TRUE(writeLAS(plain, c.points, {}, QString(), 0, 0, 0, {}, zomra::io::LASNone));
    const QString script = QStringLiteral(VELKAD_LAS_CHECK_SCRIPT);
    for (const auto& [file, format] : {std::pair<QString, int>{withColor, 3}, {plain, 0}}) {
        QProcess p;
        p.start(python, {script, file, QString::number(c.points.size()), QString::number(format)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
    }
}

TEST(Las, RefusedInputLeavesFilesAlone)
{
    const Cloud c = sampleCloud();
    const QString path = velkad::test::tempPath("keep.las");
    ASSERT_TRUE(writeLAS(path, c.points, {}, QString(), 0, 0, 0, {}, zomra::io::LASNone));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();

    velkad::test::LogCapture log;
    EXPECT_FALSE(writeLAS(path, std::vector<Eigen::Vector3d>(), {}, QString(), 0, 0, 0, {}, zomra::io::LASNone));
    const std::vector<Eigen::Vector3d> tooWide = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(5e6, 0, 0)};
    EXPECT_FALSE(writeLAS(path, tooWide, {}, QString(), 0, 0, 0, {}, zomra::io::LASNone));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), good);
    f.close();

    auto damaged = [&](const char* name, auto change) {
        QByteArray bytes = good;
        change(bytes);
        const QString p = velkad::test::tempPath(name);
        QFile out(p);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        return p;
    };
    const QString cases[] = {
        damaged("truncated.las", [](QByteArray& b) { b.chop(7); }),
        damaged("count.las", [](QByteArray& b) { b[107] = '\xff'; b[108] = '\xff'; b[109] = '\xff'; b[110] = '\x7f'; }),
        damaged("laz.las", [](QByteArray& b) { b[104] = static_cast<char>(0x80 | b[104]); }),
        damaged("format.las", [](QByteArray& b) { b[104] = 6; }),
        damaged("header.las", [](QByteArray& b) { b.truncate(100); }),
        damaged("notlas.las", [](QByteArray& b) { b[0] = 'X'; }),
        velkad::test::tempPath("missing.las"),
    };
    for (const QString& p : cases) {
        std::vector<Eigen::Vector3d> points;
        std::vector<rgb_t> colors;
        std::vector<std::uint8_t> classes;
        QString wkt;
        double x, y, z;
        EXPECT_FALSE(readLAS(p, points, true, colors, true, wkt, x, y, z, classes, true)) << p.toStdString();
    }
}

} // namespace
