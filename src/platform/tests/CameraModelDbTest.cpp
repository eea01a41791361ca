#include <zomra/cameradb/CameraModelDb.h>
#include <zomra/exif/Exif.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace zomra;

namespace {

const QString kHead = QStringLiteral("[version]\n19\n[cameras]\n");
const QString kGoodCamera = QStringLiteral("Cam A,,CamA_4.0_400x300,400,300,6.0,4.5,0,4.0,,,0,,,,,,\n");

CameraDbSettings settingsIn(const QString& dir)
{
    CameraDbSettings s;
    s.dataFolder = velkad::test::tempPath(dir);
    QDir().mkpath(s.dataFolder);
    return s;
}

CameraModelFromDB model(const QString& name, const QString& serial, std::uint64_t w = 400, std::uint64_t h = 300)
{
    CameraModelFromDB m;
    m.serial = serial;
    m.params.name = name;
    m.params.width = w;
    m.params.height = h;
    m.params.pixelSize = 2.0;
    m.params.ppx = double(w) / 2;
    m.params.ppy = double(h) / 2;
    m.params.perspective.focalLengthPx = 1000;
    m.params.pixel2mm();
    return m;
}

RigModel twoCameraRig(const QString& name, const QString& serial0, const QString& serial1)
{
    rig_filter_t f(2, name, RigDetectionMetadata);
    f.cameras[0].enabled = f.cameras[1].enabled = true;
    f.cameras[0][RigKeySerialNumber] = serial0;
    f.cameras[1][RigKeySerialNumber] = serial1;
    return RigModel::makeRigModel(f);
}

} // namespace

TEST(CameraDb, BuiltinTextDatabaseLoads)
{
    CameraModelDb db;
    db.reset(CameraDbSettings());
    EXPECT_TRUE(db.emptyDB());
    CameraDbIo io(db);
    ASSERT_TRUE(io.loadAndSaveInternalTextDB(QString())) << io.message().toStdString();
    EXPECT_FALSE(db.emptyInternalDB());
    EXPECT_TRUE(db.emptyUserDB());

    // Every built-in model is usable and reachable through its EXIF id.
    struct Case {
        const char* exifId;
        const char* name;
        double pixel, focalMm;
        std::size_t configs;
    } cases[] = {
        {"FC6310_8.8_5472x3648", "FC6310", 2.41, 8.8, 0},
        {"FC330_3.6_4000x3000", "FC330", 1.5425, 3.61, 0},
        {"Sequoia_4.0_1280x960", "Sequoia", 3.75, 3.98, 4},
        {"iPhone6_4.2_3264x2448", "iPhone 6", 1.5, 4.15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exifId);
        CameraModelFromDB m;
        ASSERT_TRUE(db.findCameraModel(ExifID(c.exifId), QString(), m, true));
        EXPECT_EQ(m.name(), c.name);
        EXPECT_EQ(db.exifId2cameraName(ExifID(c.exifId), true), c.name);
        QString msg;
        EXPECT_TRUE(m.valid(msg)) << msg.toStdString();
        EXPECT_DOUBLE_EQ(m.params.pixelSize, c.pixel);
        EXPECT_NEAR(m.params.perspective.focalLengthPx, c.focalMm / c.pixel * 1000, 1e-6);
        EXPECT_EQ(m.bandConfigs.size(), c.configs);
        EXPECT_EQ(m.params.source, CameraSourceInternalDB);
    }
    CameraModelFromDB m;
    EXPECT_FALSE(db.findCameraModel(ExifID("Nope_1.0_1x1"), QString(), m, false));
}

