// The control-point element: exact written text in each kind of GCP
// coordinate system, round trips, defaults of missing attributes and texts
// that do not convert.

#include <velkad/test/TestSupport.h>

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/io/zomra_gcp_xml.h"
#include <velkad/test/XmlFragment.h>
#include <velkad/test/CoordFixtures.h>

#include <zomra/text/Text.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

using namespace zomra;

namespace {

ProcCoordConverter withGcpCS(const geo::CoordSystem& cs)
{
    ProcCoordConverter conv;
    conv.gcpCS = cs;
    return conv;
}

using velkad::test::arbitrary;
using velkad::test::utm32n;
using velkad::test::wgs84;

QString written(const Gcp& gcp, const ProcCoordConverter& conv)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        io::writeGcp(w, gcp, conv);
    });
}

Gcp read(const QString& text)
{
    QDomDocument doc;
    QString error;
    EXPECT_TRUE(doc.setContent(text, &error)) << error.toStdString();
    return io::readGcp(doc.documentElement());
}

// Position (x, y, z) and WGS84 position (alt, lat, lng) differ in every
// coordinate so that each written value shows where it came from.
Gcp fixture()
{
    Gcp g(QStringLiteral("GCP <7> & co"), Eigen::Vector3d(2538000.123456789012, 1152000.5, 450.25),
          Eigen::Vector3d(999.0, 46.123456789012, 6.987654321098), CHECK_POINT, 0.0123456789012, 0.5, 7);
    g.explicit3dPosition = true;
    return g;
}

} // namespace

TEST(GcpXml, WritesExactTextForEachKindOfGcpSystem)
{
    Gcp onWgs84 = fixture();
    onWgs84.position = Eigen::Vector3d(46.52, 6.63, 450);
    const struct {
        const char* what;
        Gcp gcp;
        geo::CoordSystem cs;
        const char* expected;
    } cases[] = {
        {"projected: lat/lng from the WGS84 fields, alt repeats z", fixture(), utm32n(),
         R"(<GCP label="GCP &lt;7&gt; &amp; co" alt="450.2500000000" lat="46.1234567890" lng="6.9876543211")"
         R"( x="2538000.1234567892" y="1152000.5000000000" z="450.2500000000" tiePoint3D="true" id="7")"
         R"( accuracyXY="0.012345679" accuracyZ="0.500000000" type="CHECK_POINT"/>)"},
        {"WGS84: position goes to lat/lng/alt, x/y/z are 0", onWgs84, wgs84(),
         R"(<GCP label="GCP &lt;7&gt; &amp; co" alt="450.0000000000" lat="46.5200000000" lng="6.6300000000")"
         R"( x="0.0000000000" y="0.0000000000" z="0.0000000000" tiePoint3D="true" id="7")"
         R"( accuracyXY="0.012345679" accuracyZ="0.500000000" type="CHECK_POINT"/>)"},
        {"arbitrary: no geographic position", fixture(), arbitrary(),
         R"(<GCP label="GCP &lt;7&gt; &amp; co" alt="0.0000000000" lat="0.0000000000" lng="0.0000000000")"
         R"( x="2538000.1234567892" y="1152000.5000000000" z="450.2500000000" tiePoint3D="true" id="7")"
         R"( accuracyXY="0.012345679" accuracyZ="0.500000000" type="CHECK_POINT"/>)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.gcp, withGcpCS(c.cs)).toStdString(), c.expected) << c.what;
}

TEST(GcpXml, RoundTripKeepsEveryFieldOfEachType)
{
    const ProcCoordConverter conv = withGcpCS(utm32n());
    for (GCPType type : {GCP_3D, GCP_2D, GCP_UNCONSTRAINED, MANUAL_TIE_POINT, CHECK_POINT, MTP_CHECK_POINT}) {
        for (bool explicit3d : {false, true}) {
            Gcp g(QStringLiteral("P ü"), Eigen::Vector3d(-12.25, 3.5, 0.125), Eigen::Vector3d(0.125, -33.875, 151.25),
                  type, 0.015, 0.03, 18446744073709551614ul);
            g.explicit3dPosition = explicit3d;
            const QString text = written(g, conv);
            const Gcp back = read(text);
            // The WGS84 altitude is never written: alt repeats the position's z.
            Gcp expected = g;
            expected.wgs84Position[0] = g.position.z();
            EXPECT_EQ(back, expected) << text.toStdString();
            EXPECT_EQ(written(back, conv), text);
        }
    }
}

TEST(GcpXml, RoundTripInWgs84ReturnsCoordinatesInTheGeographicFields)
{
    Gcp g = fixture();
    g.position = Eigen::Vector3d(46.52, 6.63, 450);
    const Gcp back = read(written(g, withGcpCS(wgs84())));
    EXPECT_EQ(back.position, Eigen::Vector3d::Zero());
    EXPECT_EQ(back.wgs84Position, Eigen::Vector3d(450, 46.52, 6.63));
}

TEST(GcpXml, MissingAttributesKeepDefaults)
{
    const struct {
        const char* text;
        const char* label;
        Eigen::Vector3d position;
    } cases[] = {
        {R"(<GCP label="A" x="1" y="2" z="3"/>)", "A", {1, 2, 3}},
        {R"(<GCP/>)", "none", {0, 0, 0}},
        {R"(<GCP label=""/>)", "", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Gcp g = read(QString::fromUtf8(c.text));
        EXPECT_EQ(g.label, QString::fromUtf8(c.label)) << c.text;
        EXPECT_EQ(g.position, c.position) << c.text;
        EXPECT_EQ(g.wgs84Position, Eigen::Vector3d::Zero()) << c.text;
        EXPECT_EQ(g.id, 0u) << c.text;
        EXPECT_EQ(g.type, GCP_3D) << c.text;
        EXPECT_FALSE(g.explicit3dPosition) << c.text;
        EXPECT_FALSE(g.projected3dPosition) << c.text;
        EXPECT_EQ(g.accuracyXY, 0.02) << c.text;
        EXPECT_EQ(g.accuracyZ, 0.02) << c.text;
    }
}

TEST(GcpXml, UnreadableNumbersTakeDefaultsAndUnknownTypesThrow)
{
    const Gcp g = read(QStringLiteral(R"(<GCP id="-3" accuracyXY="abc" x="1,5" tiePoint3D="perhaps"/>)"));
    EXPECT_EQ(g.id, 0u);
    EXPECT_EQ(g.accuracyXY, 0.02);
    EXPECT_EQ(g.position.x(), 0.0);
    EXPECT_FALSE(g.explicit3dPosition);

    for (const char* type : {"Bogus", "", "gcp_3d", "0", "3D GCP"}) {
        const QString text = QStringLiteral(R"(<GCP label="A" type="%1"/>)").arg(QString::fromUtf8(type));
        EXPECT_THROW(read(text), text::bad_cast) << type;
    }
    EXPECT_EQ(read(QStringLiteral(R"(<GCP type=" MANUAL_TIE_POINT "/>)")).type, MANUAL_TIE_POINT);
}
