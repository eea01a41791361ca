#include "libzomra/params/zomra_exif_functions.h"

#include "libzomra/common/exif_from_gdal.h"
#include "libzomra/common/zomra_gcp_lookup.h"
#include "libzomra/common/zomra_gdal_multipage.h"
#include "libzomra/params/zomra_inputs.h"

#include "ExifTiffFixture.h"
#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <zomra/exif/Exif.h>

#include <QDir>
#include <QFile>

#include <random>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::tempPath;
using velkad::test::TiffPageSpec;
using velkad::test::writeTiff;

namespace {

TiffPageSpec dronePage()
{
    TiffPageSpec s;
    s.width = 8;
    s.height = 6;
    s.make = QStringLiteral("AeroCam");
    s.model = QStringLiteral("AC 330");
    s.focalLength = 3.61;
    s.gps = true;
    s.lat = 46.5210;
    s.lon = -6.5660;
    s.alt = 412.25;
    return s;
}

InputImage imageWith(const QString& model, std::uint64_t w, std::uint64_t h, std::uint64_t cameraId)
{
    InputImage img;
    img.exif.make = QStringLiteral("Maker");
    img.exif.model = model;
    img.exif.width = w;
    img.exif.height = h;
    img.exif.dataType = DByte;
    img.exif.bandCount = 3;
    img.exif.cameraId = ExifID::make(model, 4.0, w, h);
    img.cameraId = cameraId;
    return img;
}

CameraData cameraOfSize(std::uint64_t w, std::uint64_t h)
{
    CameraData c;
    c.params.name = QStringLiteral("cam");
    c.params.width = w;
    c.params.height = h;
    return c;
}

} // namespace

TEST(ExifFunctions, ReadExifFromImageReadsTiffMetadata)
{
    const QString path = tempPath(QStringLiteral("a.tif"));
    ASSERT_TRUE(writeTiff(path, dronePage()));
    InputImage img;
    img.setPath(path);
    ASSERT_TRUE(readExifFromImage(img));
    const ExifInfo& e = img.exif;
    EXPECT_EQ(e.make, QStringLiteral("AeroCam"));
    EXPECT_EQ(e.model, QStringLiteral("AC 330"));
    EXPECT_EQ(e.width, 8u);
    EXPECT_EQ(e.height, 6u);
    EXPECT_EQ(e.dataType, DByte);
    EXPECT_EQ(e.bandCount, 3u);
    EXPECT_NEAR(e.focalLength, 3.61, 1e-9);
    EXPECT_TRUE(e.validCameraId());
    ASSERT_TRUE(e.gpsPresent);
    EXPECT_NEAR(e.gps[0], 412.25, 1e-3);
    EXPECT_NEAR(e.gps[1], 46.5210, 1e-6);
    EXPECT_NEAR(e.gps[2], -6.5660, 1e-6);
}

// Whatever went wrong, the image is left with an empty record, never with
// the one it had before.
TEST(ExifFunctions, ReadExifFromImageFailuresLeaveAnEmptyRecord)
{
    const QString text = tempPath(QStringLiteral("notes.tif"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image at all\n");
    }
    // A raster the raster library reads but that holds no metadata the
    // metadata library understands.
    const QString grid = tempPath(QStringLiteral("grid.asc"));
    {
        QFile f(grid);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4\n");
    }
    // A truncated TIFF: a valid header whose directory lies past the end.
    const QString truncated = tempPath(QStringLiteral("cut.tif"));
    ASSERT_TRUE(writeTiff(truncated, dronePage()));
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(10);
    }
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {text, "not a raster"},
        {grid, "raster without readable metadata"},
        {truncated, "truncated TIFF"},
        {tempPath(QStringLiteral("missing.jpg")), "missing file"},
        {QStringLiteral("/vsimem/in_memory.tif"), "raster-library virtual path"},
        {QString(), "empty path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        velkad::test::LogCapture log;
        InputImage img = imageWith(QStringLiteral("M"), 10, 10, 0);
        img.setPath(c.path);
        EXPECT_FALSE(readExifFromImage(img));
        EXPECT_TRUE(img.exif.empty());
        EXPECT_EQ(img.exif.width, 0u);
        EXPECT_TRUE(img.exif.model.isEmpty());
        if (c.path == grid) {
            EXPECT_TRUE(log.has(log::warning, QStringLiteral("Unable to read the EXIF data of ") + grid));
        }
    }
}

