// The image element: exact written text in each kind of image coordinate
// system, round trips, comments and foreign elements between the marks,
// defaults of missing content, path and group rules, orientation precedence.

#include <velkad/test/TestSupport.h>

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/io/zomra_image_xml.h"
#include <velkad/test/XmlFragment.h>
#include <velkad/test/CoordFixtures.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamWriter>

#include <cmath>
#include <limits>

using namespace zomra;

namespace {

ProcCoordConverter withImageCS(const geo::CoordSystem& cs)
{
    ProcCoordConverter conv;
    conv.imgCS = cs;
    return conv;
}

using velkad::test::arbitrary;
using velkad::test::utm32n;
using velkad::test::wgs84;

QString written(const InputImage& image, const ProcCoordConverter& conv,
                const QString& cameraName = QStringLiteral("FC6310_8.8_5472x3648"))
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        io::writeImage(w, image, cameraName, conv);
    });
}

InputImage read(const QString& text, const QString& workspace = QString())
{
    QDomDocument doc;
    QString error;
    EXPECT_TRUE(doc.setContent(text, &error)) << error.toStdString();
    return io::readImage(doc.documentElement(), workspace);
}

// 2016:06:30 10:00:00.25 UTC.
constexpr double kTime = 1467280800.25;

// Every field set, each coordinate distinct so that each written value shows
// where it came from.
InputImage fixture()
{
    GeoData geo;
    geo.gps = Eigen::Vector3d(999.0, 46.5, 6.6);                 // alt, lat, lng
    geo.xyz = Eigen::Vector3d(2538000.123, 1152000.7, 480.25);  // in the image system
    geo.accXY = 5.0;
    geo.accZ = 0.12345678901;
    geo.ypr.reset(30, -2.5, 1.25, UnitDegrees);
    geo.perpCamera = false;
    geo.opkSelected = false;
    geo.time = kTime;
    std::map<std::uint64_t, GcpOnImage> marks{{9, GcpOnImage(9, 3000, 4000.125, 2.5)},
                                              {2, GcpOnImage(2, 100.5, 200.25, 1.0)}};
    InputImage image(QStringLiteral("images/IMG_0001 & <b>.JPG"), QStringLiteral("North"), geo, ExifInfo(), 3, marks);
    image.enabled = false;
    return image;
}

QString imageText(const char* gpsAndXyz)
{
    return QStringLiteral("<image path=\"images/IMG_0001 &amp; &lt;b&gt;.JPG\" group=\"North\" enabled=\"false\">\n"
                          "\t<camera name=\"FC6310_8.8_5472x3648\" id=\"3\"/>\n"
                          "\t<time>2016:06:30 10:00:00.25</time>\n") +
           QString::fromUtf8(gpsAndXyz) +
           QStringLiteral("\t<accuracyXY>5.0000000000</accuracyXY>\n"
                          "\t<accuracyZ>0.1234567890</accuracyZ>\n"
                          "\t<ori yaw=\"30.0000000000\" pitch=\"-2.5000000000\" roll=\"1.2500000000\" "
                          "perpCamera=\"false\"/>\n"
                          "\t<imageGCP x=\"100.5000000000\" y=\"200.2500000000\" id=\"2\" scale=\"1.0000000000\"/>\n"
                          "\t<imageGCP x=\"3000.0000000000\" y=\"4000.1250000000\" id=\"9\" scale=\"2.5000000000\"/>\n"
                          "</image>");
}

} // namespace

