#include <gtest/gtest.h>

#include <velkad/test/LogCapture.h>
#include "libzomra/init/zomra_camera_image_vector.h"

#include <velkad/test/TestSupport.h>

#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/io/BinStreams.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace zomra;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;

namespace {

constexpr std::uint64_t kNone = ~std::uint64_t(0);

std::shared_ptr<AbstractCamera> model(const QString& name, std::uint64_t index)
{
    auto m = std::make_shared<PerspectiveCamera0>(3000.0, 2000.5, 1500.25, 4000, 3000);
    m->setCameraName(name, name + " full");
    m->setCameraIndex(index);
    return m;
}

CalibCamera calibCamera(const QString& name, std::uint64_t index, ShutterModelType shutter, double seed)
{
    CalibCamera c(model(name, index), shutter);
    std::vector<double> p(c.ext().parameters());
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = seed + 0.125 * double(i);
    c.ext().setParameters(p.data(), OptimExtMotionModel, true);
    return c;
}

// What a camera record holds, written by hand in the layout of each file
// version, independently of the reader.
struct Record {
    QString storedPath;
    QString modelName;
    std::uint64_t modelIndex;
    ShutterModelType shutter = ShutterGlobal;
    Eigen::Vector3d pos;
    Eigen::Vector3d acc;
    bool hasGeo;
    double time;
    Eigen::Vector3d opk;
    double opkAccuracy;
    bool opkValid;
    std::int32_t block;
    std::int32_t rigIndex, rigCamera, rigInstance;
    bool featureless;
    std::int32_t enabled;         // versions 14 and later
    std::uint8_t enabledByte;     // versions before 14
    bool isCal;
    double gpsInlier;
    std::int32_t source;
};

std::vector<Record> records()
{
    return {
        {"/data//day1/./IMG_1.jpg", "A", 5, ShutterGlobal, {100.5, 200.25, 30.0}, {1.0, 2.0, 3.0}, true, 11.5,
         {0.1, -0.2, 0.3}, 0.7, true, 4, 0, -1, 12, true, 3, 7, false, 0.25, 3},
        {"/data/day1/IMG_2.jpg", "B", 9, ShutterRollingLinear, {-1.0, -2.0, -3.0}, {0.5, 0.5, 0.5}, false, 12.5,
         {1.0, 1.5, -2.5}, 0.1, false, -1, 0, 1, -1, false, 1, 0, true, 0.9, -1},
        {"/data/day2/IMG_3.jpg", "A", 7, ShutterGlobal, {7.0, 8.0, 9.0}, {4.0, 5.0, 6.0}, true, 13.5,
         {0.0, 0.0, 0.0}, 2.0, true, 2, -1, -1, -1, false, 0, 0, false, 1.0, 0},
    };
}

gpsBias::GPSBias storedBias()
{
    gpsBias::GPSBias b;
    b.outlierProbability = 0.125;
    b.bias.setRigidTransform(RigidTransform3D::fromParameters(0.01, 0.02, 0.03, 1.0, 2.0, 3.0, 1.5));
    return b;
}

BiasTransform3D version19Transform()
{
    BiasTransform3D t;
    t.setRigidTransform(RigidTransform3D::fromParameters(-0.01, 0.0, 0.02, 4.0, 5.0, 6.0, 0.5));
    return t;
}

const Eigen::Vector3d kVersion16Shift(4.0, 5.0, 6.0);

std::vector<CameraRig> storedRigs()
{
    CameraRig rig(QStringLiteral("rig one"), 5);
    RigSecondaryCamera s;
    s.cameraId = 9;
    s.t = Eigen::Vector3d(0.1, 0.0, 0.0);
    s.toleranceR = Eigen::Vector3d::Constant(0.01);
    rig.secondaries.push_back(s);
    return {rig, CameraRig(QStringLiteral("rig two"), 7)};
}

constexpr std::int32_t kStoredGeoreferenced = 0;

void writeRecord(BinWriter& w, const Record& r, std::int32_t v)
{
    w.writeString(r.storedPath);
    calibCamera(r.modelName, r.modelIndex, r.shutter, r.pos.x()).writeBin(w);
    w.writeBytes(r.pos.data(), 24);
    if (v >= 10)
        w.writeBytes(r.acc.data(), 24);
    else if (v >= 5)
        w.write<double>(r.acc.x());
    w.write<std::uint8_t>(r.hasGeo);
    if (v >= 23)
        w.write<double>(r.time);
    if (v >= 6) {
        w.writeBytes(r.opk.data(), 24);
        w.write<double>(r.opkAccuracy);
        w.write<std::uint8_t>(r.opkValid);
    }
    if (v >= 24)
        w.write<std::int32_t>(r.block);
    if (v >= 7) {
        w.write<std::int32_t>(r.rigIndex);
        w.write<std::int32_t>(r.rigCamera);
        w.write<std::int32_t>(r.rigInstance);
    }
    if (v >= 25)
        w.write<std::uint8_t>(r.featureless);
    if (v >= 14)
        w.write<std::int32_t>(r.enabled);
    else
        w.write<std::uint8_t>(r.enabledByte);
    w.write<std::uint8_t>(r.isCal);
    w.write<double>(r.gpsInlier);
    w.write<std::int32_t>(r.source);
}

// A whole camera set file of version v, built by hand.
QByteArray handMadeFile(std::int32_t v, const std::vector<Record>& recs = records())
{
    const QString path = tempPath("handmade.bin");
    BinWriter w;
    EXPECT_TRUE(w.open(path));
    w.write<std::int32_t>(v);
    if (v >= 2)
        gpsBias::io::writeBin(w, storedBias());
    if (v == 19)
        version19Transform().writeBin(w);
    if (v >= 16 && v <= 18)
        w.writeBytes(kVersion16Shift.data(), 24);
    w.write<std::uint32_t>(std::uint32_t(recs.size()));
    for (const Record& r : recs)
        writeRecord(w, r, v);
    if (v >= 9) {
        const std::vector<CameraRig> rigs = storedRigs();
        w.write<std::uint32_t>(std::uint32_t(rigs.size()));
        for (const CameraRig& rig : rigs)
            rig.writeBin(w);
    }
    if (v >= 22)
        w.write<std::int32_t>(kStoredGeoreferenced);
    w.close();
    return fileBytes(path);
}

QByteArray biasBytes()
{
    const QString path = tempPath("bias.bin");
    BinWriter w;
    EXPECT_TRUE(w.open(path));
    gpsBias::io::writeBin(w, storedBias());
    w.close();
    return fileBytes(path);
}

// A set with content of its own, so that a read must replace it.
CameraImageVector priorSet()
{
    CameraImageVector set;
    set.cameras.emplace_back(calibCamera("Z", 77, ShutterGlobal, 0.0));
    set.cameras.back().hasGeo = true;
    set.rigs.emplace_back(QStringLiteral("old rig"), 77);
    set.gpsBias.outlierProbability = 0.5;
    set.gpsBias.bias.setShift(Eigen::Vector3d(9.0, 9.0, 9.0));
    set.georeferenced = 1;
    set.computeNrWithGeo();
    set.computeCameraMap();
    return set;
}

std::string s(const QString& t)
{
    return t.toStdString();
}

// --- every version the reader knows ------------------------------------------------

TEST(CameraSetFile, ReadsEveryVersionWithItsDefaults)
{
    const CameraImageVector prior = priorSet();
    const std::vector<Record> recs = records();
    for (std::int32_t v = 0; v <= CameraImageVector::kFileVersion; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        const QString path = putFile(tempPath("v.bin"), handMadeFile(v));
        CameraImageVector set = prior;
        ASSERT_TRUE(set.read(path));

        // Body: bias, rigs, georeferencing state.
        gpsBias::GPSBias bias = v >= 2 ? storedBias() : prior.gpsBias;
        if (v == 19)
            bias.bias = version19Transform();
        if (v >= 16 && v <= 18)
            bias.bias.setShift(kVersion16Shift);
        EXPECT_TRUE(set.gpsBias == bias);
        EXPECT_EQ(set.rigs, v >= 9 ? storedRigs() : std::vector<CameraRig>());
        EXPECT_EQ(set.georeferenced, v >= 22 ? kStoredGeoreferenced : 2);

        ASSERT_EQ(set.size(), recs.size());
        // Before version 8 camera indices are renumbered by model name
        // (A, B, A -> 0, 1, 0), from version 8 on they are as stored.
        const std::vector<std::uint64_t> indices = v <= 7 ? std::vector<std::uint64_t>{0, 1, 0}
                                                          : std::vector<std::uint64_t>{5, 9, 7};
        for (size_t i = 0; i < recs.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            const Record& r = recs[i];
            const CameraImage& c = set[i];
            EXPECT_EQ(s(c.path), s(QDir::cleanPath(r.storedPath)));
            EXPECT_EQ(s(c.fileName), s(QFileInfo(r.storedPath).fileName()));
            ASSERT_TRUE(c.calibCamera && c.calibCamera->model());
            EXPECT_EQ(c.cameraIndex(), indices[i]);
            EXPECT_EQ(c.calibCamera->ext().shutterType(), r.shutter);
            EXPECT_EQ(c.calibCamera->ext().parameters(),
                      calibCamera(r.modelName, 0, r.shutter, r.pos.x()).ext().parameters());
            EXPECT_EQ(c.xyzPos, r.pos);
            const Eigen::Vector3d acc =
                v >= 10 ? r.acc : (v >= 5 ? Eigen::Vector3d::Constant(r.acc.x()) : Eigen::Vector3d::Constant(5.0));
            EXPECT_EQ(c.xyzAccuracy, acc);
            EXPECT_EQ(c.hasGeo, r.hasGeo);
            EXPECT_EQ(c.time, v >= 23 ? r.time : 0.0);
            EXPECT_EQ(c.opk.unit(), UnitRadians);
            EXPECT_EQ(Eigen::Vector3d(c.opk.omega(), c.opk.phi(), c.opk.kappa()),
                      v >= 6 ? r.opk : Eigen::Vector3d::Zero());
            EXPECT_EQ(c.opkAccuracy, v >= 6 ? r.opkAccuracy : 5.0);
            EXPECT_EQ(c.opk.valid(), v >= 6 && r.opkValid);
            EXPECT_EQ(c.block, v >= 24 ? r.block : -1);
            EXPECT_EQ(c.rigIndex, v >= 7 ? r.rigIndex : -1);
            EXPECT_EQ(c.rigCameraIndex, v >= 7 ? r.rigCamera : -1);
            EXPECT_EQ(c.rigInstance, v >= 7 ? std::uint64_t(std::int64_t(r.rigInstance)) : kNone);
            EXPECT_EQ(c.isFeatureless, v >= 25 && r.featureless);
            EXPECT_EQ(c.enabled, v >= 14 ? r.enabled : (r.enabledByte != 0 ? 2 : 0));
            EXPECT_EQ(c.isCal, r.isCal);
            EXPECT_EQ(c.gpsInlierProbability, r.gpsInlier);
            EXPECT_EQ(c.source, CameraSource(r.source));
        }
        EXPECT_EQ(set.nrWithGeo, 2u);
        EXPECT_EQ(set.cameraMap.size(), v <= 7 ? 2u : 3u);
    }
}

TEST(CameraSetFile, WriterProducesTheCurrentLayoutByteForByte)
{
    // Read the hand-made current file and write it again: the bytes must be
    // the same, so the writer follows the layout field by field. (Paths are
    // cleaned on reading, so the file holds clean ones here.)
    std::vector<Record> clean = records();
    for (Record& r : clean)
        r.storedPath = QDir::cleanPath(r.storedPath);
    const QByteArray original = handMadeFile(CameraImageVector::kFileVersion, clean);
    CameraImageVector set;
    ASSERT_TRUE(set.read(putFile(tempPath("in.bin"), original)));
    const QString out = tempPath("out.bin");
    ASSERT_TRUE(set.write(out));
    EXPECT_EQ(fileBytes(out), original);
}

TEST(CameraSetFile, RoundTripKeepsTheWholeSet)
{
    CameraImageVector set;
    set.cameras.emplace_back(calibCamera("A", 3, ShutterRollingLinearIMU, 1.0));
    set.cameras.emplace_back(calibCamera("B", 4, ShutterGlobal, 2.0));
    set.cameras[1].calibCamera->setModel(nullptr); // an image without model
    for (size_t i = 0; i < set.size(); ++i) {
        CameraImage& c = set[i];
        c.setPath(QStringLiteral("/photos/ä ö/IMG_%1.JPG").arg(i));
        c.xyzPos = Eigen::Vector3d(1.0 + i, 2.0, 3.0);
        c.xyzAccuracy = Eigen::Vector3d(0.1, 0.2, 0.3);
        c.hasGeo = i == 0;
        c.time = 1.5e9 + i;
        c.opk.reset(0.1, 0.2, 0.3, UnitRadians, true);
        c.opkAccuracy = 0.05;
        c.enabled = int(i) + 1;
        c.isCal = i == 1;
        c.gpsInlierProbability = 0.75;
        c.block = int(i);
        c.rigIndex = 0;
        c.rigCameraIndex = int(i) - 1;
        c.isFeatureless = i == 1;
        c.source = CameraSourceUserDB;
    }
    set[0].rigInstance = kNone;
    set[1].rigInstance = 17;
    set.rigs = storedRigs();
    set.gpsBias = storedBias();
    set.georeferenced = 1;

    const QString path = tempPath("cams.bin");
    ASSERT_TRUE(set.write(path));
    CameraImageVector back = priorSet();
    ASSERT_TRUE(back.read(path));

    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CameraImage &a = set[i], &b = back[i];
        EXPECT_EQ(s(b.path), s(a.path));
        EXPECT_EQ(s(b.fileName), s(a.fileName));
        EXPECT_EQ(b.calibCamera->ext().shutterType(), a.calibCamera->ext().shutterType());
        EXPECT_EQ(b.calibCamera->ext().parameters(), a.calibCamera->ext().parameters());
        EXPECT_EQ(bool(b.calibCamera->model()), bool(a.calibCamera->model()));
        EXPECT_EQ(b.cameraIndex(), a.cameraIndex());
        EXPECT_EQ(b.xyzPos, a.xyzPos);
        EXPECT_EQ(b.xyzAccuracy, a.xyzAccuracy);
        EXPECT_EQ(b.hasGeo, a.hasGeo);
        EXPECT_EQ(b.time, a.time);
        EXPECT_EQ(b.opk.omega(), a.opk.omega());
        EXPECT_EQ(b.opk.kappa(), a.opk.kappa());
        EXPECT_EQ(b.opk.valid(), a.opk.valid());
        EXPECT_EQ(b.opkAccuracy, a.opkAccuracy);
        EXPECT_EQ(b.enabled, a.enabled);
        EXPECT_EQ(b.isCal, a.isCal);
        EXPECT_EQ(b.gpsInlierProbability, a.gpsInlierProbability);
        EXPECT_EQ(b.block, a.block);
        EXPECT_EQ(b.rigIndex, a.rigIndex);
        EXPECT_EQ(b.rigCameraIndex, a.rigCameraIndex);
        EXPECT_EQ(b.rigInstance, a.rigInstance);
        EXPECT_EQ(b.isFeatureless, a.isFeatureless);
        EXPECT_EQ(b.source, a.source);
    }
    EXPECT_EQ(back.rigs, set.rigs);
    EXPECT_TRUE(back.gpsBias == set.gpsBias);
    EXPECT_EQ(back.georeferenced, 1);
    EXPECT_EQ(back.nrWithGeo, 1u);
    EXPECT_EQ(back.cameraMap.size(), 1u);
}