// A text database that is malformed in any way changes nothing.
TEST(CameraDb, MalformedTextDatabasesRefused)
{
    struct Case {
        const char* what;
        QString text;
    } cases[] = {
        {"no version", QStringLiteral("[cameras]\n") + kGoodCamera},
        {"other version", QStringLiteral("[version]\n18\n[cameras]\n") + kGoodCamera},
        {"no camera", QStringLiteral("[version]\n19\n[cameras]\n")},
        {"missing field", kHead + QStringLiteral("Cam B,,,400,300,6,4.5,0,4,,,0,,,,,\n")},
        {"extra field", kHead + QStringLiteral("Cam B,,,400,300,6,4.5,0,4,,,0,,,,,,,\n")},
        {"zero width", kHead + QStringLiteral("Cam B,,,0,300,6,4.5,0,4,,,0,,,,,,\n")},
        {"huge width", kHead + QStringLiteral("Cam B,,,99999999999,300,6,4.5,0,4,,,0,,,,,,\n")},
        {"negative sensor", kHead + QStringLiteral("Cam B,,,400,300,-6,4.5,0,4,,,0,,,,,,\n")},
        {"nan focal", kHead + QStringLiteral("Cam B,,,400,300,6,4.5,0,nan,,,0,,,,,,\n")},
        {"no pitch", kHead + QStringLiteral("Cam B,,,400,300,,,,4,,,0,,,,,,\n")},
        {"bad type", kHead + QStringLiteral("Cam B,,,400,300,6,4.5,0,4,,,7,,,,,,\n")},
        {"blank name", kHead + QStringLiteral(" ,,,400,300,6,4.5,0,4,,,0,,,,,,\n")},
        {"unterminated quote", kHead + QStringLiteral("\"Cam B,,,400,300,6,4.5,0,4,,,0,,,,,,\n")},
        {"bad band", kHead + QStringLiteral("Cam B,,,400,300,6,4.5,0,4,,,0,,,,,,G:Green/x/1\n")},
        {"bad mapping", kHead + kGoodCamera + QStringLiteral("[mappings]\nonly-one-field\n")},
        {"rig reference out of range",
         kHead + kGoodCamera + QStringLiteral("[rigs]\nR,1,3,2,2,a,,,,1,0,0,0,0,0,0,b,,,,1,0,0,0,0,0,0\n")},
        {"rig of one camera", kHead + kGoodCamera + QStringLiteral("[rigs]\nR,1,3,0,1,a,,,,1,0,0,0,0,0,0\n")},
        {"line outside a section", QStringLiteral("stray\n[version]\n19\n[cameras]\n") + kGoodCamera},
    };
    CameraModelDb db;
    db.reset(CameraDbSettings());
    CameraDbIo io(db);
    ASSERT_TRUE(io.loadAndSaveInternalTextDB(kHead + kGoodCamera));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(io.loadAndSaveInternalTextDB(c.text));
        EXPECT_FALSE(io.message().isEmpty());
        EXPECT_TRUE(db.containsCameraModel(QStringLiteral("Cam A"), QString(), true));
    }
}

TEST(CameraDb, TextLinesRoundTrip)
{
    CameraModelFromDB m = model(QStringLiteral("Odd, \"quoted\" name"), QStringLiteral("S,1"), 1280, 960);
    m.exifId = QStringLiteral("Odd_4.0_1280x960");
    m.params.perspective.R1 = -0.125;
    m.params.perspective.T2 = 1e-4;
    m.params.perspective.distortionCount = 5;
    m.params.source = CameraSourceInternalDB;
    m.bandConfigs.push_back(bands_t({band_t("Green", 550, 40, 1), band_t("NIR", 790, 40, 1)}, "GN"));
    m.bandConfigs.push_back(bands_t({band_t("Red", 660, 40, 1)}, "R"));
    const QString line = cameradb::cameraParams2Text(m, kCameraDbVersion);
    CameraModelFromDB back;
    QString msg;
    ASSERT_TRUE(cameradb::text2CameraParams(line, kCameraDbVersion, back, msg)) << msg.toStdString();
    EXPECT_EQ(back.name(), m.name());
    EXPECT_EQ(back.serial, m.serial);
    EXPECT_EQ(back.exifId, m.exifId);
    EXPECT_TRUE(back.params.equalInternals(m.params)) << line.toStdString();
    ASSERT_EQ(back.bandConfigs.size(), 2u);
    EXPECT_EQ(back.bandConfigs[0].name, "GN");
    EXPECT_EQ(back.bandConfigIndexByValues(m.bandConfigs[1]), 1);
    EXPECT_EQ(back.addBands(m.bandConfigs[0]), 0);

    RigModel r = twoCameraRig(QStringLiteral("Rig, one"), QStringLiteral("s0"), QStringLiteral("s1"));
    r.secCameras[0].relatives.rotZ = 90;
    r.secCameras[0].relatives.translX = 12.5;
    r.secCameras[0].attr.cameraName = QStringLiteral("Cam A");
    RigModel rb;
    ASSERT_TRUE(cameradb::text2RigModel(cameradb::rigModel2Text(r, kCameraDbVersion), kCameraDbVersion, rb, msg))
        << msg.toStdString();
    rb.cameraModelSource = r.cameraModelSource;
    rb.adjustRefCamera = r.adjustRefCamera;
    EXPECT_EQ(rb.name, r.name);
    EXPECT_EQ(rb.secCameras[0].relatives.rotZ, 90);
    EXPECT_EQ(rb.secCameras[0].relatives.translX, 12.5);
    EXPECT_EQ(rb.refCamera[RigKeySerialNumber], "s0");
    EXPECT_EQ(rb.secCameras[0].attr.cameraName, "Cam A");
}