TEST(ImageXml, WritesExactTextForEachKindOfImageSystem)
{
    InputImage onWgs84 = fixture();
    onWgs84.geo.xyz = Eigen::Vector3d(46.5, 6.6, 480);
    const struct {
        const char* what;
        InputImage image;
        geo::CoordSystem cs;
        const char* gpsAndXyz;
    } cases[] = {
        {"projected: lat/lng from the GPS fields, alt repeats z; position at precision 17", fixture(), utm32n(),
         "\t<gps alt=\"480.25000000000000000\" lat=\"46.50000000000000000\" lng=\"6.59999999999999964\"/>\n"
         "\t<xyz x=\"2538000.12300000013783574\" y=\"1152000.69999999995343387\" z=\"480.25000000000000000\"/>\n"},
        {"WGS84: the position goes to gps, xyz is 0 at precision 10", onWgs84, wgs84(),
         "\t<gps alt=\"480.00000000000000000\" lat=\"46.50000000000000000\" lng=\"6.59999999999999964\"/>\n"
         "\t<xyz x=\"0.0000000000\" y=\"0.0000000000\" z=\"0.0000000000\"/>\n"},
        {"arbitrary: gps is 0 at precision 10", fixture(), arbitrary(),
         "\t<gps alt=\"0.0000000000\" lat=\"0.0000000000\" lng=\"0.0000000000\"/>\n"
         "\t<xyz x=\"2538000.12300000013783574\" y=\"1152000.69999999995343387\" z=\"480.25000000000000000\"/>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.image, withImageCS(c.cs)).toStdString(), imageText(c.gpsAndXyz).toStdString()) << c.what;
}

TEST(ImageXml, WritesOrientationAndTimeOnlyWhenSet)
{
    const auto lineOf = [](const QString& text, const char* tag) {
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("\t<%1").arg(QLatin1String(tag))))
                return line.trimmed();
        return QString();
    };
    const QString ori = QStringLiteral(
        R"(<ori yaw="30.0000000000" pitch="-2.5000000000" roll="1.2500000000" perpCamera="false"/>)");
    const QString opk = QStringLiteral(R"(<opk omega="-1.5000000000" phi="0.0000000000" kappa="179.9999999999"/>)");
    const struct {
        const char* what;
        bool yprSet, opkSet, opkSelected;
        QString oriLine, opkLine;
    } cases[] = {
        {"yaw/pitch/roll in use", true, true, false, ori, {}},
        {"omega/phi/kappa selected", true, true, true, {}, opk},
        {"omega/phi/kappa only", false, true, false, {}, opk},
        {"selected but not set: nothing", true, false, true, {}, {}},
        {"no orientation", false, false, false, {}, {}},
    };
    const ProcCoordConverter conv = withImageCS(utm32n());
    for (const auto& c : cases) {
        InputImage image = fixture();
        if (!c.yprSet)
            image.geo.ypr.reset(UnitDegrees);
        if (c.opkSet)
            image.geo.opk.reset(-1.5, 0, 179.9999999999, UnitDegrees);
        image.geo.opkSelected = c.opkSelected;
        const QString text = written(image, conv);
        EXPECT_EQ(lineOf(text, "ori"), c.oriLine) << c.what;
        EXPECT_EQ(lineOf(text, "opk"), c.opkLine) << c.what;
    }

    const struct {
        double time;
        const char* line;
    } times[] = {
        {0.0, ""},
        {1467280800, "<time>2016:06:30 10:00:00</time>"},
        {std::numeric_limits<double>::quiet_NaN(), "<time></time>"},
    };
    for (const auto& t : times) {
        InputImage image = fixture();
        image.geo.time = t.time;
        EXPECT_EQ(lineOf(written(image, conv), "time"), QString::fromUtf8(t.line)) << t.time;
    }
}

