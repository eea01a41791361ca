#include <velkad/test/TestSupport.h>

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/io/zomra_coord_system_report_xml.h"
#include <velkad/test/XmlFragment.h>

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamWriter>

#include <string>

using namespace zomra;

namespace {

std::string written(const ProcCoordConverter& conv)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        io::writeCoordinateSystemInformation(w, conv);
    }).toStdString();
}

// A text as it stands inside a double-quoted attribute of the document
// (quotes, ampersands and line breaks escaped by the stream writer). The
// geo library's WKT texts are passed through, so the expected documents take
// them from the systems themselves.
std::string attr(const QString& value)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.writeEmptyElement(QStringLiteral("a"));
    w.writeAttribute(QStringLiteral("v"), value);
    w.writeEndDocument();
    const int begin = out.indexOf(QLatin1Char('"')) + 1;
    return out.mid(begin, out.lastIndexOf(QLatin1Char('"')) - begin).toStdString();
}

// A system block at the given depth of tabs.
std::string block(const geo::CoordSystem& cs, const std::string& tabs, const char* unit, const char* vertName,
                  const char* altRef, const char* geoidHeight)
{
    return tabs + "<horizontal wktVerbose=\"" + attr(cs.wkt()) + "\" wkt=\"" + attr(cs.wktNice()) +
           "\" linearUnits=\"" + unit + "\"/>\n" + tabs + "<vertical name=\"" + vertName +
           "\" altitudeReference=\"" + altRef + "\" geoidHeight=\"" + geoidHeight + "\"/>\n";
}

const std::string kIdentityTransform =
    "\t\t<rigidTransform scale=\"1.0000000000\">\n"
    "\t\t\t<translation x=\"0.0000000000\" y=\"0.0000000000\" z=\"0.0000000000\"/>\n"
    // The identity rotation looks up in the photogrammetric angles of the
    // geo library: omega is pi there.
    "\t\t\t<rotation omega=\"3.1415926536\" phi=\"0.0000000000\" kappa=\"0.0000000000\">\n"
    "\t\t\t\t<eulerAngles x=\"0.0000000000\" y=\"0.0000000000\" z=\"0.0000000000\"/>\n"
    "\t\t\t</rotation>\n"
    "\t\t</rigidTransform>\n";

} // namespace

