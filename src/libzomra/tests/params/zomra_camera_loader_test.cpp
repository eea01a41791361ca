// The camera loader: camera models from the project, the database or the
// images' metadata, splitting by metadata, the warnings with cancellation,
// the mismatch actions and the rigs.
#include <velkad/test/LogCapture.h>

#include "libzomra/params/zomra_camera_loader.h"
#include "libzomra/params/zomra_exif_functions.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/services/param_service.h"

#include <velkad/test/TestSupport.h>

#include <zomra/cameradb/CameraModelDb.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QObject>

#include <sstream>
#include <tuple>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

// One internal model: "Cam A", 400x300, 2 um pixels, 4 mm focal length
// (2000 px), found for the metadata camera id "CamA_4.0_400x300".
const QString kDatabase = QStringLiteral("[version]\n19\n[cameras]\n"
                                         "Cam A,,CamA_4.0_400x300,400,300,,,2,4.0,0.4,0.3,0,,,,,,\n"
                                         "[mappings]\nCamA_4.0_400x300,Cam A\n");

ExifInfo exifOf(const QString& model, double focal, std::uint64_t w, std::uint64_t h, const QString& serial = {})
{
    ExifInfo e;
    e.make = QStringLiteral("Maker");
    e.model = model;
    e.cameraId = ExifID::make(model, focal, w, h);
    e.width = w;
    e.height = h;
    e.dataType = DByte;
    e.bandCount = 3;
    e.focalLength = focal;
    e.focalLength35 = focal > 0 ? focal * 7 : 0;
    e.serialNumber = serial;
    return e;
}

InputImage imageOf(const QString& name, const ExifInfo& exif, std::uint64_t cameraId = kNoCameraId)
{
    InputImage image;
    image.setPath(QStringLiteral("/photos/") + name + QStringLiteral(".jpg"));
    image.setExif(exif);
    image.cameraId = cameraId;
    return image;
}

// The database's "Cam A" as a project camera model.
CameraData camA(std::uint64_t id, const QString& serial = {})
{
    CameraModelFromDB m;
    EXPECT_TRUE(serviceCamDB()->findCameraModel(QStringLiteral("Cam A"), QString(), false, m, true));
    CameraData c = m.camera();
    c.id = id;
    c.serial = serial;
    return c;
}

// The loaders of these tests are cancelled the way the parameter service's are.
bool paramServiceCancelled()
{
    return serviceParam()->hasUserCancelled();
}

bool load(Inputs& inputs, CameraMismatchAction action = CameraMismatchNoPreference, bool newProject = true,
          const QStringList& bands = {})
{
    CameraLoader loader(inputs, action, newProject, true, bands);
    return loader.load();
}

class CameraLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CameraModelDb* db = serviceCamDB();
        db->reset(CameraDbSettings());
        ASSERT_TRUE(CameraDbIo(*db).loadAndSaveInternalTextDB(kDatabase));
        clearCancel();
    }
    void TearDown() override
    {
        serviceCamDB()->reset(CameraDbSettings());
        clearCancel();
    }
    static void clearCancel() { serviceParam()->resetAppStateAndReturn(ProjectLoaded); }
};

} // namespace