TEST(CameraDb, LookupRules)
{
    CameraModelDb db;
    db.reset(CameraDbSettings());
    CameraDbIo io(db);
    ASSERT_TRUE(io.loadAndSaveInternalTextDB(kHead + kGoodCamera));
    ASSERT_TRUE(db.setCameraModel(model("Cam A", "U1", 400, 300), true));
    ASSERT_TRUE(db.setCameraModel(model("Cam C", "", 800, 600), true));

    struct Case {
        const char* name;
        const char* serial;
        bool serialRequired, restricted;
        bool found;
        const char* foundSerial;
    } cases[] = {
        {"Cam A", "U1", true, false, true, "U1"},  // user model, exact serial
        {"Cam A", "U1", true, true, false, ""},    // restricted: internal only
        {"Cam A", "", true, true, true, ""},       // internal, no serial
        {"Cam A", "zz", false, false, true, ""},   // falls back to the model without serial
        {"Cam A", "zz", true, false, false, ""},
        {"Cam C", "any", false, false, true, ""},
        {"Cam C", "any", false, true, false, ""},
        {"Cam D", "", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.serial);
        CameraModelFromDB m;
        EXPECT_EQ(db.findCameraModel(c.name, c.serial, c.serialRequired, m, c.restricted), c.found);
        if (c.found) {
            EXPECT_EQ(m.serial, c.foundSerial);
        }
    }

    ExifInfo e;
    e.width = 400;
    e.height = 300;
    std::vector<std::pair<QString, QString>> names;
    db.cameraNames(e, names);
    EXPECT_EQ(names, (std::vector<std::pair<QString, QString>>{{"Cam A", "U1"}, {"Cam A", ""}}));

    // Without the user database only internal models are seen.
    db.setUserDBStatus(false);
    CameraModelFromDB m;
    EXPECT_FALSE(db.findCameraModel(QStringLiteral("Cam C"), QString(), false, m, false));
    db.setUserDBStatus(true);

    db.setUserDBReadOnly(true);
    EXPECT_FALSE(db.setCameraModel(model("Cam E", ""), true));
    EXPECT_FALSE(db.removeCameraModel(QStringLiteral("Cam C"), QString(), true));
    db.setUserDBReadOnly(false);
    EXPECT_TRUE(db.removeCameraModel(QStringLiteral("Cam C"), QString(), true));
    EXPECT_FALSE(db.setCameraModel(model("  ", ""), true));

    // addCamera stores the model and maps its EXIF id to it.
    CameraData cam = model("New Cam", "N1").camera();
    ExifInfo ne;
    ne.model = QStringLiteral("NC");
    ne.width = 400;
    ne.height = 300;
    ne.cameraId = ExifID::make(ne.model, 4.0, 400, 300);
    ASSERT_TRUE(db.addCamera(cam, ne));
    EXPECT_EQ(db.exifId2cameraName(ne.cameraId, false), "New Cam");
    EXPECT_TRUE(db.exifId2cameraName(ne.cameraId, true).isEmpty());
    ASSERT_TRUE(db.findCameraModel(ne.cameraId, QStringLiteral("N1"), m, false));
    EXPECT_EQ(m.name(), "New Cam");
}

