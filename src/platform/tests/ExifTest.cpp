#include <zomra/exif/Cexiv2.h>
#include <zomra/exif/Exif.h>
#include <zomra/exif/ExifInternal.h>

#include <velkad/test/TestSupport.h>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace zomra;

namespace {

// A plain JPEG of the given size, made with QtGui.
QString makeJpeg(const QString& name, int w = 64, int h = 48)
{
    const QString path = velkad::test::tempPath(name);
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(90, 120, 30));
    EXPECT_TRUE(img.save(path, "JPEG"));
    return path;
}

using Tags = std::vector<std::pair<std::string, std::string>>;

// Writes EXIF ("Exif.*") and XMP ("Xmp.*") values given as Exiv2 texts.
void tag(const QString& path, const Tags& tags)
{
    Exiv2::XmpProperties::registerNs(exif::kXmpNamespace, exif::kXmpPrefix);
    auto img = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    img->readMetadata();
    Exiv2::ExifData& e = img->exifData();
    Exiv2::XmpData& x = img->xmpData();
    for (const auto& kv : tags) {
        if (kv.first.rfind("Xmp.", 0) == 0) {
            x[kv.first] = kv.second;
        } else {
            Exiv2::ExifKey key(kv.first);
            Exiv2::Value::AutoPtr v = Exiv2::Value::create(key.defaultTypeId());
            v->read(kv.second);
            e.add(key, v.get());
        }
    }
    img->writeMetadata();
}

// A classic little-endian TIFF with one 8-bit page per entry of `sizes`
// (uncompressed, one strip). `loop` makes the last directory point back to
// the first.
QString makeTiff(const QString& name, const std::vector<std::pair<int, int>>& sizes, bool loop = false)
{
    QByteArray b("II*\0", 4);
    auto u16 = [&b](int v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    u32(8);
    const int entries = 9;
    std::vector<int> ifdAt;
    for (std::size_t p = 0; p < sizes.size(); ++p) {
        const int w = sizes[p].first, h = sizes[p].second;
        const int at = b.size();
        ifdAt.push_back(at);
        const quint32 data = quint32(at + 2 + 12 * entries + 4);
        u16(entries);
        auto entry = [&](int t, int type, quint32 v) {
            u16(t);
            u16(type);
            u32(1);
            u32(v);
        };
        entry(256, 3, quint32(w));
        entry(257, 3, quint32(h));
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, data);
        entry(277, 3, 1);
        entry(278, 3, quint32(h));
        entry(279, 4, quint32(w * h));
        const bool last = p + 1 == sizes.size();
        u32(last ? (loop ? 8u : 0u) : quint32(data + quint32(w * h)));
        b.append(QByteArray(w * h, char(100)));
    }
    const QString path = velkad::test::tempPath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
    return path;
}

} // namespace

