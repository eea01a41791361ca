#include "libzomra/params/zomra_rig_makers.h"

#include "ExifTiffFixture.h"

#include <zomra/exif/Cexiv2.h>
#include <zomra/exif/Exif.h>
#include <zomra/file/File.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>

using namespace zomra;

namespace {

const QString kModel = QStringLiteral("MX5");

// An XMP packet naming the rig and one band per page.
QByteArray rigXmp(const QString& rig, int pages)
{
    QString names, waves;
    for (int i = 0; i < pages; ++i) {
        names += QStringLiteral("<rdf:li>B%1</rdf:li>").arg(i + 1);
        waves += QStringLiteral("<rdf:li>%1</rdf:li>").arg(450 + 50 * i);
    }
    const QString packet =
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:VelkadCamera=\"http://ns.velkad.org/camera/1.0/\" VelkadCamera:RigName=\"") +
        rig + QStringLiteral("\"><VelkadCamera:BandName><rdf:Seq>") + names +
        QStringLiteral("</rdf:Seq></VelkadCamera:BandName><VelkadCamera:CentralWavelength><rdf:Seq>") + waves +
        QStringLiteral("</rdf:Seq></VelkadCamera:CentralWavelength></rdf:Description></rdf:RDF></x:xmpmeta>");
    return packet.toUtf8();
}

// A multi-page rig image with a GPS position; its metadata read back into
// an image of the inputs. (The fixture writes no serial number: rewriting a
// multi-page TIFF through the metadata library would drop pages.)
InputImage rigTiff(const QString& path, int pages)
{
    std::vector<velkad::test::TiffPageSpec> specs(static_cast<std::size_t>(pages));
    for (auto& s : specs) {
        s.width = 4;
        s.height = 3;
        s.samples = 1;
        s.make = QStringLiteral("Maker");
        s.model = kModel;
        s.gps = true;
        s.lat = 46.5;
        s.lon = 6.6;
        s.alt = 400;
        s.xmp = rigXmp(QStringLiteral("Quint"), pages);
    }
    EXPECT_TRUE(velkad::test::writeTiff(path, specs));
    InputImage image;
    image.setPath(path);
    ExifImageInfo info;
    EXPECT_TRUE(exif::readExif(path, image.exif, info));
    image.geo.gps = image.exif.gps;
    return image;
}

// A model of `positions` cameras of camera model kModel; `disabled`
// positions are switched off.
RigModel model(std::size_t positions, std::vector<std::size_t> disabled = {})
{
    RigModel m(QStringLiteral("Quint"), RigDetectionMetadata);
    m.refCamera = RigModelCameraAttr(rig_camera_filter_t(QString(), QStringLiteral("c1"), kModel, bands_t()),
                                     QStringLiteral("Cam 1"));
    for (std::size_t p = 1; p < positions; ++p)
        m.secCameras.push_back({RigModelCameraAttr(rig_camera_filter_t(QString(), QStringLiteral("c%1").arg(p + 1),
                                                                       kModel, bands_t()),
                                                   QStringLiteral("Cam %1").arg(p + 1)),
                                rig_relatives_t(0, 0, double(p), Eigen::Vector3d(10.0 * p, 0, 0), 2, 2, 2,
                                                Eigen::Vector3d(1, 1, 1))});
    for (std::size_t p : disabled)
        m.cameraAttr(p).enabled = false;
    return m;
}

ExifInfo tagged(std::uint64_t index, std::uint64_t bands, const QString& cameraModel = kModel)
{
    ExifInfo e;
    e.make = QStringLiteral("Maker");
    e.model = cameraModel;
    e.width = 4;
    e.height = 3;
    e.rigName = QStringLiteral("Quint");
    e.rigCameraIndex = index;
    e.bandCount = bands;
    return e;
}

} // namespace