TEST(CameraSetFile, AngleUnitIsNotStoredAnglesAreWrittenAsRadians)
{
    CameraImageVector set;
    set.cameras.emplace_back(calibCamera("A", 1, ShutterGlobal, 0.0));
    set[0].opk.reset(90.0, 0.0, -45.0, UnitDegrees, true);
    const QString path = tempPath("deg.bin");
    ASSERT_TRUE(set.write(path));
    CameraImageVector back;
    ASSERT_TRUE(back.read(path));
    EXPECT_EQ(back[0].opk.unit(), UnitRadians);
    EXPECT_NEAR(back[0].opk.omega(), M_PI / 2, 1e-15);
    EXPECT_NEAR(back[0].opk.kappa(), -M_PI / 4, 1e-15);
}

// --- refused files ---------------------------------------------------------------------

void expectEmpty(const CameraImageVector& set)
{
    EXPECT_TRUE(set.cameras.empty());
    EXPECT_TRUE(set.cameraMap.empty());
    EXPECT_EQ(set.nrWithGeo, 0u);
}

TEST(CameraSetFile, NewerVersionIsRefused)
{
    QByteArray bytes = handMadeFile(CameraImageVector::kFileVersion);
    const std::int32_t newer = CameraImageVector::kFileVersion + 1;
    bytes.replace(0, 4, QByteArray(reinterpret_cast<const char*>(&newer), 4));
    const QString path = putFile(tempPath("newer.bin"), bytes);

    BinReader r;
    ASSERT_TRUE(r.open(path));
    CameraImageVector direct;
    try {
        direct.readBin(r);
        FAIL() << "no exception";
    } catch (const file_version_error& e) {
        EXPECT_EQ(e.version(), newer);
    }

    velkad::test::LogCapture log;
    CameraImageVector set = priorSet();
    EXPECT_FALSE(set.read(path));
    expectEmpty(set);
    EXPECT_TRUE(log.has(log::level::error, "Loading camera image vector from '" + path +
                                                "' failed: unsupported file version 27"));
}