TEST_F(CameraLoaderTest, NewProjectTakesDatabaseModelsAndEstimatesTheRest)
{
    Inputs in;
    for (int i = 0; i < 3; ++i)
        in.addImage(imageOf(QStringLiteral("a%1").arg(i), exifOf("CamA", 4.0, 400, 300)));
    for (int i = 0; i < 2; ++i)
        in.addImage(imageOf(QStringLiteral("b%1").arg(i), exifOf("Other", 5.0, 600, 400)));

    LogCapture logs;
    ASSERT_TRUE(load(in));
    ASSERT_EQ(in.cameras.size(), 2u);

    const CameraData& known = in.camera(0);
    EXPECT_EQ(known.name(), "Cam A");
    EXPECT_DOUBLE_EQ(known.params.perspective.focalLengthPx, 2000);
    EXPECT_EQ(known.params.source, CameraSourceInternalDB);

    const CameraData& estimated = in.camera(3);
    EXPECT_EQ(estimated.name(), "Other_5.0_600x400");
    // Stored in the user database on the way, which is then its source.
    EXPECT_EQ(estimated.params.source, CameraSourceUserDB);
    EXPECT_NEAR(estimated.params.perspective.focalLength, 5.0, 1e-9);
    EXPECT_TRUE(estimated.valid(true, true));
    for (std::uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(in.images[i].cameraId, in.images[i < 3 ? 0 : 3].cameraId);
    EXPECT_NE(in.images[0].cameraId, in.images[3].cameraId);

    // The estimated model is stored for the next project.
    EXPECT_TRUE(serviceCamDB()->containsCameraModel("Other_5.0_600x400", QString(), false));
    // Named by the unique name: model name, then the image size.
    EXPECT_TRUE(logs.has(log::info, "Create new camera model Other_5.0_600x400_600x400 from exif."));
}

TEST_F(CameraLoaderTest, SplitKeepsTheBestGroupOnTheModelAndGivesTheOthersNewOnes)
{
    // Two images of "Cam A" and three of another camera, all on model 0.
    const auto inputsWith = [](const CameraData& model) {
        Inputs in;
        in.cameras.add(model);
        for (int i = 0; i < 2; ++i)
            in.addImage(imageOf(QStringLiteral("a%1").arg(i), exifOf("CamA", 4.0, 400, 300), 0));
        for (int i = 0; i < 3; ++i)
            in.addImage(imageOf(QStringLiteral("b%1").arg(i), exifOf("Other", 5.0, 640, 480), 0));
        return in;
    };

    {
        SCOPED_TRACE("a named model keeps the compatible group");
        Inputs in = inputsWith(camA(0));
        ASSERT_TRUE(load(in, CameraMismatchNoPreference, false));
        ASSERT_EQ(in.cameras.size(), 2u);
        EXPECT_EQ(in.images[0].cameraId, 0u);
        EXPECT_EQ(in.images[1].cameraId, 0u);
        EXPECT_EQ(in.camera(0).name(), "Cam A");
        EXPECT_NE(in.images[2].cameraId, 0u);
        EXPECT_EQ(in.camera(2).name(), "Other_5.0_640x480");
        EXPECT_EQ(in.camera(2).params.width, 640u);
    }
    {
        SCOPED_TRACE("a model without a name keeps the largest group");
        CameraData unnamed;
        unnamed.id = 0;
        Inputs in = inputsWith(unnamed);
        ASSERT_TRUE(load(in, CameraMismatchNoPreference, false));
        ASSERT_EQ(in.cameras.size(), 2u);
        EXPECT_EQ(in.images[2].cameraId, 0u);
        EXPECT_EQ(in.camera(2).name(), "Other_5.0_640x480");
        EXPECT_EQ(in.camera(2).params.width, 640u);
        EXPECT_NE(in.images[0].cameraId, 0u);
        EXPECT_EQ(in.camera(0).name(), "Cam A");
        EXPECT_DOUBLE_EQ(in.camera(0).params.perspective.focalLengthPx, 2000);
    }
}

TEST_F(CameraLoaderTest, ImagesWithoutCameraNameGetTheSizeKey)
{
    ExifInfo e = exifOf(QString(), 0, 4000, 3000);
    e.cameraId = ExifID();
    Inputs in;
    in.addImage(imageOf("x", e));
    ASSERT_TRUE(load(in));
    ASSERT_EQ(in.cameras.size(), 1u);
    EXPECT_EQ(in.camera(0).name(), "_0.0_4000x3000");
    EXPECT_EQ(in.camera(0).params.width, 4000u);

    // A database name for that key wins.
    ASSERT_TRUE(serviceCamDB()->setMapping(ExifID("_0.0_4000x3000"), "Survey cam", true));
    Inputs again;
    again.addImage(imageOf("x", e));
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.camera(0).name(), "Survey cam");
}