TEST(ImageXml, RoundTripKeepsEveryField)
{
    for (bool withOpk : {false, true}) {
        InputImage image = fixture();
        if (withOpk) {
            image.geo.opk.reset(-1.5, 0.25, 179.75, UnitDegrees);
            image.geo.opkSelected = true;
        }
        for (const auto& cs : {utm32n(), arbitrary()}) {
            const ProcCoordConverter conv = withImageCS(cs);
            const QString text = written(image, conv);
            const InputImage back = read(text);
            EXPECT_EQ(written(back, conv), text);

            EXPECT_EQ(back.path, image.path);
            EXPECT_EQ(back.fileName, QStringLiteral("IMG_0001 & <b>.JPG"));
            EXPECT_EQ(back.group, image.group);
            EXPECT_EQ(back.enabled, image.enabled);
            EXPECT_EQ(back.cameraId, image.cameraId);
            EXPECT_EQ(back.geo.time, kTime);
            EXPECT_EQ(back.geo.xyz, image.geo.xyz) << "precision 17 restores the double";
            EXPECT_EQ(back.geo.accXY, image.geo.accXY);
            EXPECT_EQ(back.geo.accZ, 0.123456789);
            EXPECT_EQ(back.marks, image.marks);
            EXPECT_EQ(back.geo.opkSelected, withOpk);
            if (withOpk) {
                EXPECT_TRUE(back.geo.opk.valid());
                EXPECT_EQ(Eigen::Vector3d(back.geo.opk.omegaDeg(), back.geo.opk.phiDeg(), back.geo.opk.kappaDeg()),
                          Eigen::Vector3d(-1.5, 0.25, 179.75));
                EXPECT_FALSE(back.geo.ypr.valid()) << "ori is not read when opk is in use";
            } else {
                EXPECT_FALSE(back.geo.opk.valid());
                EXPECT_TRUE(back.geo.ypr.valid());
                EXPECT_EQ(Eigen::Vector3d(back.geo.ypr.yawDeg(), back.geo.ypr.pitchDeg(), back.geo.ypr.rollDeg()),
                          Eigen::Vector3d(30, -2.5, 1.25));
                EXPECT_FALSE(back.geo.perpCamera);
            }
        }
    }
}

TEST(ImageXml, GeotagComesBackAsWrittenInEachSystem)
{
    InputImage image = fixture();
    const struct {
        const char* what;
        geo::CoordSystem cs;
        Eigen::Vector3d gps, xyz; // (alt, lat, lng) and (x, y, z)
    } cases[] = {
        {"WGS84", wgs84(), {480.25, 2538000.123, 1152000.7}, {0, 0, 0}},
        {"projected", utm32n(), {480.25, 46.5, 6.6}, {2538000.123, 1152000.7, 480.25}},
        {"arbitrary", arbitrary(), {0, 0, 0}, {2538000.123, 1152000.7, 480.25}},
    };
    for (const auto& c : cases) {
        const InputImage back = read(written(image, withImageCS(c.cs)));
        EXPECT_EQ(back.geo.xyz, c.xyz) << c.what;
        EXPECT_THAT(back.geo.gps, velkad::test::EigenNear(c.gps, 1e-9)) << c.what;
    }
}

TEST(ImageXml, CommentsAndOtherElementsAmongTheChildrenLoseNothing)
{
    const ProcCoordConverter conv = withImageCS(utm32n());
    const QString plain = written(fixture(), conv);

    // A comment before every child and after the last one, and elements of
    // other names next to the marks.
    QString annotated = plain;
    annotated.replace(QStringLiteral("\t<"), QStringLiteral("\t<!-- note -->\n\t<"));
    annotated.replace(QStringLiteral("</image>"),
                      QStringLiteral("\t<note x=\"1\" y=\"1\" id=\"5\"/>\n\t<!-- last -->\n</image>"));
    annotated.replace(QStringLiteral("<imageGCP x=\"3000"),
                      QStringLiteral("<imageGCPs id=\"7\"/>\n\t<other/>\n\t<imageGCP x=\"3000"));
    ASSERT_NE(annotated, plain);

    const InputImage back = read(annotated);
    EXPECT_EQ(back.marks, fixture().marks);
    EXPECT_EQ(written(back, conv), plain);
}