TEST(CameraSetFile, EveryTruncationFailsCleanly)
{
    // Versions with different tails: the current one (every cut), and one
    // whose body ends with the image records (a sample of cuts).
    for (std::int32_t v : {CameraImageVector::kFileVersion, 8}) {
        const QByteArray whole = handMadeFile(v);
        const QString path = tempPath("cut.bin");
        const int step = v == CameraImageVector::kFileVersion ? 1 : 11;
        for (int n = 0; n < whole.size(); n += step) {
            putFile(path, whole.left(n));
            velkad::test::LogCapture log(log::level::error);
            CameraImageVector set = priorSet();
            ASSERT_FALSE(set.read(path)) << v << " cut at " << n;
            expectEmpty(set);
            ASSERT_EQ(log.messages(), QStringList("Loading camera image vector from '" + path +
                                                  "' failed: file too small"))
                << v << " cut at " << n;
        }
    }
}

TEST(CameraSetFile, HostileCountsFailBeforeAllocating)
{
    // Counts far beyond the bytes that follow must fail as a short file, not
    // as a failed allocation or a long loop.
    auto header = [](std::int32_t v) {
        QByteArray b(reinterpret_cast<const char*>(&v), 4);
        return b;
    };
    auto u32 = [](std::uint32_t x) { return QByteArray(reinterpret_cast<const char*>(&x), 4); };
    const QByteArray biasPart = biasBytes();
    const QByteArray oneRecordV8 = handMadeFile(8, {records()[0]});

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"image count all bits, version 26", header(26) + biasPart + u32(0xffffffffu)},
        {"image count all bits, version 0", header(0) + u32(0xffffffffu) + QByteArray(64, '\0')},
        {"image count one more than present, version 8",
         oneRecordV8.left(4 + biasPart.size()) + u32(2) + oneRecordV8.mid(4 + biasPart.size() + 4)},
        {"rig count all bits", header(26) + biasPart + u32(0) + u32(0xffffffffu) + QByteArray(200, '\0')},
    };
    for (const Case& c : cases) {
        const QString path = putFile(tempPath("hostile.bin"), c.bytes);
        velkad::test::LogCapture log(log::level::error);
        CameraImageVector set = priorSet();
        EXPECT_FALSE(set.read(path)) << c.what;
        expectEmpty(set);
        EXPECT_EQ(log.messages(),
                  QStringList("Loading camera image vector from '" + path + "' failed: file too small"))
            << c.what;
    }
}