// Without make and model the focal length and the size still tell the camera
// kinds apart: one model per camera id, named by it.
TEST_F(CameraLoaderTest, ImagesKnownByFocalLengthAndSizeGroupByTheirId)
{
    Inputs in;
    for (const double focal : {4.3, 6.0, 4.3}) {
        ExifInfo e = exifOf(QString(), focal, 400, 300);
        e.make.clear();
        in.addImage(imageOf(QStringLiteral("f%1").arg(in.images.size()), e));
    }
    ASSERT_TRUE(load(in));
    ASSERT_EQ(in.cameras.size(), 2u);
    EXPECT_EQ(in.images[0].cameraId, in.images[2].cameraId);
    EXPECT_NE(in.images[0].cameraId, in.images[1].cameraId);
    EXPECT_EQ(in.camera(0).name(), "_4.3_400x300");
    EXPECT_EQ(in.camera(1).name(), "_6.0_400x300");
    EXPECT_NEAR(in.camera(1).params.perspective.focalLength, 6.0, 1e-9);
}

TEST_F(CameraLoaderTest, SameMetadataOnDifferentModelsStaysApart)
{
    Inputs in;
    in.cameras.add(camA(0));
    in.cameras.add(camA(1));
    in.addImage(imageOf("a0", exifOf("CamA", 4.0, 400, 300), 0));
    in.addImage(imageOf("a1", exifOf("CamA", 4.0, 400, 300), 1));
    ASSERT_TRUE(load(in, CameraMismatchNoPreference, false));
    EXPECT_EQ(in.cameras.size(), 2u);
    EXPECT_EQ(in.images[0].cameraId, 0u);
    EXPECT_EQ(in.images[1].cameraId, 1u);
}

TEST_F(CameraLoaderTest, MoreThanThirtyCameraKindsAskTheUser)
{
    const auto inputsOf = [](int kinds) {
        Inputs in;
        for (int i = 0; i < kinds; ++i)
            in.addImage(imageOf(QStringLiteral("m%1").arg(i), exifOf(QStringLiteral("M%1").arg(i), 3.0, 100, 80)));
        return in;
    };
    for (const int kinds : {30, 31}) {
        Inputs in = inputsOf(kinds);
        CameraLoader loader(in, CameraMismatchNoPreference, true, true, {});
        int warnings = 0;
        QObject::connect(&loader, &CameraLoader::warnTooManyCameraModels, [&] { ++warnings; });
        EXPECT_TRUE(loader.load());
        EXPECT_EQ(warnings, kinds > 30 ? 1 : 0) << kinds;
        EXPECT_EQ(in.cameras.size(), std::size_t(kinds));
    }

    Inputs in = inputsOf(31);
    CameraLoader loader(in, CameraMismatchNoPreference, true, true, {}, paramServiceCancelled);
    QObject::connect(&loader, &CameraLoader::warnTooManyCameraModels, [] { serviceParam()->setUserCancelation(); });
    LogCapture logs;
    EXPECT_FALSE(loader.load());
    EXPECT_TRUE(logs.has(log::error, ": camera loading cancelled because of too many camera models"));
    EXPECT_TRUE(in.cameras.empty());
}

TEST_F(CameraLoaderTest, PortraitModelsWarnUnlessTheDatabaseKnowsThem)
{
    const auto run = [](const QString& model, bool cancel, QStringList& warned) {
        Inputs in;
        in.addImage(imageOf("t", exifOf(model, 4.0, 300, 400)));
        CameraLoader loader(in, CameraMismatchNoPreference, true, true, {}, paramServiceCancelled);
        QObject::connect(&loader, &CameraLoader::warnRotatedImages, [&warned, cancel](const QString& name) {
            warned << name;
            if (cancel)
                serviceParam()->setUserCancelation();
        });
        return loader.load();
    };

    QStringList warned;
    EXPECT_TRUE(run("Tall", false, warned));
    EXPECT_EQ(warned, QStringList{"Tall_4.0_300x400"});
    // Now stored in the database: no second warning.
    EXPECT_TRUE(run("Tall", false, warned));
    EXPECT_EQ(warned.size(), 1);

    LogCapture logs;
    EXPECT_FALSE(run("Taller", true, warned));
    EXPECT_EQ(warned.size(), 2);
    EXPECT_TRUE(logs.has(log::error, ": User canceled camera loading because of rotated images"));
    EXPECT_FALSE(serviceCamDB()->containsCameraModel("Taller_4.0_300x400", QString(), false));
}