TEST(ImageXml, MissingContentKeepsDefaults)
{
    const InputImage image = read(QStringLiteral("<image/>"));
    const InputImage fresh;
    EXPECT_EQ(image.path, QString());
    EXPECT_EQ(image.group, QString());
    EXPECT_TRUE(image.enabled);
    EXPECT_EQ(image.cameraId, kNoCameraId);
    EXPECT_EQ(image.geo.time, 0.0);
    EXPECT_EQ(image.geo.gps, Eigen::Vector3d(-10000, 0, 0));
    EXPECT_EQ(image.geo.xyz, Eigen::Vector3d(0, 0, -10000));
    EXPECT_EQ(image.geo.accXY, fresh.geo.accXY);
    EXPECT_EQ(image.geo.accZ, fresh.geo.accZ);
    EXPECT_FALSE(image.geo.opk.valid());
    EXPECT_FALSE(image.geo.ypr.valid());
    EXPECT_TRUE(image.geo.perpCamera);
    EXPECT_TRUE(image.marks.empty());

    // Elements present without their attributes.
    const InputImage partial = read(QStringLiteral(
        R"(<image><camera name="X"/><gps lat="46.5"/><xyz x="1"/><imageGCP x="5"/><imageGCP id="4"/></image>)"));
    EXPECT_EQ(partial.cameraId, kNoCameraId);
    EXPECT_EQ(partial.geo.gps, Eigen::Vector3d(-10000, 46.5, 0));
    EXPECT_EQ(partial.geo.xyz, Eigen::Vector3d(1, 0, -10000));
    const std::map<std::uint64_t, GcpOnImage> marks{{0, GcpOnImage(0, 5, 0, 1)}, {4, GcpOnImage(4, 0, 0, 1)}};
    EXPECT_EQ(partial.marks, marks);
}

TEST(ImageXml, UnreadableValuesTakeDefaults)
{
    const InputImage image = read(QStringLiteral(
        R"(<image enabled="maybe"><camera id="-1"/><time>yesterday</time><gps lat="abc" alt="1e"/>)"
        R"(<accuracyXY>wide</accuracyXY><imageGCP id="x" scale="big"/></image>)"));
    EXPECT_TRUE(image.enabled);
    EXPECT_EQ(image.cameraId, kNoCameraId);
    EXPECT_EQ(image.geo.time, 0.0);
    EXPECT_EQ(image.geo.gps, Eigen::Vector3d(-10000, 0, 0));
    EXPECT_EQ(image.geo.accXY, InputImage().geo.accXY);
    ASSERT_EQ(image.marks.size(), 1u);
    EXPECT_EQ(image.marks.at(0).scale, 1.0);
}

TEST(ImageXml, ResolvesPathsAgainstTheWorkspace)
{
    const QString ws = velkad::test::tempDir();
    ASSERT_TRUE(QDir(ws).mkpath(QStringLiteral("images")));
    QFile local(ws + QStringLiteral("/images/IMG_0001.JPG"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    const QString absolute = ws + QStringLiteral("/images/IMG_0001.JPG");

    const struct {
        const char* what;
        QString path;
        QString workspace;
        QString expected;
    } cases[] = {
        {"backslashes become slashes", QStringLiteral(R"(C:\flight\IMG_0001.JPG)"), ws,
         QStringLiteral("C:/flight/IMG_0001.JPG")},
        {"relative path found in the workspace", QStringLiteral("images/IMG_0001.JPG"), ws, absolute},
        {"relative path with backslashes found in the workspace", QStringLiteral(R"(images\IMG_0001.JPG)"), ws,
         absolute},
        {"existing path kept as it is", absolute, QStringLiteral("/elsewhere"), absolute},
        {"found nowhere: kept", QStringLiteral("images/IMG_0002.JPG"), ws, QStringLiteral("images/IMG_0002.JPG")},
        {"empty path does not become the workspace", QString(), ws, QString()},
        {"no workspace: not resolved from the root", QStringLiteral("images/IMG_0001.JPG"), QString(),
         QStringLiteral("images/IMG_0001.JPG")},
    };
    for (const auto& c : cases) {
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("image"));
        e.setAttribute(QStringLiteral("path"), c.path);
        const InputImage image = io::readImage(e, c.workspace);
        EXPECT_EQ(image.path, c.expected) << c.what;
    }
}

TEST(ImageXml, GroupStartingWithDigitGetsPrefix)
{
    const struct {
        const char* group;
        const char* expected;
    } cases[] = {
        {"3rd flight", "w3rd flight"}, {"2016", "w2016"}, {"9", "w9"}, {"North", "North"},
        {"", ""},                      {"w2016", "w2016"}, {" 1", " 1"}, {"(1)", "(1)"},
    };
    for (const auto& c : cases) {
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("image"));
        e.setAttribute(QStringLiteral("group"), QString::fromUtf8(c.group));
        EXPECT_EQ(io::readImage(e, QString()).group, QString::fromUtf8(c.expected)) << c.group;
    }
}

