#include "libzomra/params/zomra_rig_creator.h"

#include "libzomra/params/zomra_tetracam_mca_reader.h"

#include <velkad/test/LogCapture.h>

#include <zomra/cameradb/CameraModelDb.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>

using namespace zomra;

namespace {

constexpr std::uint64_t kNone = ~std::uint64_t(0);
const QString kModel = QStringLiteral("Hexa");

// Puts rig models into the process-wide database for one test and takes
// them out again.
class DbRigs
{
public:
    void add(const RigModel& m)
    {
        ASSERT_TRUE(serviceCamDB()->setRigModel(m, false));
        m_names << m.name;
    }
    ~DbRigs()
    {
        for (const QString& n : m_names)
            serviceCamDB()->removeRigModel(n, false);
    }

private:
    QStringList m_names;
};

// A database model of `positions` cameras of camera model `cameraModel`,
// with per-position serial numbers when given.
RigModel dbModel(const QString& name, std::size_t positions, const QString& cameraModel = kModel,
                 const QStringList& serials = {})
{
    RigModel m(name, RigDetectionMetadata);
    m.cameraModelSource = CameraSourceInternalDB;
    for (std::size_t p = 0; p < positions; ++p) {
        const QString serial = p < std::size_t(serials.size()) ? serials[int(p)] : QString();
        RigModelCameraAttr attr(rig_camera_filter_t(serial, QString(), cameraModel, bands_t()),
                                QStringLiteral("cam%1").arg(p));
        if (p == 0)
            m.refCamera = attr;
        else
            m.secCameras.push_back({attr, rig_relatives_t()});
    }
    return m;
}

InputImage multipage(const QString& path, std::uint64_t pages, const QString& serial,
                     const QString& cameraModel = kModel, const QString& rig = QStringLiteral("R"))
{
    InputImage i;
    i.setPath(path);
    i.exif.make = QStringLiteral("Maker");
    i.exif.model = cameraModel;
    i.exif.width = 8;
    i.exif.height = 6;
    i.exif.pageCount = pages;
    i.exif.rigName = rig;
    i.exif.serialNumber = serial;
    return i;
}

InputImage taggedImage(const QString& path, std::uint64_t index, const QString& serial,
                       const QString& rig = QStringLiteral("Pair"))
{
    InputImage i = multipage(path, 0, serial, kModel, rig);
    i.exif.rigCameraIndex = index;
    i.exif.bandCount = 1;
    return i;
}

} // namespace

TEST(RigCreator, MakesOneMakerPerRigOfMultiPageImages)
{
    DbRigs db;
    db.add(dbModel(QStringLiteral("test-hexa"), 3));
    RigCreator creator;
    creator.setMultipageSplitDir(QStringLiteral("/split"));

    Inputs empty;
    EXPECT_TRUE(creator.createMultipageRigMakers(empty, true));
    EXPECT_TRUE(creator.makers().empty());

    Inputs inputs;
    inputs.addImage(multipage(QStringLiteral("/a/1.tif"), 3, QStringLiteral("S1")));
    inputs.addImage(multipage(QStringLiteral("/a/2.tif"), 3, QStringLiteral("S1")));
    // A plain image is no rig image.
    InputImage plain = multipage(QStringLiteral("/a/3.tif"), 0, QStringLiteral("S1"), kModel, QString());
    inputs.addImage(plain);
    velkad::test::LogCapture log;
    ASSERT_TRUE(creator.createMultipageRigMakers(inputs, true));
    ASSERT_EQ(creator.makers().size(), 1u);
    const auto* maker = dynamic_cast<const MultipageRigMaker*>(creator.makers()[0].get());
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(maker->splitDir(), QStringLiteral("/split"));
    EXPECT_EQ(maker->rigModel().name, QStringLiteral("test-hexa"));
    // The second image of the same rig was answered from the cache.
    EXPECT_EQ(log.messages(log::debug).filter(QStringLiteral("Detected rig model ")).size(), 1);

    // A rig the database does not know: only found from the metadata.
    Inputs unknown;
    unknown.addImage(multipage(QStringLiteral("/b/1.tif"), 2, QStringLiteral("Z"), QStringLiteral("Nobody")));
    EXPECT_FALSE(creator.createMultipageRigMakers(unknown, true));
    EXPECT_TRUE(creator.makers().empty());
    EXPECT_TRUE(log.messages(log::info).filter(QStringLiteral("We cannot identify the rig model in the database for "))
                    .size() >= 1);
    RigModel model;
    rig_filter_t filter;
    ASSERT_TRUE(creator.getMultipageRigModel(unknown.images, false, model, filter));
    EXPECT_EQ(model.cameraCount(), 2u);
    EXPECT_EQ(model.refCamera[RigKeySerialNumber], QStringLiteral("Z_0"));
    EXPECT_EQ(filter.cameras.size(), 2u);
    EXPECT_FALSE(creator.getMultipageRigModel(unknown.images, true, model, filter));
}