TEST_F(CameraLoaderTest, DefaultedEstimatesAreReported)
{
    const struct {
        double focal;
        double focal35;
        int warnings;
        bool pixelDefaulted;
        bool focalDefaulted;
    } cases[] = {
        {0, 0, 1, true, true},
        {4, 0, 1, true, false},
        {4, 28, 0, false, false},
    };
    for (const auto& c : cases) {
        ExifInfo e = exifOf("Est", c.focal, 400, 300);
        e.focalLength35 = c.focal35;
        Inputs in;
        in.addImage(imageOf("e", e));
        CameraLoader loader(in, CameraMismatchNoPreference, true, true, {});
        std::vector<std::tuple<QString, bool, bool>> seen;
        QObject::connect(&loader, &CameraLoader::warnEstimatedCameraParams,
                         [&seen](const QString& n, bool px, bool fl) { seen.emplace_back(n, px, fl); });
        EXPECT_TRUE(loader.load());
        ASSERT_EQ(int(seen.size()), c.warnings) << c.focal << " " << c.focal35;
        if (c.warnings) {
            EXPECT_EQ(std::get<0>(seen[0]), e.cameraId.text());
            EXPECT_EQ(std::get<1>(seen[0]), c.pixelDefaulted);
            EXPECT_EQ(std::get<2>(seen[0]), c.focalDefaulted);
        }
        EXPECT_TRUE(in.camera(0).valid(true, true));
        serviceCamDB()->removeCameraModel(e.cameraId.text(), QString(), true);
    }
}

TEST_F(CameraLoaderTest, MismatchActionDecidesBetweenProjectAndDatabase)
{
    const QString temporary = "Use temporary the camera model Cam A_400x300 from the project. Solve the conflicts "
                              "with camera database parameters!";
    const QString otherSerial = "Use the camera model Cam A_400x300 from the project as it has different serial number.";
    const QString internal = "Use the camera model Cam A from the internal database.";
    const struct {
        CameraMismatchAction action;
        QString serial;
        double focalPx;
        QString line;
    } cases[] = {
        {CameraMismatchNoPreference, "", 2100, temporary},
        {CameraMismatchFromProject, "", 2100, "Use the camera model Cam A_400x300 from the project."},
        {CameraMismatchFromDatabase, "", 2000, internal},
        {CameraMismatchNoPreference, "SN9", 2100, otherSerial},
        {CameraMismatchFromProject, "SN9", 2100, otherSerial},
        {CameraMismatchFromDatabase, "SN9", 2000, internal},
    };
    for (const auto& c : cases) {
        std::ostringstream what;
        what << c.action << " serial '" << c.serial.toStdString() << "'";
        SCOPED_TRACE(what.str());
        CameraData project = camA(0, c.serial);
        project.params.perspective.focalLengthPx = 2100;
        project.params.pixel2mm();
        Inputs in;
        in.cameras.add(project);
        in.addImage(imageOf("a", exifOf("CamA", 4.0, 400, 300, c.serial), 0));

        LogCapture logs;
        ASSERT_TRUE(load(in, c.action, false));
        EXPECT_DOUBLE_EQ(in.camera(0).params.perspective.focalLengthPx, c.focalPx);
        EXPECT_TRUE(logs.has(log::info, c.line)) << logs.messages(log::info).join('\n').toStdString();
    }
}

TEST_F(CameraLoaderTest, MismatchActionTexts)
{
    std::ostringstream os;
    os << CameraMismatchNoPreference << "|" << CameraMismatchFromProject << "|" << CameraMismatchFromDatabase << "|"
       << CameraMismatchAction(7);
    EXPECT_EQ(os.str(), "no preference|from Project file|from Camera database|7");
}