TEST(ImageXml, ReadsOrientationByPrecedence)
{
    enum In { None, Opk, Ypr };
    const struct {
        const char* what;
        const char* content;
        In inUse;
        Eigen::Vector3d angles;
        bool perpCamera;
    } cases[] = {
        {"non-zero opk wins over ori", R"(<opk omega="1" phi="2" kappa="3"/><ori yaw="4" pitch="5" roll="6"/>)",
         Opk, {1, 2, 3}, true},
        {"zero opk gives way to ori", R"(<opk omega="0" phi="0" kappa="0"/><ori yaw="4" pitch="5" roll="6"/>)",
         Ypr, {4, 5, 6}, true},
        {"ori alone with its camera flag", R"(<ori yaw="-90" perpCamera="false"/>)", Ypr, {-90, 0, 0}, false},
        {"zero ori: no orientation", R"(<ori yaw="0" pitch="0" roll="0"/>)", None, {0, 0, 0}, true},
        {"empty opk and ori: no orientation", R"(<opk/><ori/>)", None, {0, 0, 0}, true},
        {"opk with one angle", R"(<opk kappa="-0.5"/>)", Opk, {0, 0, -0.5}, true},
        {"nothing", "", None, {0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        const InputImage image = read(QStringLiteral("<image>%1</image>").arg(QString::fromUtf8(c.content)));
        const GeoData& g = image.geo;
        EXPECT_EQ(g.opk.valid(), c.inUse == Opk) << c.what;
        EXPECT_EQ(g.ypr.valid(), c.inUse == Ypr) << c.what;
        EXPECT_EQ(g.validOri(), c.inUse != None) << c.what;
        EXPECT_EQ(g.opkSelected, c.inUse != Ypr) << c.what;
        EXPECT_EQ(g.perpCamera, c.perpCamera) << c.what;
        if (c.inUse == Opk) {
            EXPECT_EQ(Eigen::Vector3d(g.opk.omegaDeg(), g.opk.phiDeg(), g.opk.kappaDeg()), c.angles) << c.what;
        }
        if (c.inUse == Ypr) {
            EXPECT_EQ(Eigen::Vector3d(g.ypr.yawDeg(), g.ypr.pitchDeg(), g.ypr.rollDeg()), c.angles) << c.what;
        }
    }
}

TEST(ImageXml, MarksKeepTheLastOfAnIdAndATrimmedScale)
{
    const InputImage image = read(QStringLiteral(
        R"(<image><imageGCP x="1" y="2" id="3" scale="2"/><imageGCP x="7" y="8" id="3"/>)"
        R"(<imageGCP id="1" scale="0.01"/><imageGCP id="2" scale="1000"/><imageGCP id="4" scale="nan"/></image>)"));
    const std::map<std::uint64_t, GcpOnImage> expected{
        {1, GcpOnImage(1, 0, 0, GcpOnImage::kMinScale)},
        {2, GcpOnImage(2, 0, 0, GcpOnImage::kMaxScale)},
        {3, GcpOnImage(3, 7, 8, 1)},
        {4, GcpOnImage(4, 0, 0, 1)},
    };
    EXPECT_EQ(image.marks, expected);
}