TEST(CoordSystemReportXml, WGS84ProjectWithoutSiteCalibration)
{
    ProcCoordConverter conv;
    const geo::CoordSystem wgs84(QStringLiteral("WGS84"));
    conv.imgCS = wgs84;
    conv.gcpCS = wgs84;
    // Seven digits before the point, three after: all of them are written.
    conv.outCS = geo::OutCoordSystem(wgs84, Eigen::Vector3d(1234567.125, 7654321.375, -2345678.625));
    ASSERT_TRUE(wgs84.isWGS84());

    const std::string expected =
        "<coordinateSystem>\n"
        "\t<images>\n" +
        block(wgs84, "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        "\t</images>\n"
        "\t<gcp>\n" +
        block(wgs84, "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        "\t</gcp>\n"
        "\t<output>\n" +
        block(wgs84, "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        "\t\t<xyzMean x=\"1234567.1250000000\" y=\"7654321.3750000000\" z=\"-2345678.6250000000\"/>\n"
        "\t</output>\n"
        "\t<siteCalibration enabled=\"false\">\n" +
        block(geo::CoordSystem(), "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        kIdentityTransform +
        "\t</siteCalibration>\n"
        "</coordinateSystem>";
    EXPECT_EQ(written(conv), expected);
    // The default calibration has no system: both WKT attributes are empty.
    EXPECT_NE(expected.find("<horizontal wktVerbose=\"\" wkt=\"\" linearUnits=\"m\"/>"), std::string::npos);
}

TEST(CoordSystemReportXml, UtmProjectWithHeightReferences)
{
    ProcCoordConverter conv;
    conv.imgCS = geo::CoordSystem(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltMslEgm96));
    conv.gcpCS = geo::CoordSystem(32, true, geo::VerticalDef(geo::AltMslEgm2008));
    conv.outCS = geo::OutCoordSystem(geo::CoordSystem(32, true, geo::VerticalDef(geo::AltArbitrary)),
                                     Eigen::Vector3d(512345.5, 5123456.25, 432.125));
    ASSERT_EQ(conv.outCS.getUTMzone(), 32);

    const std::string expected =
        "<coordinateSystem>\n"
        "\t<images>\n" +
        block(conv.imgCS, "\t\t", "m", "MSL EGM96", "egm96", "0.0000000000") +
        "\t</images>\n"
        "\t<gcp>\n" +
        block(conv.gcpCS, "\t\t", "m", "MSL EGM2008", "egm2008", "0.0000000000") +
        "\t</gcp>\n"
        "\t<output>\n" +
        block(conv.outCS, "\t\t", "m", "Arbitrary", "arbitrary", "0.0000000000") +
        "\t\t<xyzMean x=\"512345.5000000000\" y=\"5123456.2500000000\" z=\"432.1250000000\"/>\n"
        "\t</output>\n"
        "\t<siteCalibration enabled=\"false\">\n" +
        block(geo::CoordSystem(), "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        kIdentityTransform +
        "\t</siteCalibration>\n"
        "</coordinateSystem>";
    EXPECT_EQ(written(conv), expected);
}

TEST(CoordSystemReportXml, ArbitraryProjectWithSiteCalibration)
{
    ProcCoordConverter conv;
    geo::CoordSystem arbitrary;
    arbitrary.setArbitraryCS(geo::UnitFootUS);
    arbitrary.setVertDef(geo::VerticalDef(geo::AltGeoidHeight, 12.5));
    conv.gcpCS = arbitrary;
    conv.outCS = geo::OutCoordSystem(arbitrary, Eigen::Vector3d(1000.25, -2000.5, 0.0));
    const geo::CoordSystem utm(32, true);
    // Euler angles (0.1, -0.2, 0.3) rad; their omega/phi/kappa, worked out
    // by hand from the rotation matrix, are (3.1037127731, -0.2201240312,
    // 0.2857717006).
    conv.siteCalibration.set(utm, RigidTransform3D(RotationMatrix(0.1, -0.2, 0.3),
                                                   Eigen::Vector3d(10.5, -20.25, 30.125), 1.5));

    const std::string expected =
        "<coordinateSystem>\n"
        "\t<images>\n" +
        block(conv.imgCS, "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        "\t</images>\n"
        "\t<gcp>\n" +
        block(arbitrary, "\t\t", "ft", "Geoid height 12.5 ft", "geoidHeight", "12.5000000000") +
        "\t</gcp>\n"
        "\t<output>\n" +
        block(arbitrary, "\t\t", "ft", "Geoid height 12.5 ft", "geoidHeight", "12.5000000000") +
        "\t\t<xyzMean x=\"1000.2500000000\" y=\"-2000.5000000000\" z=\"0.0000000000\"/>\n"
        "\t</output>\n"
        "\t<siteCalibration enabled=\"true\">\n" +
        block(utm, "\t\t", "m", "Ellipsoidal", "geoidHeight", "0.0000000000") +
        "\t\t<rigidTransform scale=\"1.5000000000\">\n"
        "\t\t\t<translation x=\"10.5000000000\" y=\"-20.2500000000\" z=\"30.1250000000\"/>\n"
        "\t\t\t<rotation omega=\"3.1037127731\" phi=\"-0.2201240312\" kappa=\"0.2857717006\">\n"
        "\t\t\t\t<eulerAngles x=\"0.1000000000\" y=\"-0.2000000000\" z=\"0.3000000000\"/>\n"
        "\t\t\t</rotation>\n"
        "\t\t</rigidTransform>\n"
        "\t</siteCalibration>\n"
        "</coordinateSystem>";
    EXPECT_EQ(written(conv), expected);
}

TEST(CoordSystemReportXml, WktTextsReadBackUnchanged)
{
    // The multi-line form survives the attribute escaping, and the two WKT
    // attributes carry the one-line and the indented text respectively.
    ProcCoordConverter conv;
    conv.gcpCS = geo::CoordSystem(32, true);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QString::fromStdString(written(conv))));
    const QDomElement horizontal =
        doc.documentElement().firstChildElement(QStringLiteral("gcp")).firstChildElement(QStringLiteral("horizontal"));
    EXPECT_EQ(horizontal.attribute(QStringLiteral("wktVerbose")), conv.gcpCS.wkt());
    EXPECT_EQ(horizontal.attribute(QStringLiteral("wkt")), conv.gcpCS.wktNice());
    EXPECT_FALSE(conv.gcpCS.wkt().contains(QLatin1Char('\n')));
    EXPECT_TRUE(conv.gcpCS.wktNice().contains(QLatin1Char('\n')));
}