TEST(ExifRead, TagsFromJpeg)
{
    const QString path = makeJpeg(QStringLiteral("tags.jpg"), 64, 48);
    const std::string ns = std::string("Xmp.") + exif::kXmpPrefix + ".";
    tag(path, {{"Exif.Image.Make", "Maker"},
               {"Exif.Image.Model", "Model X 1"},
               {"Exif.Photo.FocalLength", "88/10"},
               {"Exif.Photo.FocalLengthIn35mmFilm", "24"},
               {"Exif.Photo.FocalPlaneXResolution", "2000/1"},
               {"Exif.Photo.FocalPlaneResolutionUnit", "3"},
               {"Exif.Photo.SubjectDistance", "35/1"},
               {"Exif.Photo.FNumber", "28/10"},
               {"Exif.Photo.ExposureTime", "1/500"},
               {"Exif.Photo.ISOSpeedRatings", "200"},
               {"Exif.Photo.BodySerialNumber", " SN42 "},
               {"Exif.Photo.DateTimeOriginal", "2021:06:01 12:30:15"},
               {"Exif.Photo.SubSecTimeOriginal", "250"},
               {"Exif.GPSInfo.GPSLatitudeRef", "S"},
               {"Exif.GPSInfo.GPSLatitude", "33/1 51/1 3600/100"},
               {"Exif.GPSInfo.GPSLongitudeRef", "W"},
               {"Exif.GPSInfo.GPSLongitude", "70/1 30/1 0/1"},
               {"Exif.GPSInfo.GPSAltitudeRef", "1"},
               {"Exif.GPSInfo.GPSAltitude", "125/10"},
               {ns + "RigName", "Quad"},
               {ns + "RigCameraIndex", "2"},
               {ns + "RigRelatives", "0.5, -1, 2"},
               {ns + "GPSXYAccuracy", "0.03"},
               {ns + "GPSZAccuracy", "0.05"},
               {ns + "Yaw", "90"},
               {ns + "Pitch", "-5"},
               {ns + "Roll", "1.5"}});

    ExifInfo e;
    ExifImageInfo info;
    ASSERT_TRUE(exif::readExif(path, e, info));
    EXPECT_EQ(e.make, "Maker");
    EXPECT_EQ(e.model, "Model X 1");
    EXPECT_EQ(e.name, "tags.jpg");
    EXPECT_EQ(e.getSerialNumber(), "SN42");
    EXPECT_EQ(e.width, 64u);
    EXPECT_EQ(e.height, 48u);
    EXPECT_EQ(e.dataType, DByte);
    EXPECT_EQ(e.bandCount, 3u);
    EXPECT_EQ(e.pageCount, 0u);
    EXPECT_EQ(e.cameraId.text(), "ModelX1_8.8_64x48");
    EXPECT_TRUE(e.validCameraId());
    EXPECT_DOUBLE_EQ(e.focalLength, 8.8);
    EXPECT_DOUBLE_EQ(e.focalLength35, 24.0);
    EXPECT_DOUBLE_EQ(e.focalPlaneResX, 200.0); // 2000 per cm
    EXPECT_DOUBLE_EQ(exif::calcPixelSize(e), 5.0);
    EXPECT_DOUBLE_EQ(e.distance, 35.0);
    EXPECT_DOUBLE_EQ(e.fNumber, 2.8);
    EXPECT_DOUBLE_EQ(e.exposureTime, 0.002);
    EXPECT_DOUBLE_EQ(e.iso, 200.0);
    EXPECT_DOUBLE_EQ(e.captureTime, 1622550615.25); // local time read as UTC
    ASSERT_TRUE(e.gpsPresent);
    EXPECT_NEAR(e.gps[0], -12.5, 1e-9);
    EXPECT_NEAR(e.gps[1], -(33 + 51 / 60.0 + 36 / 3600.0), 1e-9);
    EXPECT_NEAR(e.gps[2], -70.5, 1e-9);
    EXPECT_EQ(e.rigName, "Quad");
    EXPECT_EQ(e.rigCameraIndex, 2u);
    ASSERT_TRUE(e.rigRelativesPresent);
    EXPECT_EQ(e.rigRelatives, Eigen::Vector3d(0.5, -1, 2));
    ASSERT_TRUE(e.accuracyPresent);
    EXPECT_DOUBLE_EQ(e.accuracyXY, 0.03);
    EXPECT_DOUBLE_EQ(e.accuracyZ, 0.05);
    ASSERT_TRUE(e.yprPresent);
    EXPECT_EQ(e.ypr, Eigen::Vector3d(90, -5, 1.5));

    EXPECT_TRUE(info.isValid());
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.bands, 3u);
}

TEST(ExifRead, BandsFromXmpArrays)
{
    const QString path = makeJpeg(QStringLiteral("bands.jpg"));
    Exiv2::XmpProperties::registerNs(exif::kXmpNamespace, exif::kXmpPrefix);
    {
        auto img = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        img->readMetadata();
        const std::string ns = std::string("Xmp.") + exif::kXmpPrefix + ".";
        Exiv2::XmpArrayValue names(Exiv2::xmpSeq), waves(Exiv2::xmpSeq);
        for (const char* n : {"Green", "Red", "NIR"})
            names.read(n);
        for (const char* w : {"550", "660", "790"})
            waves.read(w);
        img->xmpData().add(Exiv2::XmpKey(ns + "BandName"), &names);
        img->xmpData().add(Exiv2::XmpKey(ns + "CentralWavelength"), &waves);
        img->writeMetadata();
    }
    ExifInfo e;
    ExifImageInfo info;
    ASSERT_TRUE(exif::readExif(path, e, info));
    EXPECT_EQ(e.bandsNames(), QStringList({"Green", "Red", "NIR"}));
    EXPECT_EQ(e.centralWaveLengths(), std::vector<double>({550, 660, 790}));
    EXPECT_TRUE(exif::fixedBands(e));
}

