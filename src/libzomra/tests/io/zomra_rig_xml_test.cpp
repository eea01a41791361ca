// The rig element and the relatives writers: exact written text, round
// trips, comments and foreign elements between the cameras, defaults of
// missing content, file versions and texts that do not convert.

#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include "libzomra/io/zomra_rig_xml.h"
#include <velkad/test/XmlFragment.h>

#include <zomra/log/Log.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <mutex>
#include <vector>

using namespace zomra;

namespace {

QString written(const Rig& rig)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        io::writeRig(w, rig);
    });
}

Rig read(const QString& text, unsigned long version = 19)
{
    QDomDocument doc;
    QString error;
    EXPECT_TRUE(doc.setContent(text, &error)) << error.toStdString();
    return io::readRig(doc.documentElement(), version);
}

SecRigCamera<RigCameraAttr> secondary(std::uint64_t id, const char* detection, bool enabled, double base)
{
    SecRigCamera<RigCameraAttr> c;
    c.attr.id = id;
    c.attr.detectionString = QString::fromUtf8(detection);
    c.attr.enabled = enabled;
    c.relatives = rig_relatives_t(base + 0.125, -base, 0.3125, Eigen::Vector3d(base * 10, -2.5, 0.0625), 1, 2, 3,
                                  Eigen::Vector3d(4, 5, 6.5));
    return c;
}

// Every field away from its default.
Rig fixture(RigCameraDetection detection = RigDetectionDirectory)
{
    Rig rig(QStringLiteral("Multispec <4>"), detection);
    rig.mode = RigCalibrate;
    rig.adjustRefCamera = false;
    rig.refIndex = 1;
    rig.refCamera.id = 12;
    rig.refCamera.detectionString = QStringLiteral("NIR");
    rig.secCameras = {secondary(10, "GRE", true, 0.5), secondary(11, "RED", false, 1.5)};
    rig.cameraModelSource = CameraSourceUserDB;
    return rig;
}

const char* kCamerasText =
    "\t<camera id=\"10\" detectionString=\"%1\" rotX=\"0.6250000000\" rotY=\"-0.5000000000\" "
    "rotZ=\"0.3125000000\" translX=\"5.0000000000\" translY=\"-2.5000000000\" translZ=\"0.0625000000\" "
    "tolRotX=\"1.0000000000\" tolRotY=\"2.0000000000\" tolRotZ=\"3.0000000000\" tolTranslX=\"4.0000000000\" "
    "tolTranslY=\"5.0000000000\" tolTranslZ=\"6.5000000000\" enabled=\"true\"/>\n"
    "\t<camera id=\"11\" detectionString=\"%2\" rotX=\"1.6250000000\" rotY=\"-1.5000000000\" "
    "rotZ=\"0.3125000000\" translX=\"15.0000000000\" translY=\"-2.5000000000\" translZ=\"0.0625000000\" "
    "tolRotX=\"1.0000000000\" tolRotY=\"2.0000000000\" tolRotZ=\"3.0000000000\" tolTranslX=\"4.0000000000\" "
    "tolTranslY=\"5.0000000000\" tolTranslZ=\"6.5000000000\" enabled=\"false\"/>\n";

void expectSameRig(const Rig& actual, const Rig& expected, const char* what)
{
    EXPECT_TRUE(actual.equal(expected)) << what << "\n" << written(actual).toStdString();
    EXPECT_EQ(actual.cameraModelSource, expected.cameraModelSource) << what;
}

} // namespace

