#include "libzomra/params/zomra_exif_loader.h"
#include "libzomra/params/zomra_image_geo_io.h"
#include "libzomra/params/zomra_inputs.h"

#include "ExifTiffFixture.h"
#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::tempPath;
using velkad::test::TiffPageSpec;
using velkad::test::writeTiff;

namespace {

TiffPageSpec geotaggedPage(double lat, double lon)
{
    TiffPageSpec s;
    s.width = 8;
    s.height = 6;
    s.make = QStringLiteral("Maker");
    s.model = QStringLiteral("Cam One");
    s.focalLength = 8.8;
    s.gps = true;
    s.lat = lat;
    s.lon = lon;
    s.alt = 120.5;
    return s;
}

// A written TIFF as an image of camera `cameraId`.
InputImage tiffImage(const QString& name, const TiffPageSpec& spec, std::uint64_t cameraId)
{
    const QString path = tempPath(name);
    EXPECT_TRUE(writeTiff(path, spec));
    InputImage img;
    img.setPath(path);
    img.cameraId = cameraId;
    return img;
}

CameraData camera(const QString& name, std::uint64_t w, std::uint64_t h)
{
    CameraData c;
    c.params.name = name;
    c.params.width = w;
    c.params.height = h;
    return c;
}

} // namespace

TEST(InputsExif, LoadExifWithoutCameraModelOnlyReadsTheMetadata)
{
    Inputs in;
    in.addImage(tiffImage(QStringLiteral("a.tif"), geotaggedPage(46.5, 6.6), kNoCameraId));
    in.addCamera(camera(QStringLiteral("other"), 0, 0));
    EXPECT_TRUE(in.loadExif(0));
    EXPECT_EQ(in.images[0].exif.model, QStringLiteral("Cam One"));
    EXPECT_EQ(in.cameras.begin()->second.params.width, 0u);
    EXPECT_THROW(in.loadExif(1), std::out_of_range);
}

