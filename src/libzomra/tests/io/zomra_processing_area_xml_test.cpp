#include <velkad/test/TestSupport.h>

#include <velkad/test/LogCapture.h>

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/io/zomra_processing_area_xml.h"
#include <velkad/test/XmlFragment.h>

#include <zomra/log/Log.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <cfloat>
#include <cmath>
#include <memory>

using namespace zomra;
using io::Ring;

namespace {

// The text saveRoi writes inside an enclosing element, as the project file
// writer produces it (auto-formatting, one tab per level), as std::string
// for readable failure output. The writer puts a line break before the first
// element of a fragment; it is dropped.
std::string written(const Ring& ring, std::shared_ptr<RegionOfInterest> roi = nullptr)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("processingArea"));
        io::saveRoi(w, ring, roi);
        w.writeEndElement();
    }).toStdString();
}

QString vertices(std::initializer_list<const char*> xy)
{
    QString s;
    for (const char* v : xy)
        s += QStringLiteral("\t<geoCoord2D %1/>\n").arg(QLatin1String(v));
    return s;
}

std::string area(const QString& inner)
{
    return (inner.isEmpty() ? QStringLiteral("<processingArea/>")
                            : QStringLiteral("<processingArea>\n") + inner + QStringLiteral("</processingArea>"))
        .toStdString();
}

std::shared_ptr<RegionOfInterest> withLimits(double altMin, double altMax)
{
    auto roi = std::make_shared<RegionOfInterest>(QStringLiteral("Processing Area"));
    roi->setAltMin(altMin);
    roi->setAltMax(altMax);
    return roi;
}

const char* kA = R"(x="0.000000000" y="0.000000000")";
const char* kB = R"(x="0.000000000" y="10.000000000")";
const char* kC = R"(x="10.000000000" y="10.000000000")";
const Eigen::Vector2d A(0, 0), B(0, 10), C(10, 10);

} // namespace

TEST(ProcessingAreaXml, WritesDistinctVerticesClockwiseWithoutClosingRepeat)
{
    const double nearZero = 4 * DBL_EPSILON * 0.25; // within the equality tolerance of 0
    const struct {
        const char* what;
        Ring ring;
        std::string expected;
    } cases[] = {
        {"open clockwise triangle", {A, B, C}, area(vertices({kA, kB, kC}))},
        {"closed clockwise triangle", {A, B, C, A}, area(vertices({kA, kB, kC}))},
        {"counter-clockwise triangle is reversed", {A, C, B}, area(vertices({kA, kB, kC}))},
        {"counter-clockwise from B keeps B first", {B, A, C}, area(vertices({kB, kC, kA}))},
        {"three points closing on the first", {A, B, A}, area(vertices({kA, kB}))},
        {"two points write the first only", {A, B}, area(vertices({kA}))},
        {"one point writes nothing", {A}, area({})},
        {"no point writes nothing", {}, area({})},
        {"closing point equal within rounding", {A, B, C, Eigen::Vector2d(nearZero, 0)},
         area(vertices({kA, kB, kC}))},
        {"precision 9 and negative values",
         {Eigen::Vector2d(-1.0 / 3, 2.5e6), Eigen::Vector2d(1, 2.5e6 + 1), Eigen::Vector2d(1, 2.5e6)},
         area(vertices({R"(x="-0.333333333" y="2500000.000000000")", R"(x="1.000000000" y="2500001.000000000")",
                        R"(x="1.000000000" y="2500000.000000000")"}))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.ring), c.expected) << c.what;
}

TEST(ProcessingAreaXml, WritesAltitudeBandOnlyWhenBothLimitsAreSet)
{
    const QString three = vertices({kA, kB, kC});
    EXPECT_EQ(written({A, B, C}, withLimits(-12.5, 300.125)),
              area(three + QStringLiteral("\t<z zMin=\"-12.5000000000\" zMax=\"300.1250000000\"/>\n")));
    const struct {
        const char* what;
        std::shared_ptr<RegionOfInterest> roi;
    } without[] = {
        {"null area", nullptr},
        {"no limit", withLimits(DBL_MAX, -DBL_MAX)},
        {"lower limit only", withLimits(5, -DBL_MAX)},
        {"upper limit only", withLimits(DBL_MAX, 5)},
    };
    for (const auto& c : without)
        EXPECT_EQ(written({A, B, C}, c.roi), area(three)) << c.what;
}

