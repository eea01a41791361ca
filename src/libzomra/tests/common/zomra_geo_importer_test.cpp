#include "libzomra/common/zomra_geo_importer.h"
#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/LogCapture.h>
#include "params/InputsFixtures.h"

#include <velkad/test/TestSupport.h>

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace zomra;
using zomra::csv::CSVImporter;
using zomra::csv::GeotagsImporter;
using velkad::test::fileBytes;
using velkad::test::putFile;
using velkad::test::tempPath;

namespace {

bool parseText(GeotagsImporter& importer, const QString& text)
{
    const QString path = putFile(tempPath(QStringLiteral("geo.csv")), text.toUtf8());
    return importer.parse(path);
}

Inputs projectWith(const QStringList& paths)
{
    Inputs inputs;
    for (const QString& p : paths)
        inputs.images.push_back(velkad::test::image(p));
    return inputs;
}

const QString kWarning = QStringLiteral("Detected invalid image orientation (%1) [%2]. Correcting value ...");

} // namespace

TEST(GeoImporter, FourColumnOrdersWithCommentsAndLeadingJunk)
{
    // A title, a header line (no header search) and comments before the
    // data: all within the five lines that may be skipped. (The separator is
    // chosen on the first line that is no comment, here the title.)
    const QString file = QStringLiteral("Flight 7, camera positions\n"
                                        "# exported by the ground station\n"
                                        "imageName,first,second,third\n"
                                        "\n"
                                        "// positions follow\n"
                                        "IMG_0001.JPG,46.1,7.2,500\n"
                                        "IMG_0002.JPG,46.2,7.3,510\n");
    struct Case {
        GeotagsImporter::Format format;
        double latX, lngY;
        bool isLatLng;
    };
    for (const Case& c : {Case{GeotagsImporter::LatLongAlt, 46.1, 7.2, true},
                          Case{GeotagsImporter::LongLatAlt, 7.2, 46.1, true},
                          Case{GeotagsImporter::XYZ, 46.1, 7.2, false}, Case{GeotagsImporter::YXZ, 7.2, 46.1, false}}) {
        SCOPED_TRACE(int(c.format));
        GeotagsImporter importer(c.format);
        ASSERT_TRUE(parseText(importer, file)) << importer.errorCode() << " " << importer.errorLine().toStdString();
        ASSERT_EQ(importer.geotags().size(), 2u);
        const Geotag& g = importer.geotags()[0];
        EXPECT_DOUBLE_EQ(g.latX, c.latX);
        EXPECT_DOUBLE_EQ(g.lngY, c.lngY);
        EXPECT_DOUBLE_EQ(g.altZ, 500.0);
        EXPECT_EQ(g.isLatLng, c.isLatLng);
        EXPECT_DOUBLE_EQ(g.toleranceXY, 5.0);
        EXPECT_DOUBLE_EQ(g.toleranceZ, 10.0);
        EXPECT_FALSE(g.hasTolerance);
        EXPECT_FALSE(g.isOPKValid());
        EXPECT_EQ(importer.nameIndex().at(QStringLiteral("img_0002")), 1u);
    }

    // Copied by base name, whatever the letter case; images without a line
    // get nothing.
    GeotagsImporter importer(GeotagsImporter::LatLongAlt);
    ASSERT_TRUE(parseText(importer, file));
    Inputs inputs = projectWith({QStringLiteral("/d/other.jpg"), QStringLiteral("/d/Img_0001.jpg")});
    std::vector<std::uint64_t> got{7};
    importer.copyData(inputs, got);
    EXPECT_EQ(got, std::vector<std::uint64_t>{1});
    EXPECT_EQ(inputs.images[1].geo.gps, Eigen::Vector3d(500.0, 46.1, 7.2)); // altitude, latitude, longitude
    EXPECT_EQ(inputs.images[1].geo.xyz, Eigen::Vector3d(46.1, 7.2, 500.0));
    EXPECT_EQ(inputs.images[0].geo.gps, Eigen::Vector3d::Zero());
    // Default accuracies were not set explicitly: not copied.
    EXPECT_EQ(inputs.images[1].geo.accXY, 0.0);
}