TEST(RigCreator, RetriesWithoutSerialNumbersAndKeepsThem)
{
    DbRigs db;
    db.add(dbModel(QStringLiteral("test-serials"), 2, kModel, {QStringLiteral("X_0"), QStringLiteral("X_1")}));
    std::vector<InputImage> images{multipage(QStringLiteral("/c/1.tif"), 2, QStringLiteral("NEW"))};
    RigCreator creator;
    RigModel model;
    rig_filter_t filter;
    ASSERT_TRUE(creator.getMultipageRigModel(images, true, model, filter));
    EXPECT_EQ(model.name, QStringLiteral("test-serials"));
    EXPECT_EQ(model.cameraAttr(0)[RigKeySerialNumber], QStringLiteral("NEW_0"));
    EXPECT_EQ(model.cameraAttr(1)[RigKeySerialNumber], QStringLiteral("NEW_1"));
}

TEST(RigCreator, GroupsTaggedSingleImagesByRig)
{
    DbRigs db;
    db.add(dbModel(QStringLiteral("test-pair"), 2));
    std::vector<InputImage> images{
        taggedImage(QStringLiteral("/p/a0.jpg"), 0, QStringLiteral("A")),
        taggedImage(QStringLiteral("/p/b0.jpg"), 0, QStringLiteral("B")), // same camera index: ignored
        taggedImage(QStringLiteral("/p/a1.jpg"), 1, QStringLiteral("A")),
        taggedImage(QStringLiteral("/p/lone.jpg"), 0, QStringLiteral("L"), QStringLiteral("Lone")),
    };
    std::map<QString, std::vector<std::uint64_t>> groups;
    for (std::uint64_t i = 0; i < images.size(); ++i)
        EXPECT_TRUE(addToRigImageGroup(i, images[i].exif, groups));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[QStringLiteral("pair")], (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(groups[QStringLiteral("lone")], (std::vector<std::uint64_t>{3}));

    // A hostile rig camera index does not size a group.
    ExifInfo huge = images[0].exif;
    huge.rigCameraIndex = 999999999;
    EXPECT_FALSE(addToRigImageGroup(9, huge, groups));
    EXPECT_EQ(groups[QStringLiteral("pair")].size(), 2u);

    TetracamMCAReader reader;
    rig_filter_t filter;
    bool tetracam = true;
    std::vector<std::uint64_t> pair = groups[QStringLiteral("pair")];
    ASSERT_TRUE(filterFromImageGroup(images, pair, reader, filter, tetracam));
    EXPECT_FALSE(tetracam);
    ASSERT_EQ(filter.cameras.size(), 2u);
    EXPECT_EQ(filter.cameras[0][RigKeySerialNumber], QStringLiteral("A"));
    std::vector<std::uint64_t> lone = groups[QStringLiteral("lone")];
    EXPECT_FALSE(filterFromImageGroup(images, lone, reader, filter, tetracam));

    Inputs inputs;
    for (const InputImage& i : images)
        inputs.addImage(i);
    RigCreator creator;
    ASSERT_TRUE(creator.createMultipageRigMakers(inputs, true));
    ASSERT_EQ(creator.makers().size(), 1u);
    EXPECT_EQ(creator.makers()[0]->rigModel().name, QStringLiteral("test-pair"));
}

TEST(RigCreator, CopiesImageRigRelativesIntoSecondaryCameras)
{
    RigModel m = dbModel(QStringLiteral("three"), 3);
    m.refIndex = 1;
    std::vector<InputImage> images{taggedImage(QStringLiteral("/r/0.jpg"), 0, QString()),
                                   taggedImage(QStringLiteral("/r/1.jpg"), 1, QString()),
                                   taggedImage(QStringLiteral("/r/2.jpg"), 2, QString())};
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].exif.rigRelatives = Eigen::Vector3d(1.0 + i, 2.0 + i, 3.0 + i);
        images[i].exif.rigRelativesPresent = true;
    }
    copyImageRigRelatives(images, {0, 1, 2, kNone}, m);
    EXPECT_EQ(m.secCameras[0].relatives.rotX, 1.0);
    EXPECT_EQ(m.secCameras[1].relatives.rotZ, 5.0);

    RigModel user = dbModel(QStringLiteral("three"), 3);
    user.cameraModelSource = CameraSourceUserDB;
    copyImageRigRelatives(images, {0, 1, 2}, user);
    EXPECT_EQ(user.secCameras[0].relatives.rotX, 0.0);
}