TEST_F(CameraLoaderTest, RequiredBandsJoinTheDatabaseModelOrAreReportedMissing)
{
    const auto inputs = [] {
        ExifInfo e = exifOf("CamA", 4.0, 400, 300);
        e.bandCount = 2;
        e.dataType = DUInt16;
        Inputs in;
        in.addImage(imageOf("a", e));
        return in;
    };

    Inputs in = inputs();
    LogCapture logs;
    ASSERT_TRUE(load(in, CameraMismatchNoPreference, true, {"Green", "NIR"}));
    EXPECT_EQ(in.camera(0).bands.bandsNames(), (QStringList{"Green", "NIR"}));
    EXPECT_TRUE(logs.has(log::info, "Use the camera model Cam A from the database, but add the missing bands from "
                                    "the project."));
    CameraModelFromDB stored;
    ASSERT_TRUE(serviceCamDB()->findCameraModel("Cam A", QString(), false, stored, false));
    EXPECT_GE(stored.bandConfigIndexByNames({"Green", "NIR"}), 0);

    Inputs thermal = inputs();
    CameraLoader loader(thermal, CameraMismatchNoPreference, true, true, {"Thermal"}, paramServiceCancelled);
    QStringList missing;
    QObject::connect(&loader, &CameraLoader::warnReqBandsMissing, [&missing](const QString& name) {
        missing << name;
        serviceParam()->setUserCancelation();
    });
    EXPECT_FALSE(loader.load());
    EXPECT_EQ(missing, QStringList{"Cam A"});
    EXPECT_TRUE(logs.has(log::error, ": User canceled camera loading because of invalid band names"));
}

TEST_F(CameraLoaderTest, RigsAreStoredOrTakenFromTheDatabase)
{
    const auto inputs = [] {
        Inputs in;
        in.cameras.add(camA(0));
        in.cameras.add(camA(1));
        in.addImage(imageOf("a0", exifOf("CamA", 4.0, 400, 300), 0));
        in.addImage(imageOf("a1", exifOf("CamA", 4.0, 400, 300), 1));
        Rig rig(QStringLiteral("R"), RigDetectionDirectory);
        rig.refCamera.id = 0;
        rig.refCamera.detectionString = QStringLiteral("left");
        rig.secCameras.resize(1);
        rig.secCameras[0].attr.id = 1;
        rig.secCameras[0].attr.detectionString = QStringLiteral("right");
        in.addCameraRig(rig);
        return in;
    };

    {
        SCOPED_TRACE("unknown rig of a new project: not stored");
        Inputs in = inputs();
        ASSERT_TRUE(load(in, CameraMismatchNoPreference, true));
        EXPECT_EQ(in.rigs[0].cameraModelSource, CameraSourceUserDB);
        RigModel m;
        EXPECT_FALSE(serviceCamDB()->findRigModel("R", m, false));
    }
    {
        SCOPED_TRACE("unknown rig of a loaded project: stored");
        Inputs in = inputs();
        ASSERT_TRUE(load(in, CameraMismatchNoPreference, false));
        EXPECT_EQ(in.rigs[0].cameraModelSource, CameraSourceUserDB);
        RigModel m;
        ASSERT_TRUE(serviceCamDB()->findRigModel("R", m, false));
        EXPECT_EQ(m.cameraModelSource, CameraSourceUserDB);
    }

    // The internal database's rig has other relatives.
    serviceCamDB()->removeRigModel("R", true);
    {
        Inputs in = inputs();
        RigModel turned = in.rig2RigModel(in.rigs[0]);
        turned.secCameras[0].relatives.rotZ = 10;
        turned.cameraModelSource = CameraSourceInternalDB;
        ASSERT_TRUE(serviceCamDB()->setRigModel(turned, false));
    }
    const struct {
        CameraMismatchAction action;
        bool newProject;
        double rotZ;
        CameraSource source;
    } cases[] = {
        {CameraMismatchFromDatabase, false, 10, CameraSourceInternalDB},
        {CameraMismatchFromDatabase, true, 0, CameraSourceProjectFile},
        {CameraMismatchNoPreference, false, 0, CameraSourceProjectFile},
        {CameraMismatchFromProject, false, 0, CameraSourceProjectFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.action));
        Inputs in = inputs();
        in.rigs[0].cameraModelSource = CameraSourceUserDB;
        ASSERT_TRUE(load(in, c.action, c.newProject));
        EXPECT_EQ(in.rigs[0].secCameras[0].relatives.rotZ, c.rotZ);
        EXPECT_EQ(in.rigs[0].cameraModelSource, c.source);
    }

    {
        SCOPED_TRACE("the database's rig equals the project's");
        Inputs in = inputs();
        in.rigs[0].secCameras[0].relatives.rotZ = 10;
        ASSERT_TRUE(load(in, CameraMismatchNoPreference, false));
        EXPECT_EQ(in.rigs[0].cameraModelSource, CameraSourceInternalDB);
    }
}