TEST(ProcessingAreaXml, ReadsPlanarAndGeographicVertices)
{
    const struct {
        const char* what;
        const char* content;
        bool passFlag;
        Ring expected;
        bool geographic;
    } cases[] = {
        {"planar", R"(<geoCoord2D x="1.5" y="2"/><geoCoord2D x="-3" y="4.25"/>)", true, {{1.5, 2}, {-3, 4.25}},
         false},
        {"lat and lng", R"(<geoCoord2D lat="46.5" lng="6.25"/><geoCoord2D lat="46.6" lng="6.5"/>)", true,
         {{6.25, 46.5}, {6.5, 46.6}}, true},
        {"lon preferred over lng", R"(<geoCoord2D lat="46.5" lon="7" lng="6.25"/>)", true, {{7, 46.5}}, true},
        {"one geographic vertex among planar ones", R"(<geoCoord2D x="1" y="2"/><geoCoord2D lat="3" lon="4"/>)",
         true, {{1, 2}, {4, 3}}, true},
        {"geographic ignored without flag", R"(<geoCoord2D lat="46.5" lon="7"/>)", false, {{0, 0}}, false},
        {"missing coordinates read as 0", R"(<geoCoord2D x="5"/><geoCoord2D/>)", true, {{5, 0}, {0, 0}}, false},
        {"comments and other elements are skipped",
         R"(<geoCoord2D x="1" y="1"/><!-- note --><other x="9" y="9"/><geoCoord2D x="2" y="2"/>)", true,
         {{1, 1}, {2, 2}}, false},
        {"no vertex", R"(<z zMin="1" zMax="2"/>)", true, {}, false},
    };
    for (const auto& c : cases) {
        QDomDocument doc;
        const QDomElement e = velkad::test::parsedXml(QStringLiteral("<processingArea>%1</processingArea>").arg(c.content), doc);
        Ring ring{{99, 99}}; // replaced, not appended to
        double zMin = 0, zMax = 0;
        bool geographic = !c.geographic; // cleared or set by the reader
        io::loadRoi(e, ring, zMin, zMax, c.passFlag ? &geographic : nullptr);
        EXPECT_EQ(ring, c.expected) << c.what;
        if (c.passFlag) {
            EXPECT_EQ(geographic, c.geographic) << c.what;
        }
    }
}

TEST(ProcessingAreaXml, ReadsAltitudeBandWithUnsetDefaults)
{
    const struct {
        const char* content;
        double zMin, zMax;
    } cases[] = {
        {"", DBL_MAX, -DBL_MAX},
        {R"(<z zMin="-1.5" zMax="20"/>)", -1.5, 20},
        {R"(<z zMax="20"/>)", DBL_MAX, 20},
        {R"(<z zMin="3"/>)", 3, -DBL_MAX},
        {R"(<z zMin="1" zMax="2"/><z zMin="5" zMax="6"/>)", 1, 2},
    };
    for (const auto& c : cases) {
        QDomDocument doc;
        const QDomElement e = velkad::test::parsedXml(QStringLiteral("<a><geoCoord2D x=\"1\" y=\"1\"/>%1</a>").arg(c.content), doc);
        Ring ring;
        double zMin = 0, zMax = 0;
        io::loadRoi(e, ring, zMin, zMax, nullptr);
        EXPECT_EQ(zMin, c.zMin) << c.content;
        EXPECT_EQ(zMax, c.zMax) << c.content;
    }
}

TEST(ProcessingAreaXml, RoundTripKeepsVerticesAndLimits)
{
    const Ring polygon{{2538000.125, 1152000.5}, {2538000.125, 1152100.75}, {2538200, 1152100.75},
                       {2538200, 1152000.5}, {2538000.125, 1152000.5}};
    QDomDocument doc;
    const QDomElement e = velkad::test::parsedXml(QString::fromStdString(written(polygon, withLimits(410.5, 612.25))), doc);
    Ring ring;
    double zMin = 0, zMax = 0;
    bool geographic = true;
    io::loadRoi(e, ring, zMin, zMax, &geographic);
    EXPECT_EQ(ring, Ring(polygon.begin(), polygon.end() - 1));
    EXPECT_EQ(zMin, 410.5);
    EXPECT_EQ(zMax, 612.25);
    EXPECT_FALSE(geographic);
}