TEST(RigXml, WritesExactText)
{
    const QString directory =
        QStringLiteral("<rig name=\"Multispec &lt;4&gt;\">\n"
                       "\t<processing mode=\"CalibrateRig\" adjustRefCamera=\"false\"/>\n"
                       "\t<cameraDetection>DirectoryPerCamera</cameraDetection>\n"
                       "\t<referenceCamera id=\"1\" name=\"12\" detectionString=\"NIR\"/>\n") +
        QString::fromUtf8(kCamerasText).arg(QStringLiteral("GRE"), QStringLiteral("RED")) +
        QStringLiteral("\t<cameraModelSource>UserDB</cameraModelSource>\n</rig>");
    EXPECT_EQ(written(fixture()), directory);

    // Detection from the metadata: every detection string is written empty.
    const QString metadata =
        QStringLiteral("<rig name=\"Multispec &lt;4&gt;\">\n"
                       "\t<processing mode=\"CalibrateRig\" adjustRefCamera=\"false\"/>\n"
                       "\t<cameraDetection>TaggedOrMultipage</cameraDetection>\n"
                       "\t<referenceCamera id=\"1\" name=\"12\" detectionString=\"\"/>\n") +
        QString::fromUtf8(kCamerasText).arg(QString(), QString()) +
        QStringLiteral("\t<cameraModelSource>UserDB</cameraModelSource>\n</rig>");
    EXPECT_EQ(written(fixture(RigDetectionMetadata)), metadata);

    // A default rig: no reference camera id, so no name; no secondary camera.
    EXPECT_EQ(written(Rig()),
              QStringLiteral("<rig name=\"\">\n"
                             "\t<processing mode=\"OptimizeRelativeRotation\" adjustRefCamera=\"true\"/>\n"
                             "\t<cameraDetection>DirectoryPerCamera</cameraDetection>\n"
                             "\t<referenceCamera id=\"0\" detectionString=\"\"/>\n"
                             "\t<cameraModelSource>zrd</cameraModelSource>\n"
                             "</rig>"));
}

TEST(RigXml, RelativesWritersFillTheOpenElement)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.writeStartElement(QStringLiteral("a"));
    io::writeRigSecondaryRotation(w, Eigen::Vector3d(1.5, -0.25, 1e-11));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("b"));
    io::writeRigSecondaryRelatives(w, Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(-4, 5.5, 1.0 / 3));
    w.writeEndElement();
    EXPECT_EQ(out, QStringLiteral(R"(<a rotX="1.5000000000" rotY="-0.2500000000" rotZ="0.0000000000"/>)"
                                  R"(<b rotX="1.0000000000" rotY="2.0000000000" rotZ="3.0000000000")"
                                  R"( translX="-4.0000000000" translY="5.5000000000" translZ="0.3333333333"/>)"));
}

TEST(RigXml, RoundTripKeepsEveryField)
{
    const struct {
        const char* what;
        RigSecondaryProcType mode;
        RigCameraDetection detection;
        CameraSource source;
        std::uint64_t refId;
        std::size_t refIndex;
    } cases[] = {
        {"directory", RigCalibrate, RigDetectionDirectory, CameraSourceUserDB, 12, 1},
        {"no detection, reference last", RigDisabled, RigDetectionNone, CameraSourceNone, 12, 2},
        {"reference without camera id", RigRelyOnRelatives, RigDetectionDirectory, CameraSourceExif, kNoCameraId, 0},
        {"rotation subset, internal database", RigOptimizeRotationSubset, RigDetectionDirectory,
         CameraSourceInternalDBEdited, 0, 0},
    };
    for (const auto& c : cases) {
        Rig rig = fixture(c.detection);
        rig.mode = c.mode;
        rig.cameraModelSource = c.source;
        rig.refCamera.id = c.refId;
        rig.refIndex = c.refIndex;
        const QString text = written(rig);
        const Rig back = read(text);
        expectSameRig(back, rig, c.what);
        EXPECT_EQ(written(back), text) << c.what;
    }

    // Detection from the metadata stores no detection strings.
    const Rig back = read(written(fixture(RigDetectionMetadata)));
    EXPECT_EQ(back.refCamera.detectionString, QString());
    for (const auto& cam : back.secCameras)
        EXPECT_EQ(cam.attr.detectionString, QString());
}

TEST(RigXml, CommentsAndOtherElementsAmongTheCamerasLoseNothing)
{
    const QString plain = written(fixture());
    QString annotated = plain;
    annotated.replace(QStringLiteral("\t<"), QStringLiteral("\t<!-- note -->\n\t<"));
    annotated.replace(QStringLiteral("\t<camera id=\"11\""),
                      QStringLiteral("\t<cameras id=\"99\"/>\n\t<other id=\"98\"/>\n\t<camera id=\"11\""));
    annotated.replace(QStringLiteral("</rig>"), QStringLiteral("\t<!-- end -->\n</rig>"));
    ASSERT_NE(annotated, plain);

    const Rig back = read(annotated);
    expectSameRig(back, fixture(), "annotated");
    EXPECT_EQ(written(back), plain);
}

