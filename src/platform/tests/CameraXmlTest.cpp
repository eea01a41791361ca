#include <zomra/model/CameraXml.h>

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <stdexcept>

using namespace zomra;

namespace {

QString writeOne(const CameraData& cam)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1); // one tab per level, as in the project file
    io::writeCamera(w, cam);
    return out;
}

QDomElement parse(const QString& text, QDomDocument& doc)
{
    QString err;
    EXPECT_TRUE(doc.setContent(text, &err)) << err.toStdString();
    return doc.documentElement();
}

CameraData readBack(const QString& text, unsigned long version = io::kCameraModelVersion)
{
    QDomDocument doc;
    return io::readCamera(parse(text, doc), version);
}

CameraData goldenCamera()
{
    CameraData c;
    c.id = 3;
    c.serial = "S1";
    CameraParams& p = c.params;
    p.name = "FC300 & co";
    p.width = 4000;
    p.height = 3000;
    p.source = CameraSourceProjectFile;
    p.sensorWidth = 6;
    p.sensorHeight = 4.5;
    p.pixelSize = 1.5;
    p.ppx = 2000.5;
    p.ppy = 1500;
    p.ppxMm = 3.00075;
    p.ppyMm = 2.25;
    p.perspective.focalLength = 4.5;
    p.perspective.focalLengthPx = 3000;
    p.perspective.distortionCount = 3;
    p.perspective.R1 = -0.01;
    p.perspective.R2 = 0.002;
    c.setBands(bands_t({band_t("Green", 550, 40, 1)}, "Green"), false);
    return c;
}

} // namespace

TEST(CameraXml, GoldenElement)
{
    const QString expected = QStringLiteral(
        "<camera id=\"3\" name=\"FC300 &amp; co\" serial=\"S1\" source=\"zrd\" bandsFromUser=\"false\" "
        "vignettingFromExif=\"false\" distortionFromExif=\"false\">\n"
        "\t<image width=\"4000\" height=\"3000\"/>\n"
        "\t<model type=\"Perspective\" shutter=\"Global\"/>\n"
        "\t<sensor width=\"6\" height=\"4.5\" pixelSize=\"1.5\"/>\n"
        "\t<principalPoint x=\"2000.5\" y=\"1500\" xMm=\"3.00075\" yMm=\"2.25\"/>\n"
        "\t<perspective focalLength=\"4.5\" focalLengthPx=\"3000\" distortionCount=\"3\" R1=\"-0.01\" "
        "R2=\"0.002\" R3=\"0\" T1=\"0\" T2=\"0\"/>\n"
        "\t<fisheye degree=\"3\" p0zero=\"true\" symAffine=\"false\" c=\"1\" d=\"0\" e=\"0\" f=\"1\" "
        "coefficients=\"0 1 0 0\"/>\n"
        "\t<radiometry correction=\"NoCorrection\" dynamicStretching=\"\"/>\n"
        "\t<bands name=\"Green\">\n"
        "\t\t<band name=\"Green\" centralWaveLength=\"550\" width=\"40\" weight=\"1\"/>\n"
        "\t</bands>\n"
        "</camera>");
    EXPECT_EQ(writeOne(goldenCamera()).trimmed(), expected);
    EXPECT_EQ(readBack(expected), goldenCamera());
}

TEST(CameraXml, EveryFieldRoundTripsExactly)
{
    CameraData c = goldenCamera();
    c.bandsFromUser = true;
    c.distortionFromExif = true;
    CameraParams& p = c.params;
    p.name = "Fish \"eye\" <1>";
    p.type = CameraFisheye;
    p.shutter = ShutterRollingLinearIMU;
    p.ppx = 0.1 + 0.2; // not exactly representable in few digits
    p.perspective.T2 = 1e-12;
    p.perspective.distortionCount = 5;
    p.fisheye.setDegree(4);
    p.fisheye.setP0zero(false);
    p.fisheye.setCoefficients({0.001, 1, -0.2, 1.0 / 3.0, 7e-9});
    p.fisheye.setAffine(true, 1.25, 9, 9, 9);
    p.dynamicStretching = 0;
    p.setUsesDynamicHistogramStreching(DFloat32, true);
    p.setUsesDynamicHistogramStreching(DInt16, true);
    p.pixelRanges = {{DUInt16, 0, 4095}, {DFloat32, -40.5, 150}};
    p.source = CameraSourceUserDB;
    p.radiometricCorrection = RadiometricCameraSunAngle;
    bands_t b = band::makeBands("Red edge", 735, 10, 3);
    b[1].weight = 0.125;
    c.setBands(b, true);

    const CameraData back = readBack(writeOne(c));
    EXPECT_EQ(back, c);
    EXPECT_TRUE(back.params.fisheye.symAffine());
    EXPECT_EQ(back.bands.garbageBandCount(), 2u);

    CameraData none; // defaults: no id, no polynomial
    none.params.fisheye.setDegree(-1);
    none.params.fisheye.setCoefficients({});
    EXPECT_EQ(readBack(writeOne(none)), none);
}

TEST(CameraXml, ReaderKeepsDefaultsAndReportsBadTexts)
{
    const CameraData bare = readBack("<camera name=\"Bare\"><image width=\"10\"/></camera>");
    CameraData expected;
    expected.setName("Bare");
    expected.params.width = 10;
    EXPECT_EQ(bare, expected);
    EXPECT_EQ(bare.id, kNoCameraId);

    struct Case {
        const char* name;
        const char* xml;
    } bad[] = {
        {"camera type", "<camera name=\"C1\"><model type=\"Pinhole\"/></camera>"},
        {"source", "<camera name=\"C1\" source=\"Cloud\"/>"},
        {"coefficient", "<camera name=\"C1\"><fisheye coefficients=\"0 1 x\"/></camera>"},
        {"stretch type", "<camera name=\"C1\"><radiometry dynamicStretching=\"Float32 Float16\"/></camera>"},
        {"range type", "<camera name=\"C1\"><pixelRange type=\"Bits\"/></camera>"},
    };
    for (const Case& c : bad) {
        try {
            readBack(c.xml);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Camera model 'C1'"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(readBack("<camera name=\"New\"/>", io::kCameraModelVersion + 1), std::runtime_error);
}
