#include "libzomra/params/zomra_tetracam_mca_reader.h"

#include <zomra/model/Bands.h>
#include <zomra/model/Rig.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <string>
#include <vector>

using namespace zomra;

namespace {

// A camera line whose fifth field is `band`.
std::string line(int i, const std::string& band)
{
    return "Cam" + std::to_string(i) + ",x,y,z," + band + ",tail\n";
}

std::string cameraLines(const std::vector<std::string>& bands)
{
    std::string text;
    for (std::size_t i = 0; i < bands.size(); ++i)
        text += line(int(i), bands[i]);
    return text;
}

QString writeFile(const std::string& name, const std::string& text)
{
    return velkad::test::putFile(velkad::test::tempPath(QString::fromStdString(name)),
                                 QByteArray::fromStdString(text));
}

RigModel modelWith(std::size_t positions)
{
    RigModel model(QStringLiteral("array"), RigDetectionMetadata);
    model.refCamera = RigModelCameraAttr();
    for (std::size_t i = 1; i < positions; ++i)
        model.secCameras.push_back({RigModelCameraAttr(), rig_relatives_t()});
    return model;
}

} // namespace

TEST(TetracamMCAReader, NormalisesTheCameraList)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<double> wavelengths;
        std::uint64_t cameras;
    };
    const std::vector<Case> cases = {
        {"five cameras and the light sensor",
         cameraLines({"490-40", "550-40", "680-40", "720-40", "800-40", "ILS"}), {490, 550, 680, 720, 800, 0}, 5},
        {"three cameras padded to six", cameraLines({"490-10", "550-10", "680-10"}), {490, 550, 680, 0, 0, 0}, 3},
        {"fourteen cameras cut to twelve",
         cameraLines({"401-1", "402-1", "403-1", "404-1", "405-1", "406-1", "407-1", "408-1", "409-1", "410-1",
                      "411-1", "412-1", "413-1", "414-1"}),
         {401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412}, 12},
        {"eight lines, the last three without wavelength",
         cameraLines({"490-10", "550-10", "680-10", "720-10", "800-10", "0-0", "0-0", "0-0"}),
         {490, 550, 680, 720, 800, 0}, 5},
        {"empty lines skipped, light sensor with a suffix, empty fields dropped",
         "\n" + line(0, "490-40") + "\n,,a,b,c,d,ILS-x\n" + "a,,b,c,d,550-40\n", {490, 0, 550, 0, 0, 0}, 2},
        {"an empty file", "", {0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TetracamMCAReader reader;
        ASSERT_TRUE(reader.read(writeFile("cams.mca", c.text)));
        EXPECT_EQ(reader.wavelengths(), c.wavelengths);
        EXPECT_EQ(reader.cameraCount(), c.cameras);
        EXPECT_LE(reader.bandwidths().size(), reader.wavelengths().size());
    }

    TetracamMCAReader reader;
    ASSERT_TRUE(reader.read(writeFile("five.mca", cameraLines({"490-40", "550-40", "680-40", "720-40", "800-40",
                                                                "ILS"}))));
    EXPECT_TRUE(reader.cameraAvailable(4));
    EXPECT_FALSE(reader.cameraAvailable(5));
    EXPECT_FALSE(reader.cameraAvailable(6));
    EXPECT_EQ(reader.bandwidths(), (std::vector<double>{40, 40, 40, 40, 40, 0}));
}

TEST(TetracamMCAReader, RefusesMalformedFilesAndLeavesTheReaderEmpty)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"four fields", "a,b,c,490-40\n"},
        {"a width missing", line(0, "490")},
        {"three pieces", line(0, "490-40-2")},
        {"not a number", line(0, "blue-40")},
        {"an infinite centre", line(0, "inf-40")},
        {"a second light sensor", cameraLines({"490-40", "ILS", "ILS-2"})},
        {"a bad line after twelve good ones",
         cameraLines({"401-1", "402-1", "403-1", "404-1", "405-1", "406-1", "407-1", "408-1", "409-1", "410-1",
                      "411-1", "412-1", "413-1", "x"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TetracamMCAReader reader;
        ASSERT_TRUE(reader.read(writeFile("good.mca", line(0, "490-40"))));
        EXPECT_FALSE(reader.read(writeFile("bad.mca", c.second)));
        EXPECT_TRUE(reader.wavelengths().empty());
        EXPECT_TRUE(reader.bandwidths().empty());
        EXPECT_EQ(reader.cameraCount(), 0u);
    }

    TetracamMCAReader reader;
    EXPECT_FALSE(reader.read(QString()));
    EXPECT_FALSE(reader.read(velkad::test::tempPath(QStringLiteral("absent.mca"))));
    EXPECT_FALSE(reader.read(writeFile("huge.mca", std::string(std::size_t(TetracamMCAReader::kMaxFileSize) + 1,
                                                               '\n'))));
}

TEST(TetracamMCAReader, GivesTheRigModelItsBands)
{
    TetracamMCAReader reader;
    ASSERT_TRUE(reader.read(writeFile("five.mca", cameraLines({"490-40", "550-40", "680-40", "720-40", "800-40",
                                                                "ILS"}))));

    // Fewer positions than wavelengths: nothing changes.
    RigModel five = modelWith(5);
    const RigModel fiveBefore = five;
    EXPECT_FALSE(reader.updateTetracamMCACameras(five));
    EXPECT_TRUE(five.equal(fiveBefore));

    RigModel model = modelWith(7);
    model.cameraModelSource = CameraSourceInternalDB;
    // A band of the model at 550 nm names the new band of camera 1; camera 6
    // lies beyond the file and keeps its bands.
    model.cameraAttr(3).bands = bands_t({band_t(QStringLiteral("Green"), 550.2, 40, 1)}, QStringLiteral("Green"));
    model.cameraAttr(6).bands = bands_t({band_t(QStringLiteral("Far"), 900, 10, 1)}, QStringLiteral("Far"));
    ASSERT_TRUE(reader.updateTetracamMCACameras(model));
    EXPECT_EQ(model.cameraModelSource, CameraSourceProjectFile);
    for (std::size_t p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        const RigModelCameraAttr& cam = model.cameraAttr(p);
        EXPECT_TRUE(cam.enabled);
        ASSERT_EQ(cam.bands.size(), 2u);
        EXPECT_DOUBLE_EQ(cam.bands[0].centralWaveLength, reader.wavelengths()[p]);
        EXPECT_DOUBLE_EQ(cam.bands[0].width, 40.0);
        EXPECT_TRUE(cam.bands[1].isGarbage());
    }
    EXPECT_EQ(model.cameraAttr(1).bands[0].name, QStringLiteral("Green"));
    EXPECT_EQ(model.cameraAttr(0).bands[0].name, QString());
    EXPECT_FALSE(model.cameraAttr(5).enabled);
    EXPECT_EQ(model.cameraAttr(6).bands.name, QStringLiteral("Far"));

    // The same bands again change nothing, so the source stays.
    RigModel again = model;
    again.cameraModelSource = CameraSourceInternalDB;
    ASSERT_TRUE(reader.updateTetracamMCACameras(again));
    EXPECT_EQ(again.cameraModelSource, CameraSourceInternalDB);

    // No cameras, or a first camera without wavelength: refused.
    TetracamMCAReader empty;
    RigModel m = modelWith(6);
    EXPECT_FALSE(empty.updateTetracamMCACameras(m));
    ASSERT_TRUE(reader.read(writeFile("ils.mca", cameraLines({"ILS", "490-40"}))));
    EXPECT_FALSE(reader.updateTetracamMCACameras(m));
}