// How the image's metadata refine its camera model: the size goes to a model
// whose unique name is not a valid camera name, a model keeps an
// incompatible size of its own, and malformed band metadata change nothing.
TEST(InputsExif, LoadExifRefinesTheCameraModel)
{
    const QString badName = QStringLiteral("bad\tname");
    TiffPageSpec plain = geotaggedPage(46.5, 6.6);
    TiffPageSpec malformedBands = plain;
    malformedBands.xmp = velkad::test::xmpBands({QStringLiteral("B"), QStringLiteral("G"), QStringLiteral("R"),
                                         QStringLiteral("RE"), QStringLiteral("NIR")},
                                        {450, 550, 650, 720, 840});
    const struct {
        const char* what;
        QString name;
        std::uint64_t w, h;
        TiffPageSpec page;
        std::uint64_t expectW, expectH;
    } cases[] = {
        {"invalid name takes the image size", badName, 100, 100, plain, 8, 6},
        {"valid name keeps its own size", QStringLiteral("cam"), 100, 100, plain, 100, 100},
        {"a model without size takes it", QStringLiteral("cam"), 0, 0, plain, 8, 6},
        {"bands that disagree with the samples: no change", badName, 100, 100, malformedBands, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        const std::uint64_t id = in.addCamera(camera(c.name, c.w, c.h));
        in.addImage(tiffImage(QStringLiteral("r.tif"), c.page, id));
        EXPECT_TRUE(in.loadExif(0));
        EXPECT_EQ(in.cameras.at(id).params.width, c.expectW);
        EXPECT_EQ(in.cameras.at(id).params.height, c.expectH);
        EXPECT_TRUE(in.cameras.at(id).bands.empty());
    }
}

TEST(InputsExif, LoadExifTakesTheBandsOfTheMetadata)
{
    TiffPageSpec s = geotaggedPage(46.5, 6.6);
    s.samples = 5;
    s.xmp = velkad::test::xmpBands({QStringLiteral("Blue"), QStringLiteral("Green"), QStringLiteral("Red"),
                            QStringLiteral("RedEdge"), QStringLiteral("NIR")},
                           {475, 560, 668, 717, 842});
    Inputs in;
    CameraData rgb = camera(QStringLiteral("cam"), 8, 6);
    rgb.bands = band::makeRGBBands();
    const std::uint64_t id = in.addCamera(rgb);
    in.addImage(tiffImage(QStringLiteral("ms.tif"), s, id));
    ASSERT_TRUE(in.loadExif(0));
    const CameraData& c = in.cameras.at(id);
    ASSERT_EQ(c.bands.size(), 5u);
    EXPECT_EQ(c.bands[4].name, QStringLiteral("NIR"));
    EXPECT_DOUBLE_EQ(c.bands[4].centralWaveLength, 842.0);
    EXPECT_FALSE(c.bandsFromUser);
}

TEST(InputsExif, LoadExifOfAnUnreadableImageKeepsTheModel)
{
    Inputs in;
    const std::uint64_t id = in.addCamera(camera(QStringLiteral("bad\tname"), 100, 100));
    InputImage img;
    img.setPath(tempPath(QStringLiteral("gone.jpg")));
    img.cameraId = id;
    img.exif.model = QStringLiteral("stale");
    in.addImage(img);
    EXPECT_FALSE(in.loadExif(0));
    EXPECT_TRUE(in.images[0].exif.empty());
    EXPECT_EQ(in.cameras.at(id).params.width, 100u);
}

TEST(InputsExif, LoadAllExifAndSortSetsGeotagsAndSorts)
{
    Inputs in;
    in.addImage(tiffImage(QStringLiteral("b.tif"), geotaggedPage(46.5, 6.6), 5));
    InputImage missing;
    missing.setPath(tempPath(QStringLiteral("missing.tif")));
    missing.cameraId = 3;
    missing.geo.gps = Eigen::Vector3d(10, 20, 30);
    in.addImage(missing);
    in.addImage(tiffImage(QStringLiteral("a.tif"), geotaggedPage(-33.25, 151.5), 1));

    EXPECT_EQ(in.loadAllExifAndSort(), 2u);
    // Outside rigs the images go by camera id.
    ASSERT_EQ(in.images.size(), 3u);
    EXPECT_EQ(in.images[0].fileName, QStringLiteral("a.tif"));
    EXPECT_EQ(in.images[1].fileName, QStringLiteral("missing.tif"));
    EXPECT_EQ(in.images[2].fileName, QStringLiteral("b.tif"));
    EXPECT_NEAR(in.images[0].geo.gps[1], -33.25, 1e-6);
    EXPECT_NEAR(in.images[0].geo.gps[2], 151.5, 1e-6);
    EXPECT_NEAR(in.images[0].geo.gps[0], 120.5, 1e-3);
    EXPECT_NEAR(in.images[2].geo.gps[1], 46.5, 1e-6);
    EXPECT_EQ(in.images[1].geo.gps, Eigen::Vector3d(10, 20, 30));
}

TEST(InputsExif, ExifLoaderReplacesTheInputsOnlyWhenEveryImageWasRead)
{
    {
        Inputs empty;
        empty.addCamera(camera(QStringLiteral("cam"), 1, 1));
        ExifLoader loader(empty);
        EXPECT_FALSE(Worker::manage(loader, QStringLiteral("EXIF"), 1));
        EXPECT_EQ(empty.cameras.size(), 1u);
        EXPECT_TRUE(loader.hasLoaded());
    }
    {
        Inputs in;
        in.addImage(tiffImage(QStringLiteral("a.tif"), geotaggedPage(46.5, 6.6), kNoCameraId));
        in.addImage(tiffImage(QStringLiteral("b.tif"), geotaggedPage(46.6, 6.7), kNoCameraId));
        ExifLoader loader(in);
        ASSERT_TRUE(Worker::manage(loader, QStringLiteral("EXIF"), 1));
        EXPECT_TRUE(loader.hasLoaded());
        EXPECT_TRUE(loader.hasLoaded(1));
        EXPECT_FALSE(loader.hasLoaded(2));
        EXPECT_EQ(in.images[1].exif.model, QStringLiteral("Cam One"));
        EXPECT_NEAR(in.images[1].geo.gps[1], 46.6, 1e-6);
    }
    {
        Inputs in;
        in.addImage(tiffImage(QStringLiteral("a.tif"), geotaggedPage(46.5, 6.6), kNoCameraId));
        InputImage missing;
        missing.setPath(tempPath(QStringLiteral("missing.tif")));
        in.addImage(missing);
        ExifLoader loader(in);
        ASSERT_TRUE(Worker::manage(loader, QStringLiteral("EXIF"), 1));
        EXPECT_FALSE(loader.hasLoaded());
        EXPECT_TRUE(loader.hasLoaded(0));
        EXPECT_FALSE(loader.hasLoaded(1));
        EXPECT_TRUE(in.images[0].exif.model.isEmpty());
        EXPECT_EQ(in.images[0].geo.gps, Eigen::Vector3d::Zero());
    }
}

TEST(InputsExif, WriteGeotagsWritesTheChosenColumns)
{
    Inputs in;
    InputImage a;
    a.setPath(QStringLiteral("/data/flight/IMG_1.JPG"));
    a.geo.xyz = Eigen::Vector3d(6.25, 46.5, 412.1);
    a.geo.accXY = 5;
    a.geo.accZ = 10.123456789;
    in.addImage(a);
    InputImage b;
    b.setPath(QStringLiteral("/data/flight/north, \"2\".JPG"));
    in.addImage(b);

    const QString path = tempPath(QStringLiteral("geo.txt"));
    ASSERT_TRUE(ImageGeoIO::writeGeotags(in, path, QStringLiteral(","), false, true, false, true));
    EXPECT_EQ(velkad::test::fileText(path), QStringLiteral("IMG_1,6.25,46.5,412.1,5,10.1235\n"
                                            "\"north, \"\"2\"\"\",0,0,0,0,0\n"));

    ASSERT_TRUE(ImageGeoIO::writeGeotags(in, path, QStringLiteral("\t"), true, false, false, false));
    EXPECT_EQ(velkad::test::fileText(path), QStringLiteral("46.5\t6.25\t412.1\n0\t0\t0\n"));

    ASSERT_TRUE(ImageGeoIO::writeGeotags(in, path, QStringLiteral(" "), false, true, true, false));
    EXPECT_EQ(velkad::test::fileText(path).split(QLatin1Char('\n')).first().split(QLatin1Char(' ')).size(), 7);
}

TEST(InputsExif, WriteGeotagsReportsFailure)
{
    Inputs in;
    InputImage a;
    a.setPath(QStringLiteral("/x/a.jpg"));
    in.addImage(a);
    velkad::test::LogCapture log;
    EXPECT_FALSE(ImageGeoIO::writeGeotags(in, tempPath(QStringLiteral("no/dir/geo.txt")), QStringLiteral(","), false,
                                          true, false, false));
    // A directory where the file should be.
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("taken"))));
    EXPECT_FALSE(ImageGeoIO::writeGeotags(in, tempPath(QStringLiteral("taken")), QStringLiteral(","), false, true,
                                          false, false));
    EXPECT_EQ(log.messages(log::warning).size(), 2);
    EXPECT_TRUE(log.messages(log::warning).first().startsWith(QStringLiteral("Unable to write ")));
}
