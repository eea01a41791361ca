#include <velkad/test/TestSupport.h>

#include "libzomra/io/zomra_index_elements_xml.h"
#include <velkad/test/XmlFragment.h>

#include <zomra/text/Text.h>

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <functional>

using namespace zomra;
using zomrf::RangeInfo;

namespace {

using Ring = OrthoRegion::Ring;

// What `write` puts on a writer set up as the project file's (auto-formatting,
// one tab per level), without the line break that opens a fragment.
std::string written(const std::function<void(QXmlStreamWriter&)>& write)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        write(w);
    }).toStdString();
}

Ring ring(std::initializer_list<std::pair<double, double>> points)
{
    Ring r;
    for (const auto& [x, y] : points)
        r.push_back({x, y});
    return r;
}

std::string regionsText(const std::vector<OrthoRegion>& regions)
{
    return written([&](QXmlStreamWriter& w) { io::writeOrthoRegions(w, regions); });
}

std::string vertex(double x, double y)
{
    return QStringLiteral("<geoCoord2D x=\"%1\" y=\"%2\"/>")
        .arg(QString::number(x, 'f', 9), QString::number(y, 'f', 9))
        .toStdString();
}

const Ring kClosedSquare = ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});

} // namespace

TEST(IndexElementsXml, RegionsGoldenText)
{
    const std::vector<OrthoRegion> regions{
        OrthoRegion(QStringLiteral("field A"), {kClosedSquare, ring({{5, 5}, {6, 6}})}),
        OrthoRegion(QStringLiteral("ccw"), {ring({{0, 0}, {1, 0}, {1, 1}})}),
        OrthoRegion(QStringLiteral("empty"), {}),
    };
    const std::string expected = "<indexRegions>\n"
                                 "\t<region name=\"field A\">\n"
                                 "\t\t<poly>\n"
                                 "\t\t\t" + vertex(0, 0) + "\n"
                                 "\t\t\t" + vertex(0, 1) + "\n"
                                 "\t\t\t" + vertex(1, 1) + "\n"
                                 "\t\t\t" + vertex(1, 0) + "\n"
                                 "\t\t</poly>\n"
                                 "\t</region>\n"
                                 "\t<region name=\"ccw\">\n"
                                 "\t\t<poly>\n"
                                 "\t\t\t" + vertex(0, 0) + "\n"
                                 "\t\t\t" + vertex(1, 1) + "\n"
                                 "\t\t\t" + vertex(1, 0) + "\n"
                                 "\t\t</poly>\n"
                                 "\t</region>\n"
                                 "\t<region name=\"empty\"/>\n"
                                 "</indexRegions>";
    EXPECT_EQ(regionsText(regions), expected);
    EXPECT_EQ(regionsText({}), "<indexRegions/>");
}