TEST(CameraSetFile, NegativeVersionIsRefused)
{
    const std::int32_t v = -3;
    const QString path = putFile(tempPath("neg.bin"), QByteArray(reinterpret_cast<const char*>(&v), 4) +
                                                          QByteArray(64, '\0'));
    CameraImageVector set = priorSet();
    EXPECT_FALSE(set.read(path));
    expectEmpty(set);
}

TEST(CameraSetFile, UnopenablePathsFail)
{
    velkad::test::LogCapture log;
    CameraImageVector set = priorSet();
    EXPECT_FALSE(set.read(tempPath("absent.bin")));
    expectEmpty(set);
    EXPECT_EQ(log.atLeast(log::level::warning), 0);

    const QString unwritable = tempPath("no/such/dir/cams.bin");
    EXPECT_FALSE(priorSet().write(unwritable));
    EXPECT_TRUE(log.has(log::level::warning, "Unable to write " + unwritable + ": No such file or directory"));
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}

TEST(CameraSetFile, FailedReadKeepsWhatItReachedOfBiasAndRigs)
{
    // The bias is replaced before the images; the rig list only after them.
    // Cut inside the first image record:
    const QByteArray whole = handMadeFile(26);
    const QString path = putFile(tempPath("mid.bin"), whole.left(4 + biasBytes().size() + 4 + 10));
    CameraImageVector set = priorSet();
    const std::vector<CameraRig> priorRigs = set.rigs;
    EXPECT_FALSE(set.read(path));
    EXPECT_TRUE(set.gpsBias == storedBias());
    EXPECT_EQ(set.rigs, priorRigs);
}

} // namespace