TEST(MultipageRigMaker, SplitsAMultiPageImageIntoOneImagePerRigCamera)
{
    ASSERT_TRUE(file::mkdir(velkad::test::tempPath("src")));
    Inputs inputs;
    inputs.addImage(rigTiff(velkad::test::tempPath("src/base.tif"), 5));
    // An image that is not part of the rig, with its own camera model.
    CameraData other;
    other.setName(QStringLiteral("Other"));
    InputImage plain;
    plain.setPath(velkad::test::tempPath("src/plain.jpg"));
    plain.cameraId = inputs.addCamera(other);
    inputs.addImage(plain);

    MultipageRigMaker maker(inputs, model(5));
    maker.setSplitDir(velkad::test::tempPath("split"));
    ASSERT_TRUE(Worker::manage(maker, QStringLiteral("rig"), 1));
    EXPECT_EQ(maker.noSteps(), 5u);

    ASSERT_EQ(inputs.images.size(), 6u);
    ASSERT_EQ(inputs.rigs.size(), 1u);
    const Rig& rig = inputs.rigs[0];
    EXPECT_EQ(rig.name, QStringLiteral("Quint"));
    EXPECT_EQ(rig.cameraCount(), 5u);
    EXPECT_EQ(rig.secCameras[1].relatives.translX, 20.0);
    EXPECT_EQ(rig.refCamera.detectionString, QStringLiteral("c1"));
    EXPECT_EQ(inputs.cameras.size(), 6u);
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const QString page = velkad::test::tempPath(QStringLiteral("split_cam%1/base_%1.tif").arg(k));
        ASSERT_TRUE(file::exists(page));
        std::uint64_t index = 0;
        ASSERT_TRUE(inputs.findByPath(page, index));
        const InputImage& image = inputs.images[index];
        EXPECT_EQ(image.exif.rigCameraIndex, std::uint64_t(k - 1));
        EXPECT_TRUE(image.exif.serialNumber.isEmpty());
        EXPECT_EQ(image.exif.pageCount, 0u);
        EXPECT_EQ(image.cameraId, rig.cameraId(std::uint64_t(k - 1)));
        EXPECT_EQ(inputs.cameras.at(image.cameraId).name(), QStringLiteral("Cam %1").arg(k));
        // Each page keeps the band of its own camera and the geotag.
        ASSERT_EQ(image.exif.bands.size(), 1u);
        EXPECT_EQ(image.exif.bands[0].name, QStringLiteral("B%1").arg(k));
        EXPECT_NEAR(image.exif.gps[1], 46.5, 1e-6);
    }
    std::uint64_t index = 0;
    ASSERT_TRUE(inputs.findByPath(velkad::test::tempPath("src/plain.jpg"), index));
    EXPECT_EQ(inputs.cameras.at(inputs.images[index].cameraId).name(), QStringLiteral("Other"));
}

TEST(MultipageRigMaker, NumbersPagesByPositionAndSkipsDisabledCameras)
{
    ASSERT_TRUE(file::mkdir(velkad::test::tempPath("d")));
    Inputs inputs;
    inputs.addImage(rigTiff(velkad::test::tempPath("d/shot.tif"), 5));
    MultipageRigMaker maker(inputs, model(6, {2}));
    unsigned long steps = 0;
    ASSERT_TRUE(maker.do_init(steps));
    EXPECT_EQ(steps, 3u);
    ASSERT_TRUE(maker.splitRigMultipageImage(0, true));
    std::vector<std::string> expected;
    for (int k : {1, 2, 4, 5, 6})
        expected.push_back(velkad::test::tempPath(QStringLiteral("d_cam%1/shot_%1.tif").arg(k)).toStdString());
    EXPECT_EQ(maker.pageLists()[0], expected);
    ASSERT_EQ(maker.pageExifs()[0].size(), 5u);
    EXPECT_EQ(maker.pageExifs()[0][2].rigCameraIndex, 3u);

    // A sixth enabled camera: the page count no longer fits.
    MultipageRigMaker six(inputs, model(6));
    ASSERT_TRUE(six.do_init(steps));
    EXPECT_FALSE(six.splitRigMultipageImage(0, true));
    EXPECT_TRUE(six.pageLists()[0].empty());
}

TEST(MultipageRigMaker, TellsWhichImagesBelongToTheRig)
{
    RigModel m = model(3);
    // Position 1 records a garbage band beside its real one.
    m.cameraAttr(1).bands = band::makeBands(QStringLiteral("Red"), 660, 10, 2);

    auto image = [](const QString& path, const ExifInfo& e) {
        InputImage i;
        i.setPath(path);
        i.exif = e;
        return i;
    };
    ExifInfo pages = tagged(~std::uint64_t(0), 1);
    pages.pageCount = 3;
    struct Case {
        const char* what;
        InputImage image;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"a TIFF with one page per enabled camera", image(QStringLiteral("a.TIF"), pages), true},
        {"a JPEG with the right page count", image(QStringLiteral("a.jpg"), pages), false},
        {"a tagged image of position 0", image(QStringLiteral("a.jpg"), tagged(0, 3)), true},
        {"without its garbage band", image(QStringLiteral("a.jpg"), tagged(1, 1)), true},
        {"with all bands", image(QStringLiteral("a.jpg"), tagged(1, 2)), true},
        {"with a band too many", image(QStringLiteral("a.jpg"), tagged(1, 3)), false},
        {"another camera model", image(QStringLiteral("a.jpg"), tagged(0, 3, QStringLiteral("X"))), false},
        {"camera model in other case", image(QStringLiteral("a.jpg"), tagged(2, 3, QStringLiteral("mx5"))), true},
        {"a position the rig lacks", image(QStringLiteral("a.jpg"), tagged(3, 3)), false},
        {"no rig camera index", image(QStringLiteral("a.jpg"), tagged(~std::uint64_t(0), 3)), false},
        {"no metadata", image(QStringLiteral("a.tif"), ExifInfo()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultipageRigMaker::multipageRigImage(m, c.image), c.fits);
    }
    pages.pageCount = 4;
    EXPECT_FALSE(MultipageRigMaker::multipageRigImage(m, image(QStringLiteral("a.tif"), pages)));
}