TEST(GeoImporter, UnnamedLinesGoToImagesInOrder)
{
    GeotagsImporter importer(GeotagsImporter::XYZ);
    ASSERT_TRUE(parseText(importer, QStringLiteral("100.5 200.5 30\n101 201 31\n")));
    ASSERT_EQ(importer.geotags().size(), 2u);
    EXPECT_TRUE(importer.nameIndex().empty());

    Inputs three = projectWith({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    std::vector<std::uint64_t> got;
    importer.copyData(three, got);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(three.images[1].geo.xyz, Eigen::Vector3d(101, 201, 31));
    EXPECT_EQ(three.images[1].geo.gps, Eigen::Vector3d::Zero()); // projected: no WGS84 position

    Inputs one = projectWith({QStringLiteral("a.jpg")});
    importer.copyData(one, got);
    EXPECT_EQ(got, std::vector<std::uint64_t>{0});
}

TEST(GeoImporter, AnglesAndAccuracies)
{
    // The column layout is taken from the first data line, so each layout
    // is a file of its own.
    const auto parsed = [](const char* text) {
        GeotagsImporter importer(GeotagsImporter::LatLongAlt);
        EXPECT_TRUE(parseText(importer, QString::fromUtf8(text))) << text;
        EXPECT_EQ(importer.geotags().size(), 1u) << text;
        return importer;
    };

    velkad::test::LogCapture log(log::warning);
    const Geotag a = parsed("A.JPG,46,7,500,400,-400,720\n").geotags().at(0);
    EXPECT_TRUE(a.isOPKValid());
    EXPECT_DOUBLE_EQ(a.opk.omega(), 40.0);
    EXPECT_DOUBLE_EQ(a.opk.phi(), -40.0);
    EXPECT_DOUBLE_EQ(a.opk.kappa(), 0.0);
    EXPECT_EQ(log.messages(),
              (QStringList{kWarning.arg(QStringLiteral("omega"), QStringLiteral("A.JPG")),
                           kWarning.arg(QStringLiteral("phi"), QStringLiteral("A.JPG")),
                           kWarning.arg(QStringLiteral("kappa"), QStringLiteral("A.JPG"))}));

    // +-360 stay, unlogged; three accuracies: mean of the first two, then
    // the vertical one.
    const GeotagsImporter withB = parsed("B.JPG,46,7,500,360,-360,10,0.02,0.04,0.05\n");
    const Geotag& b = withB.geotags().at(0);
    EXPECT_EQ(log.messages().size(), 3);
    EXPECT_DOUBLE_EQ(b.opk.omega(), 360.0);
    EXPECT_DOUBLE_EQ(b.opk.phi(), -360.0);
    EXPECT_NEAR(b.toleranceXY, 0.03, 1e-15);
    EXPECT_DOUBLE_EQ(b.toleranceZ, 0.05);
    EXPECT_TRUE(b.hasTolerance);
    EXPECT_FALSE(b.hasInvalid());

    const Geotag c = parsed("C.JPG,46,7,500,1,2,3,0.5,0.7\n").geotags().at(0);
    EXPECT_DOUBLE_EQ(c.toleranceXY, 0.5);
    EXPECT_DOUBLE_EQ(c.toleranceZ, 0.7);

    // Two numbers after the position are no angles, so no accuracies either.
    const Geotag d = parsed("D.JPG,46,7,500,0.5,0.7\n").geotags().at(0);
    EXPECT_FALSE(d.isOPKValid());
    EXPECT_FALSE(d.hasTolerance);
    EXPECT_DOUBLE_EQ(d.toleranceXY, 5.0);
    EXPECT_TRUE(d.hasInvalid());

    // Orientation and explicit accuracies reach the project.
    Inputs inputs = projectWith({QStringLiteral("/x/b.jpg")});
    std::vector<std::uint64_t> got;
    withB.copyData(inputs, got);
    ASSERT_EQ(got, std::vector<std::uint64_t>{0});
    const GeoData& geo = inputs.images[0].geo;
    EXPECT_NEAR(geo.accXY, 0.03, 1e-15);
    EXPECT_TRUE(geo.opk.valid());
    EXPECT_TRUE(geo.opkSelected);
    EXPECT_DOUBLE_EQ(geo.opk.kappaDeg(), 10.0);
}

TEST(GeoImporter, FirstLineOfAnImageWins)
{
    GeotagsImporter importer(GeotagsImporter::LatLongAlt);
    ASSERT_TRUE(parseText(importer, QStringLiteral("IMG_1.JPG,46,7,500\nimg_1.jpg,47,8,600\na.b.jpg,1,2,3\n")));
    ASSERT_EQ(importer.geotags().size(), 2u);
    EXPECT_DOUBLE_EQ(importer.geotags()[0].latX, 46.0);
    EXPECT_EQ(importer.nameIndex().count(QStringLiteral("a.b")), 1u);
}

TEST(GeoImporter, BadLinesStopWithCodeLineAndWarning)
{
    struct Case {
        const char* text;
        int code;
        std::uint64_t line;
        std::size_t kept;
    };
    const Case cases[] = {
        // A malformed number after the first data line.
        {"IMG_1.JPG,46,7,500\nIMG_2.JPG,46.x,7,500\nIMG_3.JPG,46,7,500\n", CSVImporter::WrongDataType, 2, 1},
        // Too few cells for the mapping of the first line.
        {"IMG_1.JPG,46,7,500\nIMG_2.JPG,46\n", CSVImporter::MissingValue, 2, 1},
        // A name that is no valid name after the first line.
        {"IMG_1.JPG,46,7,500\nIMG 2.JPG,46,7,500\n", CSVImporter::RowRejected, 2, 1},
        {"IMG_1.JPG,46,7,500\nIMG_\xc3\xa9.JPG,46,7,500\n", CSVImporter::RowRejected, 2, 1},
        // Six leading lines that fit nothing.
        {"a\nb\nc\nd\ne\nf\nIMG_1.JPG,46,7,500\n", CSVImporter::ColumnsNotFound, 6, 0},
        // Only comments.
        {"# nothing\n// here\n", CSVImporter::NoData, 2, 0},
        // A number too large for a double is no number.
        {"IMG_1.JPG,46,7,500\nIMG_2.JPG,1e999999,7,500\n", CSVImporter::WrongDataType, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        velkad::test::LogCapture log(log::warning);
        GeotagsImporter importer(GeotagsImporter::LatLongAlt);
        EXPECT_FALSE(parseText(importer, QString::fromUtf8(c.text)));
        EXPECT_EQ(importer.errorCode(), c.code);
        EXPECT_EQ(importer.lineNumber(), c.line);
        EXPECT_EQ(importer.geotags().size(), c.kept);
        EXPECT_EQ(log.atLeast(log::warning), 1);
        if (c.code != CSVImporter::NoData) {
            EXPECT_EQ(importer.errorLine(), QString::fromUtf8(c.text).split(QLatin1Char('\n'))[int(c.line) - 1]);
        }
    }

    GeotagsImporter importer(GeotagsImporter::LatLongAlt);
    EXPECT_FALSE(importer.parse(tempPath(QStringLiteral("missing.csv"))));
}

TEST(GeoImporter, LinesWithUnusableNumbersAreSkippedWithACodedWarning)
{
    const QString text = QStringLiteral("IMG_1.JPG,46.1,7.25,500,0,0,0,-2,-3\n"
                                        "IMG_2.JPG,nan,7.25,500,0,0,0,1,2\n"
                                        "IMG_3.JPG,46.1,-inf,500,0,0,0,1,2\n"
                                        "IMG_4.JPG,46.1,7.25,500,0,inf,0,1,2\n"
                                        "IMG_5.JPG,46.1,7.25,500,0,0,0,nan,2\n"
                                        "IMG_1.JPG,46.3,7.4,520,0,0,0,1,2\n"
                                        "IMG_6.JPG,46.2,7.3,510,0,0,0,0,0\n");
    const QString path = putFile(tempPath(QStringLiteral("geo.csv")), text.toUtf8());
    velkad::test::LogCapture log(log::warning);
    GeotagsImporter importer(GeotagsImporter::LatLongAlt);
    EXPECT_TRUE(importer.parse(path));
    EXPECT_EQ(importer.errorCode(), CSVImporter::NoError);
    const QStringList warnings = log.messages(log::warning);
    ASSERT_EQ(warnings.size(), 5);
    EXPECT_EQ(warnings[0], "Warning w0071: Geotag file " + path
                               + ", line 1 [IMG_1.JPG]: geotag skipped: an accuracy is negative or not a finite "
                                 "number (-2)");
    EXPECT_EQ(warnings[1], "Warning w0071: Geotag file " + path
                               + ", line 2 [IMG_2.JPG]: geotag skipped: the position is not a finite number (nan)");
    for (const QString& w : warnings)
        EXPECT_TRUE(w.startsWith(QStringLiteral("Warning w0071: Geotag file "))) << w.toStdString();

    // A skipped line does not take the image's name: its next line is used.
    ASSERT_EQ(importer.geotags().size(), 2u);
    EXPECT_DOUBLE_EQ(importer.geotags()[importer.nameIndex().at(QStringLiteral("img_1"))].latX, 46.3);
    EXPECT_EQ(importer.nameIndex().count(QStringLiteral("img_2")), 0u);
    // Zero accuracies are not refused.
    EXPECT_EQ(importer.geotags()[importer.nameIndex().at(QStringLiteral("img_6"))].toleranceXY, 0.0);

    // Lines without names: the skipped line's image gets nothing and the
    // later lines still reach their own images.
    GeotagsImporter ordered(GeotagsImporter::XYZ);
    ASSERT_TRUE(parseText(ordered, QStringLiteral("100 200 30\nnan 201 31\n102 202 32\n")));
    ASSERT_EQ(ordered.geotags().size(), 2u);
    Inputs three = projectWith({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    std::vector<std::uint64_t> got;
    ordered.copyData(three, got);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(three.images[0].geo.xyz, Eigen::Vector3d(100, 200, 30));
    EXPECT_EQ(three.images[2].geo.xyz, Eigen::Vector3d(102, 202, 32));
}

TEST(GeoImporter, FormatsAndDialects)
{
    GeotagsImporter importer(GeotagsImporter::LatLongAlt);
    EXPECT_TRUE(importer.setFormat(GeotagsImporter::LatLongAlt));
    EXPECT_TRUE(importer.setFormat(GeotagsImporter::YXZ));
    EXPECT_EQ(importer.dialect().columns()[1].name, QStringLiteral("y"));
    ASSERT_TRUE(parseText(importer, QStringLiteral("P1,10,20,30\n")));
    EXPECT_DOUBLE_EQ(importer.geotags()[0].latX, 20.0);

    // Names compare without letter case; separators are not compared.
    csv::Dialect d = csv::geotagDialect(GeotagsImporter::LongLatAlt);
    d.setSeparator(QLatin1Char(';'));
    EXPECT_TRUE(importer.isDialectValid(d));
    csv::Dialect upper;
    upper.addBlockColumn(QStringLiteral("IMAGENAME"), csv::String, true);
    upper.addBlockColumn(QStringLiteral("X"), csv::Double, false);
    upper.addColumn(QStringLiteral("Y"), csv::Double);
    upper.addColumn(QStringLiteral("Z"), csv::Double);
    upper.addBlockColumn(QStringLiteral("Omega"), csv::Double, true);
    upper.addColumn(QStringLiteral("Phi"), csv::Double);
    upper.addColumn(QStringLiteral("Kappa"), csv::Double);
    upper.addBlockColumn(QStringLiteral("tol1"), csv::Double, true);
    upper.addColumn(QStringLiteral("tol2"), csv::Double);
    upper.addBlockColumn(QStringLiteral("TOL3"), csv::Double, true);
    EXPECT_TRUE(importer.isDialectValid(upper));

    // Header search, another block layout or another column are refused.
    csv::Dialect header = csv::geotagDialect(GeotagsImporter::XYZ);
    header.setSearchForColumnsHeader(true);
    EXPECT_FALSE(importer.isDialectValid(header));
    csv::Dialect shorter = csv::geotagDialect(GeotagsImporter::XYZ);
    shorter.addColumn(QStringLiteral("extra"), csv::Double);
    EXPECT_FALSE(importer.isDialectValid(shorter));
    EXPECT_FALSE(importer.setDialect(shorter));
    EXPECT_TRUE(importer.dialectRejected());
    EXPECT_EQ(importer.dialect().columns().size(), 10u);
}

TEST(GeoImporter, GeotagArithmeticAndConversion)
{
    Geotag a, b;
    a.setLatLngAlt(46.0, 7.0, 500.0);
    a.setTolerance(1.0, 2.0);
    a.setOPK(350.0, 10.0, -20.0);
    a.setYPR(300.0, 5.0, 0.0, false);
    b.setLatLngAlt(2.0, 1.0, 10.0);
    b.setOPK(20.0, 5.0, -350.0);
    b.setYPR(100.0, 0.0, 0.0, true);

    Geotag sum = a;
    sum += b;
    EXPECT_DOUBLE_EQ(sum.latX, 48.0);
    EXPECT_DOUBLE_EQ(sum.toleranceXY, 6.0);
    EXPECT_DOUBLE_EQ(sum.opk.omega(), 10.0);  // 370 -> 10
    EXPECT_DOUBLE_EQ(sum.opk.kappa(), -10.0); // -370 -> -10
    EXPECT_DOUBLE_EQ(sum.ypr.yaw(), 40.0);
    EXPECT_FALSE(sum.hasTolerance); // b has none
    EXPECT_TRUE(sum.isLatLng);

    Geotag diff = a;
    diff -= a;
    EXPECT_DOUBLE_EQ(diff.altZ, 0.0);
    EXPECT_TRUE(diff.hasTolerance);
    EXPECT_FALSE(diff.isXYZValid());

    Geotag half = a;
    half *= 3.0;
    EXPECT_DOUBLE_EQ(half.opk.omega(), 330.0); // 1050 -> 330
    EXPECT_DOUBLE_EQ(half.toleranceZ, 6.0);
    EXPECT_TRUE(half.hasTolerance);
    EXPECT_TRUE(half.opk.valid());

    // Onto a geotag with a yaw-pitch-roll: that one is in use.
    GeoData geo;
    a.toGeo(geo, true);
    EXPECT_EQ(geo.gps, Eigen::Vector3d(500.0, 46.0, 7.0));
    EXPECT_EQ(geo.accZ, 2.0);
    EXPECT_FALSE(geo.opkSelected);
    EXPECT_FALSE(geo.perpCamera);
    EXPECT_DOUBLE_EQ(geo.ypr.yawDeg(), 300.0);

    // A bare projected geotag with onlyValid leaves orientation and
    // accuracies alone; without onlyValid it writes everything.
    Geotag bare;
    bare.setXYZ(1.0, 2.0, 3.0);
    GeoData keep;
    keep.accXY = 9.0;
    keep.opk.reset(1.0, 2.0, 3.0, UnitDegrees);
    bare.toGeo(keep, true);
    EXPECT_EQ(keep.accXY, 9.0);
    EXPECT_TRUE(keep.opk.valid());
    EXPECT_EQ(keep.gps, Eigen::Vector3d::Zero());
    bare.toGeo(keep, false);
    EXPECT_EQ(keep.accXY, 5.0);
    EXPECT_FALSE(keep.opk.valid());
    EXPECT_TRUE(keep.opkSelected);

    EXPECT_DOUBLE_EQ(a.getValueFromName(QStringLiteral("kappa")), -20.0);
    EXPECT_DOUBLE_EQ(a.getValueFromName(QStringLiteral("toleranceZ")), 2.0);
    EXPECT_THROW(a.getValueFromName(QStringLiteral("Kappa")), std::runtime_error);
}

TEST(GeoImporter, WriteGeotagTable)
{
    Geotag a, b;
    a.setLatLngAlt(46.1, 7.25, 500.0);
    b.setLatLngAlt(-1.5, 2.0, 3.0);
    const QString path = tempPath(QStringLiteral("out.csv"));
    const QStringList headers{QStringLiteral("image"), QStringLiteral("lat"), QStringLiteral("lng")};
    const QStringList names{QStringLiteral("lat/x"), QStringLiteral("lng/y")};
    ASSERT_TRUE(writeGeotagsToFile({QStringLiteral("/data/IMG_1.JPG"), QStringLiteral("/data/shots, day 2/IMG_2.JPG")},
                                   {a, b}, path, QStringLiteral(","), headers, names));
    // A name holding the separator is quoted.
    EXPECT_EQ(fileBytes(path), QByteArray("image,lat,lng\n"
                                          "IMG_1.JPG,46.1000000000,7.2500000000\n"
                                          "IMG_2.JPG,-1.5000000000,2.0000000000\n"));
    ASSERT_TRUE(writeGeotagsToFile({QStringLiteral("/d/a,b \"c\".jpg")}, {a}, path, QStringLiteral(","), headers,
                                   names));
    EXPECT_EQ(fileBytes(path), QByteArray("image,lat,lng\n"
                                          "\"a,b \"\"c\"\".jpg\",46.1000000000,7.2500000000\n"));

    // Refused: count mismatches, no value name, an unwritable path; an
    // unknown value name throws before the file is touched.
    const QByteArray before = fileBytes(path);
    EXPECT_FALSE(writeGeotagsToFile({QStringLiteral("a")}, {a, b}, path, QStringLiteral(","), headers, names));
    EXPECT_FALSE(writeGeotagsToFile({QStringLiteral("a")}, {a}, path, QStringLiteral(","), {QStringLiteral("i")}, {}));
    EXPECT_FALSE(writeGeotagsToFile({QStringLiteral("a")}, {a}, path, QStringLiteral(","), names, names));
    EXPECT_FALSE(writeGeotagsToFile({QStringLiteral("a")}, {a}, tempPath(QStringLiteral("no/dir/x.csv")),
                                    QStringLiteral(","), headers, names));
    EXPECT_THROW(writeGeotagsToFile({QStringLiteral("a")}, {a}, path, QStringLiteral(","), headers,
                                    {QStringLiteral("lat/x"), QStringLiteral("height")}),
                 std::runtime_error);
    EXPECT_EQ(fileBytes(path), before);
}