TEST(RigCreator, AsksForTheTetracamConfiguration)
{
    DbRigs db;
    db.add(dbModel(QStringLiteral("test-mca"), 6, QStringLiteral("MCA")));
    Inputs inputs;
    InputImage image = multipage(QStringLiteral("/t/1.tif"), 6, QStringLiteral("T"), QStringLiteral("MCA"));
    image.exif.make = QStringLiteral("Tetracam");
    inputs.addImage(image);

    RigCreator creator;
    QStringList said;
    QObject::connect(&creator, &RigCreator::tetracamMCAPathRequired, [&] { said << "required"; });
    QObject::connect(&creator, &RigCreator::tetracamMCAPathMissing, [&] { said << "missing"; });
    QObject::connect(&creator, &RigCreator::tetracamMCAReadFailed, [&] { said << "failed"; });
    QObject::connect(&creator, &RigCreator::rigModelNotInCameraDB, [&](const QString& m) { said << "db:" + m; });
    EXPECT_FALSE(creator.createMultipageRigMakers(inputs, true));
    EXPECT_EQ(said, (QStringList{"required", "missing"}));

    // A slot that gives a path: the file is read (here it is unreadable).
    said.clear();
    QObject::connect(&creator, &RigCreator::tetracamMCAPathRequired,
                     [&] { creator.setTetracamMCAPath(velkad::test::tempPath(QStringLiteral("no.mca"))); });
    EXPECT_FALSE(creator.createMultipageRigMakers(inputs, true));
    EXPECT_EQ(said, (QStringList{"required", "failed"}));

    // A readable configuration with six cameras: the rig is made.
    const QString mca = velkad::test::tempPath(QStringLiteral("six.mca"));
    {
        QFile f(mca);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 6; ++i)
            f.write(QStringLiteral("c%1,a,b,c,%2-10\n").arg(i).arg(500 + 50 * i).toUtf8());
    }
    said.clear();
    creator.setTetracamMCAPath(mca);
    ASSERT_TRUE(creator.createMultipageRigMakers(inputs, true));
    EXPECT_TRUE(said.isEmpty());
    ASSERT_EQ(creator.makers().size(), 1u);
    EXPECT_DOUBLE_EQ(creator.makers()[0]->rigModel().cameraAttr(2).bands[0].centralWaveLength, 600.0);

    // An unknown array camera: the database has no rig for it.
    RigCreator other;
    QStringList otherSaid;
    QObject::connect(&other, &RigCreator::rigModelNotInCameraDB, [&](const QString& m) { otherSaid << m; });
    Inputs unknown;
    InputImage u = image;
    u.exif.model = QStringLiteral("MCA-X9");
    unknown.addImage(u);
    EXPECT_FALSE(other.createMultipageRigMakers(unknown, true));
    EXPECT_EQ(otherSaid, QStringList{QStringLiteral("MCA-X9")});
}

TEST(RigCreator, KeepsOneMakerPerModelAndDirectorySet)
{
    Inputs inputs;
    RigCreator creator;
    const RigModel m = dbModel(QStringLiteral("dirs"), 2);
    EXPECT_TRUE(creator.createMultipageRigMaker(inputs, m));
    EXPECT_FALSE(creator.addMultipageRigMaker(inputs, m));
    EXPECT_EQ(creator.makers().size(), 1u);

    EXPECT_FALSE(creator.createFileStructureRigMaker(inputs, m, {QStringLiteral("/d0")}));
    EXPECT_TRUE(creator.makers().empty());
    ASSERT_TRUE(creator.createFileStructureRigMaker(inputs, m, {QStringLiteral("/d0"), QStringLiteral("/d1")}));
    const auto* maker = dynamic_cast<const FileStructRigMaker*>(creator.makers()[0].get());
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(maker->directories(), (std::vector<std::string>{"/d0", "/d1"}));
    creator.clear();
    EXPECT_TRUE(creator.makers().empty());

    EXPECT_FALSE(RigCreator::rigInExif(inputs));
    inputs.addImage(taggedImage(QStringLiteral("/x.jpg"), 0, QString()));
    EXPECT_TRUE(RigCreator::rigInExif(inputs));
}