// Malformed values are outside input: each leaves its field at the default
// and the rest of the metadata is still read.
TEST(ExifRead, MalformedValuesKeepDefaults)
{
    const std::string ns = std::string("Xmp.") + exif::kXmpPrefix + ".";
    struct Case {
        const char* what;
        Tags tags;
        std::function<bool(const ExifInfo&)> untouched;
    } cases[] = {
        {"focal length 1/0", {{"Exif.Photo.FocalLength", "1/0"}}, [](const ExifInfo& e) { return e.focalLength == 0; }},
        {"negative focal length", {{"Exif.Photo.FocalLength", "-5/1"}},
         [](const ExifInfo& e) { return e.focalLength == 0; }},
        {"latitude 0/0", {{"Exif.GPSInfo.GPSLatitude", "0/0 0/0 0/0"}, {"Exif.GPSInfo.GPSLongitude", "1/1 0/1 0/1"}},
         [](const ExifInfo& e) { return !e.gpsPresent; }},
        {"latitude 95", {{"Exif.GPSInfo.GPSLatitude", "95/1 0/1 0/1"}, {"Exif.GPSInfo.GPSLongitude", "1/1 0/1 0/1"}},
         [](const ExifInfo& e) { return !e.gpsPresent; }},
        {"longitude missing", {{"Exif.GPSInfo.GPSLatitude", "45/1 0/1 0/1"}},
         [](const ExifInfo& e) { return !e.gpsPresent; }},
        {"date garbage", {{"Exif.Photo.DateTimeOriginal", "yesterday noon"}},
         [](const ExifInfo& e) { return e.captureTime == 0; }},
        {"infinite subject distance", {{"Exif.Photo.SubjectDistance", "4294967295/1"}},
         [](const ExifInfo& e) { return e.distance == 0; }},
        {"rig index text", {{ns + "RigCameraIndex", "abc"}},
         [](const ExifInfo& e) { return e.rigCameraIndex == ~std::uint64_t(0); }},
        {"rig index negative", {{ns + "RigCameraIndex", "-1"}},
         [](const ExifInfo& e) { return e.rigCameraIndex == ~std::uint64_t(0); }},
        {"two relatives", {{ns + "RigRelatives", "1,2"}}, [](const ExifInfo& e) { return !e.rigRelativesPresent; }},
        {"relative nan", {{ns + "RigRelatives", "1,nan,2"}}, [](const ExifInfo& e) { return !e.rigRelativesPresent; }},
        {"band name as plain text", {{ns + "BandName", "Green"}, {ns + "CentralWavelength", "550"}},
         [](const ExifInfo& e) { return e.bands.size() == 1 && e.bands[0].centralWaveLength == 550; }},
        {"yaw without roll", {{ns + "Yaw", "1"}, {ns + "Pitch", "2"}},
         [](const ExifInfo& e) { return !e.yprPresent; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = makeJpeg(QStringLiteral("bad%1.jpg").arg(n++));
        Tags tags = c.tags;
        tags.push_back({"Exif.Image.Model", "Cam"});
        tag(path, tags);
        ExifInfo e;
        ExifImageInfo info;
        ASSERT_TRUE(exif::readExif(path, e, info));
        EXPECT_TRUE(c.untouched(e));
        EXPECT_EQ(e.model, "Cam");
        EXPECT_EQ(e.width, 64u);
    }
}

TEST(ExifRead, UnreadableFilesFailWithoutThrowing)
{
    const QString jpeg = makeJpeg(QStringLiteral("whole.jpg"));
    QFile whole(jpeg);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    struct Case {
        const char* what;
        QByteArray content; // written to the file; null: no file
    } cases[] = {
        {"missing file", QByteArray()},
        {"empty file", QByteArray("")},
        {"text file", QByteArray("just some text\n")},
        {"jpeg header only", bytes.left(4)},
        {"truncated jpeg", bytes.left(bytes.size() / 3)},
        {"tiff header only", QByteArray("II*\0\x08\0\0\0", 8)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = velkad::test::tempPath(QStringLiteral("unreadable%1.jpg").arg(n++));
        if (!c.content.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        ExifInfo e;
        e.model = QStringLiteral("stale");
        ExifImageInfo info;
        info.width = 9;
        bool ok = true;
        EXPECT_NO_THROW(ok = exif::readExif(path, e, info));
        if (!ok) {
            EXPECT_TRUE(e.empty());
            EXPECT_FALSE(info.isValid());
        } else {
            // A truncated image may still carry readable metadata, but never
            // the values of an earlier read.
            EXPECT_NE(e.model, "stale");
        }
    }
    // Not files: a URL and stdin are never fetched or read.
    for (const char* p : {"http://127.0.0.1:9/x.jpg", "-", "data:image/jpeg;base64,AAAA"}) {
        ExifInfo e;
        ExifImageInfo info;
        EXPECT_FALSE(exif::readExif(QString::fromLatin1(p), e, info)) << p;
    }
    Cexiv2 reader;
    EXPECT_THROW(reader.read(velkad::test::tempPath(QStringLiteral("none.jpg"))), std::runtime_error);
    ExifInfo e;
    EXPECT_THROW(reader.fillExifInfo(e), std::runtime_error);
}

TEST(ExifWrite, GeotagTimeSerialAndRigIndexRoundTrip)
{
    const QString path = makeJpeg(QStringLiteral("written \xc3\xa9.jpg"));
    struct Case {
        double alt, lat, lon;
    } cases[] = {{37.0, 55.698167, 13.195389}, {-12.25, -33.86, -70.5}, {0.0, 0.0, 179.999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lat);
        GeoData geo;
        geo.gps = Eigen::Vector3d(c.alt, c.lat, c.lon);
        geo.accXY = 0.02;
        geo.accZ = 0.04;
        geo.ypr = YawPitchRoll(179.5, -2.0, 0.25, UnitDegrees);
        Cexiv2 w;
        ASSERT_NO_THROW(w.read(path));
        w.setGeoGps(geo);
        w.setGeoOri(geo);
        w.setTime(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC), 1500);
        w.setCameraSerialNumber(QStringLiteral("A-7"));
        w.setRigCameraIndex(3);
        ASSERT_NO_THROW(w.write(path));

        ExifInfo e;
        ExifImageInfo info;
        ASSERT_TRUE(exif::readExif(path, e, info));
        ASSERT_TRUE(e.gpsPresent);
        EXPECT_NEAR(e.gps[0], c.alt, 1e-3);
        EXPECT_NEAR(e.gps[1], c.lat, 1e-8);
        EXPECT_NEAR(e.gps[2], c.lon, 1e-8);
        EXPECT_TRUE(e.accuracyPresent);
        EXPECT_DOUBLE_EQ(e.accuracyXY, 0.02);
        EXPECT_NEAR(e.ypr[0], 179.5, 1e-9);
        EXPECT_NEAR(e.ypr[2], 0.25, 1e-9);
        EXPECT_DOUBLE_EQ(e.captureTime, QDateTime(QDate(2020, 3, 1), QTime(0, 0, 0, 500), Qt::UTC).toMSecsSinceEpoch() / 1000.0);
        EXPECT_EQ(e.getSerialNumber(), "A-7");
        EXPECT_EQ(e.rigCameraIndex, 3u);
        EXPECT_EQ(e.width, 64u); // the image itself is untouched
    }

    GeoData bad;
    bad.gps = Eigen::Vector3d(0, 91, 0);
    Cexiv2 w;
    w.read(path);
    EXPECT_THROW(w.setGeoGps(bad), std::runtime_error);
    EXPECT_FALSE(Cexiv2().writeToExif(velkad::test::tempPath(QStringLiteral("absent.jpg")), GeoData(), false,
                                      QDateTime()));
    GeoData good;
    good.gps = Eigen::Vector3d(10, 45, 7);
    EXPECT_TRUE(Cexiv2().writeToExif(path, good, false, QDateTime()));
}

TEST(ExifRead, TiffPages)
{
    const QString three = makeTiff(QStringLiteral("pages.tif"), {{4, 3}, {2, 2}, {5, 1}});
    ExifInfo e;
    ExifImageInfo info;
    ASSERT_TRUE(exif::readExif(three, e, info));
    EXPECT_EQ(info.pages, 3u);
    EXPECT_EQ(e.pageCount, 3u);
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.dataType, DByte);
    EXPECT_EQ(info.bands, 1u);
    EXPECT_TRUE(exif::multipageImage(e));
    EXPECT_FALSE(exif::multipageRigImage(e));

    ASSERT_TRUE(exif::readExif(three, e, info, 2));
    EXPECT_EQ(info.width, 5u);
    EXPECT_EQ(info.height, 1u);
    EXPECT_EQ(e.rigCameraIndex, 2u);
    EXPECT_FALSE(exif::readExif(three, e, info, 3));

    const QString single = makeTiff(QStringLiteral("single.tif"), {{3, 2}});
    ASSERT_TRUE(exif::readExif(single, e, info));
    EXPECT_EQ(info.pages, 0u);
    EXPECT_FALSE(exif::multipageImage(e));

    // A directory chain pointing back on itself ends instead of looping.
    const QString loop = makeTiff(QStringLiteral("loop.tif"), {{2, 2}, {2, 2}}, true);
    EXPECT_NO_THROW(exif::readExif(loop, e, info));
}

namespace {

// A little-endian TIFF of `size` zero bytes whose header points at `first`,
// with directories written into it by hand.
class CraftedTiff
{
public:
    CraftedTiff(quint32 first, int size) : m_b(size, '\0')
    {
        m_b[0] = 'I';
        m_b[1] = 'I';
        u16(2, 42);
        u32(4, first);
    }
    void u16(int at, quint16 v)
    {
        for (int i = 0; i < 2; ++i)
            m_b[at + i] = char((v >> (8 * i)) & 0xff);
    }
    void u32(int at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_b[at + i] = char((v >> (8 * i)) & 0xff);
    }
    // A directory at `at`: width and height as in-place SHORTs, then the
    // link to the next directory. Returns the offset just past it.
    int page(int at, quint16 width, quint16 height, quint32 next)
    {
        u16(at, 2);
        const quint16 tags[2][2] = {{256, width}, {257, height}};
        for (int i = 0; i < 2; ++i) {
            const int e = at + 2 + 12 * i;
            u16(e, tags[i][0]);
            u16(e + 2, 3);
            u32(e + 4, 1);
            u16(e + 8, tags[i][1]);
        }
        u32(at + 2 + 24, next);
        return at + 2 + 24 + 4;
    }
    QString save(const QString& name) const
    {
        const QString path = velkad::test::tempPath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(m_b);
        return path;
    }

private:
    QByteArray m_b;
};

} // namespace

TEST(ExifRead, TiffPageWalkIsBoundedByTheFile)
{
    struct Case {
        const char* what;
        QString path;
        std::vector<std::uint64_t> widths; // of the pages found
    };
    std::vector<Case> cases;

    {
        // 12,288 directories of 4,096 entries each, 4 bytes apart, each
        // linking to the next: 50 million entries in 96 KiB. Each directory
        // shares its bytes with the next; only the first is a page.
        const int count = 4096, dirs = 12288, first = 8;
        const int linkAt = first + 2 + 12 * count;
        CraftedTiff t(first, linkAt + 4 * dirs);
        for (int k = 0; k < dirs; ++k) {
            t.u16(first + 4 * k, count);
            t.u32(linkAt + 4 * k, k + 1 < dirs ? quint32(first + 4 * (k + 1)) : 0u);
        }
        cases.push_back({"overlapping directories", t.save("overlap.tif"), {0}});
    }
    {
        CraftedTiff t(8, 200);
        t.page(8, 4, 3, 38);
        t.page(38, 2, 2, 8);
        cases.push_back({"loop of two pages", t.save("loop2.tif"), {4, 2}});
    }
    {
        CraftedTiff t(8, 60);
        t.page(8, 4, 3, 8 + 2 + 12); // into its own entries
        cases.push_back({"link into the same directory", t.save("inside.tif"), {4}});
    }
    {
        CraftedTiff t(8, 200);
        t.page(8, 4, 3, 100);
        t.u16(100, 4096); // 49 KB of entries in a 200-byte file
        cases.push_back({"entries past the end", t.save("past.tif"), {4}});
    }
    {
        CraftedTiff t(8, 40);
        t.u16(8, 3); // three entries do not fit in the 32 bytes left
        cases.push_back({"first directory past the end", t.save("first.tif"), {}});
    }
    {
        CraftedTiff t(8, 8 + 2 + 24);
        t.u16(8, 2);
        t.u16(10, 256), t.u16(12, 3), t.u32(14, 1), t.u16(18, 6);
        cases.push_back({"link cut off", t.save("cut.tif"), {6}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint64_t> widths;
        for (const exif::detail::TiffPage& p : exif::detail::readTiffPages(c.path))
            widths.push_back(p.width);
        EXPECT_EQ(widths, c.widths);
    }
}

TEST(ExifCamera, GetCameraEstimates)
{
    const double diag = std::sqrt(36.0 * 36.0 + 24.0 * 24.0);
    struct Case {
        const char* what;
        double f, f35, resPerMm;
        double pixel, focalPx;
        bool pxDefaulted, flDefaulted;
    } cases[] = {
        {"focal plane resolution", 8.8, 24, 1000.0 / 2.41, 2.41, 8.8 / 2.41e-3, false, false},
        {"crop factor", 4.0, 28, 0, diag * 4.0 / 28 / 5000 * 1000, 28 / diag * 5000, false, false},
        {"35 mm only", 0, 28, 0, 1.5, 28 / diag * 5000, true, false},
        {"focal only", 4.5, 0, 0, 1.5, 4.5 / 1.5e-3, true, false},
        {"nothing", 0, 0, 0, 1.5, 28 / diag * 5000, true, true},
        {"absurd pitch ignored", 4.5, 0, 1e-6, 1.5, 4.5 / 1.5e-3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExifInfo e;
        e.width = 4000;
        e.height = 3000;
        e.focalLength = c.f;
        e.focalLength35 = c.f35;
        e.focalPlaneResX = c.resPerMm;
        e.serialNumber = QStringLiteral("S1");
        CameraData cam;
        cam.setName(QStringLiteral("kept"));
        bool px = !c.pxDefaulted, fl = !c.flDefaulted;
        ASSERT_TRUE(exif::getCamera(e, cam, &px, &fl));
        EXPECT_EQ(px, c.pxDefaulted);
        EXPECT_EQ(fl, c.flDefaulted);
        EXPECT_NEAR(cam.params.pixelSize, c.pixel, 1e-9);
        EXPECT_NEAR(cam.params.perspective.focalLengthPx, c.focalPx, 1e-6);
        EXPECT_NEAR(cam.params.perspective.focalLength, c.focalPx * c.pixel / 1000, 1e-9);
        EXPECT_EQ(cam.params.width, 4000u);
        EXPECT_DOUBLE_EQ(cam.params.ppx, 2000.0);
        EXPECT_EQ(cam.params.source, CameraSourceExif);
        EXPECT_EQ(cam.name(), "kept");
        EXPECT_EQ(cam.serial, "S1");
        EXPECT_TRUE(cam.valid(true, true));
    }
    ExifInfo none;
    CameraData cam;
    EXPECT_FALSE(exif::getCamera(none, cam));
}

TEST(ExifCamera, CompatibilityAndRigSerials)
{
    ExifInfo e;
    e.model = QStringLiteral("M");
    e.width = 100;
    e.height = 50;
    e.bandCount = 3;
    CameraData cam;
    cam.params.width = 100;
    cam.params.height = 50;
    struct Case {
        std::uint64_t w, h;
        std::size_t bands;
        bool checkBands, expected;
    } cases[] = {
        {100, 50, 0, true, true},   {100, 50, 3, true, true}, {100, 50, 4, true, false},
        {100, 50, 4, false, true},  {50, 100, 0, false, false}, {0, 0, 4, false, true},
    };
    for (const Case& c : cases) {
        CameraData k = cam;
        k.params.width = c.w;
        k.params.height = c.h;
        k.bands = bands_t(std::vector<band_t>(c.bands, band_t(QStringLiteral("b"), 0, 0, 1)), QString());
        EXPECT_EQ(exif::compatible(e, k, c.checkBands), c.expected) << c.w << "x" << c.h << " " << c.bands;
    }
    EXPECT_TRUE(exif::compatible(ExifInfo(), cam, true));

    CameraData banded;
    banded.bands = bands_t({band_t("Green", 550, 40, 1), band_t("Red", 660, 40, 1)}, QString());
    ExifInfo b;
    bool names = false, waves = false;
    EXPECT_TRUE(exif::compatibleBandData(b, banded, &names, &waves));
    b.bands = bands_t({band_t("Green", 550, 0, 1), band_t("Red", 0, 0, 1)}, QString());
    EXPECT_TRUE(exif::compatibleBandData(b, banded));
    b.bands[1].centralWaveLength = 700;
    EXPECT_FALSE(exif::compatibleBandData(b, banded, &names, &waves));
    EXPECT_FALSE(names);
    EXPECT_TRUE(waves);

    ExifInfo r;
    r.serialNumber = QStringLiteral("X9");
    EXPECT_EQ(exif::getRigCameraSerialNumber(r, 1), "X9");
    r.pageCount = 4;
    r.rigName = QStringLiteral("R");
    r.rigCameraIndex = 2;
    EXPECT_TRUE(exif::multipageRigImage(r));
    EXPECT_EQ(exif::getRigCameraSerialNumber(r, 1), "X9_1");
    EXPECT_EQ(exif::rigCameraSerialNumber(r), "X9_2");
}

TEST(ExifInfoRecord, Predicates)
{
    ExifInfo a;
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.zeroImageSize());
    EXPECT_EQ(a.safeCameraModel(), "Unknown");
    a.make = QStringLiteral("Mk");
    EXPECT_EQ(a.safeCameraModel(), "Mk");
    a.model = QStringLiteral("  My   Cam ");
    EXPECT_EQ(a.safeCameraModel(), "My Cam");
    a.width = 10;
    a.height = 20;
    a.cameraId = ExifID::make(a.model, 4.0, 10, 20);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a.validCameraId());
    EXPECT_FALSE(ExifInfo{}.validCameraId());
    ExifInfo noModel;
    noModel.cameraId = ExifID::make(QString(), 0, 10, 20);
    EXPECT_FALSE(noModel.validCameraId());
    // Without a model but with a focal length the id still names a camera
    // kind; the id only of a size does not.
    const struct {
        const char* id;
        bool valid;
    } ids[] = {{"_4.3_1024x768", true}, {"_0.1_10x20", true}, {"_0.0_1024x768", false},
               {"_-4.3_1024x768", false}, {"_x_1024x768", false}, {"_", false}, {"__10x20", false}};
    for (const auto& c : ids) {
        ExifInfo e;
        e.cameraId = ExifID(QString::fromLatin1(c.id));
        EXPECT_EQ(e.validCameraId(), c.valid) << c.id;
    }
    EXPECT_EQ(ExifID::make(QString(), 4.3, 1024, 768).text(), "_4.3_1024x768");

    ExifInfo b = a;
    b.serialNumber = QStringLiteral("other");
    EXPECT_TRUE(a.similar(b, true));
    b.cameraId = ExifID(QStringLiteral("x"));
    EXPECT_TRUE(a.similar(b, false));
    EXPECT_FALSE(a.similar(b, true));
    b = a;
    b.width = 11;
    EXPECT_FALSE(a.similar(b, false));

    ExifInfo mca;
    mca.make = QStringLiteral("Tetracam");
    mca.model = QStringLiteral("MCA6");
    mca.pageCount = 6;
    EXPECT_TRUE(mca.isTetracamMCA());
    mca.pageCount = 0;
    EXPECT_FALSE(mca.isTetracamMCA());
}

TEST(ExifRead, ProjectPhotographs)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QDir dir(velkad::test::sharedDataDir() + QStringLiteral("/lund"));
    if (!dir.exists())
        GTEST_SKIP() << "no lund photographs";
    const QStringList files = dir.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 29);
    ExifID first;
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        ExifInfo e;
        ExifImageInfo info;
        ASSERT_TRUE(exif::readExif(dir.filePath(f), e, info));
        EXPECT_TRUE(info.isValid());
        EXPECT_FALSE(e.empty());
        ASSERT_TRUE(e.gpsPresent);
        EXPECT_NEAR(e.gps[1], 55.7, 0.05);
        EXPECT_NEAR(e.gps[2], 13.19, 0.05);
        EXPECT_GT(e.focalLength, 0.0);
        if (first.empty())
            first = e.cameraId;
        EXPECT_EQ(e.cameraId, first);
        CameraData cam;
        bool px = false, fl = true;
        ASSERT_TRUE(exif::getCamera(e, cam, &px, &fl));
        EXPECT_FALSE(fl);
        EXPECT_TRUE(cam.valid(false, true));
    }
}
