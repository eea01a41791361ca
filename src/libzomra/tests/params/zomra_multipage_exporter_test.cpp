#include "libzomra/params/zomra_multipage_exporter.h"

#include "ExifTiffFixture.h"
#include <velkad/test/LogCapture.h>

#include <zomra/exif/Exif.h>
#include <zomra/file/File.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

velkad::test::TiffPageSpec page(std::uint32_t w, std::uint32_t h, std::uint16_t samples = 1)
{
    velkad::test::TiffPageSpec p;
    p.width = w;
    p.height = h;
    p.samples = samples;
    return p;
}

} // namespace

TEST(MultiPageExporter, NamesPageFilesByDirectoryBaseNameAndSuffix)
{
    const QStringList paths = MultiPageExporter::export_paths(
        QStringLiteral("/data/flight/IMG_0001.tif"), {QStringLiteral("/out/a//"), QStringLiteral("/out/x/../b")},
        {QStringLiteral("_1"), QStringLiteral("-nir")});
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/out/a/IMG_0001_1.tif"), QStringLiteral("/out/b/IMG_0001-nir.tif")}));

    MultiPageExporter exporter({}, {QStringLiteral("d0")}, {QStringLiteral("_p")});
    EXPECT_EQ(exporter.export_paths(QStringLiteral("x/y.tiff")), QStringList{QStringLiteral("d0/y_p.tif")});
}

TEST(MultiPageExporter, RefusesListsThatDoNotPairAndRunsNothingWithoutImages)
{
    const QString error = QStringLiteral("Export multi-page images: invalid sub-image names & directories!");
    struct Case {
        const char* what;
        QStringList dirs, names;
    };
    for (const Case& c : {Case{"two directories, one name", {velkad::test::tempPath("u0"), velkad::test::tempPath("u1")}, {QStringLiteral("_1")}},
                          Case{"no directory", {}, {}}}) {
        SCOPED_TRACE(c.what);
        velkad::test::LogCapture log;
        MultiPageExporter exporter({velkad::test::tempPath("any.tif")}, c.dirs, c.names);
        unsigned long steps = 7;
        EXPECT_FALSE(exporter.do_init(steps));
        EXPECT_TRUE(log.has(log::error, error));
        for (const QString& d : c.dirs)
            EXPECT_FALSE(file::exists(d));
    }

    MultiPageExporter none({}, {velkad::test::tempPath("e0"), velkad::test::tempPath("e1/sub")}, {QStringLiteral("_1"), QStringLiteral("_2")});
    unsigned long steps = 7;
    EXPECT_FALSE(none.do_init(steps));
    EXPECT_EQ(steps, 0u);
    EXPECT_TRUE(file::exists(velkad::test::tempPath("e0")));
    EXPECT_TRUE(file::exists(velkad::test::tempPath("e1/sub")));
}

TEST(MultiPageExporter, WritesEveryPageAsItsOwnGeoTiff)
{
    const QString a = velkad::test::tempPath("flight/A.tif");
    const QString b = velkad::test::tempPath("flight/B.tif");
    ASSERT_TRUE(file::mkdir(velkad::test::tempPath("flight")));
    ASSERT_TRUE(velkad::test::writeTiff(a, {page(4, 3), page(6, 2, 3)}));
    ASSERT_TRUE(velkad::test::writeTiff(b, {page(5, 5), page(2, 7, 3)}));
    const QStringList dirs{velkad::test::tempPath("pages/cam1"), velkad::test::tempPath("pages/cam2")};
    const QStringList names{QStringLiteral("_1"), QStringLiteral("_2")};

    velkad::test::LogCapture log;
    MultiPageExporter exporter({a, b}, dirs, names);
    ASSERT_TRUE(Worker::manage(exporter, QStringLiteral("export"), 1));
    EXPECT_EQ(exporter.noSteps(), 2u);

    struct Expect {
        QString path;
        std::uint64_t width, height, bands;
    };
    for (const Expect& e : {Expect{velkad::test::tempPath("pages/cam1/A_1.tif"), 4, 3, 1}, Expect{velkad::test::tempPath("pages/cam2/A_2.tif"), 6, 2, 3},
                            Expect{velkad::test::tempPath("pages/cam1/B_1.tif"), 5, 5, 1}, Expect{velkad::test::tempPath("pages/cam2/B_2.tif"), 2, 7, 3}}) {
        SCOPED_TRACE(e.path.toStdString());
        ExifInfo exif;
        ExifImageInfo info;
        ASSERT_TRUE(exif::readExif(e.path, exif, info));
        EXPECT_EQ(info.width, e.width);
        EXPECT_EQ(info.height, e.height);
        EXPECT_EQ(info.bands, e.bands);
        EXPECT_EQ(info.pages, 0u);
    }
    const QStringList infos = log.messages(log::info);
    ASSERT_EQ(infos.size(), 2);
    EXPECT_TRUE(infos[0].startsWith(QStringLiteral("Export multi-page images: processed step [1/2] in ")));
    EXPECT_TRUE(infos[1].startsWith(QStringLiteral("Export multi-page images: processed step [2/2] in ")));
    EXPECT_TRUE(infos[1].endsWith(QLatin1Char('.')));
}

TEST(MultiPageExporter, FailsTheStepOfAnImageItCannotExport)
{
    const QString three = velkad::test::tempPath("three.tif");
    ASSERT_TRUE(velkad::test::writeTiff(three, {page(2, 2), page(2, 2), page(2, 2)}));
    const QString garbage = velkad::test::tempPath("garbage.tif");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("II*\0garbage", 11);
    }
    const QStringList dirs{velkad::test::tempPath("f/c1"), velkad::test::tempPath("f/c2")};
    const QStringList names{QStringLiteral("_1"), QStringLiteral("_2")};
    for (const QString& image : {three, garbage, velkad::test::tempPath("absent.tif")}) {
        SCOPED_TRACE(image.toStdString());
        MultiPageExporter exporter({image}, dirs, names);
        unsigned long steps = 0;
        ASSERT_TRUE(exporter.do_init(steps));
        EXPECT_FALSE(exporter.do_step(0));
    }
}