TEST(MultipageRigMaker, PlacesTaggedImagesAndDropsTheGarbageBandOfTheirCamera)
{
    RigModel m = model(2);
    m.cameraAttr(1).bands = band::makeBands(QStringLiteral("Red"), 660, 10, 2);
    Inputs inputs;
    for (std::uint64_t k = 0; k < 2; ++k) {
        InputImage i;
        i.setPath(QStringLiteral("/img/t%1.jpg").arg(k));
        i.exif = tagged(k, 1);
        inputs.addImage(i);
    }
    MultipageRigMaker maker(inputs, m);
    ASSERT_TRUE(Worker::manage(maker, QStringLiteral("rig"), 1));
    ASSERT_EQ(inputs.images.size(), 2u);
    ASSERT_EQ(inputs.rigs.size(), 1u);
    for (std::uint64_t k = 0; k < 2; ++k) {
        std::uint64_t index = 0;
        ASSERT_TRUE(inputs.findByPath(QStringLiteral("/img/t%1.jpg").arg(k), index));
        EXPECT_EQ(inputs.images[index].cameraId, inputs.rigs[0].cameraId(k));
    }
    const CameraData& red = inputs.cameras.at(inputs.rigs[0].cameraId(1));
    ASSERT_EQ(red.bands.size(), 1u);
    EXPECT_EQ(red.bands[0].name, QStringLiteral("Red"));
}

TEST(FileStructRigMaker, CutsEveryDirectoryToTheSmallestOne)
{
    RigModel m = model(3);
    m.cameraDetection = RigDetectionDirectory;
    std::vector<std::string> dirs;
    const int counts[] = {10, 12, 11};
    for (int d = 0; d < 3; ++d) {
        const QString dir = velkad::test::tempPath(QStringLiteral("fs/cam%1").arg(d));
        ASSERT_TRUE(file::mkdir(dir));
        dirs.push_back(dir.toStdString());
        for (int f = 0; f < counts[d]; ++f) {
            velkad::test::TiffPageSpec s;
            s.make = QStringLiteral("Maker");
            s.model = kModel;
            ASSERT_TRUE(velkad::test::writeTiff(dir + QStringLiteral("/i%1.tif").arg(f, 2, 10, QLatin1Char('0')), s));
        }
        // Not an image: not listed.
        QFile note(dir + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("flight notes");
    }
    Inputs inputs;
    InputImage old;
    old.setPath(QStringLiteral("/elsewhere/old.jpg"));
    inputs.addImage(old);

    FileStructRigMaker maker(inputs, m, dirs);
    ASSERT_TRUE(Worker::manage(maker, QStringLiteral("rig"), 1));
    EXPECT_EQ(maker.noSteps(), 32u);
    ASSERT_EQ(inputs.images.size(), 30u);
    ASSERT_EQ(inputs.rigs.size(), 1u);
    for (const InputImage& image : inputs.images) {
        const int d = image.path.section(QLatin1Char('/'), -2, -2).right(1).toInt();
        EXPECT_EQ(image.cameraId, inputs.rigs[0].cameraId(std::uint64_t(d))) << image.path.toStdString();
    }

    // The wrong number of directories, another detection kind, or a missing
    // first directory: no steps.
    unsigned long steps = 9;
    FileStructRigMaker two(inputs, m, {dirs[0], dirs[1]});
    EXPECT_FALSE(two.do_init(steps));
    EXPECT_EQ(steps, 0u);
    RigModel byMetadata = m;
    byMetadata.cameraDetection = RigDetectionMetadata;
    FileStructRigMaker metadata(inputs, byMetadata, dirs);
    EXPECT_FALSE(metadata.do_init(steps));
    FileStructRigMaker missing(inputs, m, {velkad::test::tempPath("fs/none").toStdString(), dirs[1], dirs[2]});
    EXPECT_FALSE(missing.do_init(steps));

    // Equal makers: same model and directories.
    EXPECT_TRUE(maker.equal(FileStructRigMaker(inputs, m, dirs)));
    EXPECT_FALSE(maker.equal(FileStructRigMaker(inputs, m, {dirs[1], dirs[0], dirs[2]})));
    EXPECT_FALSE(maker.equal(MultipageRigMaker(inputs, m)));
}