TEST_F(CameraLoaderTest, WithoutImagesOnlyTheRigsAreSettled)
{
    Inputs in;
    CameraData unused = camA(4);
    unused.params.perspective.focalLengthPx = 1234;
    in.cameras.add(unused);
    Rig rig(QStringLiteral("Empty"), RigDetectionDirectory);
    rig.refCamera.id = 4;
    in.addCameraRig(rig);
    const CamerasData before = in.cameras;

    ASSERT_TRUE(load(in, CameraMismatchFromDatabase, false));
    EXPECT_EQ(in.cameras, before);
    EXPECT_EQ(in.rigs[0].cameraModelSource, CameraSourceUserDB);
}

// A cleared model no longer describes its camera body: it takes the image's
// serial number, or none.
TEST_F(CameraLoaderTest, IncompatibleModelsAreClearedKeepingTheName)
{
    const CameraData model = camA(0, "old");
    const struct {
        ExifInfo exif;
        bool cleared;
        QString serial;
    } cases[] = {
        {ExifInfo(), false, "old"},
        {exifOf("CamA", 4.0, 400, 300, "new"), false, "old"},
        {exifOf("CamA", 4.0, 640, 480, "new"), true, "new"},
        {exifOf("CamA", 4.0, 640, 480), true, ""},
    };
    for (const auto& c : cases) {
        CameraData m = model;
        clearIncompatibleCamera(c.exif, m);
        EXPECT_EQ(m.name(), "Cam A");
        EXPECT_EQ(m.serial, c.serial);
        EXPECT_EQ(m.params.width, c.cleared ? 0u : 400u);
        EXPECT_EQ(m.params.perspective.focalLengthPx, c.cleared ? 0.0 : 2000.0);
    }
}

TEST_F(CameraLoaderTest, UpdateCameraSourceFollowsTheDatabase)
{
    Inputs in;
    CameraData fromDb = camA(0);
    fromDb.params.source = CameraSourceProjectFile;
    in.cameras.add(fromDb);
    CameraData own = camA(1);
    own.params.perspective.focalLengthPx = 1900;
    own.params.source = CameraSourceInternalDB;
    in.cameras.add(own);
    in.addImage(imageOf("a0", exifOf("CamA", 4.0, 400, 300), 0));

    CameraLoader::updateCameraSource(in);
    EXPECT_EQ(in.cameras.at(0).params.source, CameraSourceInternalDB);
    EXPECT_EQ(in.cameras.at(1).params.source, CameraSourceProjectFile);
}

// The project's own photographs: one camera, its model estimated from the
// metadata with the metadata's focal length.
TEST_F(CameraLoaderTest, LundPhotographsLoadWithOneCameraModel)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QDir dir(velkad::test::sharedDataDir() + QStringLiteral("/lund"));
    const QStringList files = dir.entryList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        GTEST_SKIP() << "no photographs in " << dir.path().toStdString();

    Inputs in;
    for (const QString& f : files) {
        InputImage image;
        image.setPath(dir.filePath(f));
        ASSERT_TRUE(readExifFromImage(image)) << f.toStdString();
        ASSERT_TRUE(in.addImage(image));
    }
    ASSERT_EQ(in.images.size(), 29u);

    ASSERT_TRUE(load(in));
    ASSERT_EQ(in.cameras.size(), 1u);
    const CameraData& camera = in.cameras.begin()->second;
    for (const InputImage& image : in.images)
        EXPECT_EQ(image.cameraId, camera.id);
    const ExifInfo& exif = in.images.front().exif;
    ASSERT_GT(exif.focalLength, 0);
    EXPECT_NEAR(camera.params.perspective.focalLength, exif.focalLength, 1e-6);
    EXPECT_EQ(camera.params.width, exif.width);
    EXPECT_EQ(camera.params.height, exif.height);
    EXPECT_TRUE(camera.valid(true, true));
    EXPECT_EQ(camera.params.source, CameraSourceUserDB);
    // Their metadata name no camera model: the model is named by the id of
    // focal length and size.
    EXPECT_EQ(camera.name(), "_4.3_1024x768");
}