TEST(ProcessingAreaXml, RingCorrectionAndDistinctVertexCount)
{
    const struct {
        const char* what;
        Ring ring;
        Ring corrected;
        std::size_t distinct;
    } cases[] = {
        {"open clockwise is closed", {A, B, C}, {A, B, C, A}, 3},
        {"counter-clockwise is closed and reversed", {A, C, B}, {A, B, C, A}, 3},
        {"closed on the first stays", {A, B, A}, {A, B, A}, 2},
        {"two points stay open", {A, B}, {A, B}, 2},
        {"repeated vertex counts once", {A, B, B, C}, {A, B, B, C, A}, 3},
        {"collinear ring keeps its order", {A, B, Eigen::Vector2d(0, 20)}, {A, B, Eigen::Vector2d(0, 20), A}, 3},
        {"empty", {}, {}, 0},
    };
    for (const auto& c : cases) {
        Ring r = c.ring;
        io::correctClockwiseRing(r);
        EXPECT_EQ(r, c.corrected) << c.what;
        EXPECT_EQ(io::distinctVertexCount(c.ring), c.distinct) << c.what;
    }
}

namespace {

// Collects the warnings logged while it exists.
} // namespace

TEST(ProcessingAreaXml, GeographicAreaIsConvertedOrDroppedWhole)
{
    const ProcCoordConverter converter; // output system: UTM zone 32N
    const Ring lonLat{{9.0, 47.0}, {9.01, 47.0}, {9.01, 47.01}};

    auto area = std::make_shared<RegionOfInterest>(QStringLiteral("Processing Area"), lonLat);
    area->setAltMin(400);
    area->setAltMax(500);
    const auto shared = area; // another holder of the read area
    {
        velkad::test::LogCapture warnings(log::warning);
        EXPECT_TRUE(io::convertRoiToOutput(converter, area));
        EXPECT_TRUE(warnings.messages().isEmpty());
    }
    ASSERT_TRUE(area);
    ASSERT_EQ(area->roi().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        Eigen::Vector3d expected;
        ASSERT_TRUE(converter.wgs842out(Eigen::Vector3d(0, lonLat[i].y(), lonLat[i].x()), expected));
        EXPECT_EQ(area->roi()[i], expected.head<2>()) << i;
    }
    EXPECT_NEAR(area->roi()[0].x(), 500000.0, 1.0); // the zone's central meridian
    EXPECT_EQ(area->altMin(), 400);
    EXPECT_EQ(area->altMax(), 500);
    EXPECT_EQ(area->name(), QStringLiteral("Processing Area"));
    EXPECT_EQ(shared->roi(), lonLat); // replaced, not changed in place

    // One vertex that does not convert drops the whole area instead of
    // pulling it to (0, 0).
    const struct {
        const char* what;
        Ring ring;
        ProcCoordConverter converter;
    } failing[] = {
        {"vertex not a number", {{9.0, 47.0}, {std::nan(""), 47.0}, {9.01, 47.01}}, ProcCoordConverter()},
        {"arbitrary output system without site calibration", lonLat, [] {
             ProcCoordConverter c;
             geo::CoordSystem local;
             local.setArbitraryCS(geo::UnitMeter);
             c.outCS = geo::OutCoordSystem(local, Eigen::Vector3d::Zero());
             return c;
         }()},
    };
    for (const auto& c : failing) {
        auto dropped = std::make_shared<RegionOfInterest>(QStringLiteral("Processing Area"), c.ring);
        velkad::test::LogCapture warnings(log::warning);
        EXPECT_FALSE(io::convertRoiToOutput(c.converter, dropped)) << c.what;
        EXPECT_FALSE(dropped) << c.what;
        EXPECT_EQ(warnings.messages(),
                  QStringList{QStringLiteral("Failed to convert the processing area to output coordinate system")})
            << c.what;
    }

    std::shared_ptr<RegionOfInterest> none;
    EXPECT_TRUE(io::convertRoiToOutput(converter, none));
    EXPECT_FALSE(none);
}