TEST(IndexElementsXml, DegeneratePolygonsAreNotWritten)
{
    // (A, B, A) has three points but only two vertices: it used to pass the
    // three-point test and come back as a single point.
    const struct {
        const char* what;
        Ring polygon;
    } cases[] = {
        {"two points", ring({{0, 0}, {0, 1}})},
        {"three points closing on the first", ring({{0, 0}, {0, 1}, {0, 0}})},
        {"repeated vertex", ring({{0, 0}, {0, 1}, {0, 1}, {0, 0}})},
        {"one point", ring({{3, 3}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regionsText({OrthoRegion(QStringLiteral("r"), {c.polygon})}),
                  "<indexRegions>\n\t<region name=\"r\"/>\n</indexRegions>")
            << c.what;
    }
    // A real triangle beside a degenerate one is still written.
    const auto text = regionsText({OrthoRegion(QStringLiteral("r"), {ring({{0, 0}, {0, 1}, {0, 0}}),
                                                                      ring({{0, 0}, {0, 1}, {1, 1}, {0, 0}})})});
    EXPECT_EQ(text, "<indexRegions>\n\t<region name=\"r\">\n\t\t<poly>\n\t\t\t" + vertex(0, 0) + "\n\t\t\t" +
                        vertex(0, 1) + "\n\t\t\t" + vertex(1, 1) + "\n\t\t</poly>\n\t</region>\n</indexRegions>");
}

TEST(IndexElementsXml, RegionsReadBackClosedAndClockwise)
{
    const std::vector<OrthoRegion> written{
        OrthoRegion(QStringLiteral("square"), {kClosedSquare}),
        OrthoRegion(QStringLiteral("open ccw"), {ring({{0, 0}, {1, 0}, {1, 1}})}),
        OrthoRegion(QStringLiteral("two"), {kClosedSquare, ring({{10, 10}, {10, 12}, {12, 12}, {12, 10}})}),
    };
    QDomDocument doc;
    const auto read = io::readOrthoRegions(velkad::test::parsedXml(regionsText(written), doc));
    const std::vector<OrthoRegion> expected{
        OrthoRegion(QStringLiteral("square"), {kClosedSquare}),
        OrthoRegion(QStringLiteral("open ccw"), {ring({{0, 0}, {1, 1}, {1, 0}, {0, 0}})}),
        OrthoRegion(QStringLiteral("two"),
                    {kClosedSquare, ring({{10, 10}, {10, 12}, {12, 12}, {12, 10}, {10, 10}})}),
    };
    EXPECT_EQ(read, expected);
}

TEST(IndexElementsXml, RegionsReaderSkipsCommentsAndForeignElements)
{
    const struct {
        const char* what;
        const char* text;
        std::vector<OrthoRegion> expected;
    } cases[] = {
        {"comment between regions",
         R"(<indexRegions><region name="a"/><!-- kept --><region name="b"/></indexRegions>)",
         {OrthoRegion(QStringLiteral("a"), {}), OrthoRegion(QStringLiteral("b"), {})}},
        {"foreign element is not a region",
         R"(<indexRegions><region name="a"/><zone name="x"/><region/></indexRegions>)",
         {OrthoRegion(QStringLiteral("a"), {}), OrthoRegion(QStringLiteral("Unnamed"), {})}},
        {"comment and foreign element between polygons",
         R"(<indexRegions><region name="a"><poly><geoCoord2D x="0" y="0"/><geoCoord2D x="0" y="1"/>)"
         R"(<geoCoord2D x="1" y="1"/></poly><!-- c --><other/><poly><geoCoord2D x="5" y="5"/>)"
         R"(<geoCoord2D x="6" y="6"/></poly></region></indexRegions>)",
         {OrthoRegion(QStringLiteral("a"), {ring({{0, 0}, {0, 1}, {1, 1}, {0, 0}}), ring({{5, 5}, {6, 6}})})}},
        {"other tag name", R"(<indexClasses><region name="a"/></indexClasses>)", {}},
    };
    for (const auto& c : cases) {
        QDomDocument doc;
        EXPECT_EQ(io::readOrthoRegions(velkad::test::parsedXml(c.text, doc)), c.expected) << c.what;
    }
    EXPECT_TRUE(io::readOrthoRegions(QDomElement()).empty());
}

TEST(IndexElementsXml, ClassesGoldenTextAndDefaultsLeftOut)
{
    RangeInfo ndvi(QStringLiteral("ndvi"), QStringLiteral("field A"), 0);
    ndvi.setColorMapping(SplitJenks);
    ndvi.setPalette(cmap::Spectral);
    ndvi.setPaletteInvert(true);
    ndvi.setRange(0.8, 0.2);
    ndvi.addRange(120.5, QStringLiteral("low"));
    ndvi.addRange(-1, QStringLiteral("high & dry"));
    const RangeInfo untouched(QStringLiteral("ndvi"), QStringLiteral("field B"), 5);

    const std::string text =
        written([&](QXmlStreamWriter& w) { io::writeIndexClasses(w, {untouched, ndvi}); });
    EXPECT_EQ(text, "<indexClasses>\n"
                    "\t<classInfo indexName=\"ndvi\" regionName=\"field A\" colorMapping=\"Jenks\" "
                    "palette=\"Spectral\" paletteInvert=\"true\" useMinMax=\"true\" min=\"0.2000000000\" "
                    "max=\"0.8000000000\">\n"
                    "\t\t<class rate=\"120.5000000000\" comment=\"low\"/>\n"
                    "\t\t<class rate=\"-1.0000000000\" comment=\"high &amp; dry\"/>\n"
                    "\t</classInfo>\n"
                    "</indexClasses>");
    EXPECT_EQ(written([&](QXmlStreamWriter& w) { io::writeIndexClasses(w, {untouched}); }), "<indexClasses/>");
}

TEST(IndexElementsXml, ClassesRoundTripAndReaderDefaults)
{
    RangeInfo a(QStringLiteral("ndvi"), QStringLiteral("r1"), 3);
    a.setRange(0.8, 0.2);
    RangeInfo b(QStringLiteral("grayscale"), QStringLiteral("__WholeMap__"), 0);
    b.setUseMinMax(false);
    b.addRange(1, QStringLiteral("one"));
    QDomDocument doc;
    const auto read = io::readIndexClasses(
        velkad::test::parsedXml(written([&](QXmlStreamWriter& w) { io::writeIndexClasses(w, {a, b}); }), doc));
    RangeInfo aBack = a;
    aBack.setRange(0.2, 0.8); // stored as smaller and larger end
    EXPECT_EQ(read, (std::vector<RangeInfo>{aBack, b}));

    // Missing attributes take the reader's defaults: use-min-max false
    // (unlike a new description) and rate -1; duplicates are both kept.
    QDomDocument doc2;
    const auto defaults = io::readIndexClasses(velkad::test::parsedXml(
        R"(<indexClasses><classInfo><class comment="c"/></classInfo><!-- x --><classInfo/></indexClasses>)", doc2));
    RangeInfo expected(QString(), QString(), 0);
    expected.setUseMinMax(false);
    expected.addRange(-1, QStringLiteral("c"));
    RangeInfo empty(QString(), QString(), 0);
    empty.setUseMinMax(false);
    EXPECT_EQ(defaults, (std::vector<RangeInfo>{expected, empty}));
    EXPECT_EQ(defaults[0].colorMapping(), SplitEqualArea);
    EXPECT_EQ(defaults[0].palette(), cmap::RdYlGn);

    QDomDocument doc3;
    EXPECT_THROW(io::readIndexClasses(velkad::test::parsedXml(R"(<indexClasses><classInfo colorMapping="Quantile"/></indexClasses>)",
                                             doc3)),
                 text::bad_cast);
}