TEST(ExifFunctions, InvalidGpsPositionIsDroppedWithAWarning)
{
    TiffPageSpec s = dronePage();
    s.lat = 95.0;
    const QString path = tempPath(QStringLiteral("badgps.tif"));
    ASSERT_TRUE(writeTiff(path, s));
    velkad::test::LogCapture log;
    InputImage img;
    img.setPath(path);
    ASSERT_TRUE(readExifFromImage(img));
    EXPECT_FALSE(img.exif.gpsPresent);
    EXPECT_EQ(img.exif.gps, Eigen::Vector3d::Zero());
    EXPECT_EQ(img.exif.model, QStringLiteral("AC 330"));
    EXPECT_TRUE(log.has(log::warning, QStringLiteral("Invalid GPS position in the EXIF data of ") + path));
}

// Damaged files: single bytes of a small tagged TIFF set to hostile values,
// every byte of the header and the main directory, and random bytes of the
// rest (sub-directories, values, XMP). Reading must neither throw nor keep a
// stale record.
TEST(ExifFunctions, CorruptedTiffsNeverThrow)
{
    TiffPageSpec s = dronePage();
    s.xmp = velkad::test::xmpBands({QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")}, {650, 550, 450});
    const QString good = tempPath(QStringLiteral("good.tif"));
    ASSERT_TRUE(writeTiff(good, s));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString bad = tempPath(QStringLiteral("bad.tif"));

    std::vector<std::pair<int, char>> damage;
    const int mainDirectoryEnd = 8 + 2 + 12 * 15 + 4; // header and the 15 entries of the main directory
    for (int at = 0; at < mainDirectoryEnd; ++at)
        damage.emplace_back(at, '\xff');
    std::uniform_int_distribution<int> pos(mainDirectoryEnd, bytes.size() - 1), val(0, 255);
    for (int k = 0; k < 150; ++k)
        damage.emplace_back(pos(velkad::test::rng()), char(val(velkad::test::rng())));

    for (const auto& d : damage) {
        QByteArray b = bytes;
        b[d.first] = d.second;
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(b);
        out.close();
        InputImage img;
        img.setPath(bad);
        bool ok = false;
        EXPECT_NO_THROW(ok = readExifFromImage(img)) << "byte " << d.first;
        if (!ok) {
            EXPECT_TRUE(img.exif.empty()) << "byte " << d.first;
        }
    }
}

TEST(ExifFunctions, ImageInfoWithGdal)
{
    TiffPageSpec s;
    s.width = 5;
    s.height = 7;
    s.samples = 4;
    s.bits = 16;
    const QString path = tempPath(QStringLiteral("b.tif"));
    ASSERT_TRUE(writeTiff(path, s));
    ExifImageInfo info;
    ASSERT_TRUE(imageInfoWithGDAL(path, info));
    EXPECT_EQ(info.width, 5u);
    EXPECT_EQ(info.height, 7u);
    EXPECT_EQ(info.bands, 4u);
    EXPECT_EQ(info.dataType, DUInt16);
    EXPECT_EQ(info.pages, 0u);

    // A failed open leaves the record as it was and warns; an empty path
    // resets it silently.
    velkad::test::LogCapture log;
    const QString missing = tempPath(QStringLiteral("none.tif"));
    EXPECT_FALSE(imageInfoWithGDAL(missing, info));
    EXPECT_EQ(info.width, 5u);
    EXPECT_TRUE(log.has(log::warning, QStringLiteral("Unable to open image ") + missing));
    EXPECT_FALSE(imageInfoWithGDAL(QString(), info));
    EXPECT_EQ(info.width, 0u);
    EXPECT_EQ(info.bands, 0u);
}

TEST(ExifFunctions, ExportMultipageWritesOneGeoTiffPerPage)
{
    TiffPageSpec a, b;
    a.width = 4;
    a.height = 3;
    b.width = 4;
    b.height = 3;
    b.samples = 1;
    const QString path = tempPath(QStringLiteral("multi.tif"));
    ASSERT_TRUE(writeTiff(path, std::vector<TiffPageSpec>{a, b}));

    ExifImageInfo info;
    ASSERT_TRUE(imageInfoWithGDAL(path, info));
    EXPECT_EQ(info.pages, 2u);

    const QStringList out{tempPath(QStringLiteral("p0.tif")), tempPath(QStringLiteral("p1.tif"))};
    ASSERT_TRUE(gdal::exportMultipage(path, out));
    ExifImageInfo p0, p1;
    ASSERT_TRUE(imageInfoWithGDAL(out[0], p0));
    ASSERT_TRUE(imageInfoWithGDAL(out[1], p1));
    EXPECT_EQ(p0.bands, 3u);
    EXPECT_EQ(p1.bands, 1u);
    EXPECT_EQ(p1.width, 4u);

    // More pages than outputs, a single-page image, a missing file and an
    // output that cannot be created all fail.
    EXPECT_FALSE(gdal::exportMultipage(path, QStringList{tempPath(QStringLiteral("only.tif"))}));
    EXPECT_FALSE(gdal::exportMultipage(out[0], out));
    EXPECT_FALSE(gdal::exportMultipage(tempPath(QStringLiteral("none.tif")), out));
    EXPECT_FALSE(gdal::exportMultipage(
        path, QStringList{tempPath(QStringLiteral("no/such/dir/a.tif")), tempPath(QStringLiteral("no/such/dir/b.tif"))}));
}

TEST(ExifFunctions, ImageListLookups)
{
    EXPECT_EQ(firstImageIndex({}, 0), -1);
    std::vector<InputImage> images{imageWith(QStringLiteral("B"), 10, 10, 7), imageWith(QStringLiteral("A"), 10, 10, 3),
                                   imageWith(QStringLiteral("B"), 10, 10, 3), imageWith(QStringLiteral("C"), 20, 10, 3)};
    EXPECT_EQ(firstImageIndex(images, 3), 1);
    EXPECT_EQ(firstImageIndex(images, 7), 0);
    EXPECT_EQ(firstImageIndex(images, kNoCameraId), -1);

    EXPECT_EQ(allExifIds(images, 3),
              (std::vector<std::string>{"A_4.0_10x10", "B_4.0_10x10", "C_4.0_20x10"}));
    EXPECT_TRUE(allExifIds(images, 99).empty());

    EXPECT_EQ(replaceCameraId(images, 99, 1), 0u);
    EXPECT_EQ(replaceCameraId(images, 3, 5), 3u);
    EXPECT_EQ(images[0].cameraId, 7u);
    EXPECT_EQ(images[3].cameraId, 5u);
}

TEST(ExifFunctions, CameraCompatibility)
{
    std::vector<InputImage> images{imageWith(QStringLiteral("A"), 0, 0, 1), imageWith(QStringLiteral("A"), 40, 30, 2),
                                   imageWith(QStringLiteral("A"), 50, 30, 2)};
    // Judged on the first image of the id only.
    EXPECT_TRUE(compatibleWithId(images, 2, cameraOfSize(40, 30)));
    EXPECT_FALSE(compatibleWithId(images, 2, cameraOfSize(50, 30)));
    EXPECT_TRUE(compatibleWithId(images, 1, cameraOfSize(50, 30))); // no image size
    EXPECT_TRUE(compatibleWithId(images, 42, cameraOfSize(50, 30))); // no image

    EXPECT_TRUE(cameraCompatibleWithImage(cameraOfSize(7, 7), images[0], true));
    EXPECT_FALSE(cameraCompatibleWithImage(cameraOfSize(40, 30), images[2], false));

    // The band count only counts when asked for.
    CameraData oneBand = cameraOfSize(40, 30);
    oneBand.bands.push_back(band_t(QStringLiteral("NIR"), 790, 40, 1.0));
    EXPECT_FALSE(cameraCompatibleWithImage(oneBand, images[1], true));
    EXPECT_TRUE(cameraCompatibleWithImage(oneBand, images[1], false));
    EXPECT_FALSE(compatibleWithId(images, 2, oneBand));
}

TEST(ExifFunctions, GroupSimilarExifs)
{
    // 0 and 2 alike with different models; 3 like 0 but another size; 4
    // like 0 with no camera model in its metadata.
    std::vector<InputImage> images{imageWith(QStringLiteral("A"), 40, 30, 1), imageWith(QStringLiteral("B"), 40, 30, 1),
                                   imageWith(QStringLiteral("A"), 40, 30, 2), imageWith(QStringLiteral("A"), 50, 30, 1),
                                   imageWith(QStringLiteral("A"), 40, 30, 1)};
    using Groups = std::vector<std::vector<std::uint64_t>>;
    EXPECT_EQ(groupSimilarExifs(images, false), (Groups{{0, 4}, {1}, {2}, {3}}));
    EXPECT_EQ(groupSimilarExifs(images, true), (Groups{{0, 2, 4}, {1}, {3}}));
    EXPECT_TRUE(groupSimilarExifs({}, true).empty());

    // Images whose metadata identify no camera (neither model nor focal
    // length) are compared without the id.
    images[4].exif.cameraId = ExifID(QStringLiteral("_0.0_40x30"));
    EXPECT_EQ(groupSimilarExifs(images, false), (Groups{{0, 4}, {1}, {2}, {3}}));
    images[0].exif.cameraId = ExifID(QStringLiteral("other"));
    EXPECT_EQ(groupSimilarExifs(images, false), (Groups{{0, 4}, {1}, {2}, {3}}));
}

TEST(ExifFunctions, SenseflyRecognition)
{
    EXPECT_EQ(sensefly::allPlaneNames(),
              (QStringList{QStringLiteral("eBee"), QStringLiteral("eXom"), QStringLiteral("swingletCAM")}));
    EXPECT_DOUBLE_EQ(sensefly::min_max_alt_diff(), 1.0);

    const struct {
        const char* make;
        const char* model;
        const char* name;
        bool expected;
    } cases[] = {
        {"  SENSEFLY ", "", "", true}, {"", "ebee", "", true},     {"", "", " SwingletCam\t", true},
        {"", "eXom2", "", false},      {"AeroCam", "AC330", "", false}, {"", "", "", false},
    };
    for (const auto& c : cases) {
        ExifInfo e;
        e.make = QString::fromLatin1(c.make);
        e.model = QString::fromLatin1(c.model);
        e.name = QString::fromLatin1(c.name);
        EXPECT_EQ(sensefly::isExifFromSensefly(e), c.expected) << c.make << "|" << c.model << "|" << c.name;
    }
}

TEST(ExifFunctions, HasGcpByLabel)
{
    gcps_t gcps;
    Gcp a;
    a.id = 4;
    a.label = QStringLiteral("north");
    gcps[a.id] = a;
    EXPECT_TRUE(hasGCP(gcps, QStringLiteral("north")));
    EXPECT_FALSE(hasGCP(gcps, QStringLiteral("North")));
    EXPECT_FALSE(hasGCP(gcps, QString()));
    Gcp unnamed;
    unnamed.id = 5;
    gcps[unnamed.id] = unnamed;
    EXPECT_FALSE(hasGCP(gcps, QString()));
}

// The project's own photographs: 29 phone JPEGs with GPS and focal length.
TEST(ExifFunctions, LundPhotographs)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QDir dir(velkad::test::sharedDataDir() + QStringLiteral("/lund"));
    const QStringList files = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 29);
    std::vector<InputImage> images;
    for (const QString& f : files) {
        InputImage img;
        img.setPath(dir.filePath(f));
        ASSERT_TRUE(readExifFromImage(img)) << f.toStdString();
        const ExifInfo& e = img.exif;
        EXPECT_EQ(e.width, 1024u);
        EXPECT_EQ(e.height, 768u);
        EXPECT_EQ(e.bandCount, 3u);
        EXPECT_NEAR(e.focalLength, 4.3, 1e-9);
        EXPECT_NEAR(e.focalLength35, 35.0, 1e-9);
        // Lund, Sweden.
        ASSERT_TRUE(e.gpsPresent) << f.toStdString();
        EXPECT_NEAR(e.gps[1], 55.698, 0.01);
        EXPECT_NEAR(e.gps[2], 13.195, 0.01);
        images.push_back(img);
    }
    // One camera kind.
    EXPECT_EQ(groupSimilarExifs(images, true).size(), 1u);
}