TEST(CameraDb, SourcesOfCamerasAndRigs)
{
    CameraModelDb db;
    db.reset(CameraDbSettings());
    CameraDbIo io(db);
    ASSERT_TRUE(io.loadAndSaveInternalTextDB(kHead + kGoodCamera));
    CameraModelFromDB internal;
    ASSERT_TRUE(db.findCameraModel(QStringLiteral("Cam A"), QString(), true, internal, true));

    ExifInfo e;
    e.width = 400;
    e.height = 300;
    e.focalLength35 = 28;
    CameraData fromExif;
    fromExif.setName(QStringLiteral("Exif cam"));
    ASSERT_TRUE(exif::getCamera(e, fromExif));
    CameraData edited = internal.camera();
    edited.params.perspective.focalLengthPx += 1;
    CameraData userOnly = model("User cam", "").camera();
    ASSERT_TRUE(db.setCameraModel(CameraModelDb::convert2CameraModel(userOnly), true));

    struct Case {
        const char* what;
        CameraData camera;
        CameraSource expected;
    } cases[] = {
        {"internal", internal.camera(), CameraSourceInternalDB},
        {"user", userOnly, CameraSourceUserDB},
        {"exif", fromExif, CameraSourceExif},
        {"project", edited, CameraSourceProjectFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db.calcCameraSource(c.camera, e), c.expected) << c.what;

    CameraModelFromDB editedModel = CameraModelDb::convert2CameraModel(edited);
    ASSERT_TRUE(db.setCameraModel(editedModel, true));
    EXPECT_EQ(db.calcCameraSource(edited, e), CameraSourceInternalDBEdited);

    // Rigs.
    RigModel rig = twoCameraRig(QStringLiteral("Pair"), QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(db.calcRigSource(rig), CameraSourceProjectFile);
    ASSERT_TRUE(db.setRigModel(rig, true));
    EXPECT_EQ(db.calcRigSource(rig), CameraSourceUserDB);
    RigModel found;
    EXPECT_TRUE(db.findRigModel(QStringLiteral("Pair"), found, false));
    EXPECT_FALSE(db.findRigModel(QStringLiteral("Pair"), found, true));

    RigModel other = twoCameraRig(QStringLiteral("Other"), QStringLiteral("c"), QStringLiteral("d"));
    ASSERT_TRUE(db.setRigModel(other, true));
    rig_filter_t filter(2, QString(), RigDetectionMetadata);
    filter.cameras[0].enabled = filter.cameras[1].enabled = true;
    filter.cameras[0][RigKeySerialNumber] = QStringLiteral("b");
    filter.cameras[1][RigKeySerialNumber] = QStringLiteral("a");
    RigModel best;
    ASSERT_TRUE(db.findBestRigModel(filter, false, best));
    EXPECT_EQ(best.name, "Pair");
    std::map<QString, std::size_t> names;
    db.rigNames(filter, names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(QStringLiteral("Pair")), 1u);
    EXPECT_TRUE(db.removeRigModel(QStringLiteral("Pair"), true));
    EXPECT_FALSE(db.findBestRigModel(filter, false, best));
}

TEST(CameraDb, UserDatabaseFiles)
{
    const CameraDbSettings s = settingsIn(QStringLiteral("camdb_user"));
    CameraModelDb db;
    db.reset(s);
    CameraDbIo io(db);
    CameraModelFromDB m = model("Mine", "7");
    m.bandConfigs.push_back(bands_t({band_t("Green", 550, 40, 1)}, "G"));
    ASSERT_TRUE(db.setCameraModel(m, true));
    ASSERT_TRUE(db.setMapping(ExifID("Mine_4.0_400x300"), QStringLiteral("Mine"), true));
    ASSERT_TRUE(db.setRigModel(twoCameraRig(QStringLiteral("R"), "x", "y"), true));
    ASSERT_TRUE(io.saveUserXML()) << io.message().toStdString();

    CameraModelDb again;
    again.reset(s);
    CameraDbIo io2(again);
    ASSERT_TRUE(io2.loadXML(QString(), s.userDBLoadFileName(kCameraDbVersion))) << io2.message().toStdString();
    CameraModelFromDB back;
    ASSERT_TRUE(again.findCameraModel(ExifID("Mine_4.0_400x300"), QStringLiteral("7"), back, false));
    EXPECT_TRUE(back.params.equalInternals(m.params));
    EXPECT_EQ(back.params.source, CameraSourceUserDB);
    EXPECT_EQ(back.bandConfigs.size(), 1u);
    RigModel r;
    EXPECT_TRUE(again.findRigModel(QStringLiteral("R"), r, false));

    // Damaged or foreign files are refused and leave the loaded part alone.
    const QByteArray good = [&] {
        QFile f(s.userDBLoadFileName(kCameraDbVersion));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    struct Case {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"other version", QByteArray(good).replace("version=\"19\"", "version=\"20\"")},
        {"other root", QByteArray("<?xml version=\"1.0\"?><x version=\"19\"/>")},
        {"bad camera line", QByteArray("<cameradb version=\"19\"><camera>a,b</camera></cameradb>")},
        {"not xml", QByteArray("\x00\x01\x02", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = velkad::test::tempPath(QStringLiteral("hostile.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        EXPECT_FALSE(io2.loadXML(QString(), path));
        EXPECT_TRUE(again.containsCameraModel(QStringLiteral("Mine"), QStringLiteral("7"), false));
    }
    EXPECT_FALSE(io2.loadXML(QString(), velkad::test::tempPath(QStringLiteral("absent.xml"))));

    // An earlier version's user file is carried over to the current one.
    const CameraDbSettings s2 = settingsIn(QStringLiteral("camdb_previous"));
    {
        QFile f(s2.userDBLoadFileName(17));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(good).replace("version=\"19\"", "version=\"17\""));
    }
    CameraModelDb third;
    third.reset(s2);
    CameraDbIo io3(third);
    ASSERT_TRUE(io3.loadAndSavePreviousUserXML()) << io3.message().toStdString();
    EXPECT_TRUE(third.containsCameraModel(QStringLiteral("Mine"), QStringLiteral("7"), false));
    EXPECT_TRUE(QFile::exists(s2.userDBLoadFileName(kCameraDbVersion)));
    CameraModelDb fourth;
    fourth.reset(settingsIn(QStringLiteral("camdb_none")));
    EXPECT_FALSE(CameraDbIo(fourth).loadAndSavePreviousUserXML());
}

TEST(CameraDb, InternalDatabaseSavedAndReloaded)
{
    const CameraDbSettings s = settingsIn(QStringLiteral("camdb_internal"));
    CameraModelDb db;
    db.reset(s);
    ASSERT_TRUE(CameraDbIo(db).loadAndSaveInternalTextDB(QString()));
    ASSERT_TRUE(QFile::exists(s.internalDBFileName(kCameraDbVersion)));
    CameraModelDb again;
    again.reset(s);
    ASSERT_TRUE(CameraDbIo(again).loadXML(s.internalDBFileName(kCameraDbVersion), QString()));
    EXPECT_FALSE(again.emptyInternalDB());
    EXPECT_EQ(again.exifId2cameraName(ExifID("FC6310_8.8_5472x3648"), true), "FC6310");
    EXPECT_EQ(cameradb::settingsPath(QStringLiteral("cameradb"), 19), "cameradb/v19");
    EXPECT_NE(serviceCamDB(), nullptr);
    EXPECT_EQ(serviceCamDB(), serviceCamDB());
}