TEST(RigXml, MissingContentKeepsDefaults)
{
    velkad::test::LogCapture warnings(log::warning);
    const Rig rig = read(QStringLiteral("<rig><camera id=\"4\"/><camera/></rig>"));
    EXPECT_EQ(rig.name, QString());
    EXPECT_EQ(rig.mode, RigOptimizeRotation);
    EXPECT_TRUE(rig.adjustRefCamera);
    EXPECT_EQ(rig.cameraDetection, RigDetectionMetadata) << "an absent element reads as metadata detection";
    EXPECT_EQ(rig.refIndex, 0u);
    EXPECT_EQ(rig.refCamera, RigCameraAttr());
    EXPECT_EQ(rig.cameraModelSource, CameraSourceProjectFile);
    ASSERT_EQ(rig.secCameras.size(), 2u);
    EXPECT_EQ(rig.secCameras[0].attr.id, 4u);
    EXPECT_EQ(rig.secCameras[1].attr.id, kNoCameraId);
    for (const auto& cam : rig.secCameras) {
        EXPECT_EQ(cam.attr.detectionString, QString());
        EXPECT_TRUE(cam.attr.enabled);
        EXPECT_EQ(cam.relatives, rig_relatives_t());
    }
    // The absent processing mode is an unreadable one.
    ASSERT_EQ(warnings.messages().size(), 1u);
    EXPECT_TRUE(warnings.messages()[0].startsWith(QStringLiteral("Unable to parse rig processing type: ")))
        << warnings.messages()[0].toStdString();

    // Saved again, a rig read without cameraDetection writes empty strings.
    const Rig withStrings = read(QStringLiteral(R"(<rig><processing mode="CalibrateRig"/>)"
                                                R"(<referenceCamera detectionString="A"/>)"
                                                R"(<camera detectionString="B"/></rig>)"));
    EXPECT_EQ(withStrings.refCamera.detectionString, QStringLiteral("A"));
    const QString again = written(withStrings);
    EXPECT_FALSE(again.contains(QStringLiteral("\"A\""))) << again.toStdString();
    EXPECT_FALSE(again.contains(QStringLiteral("\"B\""))) << again.toStdString();
}

TEST(RigXml, AdjustRefCameraIsReadFromVersion17)
{
    const QString text = QStringLiteral(R"(<rig><processing mode="CalibrateRig" adjustRefCamera="false"/></rig>)");
    const struct {
        unsigned long version;
        bool adjust;
    } cases[] = {{12, true}, {13, true}, {16, true}, {17, false}, {19, false}};
    for (const auto& c : cases) {
        const Rig rig = read(text, c.version);
        EXPECT_EQ(rig.mode, RigCalibrate) << c.version;
        EXPECT_EQ(rig.adjustRefCamera, c.adjust) << c.version;
    }
}

TEST(RigXml, UnreadableModeWarnsOnceAndOtherBadTextsThrow)
{
    for (unsigned long version : {12ul, 19ul}) {
        velkad::test::LogCapture warnings(log::warning);
        const Rig rig = read(QStringLiteral(R"(<rig name="R">)"
                                            R"(<processing mode="Calibrate Rig" adjustRefCamera="false"/>)"
                                            R"(<cameraDetection>DirectoryPerCamera</cameraDetection>)"
                                            R"(<camera id="7"/></rig>)"),
                             version);
        EXPECT_EQ(rig.mode, RigOptimizeRotation) << version;
        EXPECT_EQ(rig.name, QStringLiteral("R")) << "the rest is still read";
        EXPECT_EQ(rig.cameraDetection, RigDetectionDirectory);
        EXPECT_EQ(rig.secCameras.size(), 1u);
        ASSERT_EQ(warnings.messages().size(), 1u) << version;
        EXPECT_EQ(warnings.messages()[0],
                  QStringLiteral("Unable to parse rig processing type: Error converting from text to "
                                 "RigSecondaryProcType: Calibrate Rig"));
    }

    const char* bad[] = {
        R"(<rig><processing mode="CalibrateRig"/><cameraDetection>Directory</cameraDetection></rig>)",
        R"(<rig><processing mode="CalibrateRig"/><cameraDetection/></rig>)",
        R"(<rig><processing mode="CalibrateRig"/><cameraModelSource>ZRD</cameraModelSource></rig>)",
        R"(<rig><processing mode="CalibrateRig"/><cameraModelSource>4</cameraModelSource></rig>)",
    };
    for (const char* text : bad)
        EXPECT_THROW(read(QString::fromUtf8(text)), text::bad_cast) << text;
}
