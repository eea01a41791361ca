#include <gtest/gtest.h>

#include "libzomra/params/zomra_color_map.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_ortho_region.h"
#include "libzomra/params/zomra_ortho_resolution.h"
#include <velkad/test/XmlFragment.h>

#include <QDomDocument>
#include <QString>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zomra;

namespace {

// The options element as the project file writes it: inside an open parent,
// auto-formatted with one tab per level.
QString written(const OrthoParams& p, bool advanced)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("options"));
        p.save(w, advanced);
        w.writeEndElement();
    });
}

// A document <options>body</options>; the element handed to load().
QDomElement parent(const QString& body, QDomDocument& doc)
{
    const QString text = QStringLiteral("<options>") + body + QStringLiteral("</options>");
    EXPECT_TRUE(doc.setContent(text)) << text.toStdString();
    return doc.documentElement();
}

OrthoParams loaded(const QString& body, OrthoParams p = OrthoParams())
{
    QDomDocument doc;
    p.load(parent(body, doc));
    return p;
}

const char* const kDefaultPlain =
    "<options>\n"
    "\t<ortho>\n"
    "\t\t<runStep>true</runStep>\n"
    "\t\t<!--    DSM and Orthomosaic   -->\n"
    "\t\t<!--Resolution-->\n"
    "\t\t<orthoResolution>-1.0000000000</orthoResolution>\n"
    "\t\t<!--DSM Filters-->\n"
    "\t\t<dsmFilterUseNoiseFilter>true</dsmFilterUseNoiseFilter>\n"
    "\t\t<dsmFilterUseSmoothing>true</dsmFilterUseSmoothing>\n"
    "\t\t<dsmFilterSmoothingType>Sharp</dsmFilterSmoothingType>\n"
    "\t\t<!--Raster DSM-->\n"
    "\t\t<dsmTIFF>true</dsmTIFF>\n"
    "\t\t<dsmMethod>InverseDistanceWeighting</dsmMethod>\n"
    "\t\t<dsmTIFFMergeTiles>true</dsmTIFFMergeTiles>\n"
    "\t\t<!--Orthomosaic-->\n"
    "\t\t<mosaicTIFF>true</mosaicTIFF>\n"
    "\t\t<mosaicTIFFMergeTiles>true</mosaicTIFFMergeTiles>\n"
    "\t\t<mosaicTIFFNoTransparency>false</mosaicTIFFNoTransparency>\n"
    "\t\t<mosaicKML>false</mosaicKML>\n"
    "\t\t<!--    Additional outputs    -->\n"
    "\t\t<!--Grid DSM-->\n"
    "\t\t<gridDsmXYZ>false</gridDsmXYZ>\n"
    "\t\t<gridDsmXYZDelim>Space</gridDsmXYZDelim>\n"
    "\t\t<gridDsmLAS>false</gridDsmLAS>\n"
    "\t\t<gridDsmLAZ>false</gridDsmLAZ>\n"
    "\t\t<gridDsmGridSpacing>100.0000000000</gridDsmGridSpacing>\n"
    "\t\t<!--Contour lines-->\n"
    "\t\t<contourSHP>false</contourSHP>\n"
    "\t\t<contourPDF>false</contourPDF>\n"
    "\t\t<contourDXF>false</contourDXF>\n"
    "\t\t<contourBase>0.0000000000</contourBase>\n"
    "\t\t<contourElevationInterval>10.0000000000</contourElevationInterval>\n"
    "\t\t<contourResolution>100.0000000000</contourResolution>\n"
    "\t\t<contourMinLineSize>20</contourMinLineSize>\n"
    "\t</ortho>\n"
    "</options>";

const char* const kAdvancedBlock =
    "\t\t<!--    Miscellaneous options    -->\n"
    "\t\t<meanResolution>-1.0000000000</meanResolution>\n"
    "\t\t<mosaicVisib>true</mosaicVisib>\n"
    "\t\t<mosaicGainc>true</mosaicGainc>\n"
    "\t\t<dsmPNG>false</dsmPNG>\n";

// Every stored option away from its default.
OrthoParams allChanged()
{
    OrthoParams p;
    p.runStep = false;
    p.dsmMethod = OrthoParams::Triangulation;
    p.dsmTIFF = false;
    p.dsmPNG = true;
    p.gridDsmXYZ = true;
    p.gridDsmLAS = true;
    p.gridDsmLAZ = true;
    p.gridDsmXYZDelim = DelimSemicolon;
    p.contourSHP = true;
    p.contourPDF = true;
    p.contourDXF = true;
    p.contourElevationInterval = 2.5;
    p.contourBase = -123.4567890123;
    p.contourMinLineSize = 7;
    p.mosaicTIFF = false;
    p.mosaicTIFFNoTransparency = true;
    p.mosaicKML = true;
    p.dsmTIFFMergeTiles = false;
    p.mosaicTIFFMergeTiles = false;
    p.dsmFilterUseNoiseFilter = false;
    p.dsmFilterUseSmoothing = false;
    p.dsmFilterSmoothingType = 1;
    p.mosaicVisib = false;
    p.mosaicGainc = false;
    p.meanResolution = OrthoResolution(1.25);
    p.orthoResolution = OrthoResolution(-4.0);
    p.gridDsmGridSpacing = OrthoResolution(33.5);
    p.contourResolution = OrthoResolution(250.0);
    return p;
}

template <class F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

// ---------------------------------------------------------------- writing

TEST(OrthoParams, DefaultElementIsWrittenExactly)
{
    const OrthoParams p;
    EXPECT_EQ(written(p, false).toStdString(), kDefaultPlain);

    std::string advanced = kDefaultPlain;
    advanced.insert(advanced.find("\t</ortho>"), kAdvancedBlock);
    EXPECT_EQ(written(p, true).toStdString(), advanced);
}

TEST(OrthoParams, ValuesOutsideTheirTablesOnWriting)
{
    // A smoothing type without a name is written as an empty element and
    // reading it back keeps the reader's value.
    OrthoParams p;
    p.dsmFilterSmoothingType = 3;
    const QString out = written(p, false);
    EXPECT_TRUE(out.contains(QLatin1String("<dsmFilterSmoothingType></dsmFilterSmoothingType>")) ||
                out.contains(QLatin1String("<dsmFilterSmoothingType/>")))
        << out.toStdString();
    OrthoParams back;
    back.dsmFilterSmoothingType = 0;
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(out));
    back.load(doc.documentElement());
    EXPECT_EQ(back.dsmFilterSmoothingType, 0);

    // A DSM method outside the enumeration cannot be written; nothing of the
    // element reaches the writer.
    OrthoParams bad;
    bad.dsmMethod = static_cast<OrthoParams::DSMType>(2);
    QString buffer;
    QXmlStreamWriter w(&buffer);
    w.writeStartElement(QStringLiteral("options"));
    const QString before = buffer;
    EXPECT_EQ(messageOf([&] { bad.save(w, true); }), "Error converting from DSMType to text: 2");
    EXPECT_EQ(buffer, before);
}

// ---------------------------------------------------------------- reading

TEST(OrthoParams, RoundTripOfEveryStoredOption)
{
    OrthoParams changed = allChanged();
    changed.importedDsmPath = QStringLiteral("/data/imported.tif");
    changed.kmlMinZoom = 3;
    changed.kmlMaxZoom = 19;

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(written(changed, true)));
    OrthoParams back;
    back.load(doc.documentElement());
    EXPECT_EQ(back, changed);
    EXPECT_DOUBLE_EQ(back.contourBase, -123.4567890123);
    // Not stored: the reader keeps its own.
    EXPECT_EQ(back.importedDsmPath, QString());
    EXPECT_EQ(back.kmlMinZoom, 0);
    EXPECT_EQ(back.kmlMaxZoom, 0);

    // The plain form leaves the expert options of the reader as they were.
    QDomDocument plainDoc;
    ASSERT_TRUE(plainDoc.setContent(written(changed, false)));
    OrthoParams plain;
    plain.load(plainDoc.documentElement());
    EXPECT_NE(plain, changed);
    EXPECT_EQ(plain.meanResolution.value(), -1.0);
    EXPECT_TRUE(plain.mosaicVisib);
    EXPECT_TRUE(plain.mosaicGainc);
    EXPECT_FALSE(plain.dsmPNG);
    plain.meanResolution = changed.meanResolution;
    plain.mosaicVisib = plain.mosaicGainc = false;
    plain.dsmPNG = true;
    EXPECT_EQ(plain, changed);

    // Written again, the text is the same.
    EXPECT_EQ(written(back, true).toStdString(), written(changed, true).toStdString());
}

TEST(OrthoParams, PartialElementChangesOnlyWhatItNames)
{
    const OrthoParams start = allChanged();

    // No ortho element at all, or one among other children: untouched / read.
    EXPECT_EQ(loaded(QStringLiteral("<initial><runStep>true</runStep></initial>"), start), start);
    EXPECT_EQ(loaded(QStringLiteral("<ortho/>"), start), start);

    const OrthoParams p = loaded(QStringLiteral(
        "<initial/><ortho>"
        "<!-- a note --><dsmTIFF>true</dsmTIFF>"
        "<unknownKey>1</unknownKey>"
        "<mosaicVisib>yes</mosaicVisib>"
        "</ortho><ortho><dsmPNG>false</dsmPNG></ortho>"), start);
    OrthoParams expected = start;
    expected.dsmTIFF = true;
    expected.mosaicVisib = true;  // expert keys are read in any form
    EXPECT_EQ(p, expected);       // only the first ortho element counts
}

TEST(OrthoParams, SingleKeyReadingRules)
{
    struct Case {
        const char* body;
        std::function<bool(const OrthoParams&)> holds;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"<orthoResolution>0</orthoResolution>", [](auto& p) { return p.orthoResolution.value() == -1.0; }, "0 means one GSD"},
        {"<orthoResolution>-4</orthoResolution>", [](auto& p) { return p.orthoResolution.value() == -4.0; }, "multiple of GSD kept"},
        {"<gridDsmGridSpacing>0.0</gridDsmGridSpacing>", [](auto& p) { return p.gridDsmGridSpacing.value() == -1.0; }, "spacing 0"},
        {"<contourResolution>12.5</contourResolution>", [](auto& p) { return p.contourResolution.value() == 12.5; }, "contour resolution"},
        {"<meanResolution>0</meanResolution>", [](auto& p) { return p.meanResolution.value() == -1.0; }, "mean resolution 0"},
        {"<orthoResolution>abc</orthoResolution>", [](auto& p) { return p.orthoResolution.value() == -1.0; }, "unreadable number keeps value"},
        {"<dsmFilterSmoothingType>Medium</dsmFilterSmoothingType>", [](auto& p) { return p.dsmFilterSmoothingType == 1; }, "name"},
        {"<dsmFilterSmoothingType>Smooth</dsmFilterSmoothingType>", [](auto& p) { return p.dsmFilterSmoothingType == 0; }, "name"},
        {"<dsmFilterSmoothingType>medium</dsmFilterSmoothingType>", [](auto& p) { return p.dsmFilterSmoothingType == 2; }, "case counts"},
        {"<dsmFilterSmoothingType>1</dsmFilterSmoothingType>", [](auto& p) { return p.dsmFilterSmoothingType == 2; }, "numbers are not names"},
        {"<dsmFilterSmoothingType/>", [](auto& p) { return p.dsmFilterSmoothingType == 2; }, "empty"},
        {"<dsmMethod>Triangulation</dsmMethod>", [](auto& p) { return p.dsmMethod == OrthoParams::Triangulation; }, "method text"},
        {"<gridDsmXYZDelim>Comma</gridDsmXYZDelim>", [](auto& p) { return p.gridDsmXYZDelim == DelimComma; }, "delimiter text"},
        {"<contourMinLineSize>-3</contourMinLineSize>", [](auto& p) { return p.contourMinLineSize == -3; }, "integer"},
        {"<contourMinLineSize>2.5</contourMinLineSize>", [](auto& p) { return p.contourMinLineSize == 20; }, "not an integer"},
        {"<runStep>no</runStep>", [](auto& p) { return !p.runStep; }, "bool word"},
        {"<runStep>maybe</runStep>", [](auto& p) { return p.runStep; }, "unreadable bool keeps value"},
    };
    for (const Case& c : cases) {
        const OrthoParams p = loaded(QStringLiteral("<ortho>%1</ortho>").arg(QLatin1String(c.body)));
        EXPECT_TRUE(c.holds(p)) << c.what << ": " << c.body;
    }
}

TEST(OrthoParams, UnconvertibleTextsFailTheLoadAfterEarlierKeys)
{
    // runStep is read before dsmMethod and keeps its new value; mosaicTIFF
    // comes after and is not reached.
    OrthoParams p;
    QDomDocument doc;
    const QDomElement e = parent(QStringLiteral("<ortho><mosaicTIFF>false</mosaicTIFF>"
                                                "<dsmMethod>triangulation</dsmMethod>"
                                                "<runStep>false</runStep></ortho>"),
                                 doc);
    try {
        p.load(e);
        FAIL() << "no exception";
    } catch (const std::range_error& ex) {
        EXPECT_STREQ(ex.what(), "Error converting from text to DSMType: triangulation");
    }
    EXPECT_FALSE(p.runStep);
    EXPECT_TRUE(p.mosaicTIFF);
    EXPECT_EQ(p.dsmMethod, OrthoParams::InverseDistanceWeighting);

    EXPECT_THROW(loaded(QStringLiteral("<ortho><dsmMethod/></ortho>")), std::range_error);
    EXPECT_THROW(loaded(QStringLiteral("<ortho><gridDsmXYZDelim>Pipe</gridDsmXYZDelim></ortho>")),
                 text::bad_cast);
}

// ------------------------------------------------------ texts and tables

TEST(OrthoParams, DSMTypeTextsAndFailures)
{
    const std::pair<OrthoParams::DSMType, const char*> texts[] = {
        {OrthoParams::InverseDistanceWeighting, "InverseDistanceWeighting"},
        {OrthoParams::Triangulation, "Triangulation"}};
    for (const auto& [value, name] : texts) {
        EXPECT_EQ(text::toString(value), QLatin1String(name));
        EXPECT_EQ(text::fromString<OrthoParams::DSMType>(QLatin1String(name)), value);
    }

    for (const char* bad : {"triangulation", "Inverse Distance Weighting", " Triangulation", "", "0"}) {
        EXPECT_EQ(messageOf([&] { text::fromString<OrthoParams::DSMType>(QLatin1String(bad)); }),
                  std::string("Error converting from text to DSMType: ") + bad);
        EXPECT_THROW(text::fromString<OrthoParams::DSMType>(QLatin1String(bad)), std::range_error);
    }
    for (const int bad : {2, -1, 1000}) {
        const auto v = static_cast<OrthoParams::DSMType>(bad);
        EXPECT_EQ(messageOf([&] { text::toString(v); }),
                  "Error converting from DSMType to text: " + std::to_string(bad));
        EXPECT_THROW(text::toString(v), std::range_error);
    }
}

TEST(OrthoParams, OptionTablesAndDefaults)
{
    const OrthoParams p;
    EXPECT_EQ(p.dsmMethodNames.names(),
              (QStringList{"Inverse Distance Weighting", "Triangulation"}));
    EXPECT_EQ(p.dsmMethodNames.nameOf(p.dsmMethod), "Inverse Distance Weighting");
    EXPECT_EQ(p.dsmFilterSmoothingTypeNames.names(), (QStringList{"Smooth", "Medium", "Sharp"}));
    EXPECT_EQ(p.dsmFilterSmoothingTypeNames.nameOf(2), "Sharp");
    EXPECT_EQ(p.dsmFilterSmoothingTypeNames.nameOf(3), "");

    // Copies carry their tables.
    const OrthoParams copy = p;
    EXPECT_EQ(copy.dsmFilterSmoothingTypeNames.names(), p.dsmFilterSmoothingTypeNames.names());

    // Defaults not visible in the written element.
    EXPECT_TRUE(p.importedDsmPath.isEmpty());
    EXPECT_EQ(p.kmlMinZoom, 0);
    EXPECT_EQ(p.kmlMaxZoom, 0);
}

// ------------------------------------------------------------ queries

TEST(OrthoParams, OutputQueries)
{
    struct Case {
        const char* what;
        std::function<void(OrthoParams&)> set;
        bool any, grid, contours, mosaic, opaque, kml;
        QStringList gridList, contourList;
    };
    auto clearAll = [](OrthoParams& p) {
        p.dsmTIFF = p.mosaicTIFF = p.gridDsmXYZ = p.gridDsmLAS = p.gridDsmLAZ = false;
        p.contourSHP = p.contourPDF = p.contourDXF = false;
    };
    const std::vector<Case> cases = {
        {"defaults", [](OrthoParams&) {}, true, false, false, true, false, false, {}, {}},
        {"only contours and PNG",
         [&](OrthoParams& p) { clearAll(p); p.contourSHP = p.contourPDF = p.contourDXF = p.dsmPNG = true; },
         false, false, false, false, false, false, {}, {"shp", "pdf", "dxf"}},
        {"contours with DSM",
         [](OrthoParams& p) { p.contourDXF = true; },
         true, false, true, true, false, false, {}, {"dxf"}},
        {"contours, DSM tiles not merged",
         [](OrthoParams& p) { p.contourSHP = true; p.dsmTIFFMergeTiles = false; },
         true, false, false, true, false, false, {}, {"shp"}},
        {"grid LAZ and XYZ",
         [&](OrthoParams& p) { clearAll(p); p.gridDsmLAZ = p.gridDsmXYZ = true; },
         true, true, false, false, false, false, {"xyz", "laz"}, {}},
        {"grid LAS only", [](OrthoParams& p) { p.gridDsmLAS = true; },
         true, true, false, true, false, false, {"las"}, {}},
        {"opaque and KML mosaic",
         [](OrthoParams& p) { p.mosaicTIFFNoTransparency = p.mosaicKML = true; },
         true, false, false, true, true, true, {}, {}},
        {"opaque and KML without mosaic",
         [](OrthoParams& p) { p.mosaicTIFF = false; p.mosaicTIFFNoTransparency = p.mosaicKML = true; },
         true, false, false, false, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        OrthoParams p;
        c.set(p);
        EXPECT_EQ(p.hasAnyOutputChecked(), c.any) << c.what;
        EXPECT_EQ(p.shouldDoGridDSM(), c.grid) << c.what;
        EXPECT_EQ(p.shouldDoContours(), c.contours) << c.what;
        EXPECT_EQ(p.shouldDoMosaic(), c.mosaic) << c.what;
        EXPECT_EQ(p.shouldDoOpaqueMosaic(), c.opaque) << c.what;
        EXPECT_EQ(p.shouldDoKmlTiles(), c.kml) << c.what;
        EXPECT_EQ(p.gridDSMOutputList(), c.gridList) << c.what;
        EXPECT_EQ(p.contourOutputList(), c.contourList) << c.what;
    }
}

TEST(OrthoParams, ContoursByExtension)
{
    OrthoParams p;
    p.contourSHP = p.contourDXF = true;
    const std::pair<const char*, bool> cases[] = {{".shp", true}, {".pdf", false}, {".dxf", true},
                                                  {"shp", false}, {".SHP", false}, {"", false},
                                                  {".shp ", false}};
    for (const auto& [ext, expected] : cases)
        EXPECT_EQ(p.shouldDoContours(QLatin1String(ext)), expected) << ext;

    p.contourPDF = true;
    p.dsmTIFF = false;
    for (const char* ext : {".shp", ".pdf", ".dxf"})
        EXPECT_FALSE(p.shouldDoContours(QLatin1String(ext))) << "no DSM " << ext;
    p.dsmTIFF = true;
    p.dsmTIFFMergeTiles = false;
    for (const char* ext : {".shp", ".pdf", ".dxf"})
        EXPECT_FALSE(p.shouldDoContours(QLatin1String(ext))) << "unmerged " << ext;
}

TEST(OrthoParams, EqualityAndCompatibility)
{
    struct Case {
        const char* what;
        std::function<void(OrthoParams&)> change;
        bool equal, compatible;
    };
    const std::vector<Case> cases = {
        {"importedDsmPath", [](auto& p) { p.importedDsmPath = "x.tif"; }, true, true},
        {"kml zooms", [](auto& p) { p.kmlMinZoom = 2; p.kmlMaxZoom = 18; }, true, true},
        {"runStep", [](auto& p) { p.runStep = false; }, false, true},
        {"meanResolution", [](auto& p) { p.meanResolution.setCm(3.0); }, false, true},
        {"dsmMethod", [](auto& p) { p.dsmMethod = OrthoParams::Triangulation; }, false, false},
        {"dsmTIFF", [](auto& p) { p.dsmTIFF = false; }, false, false},
        {"dsmPNG", [](auto& p) { p.dsmPNG = true; }, false, false},
        {"gridDsmXYZ", [](auto& p) { p.gridDsmXYZ = true; }, false, false},
        {"gridDsmLAS", [](auto& p) { p.gridDsmLAS = true; }, false, false},
        {"gridDsmLAZ", [](auto& p) { p.gridDsmLAZ = true; }, false, false},
        {"gridDsmXYZDelim", [](auto& p) { p.gridDsmXYZDelim = DelimTab; }, false, false},
        {"contourSHP", [](auto& p) { p.contourSHP = true; }, false, false},
        {"contourPDF", [](auto& p) { p.contourPDF = true; }, false, false},
        {"contourDXF", [](auto& p) { p.contourDXF = true; }, false, false},
        {"contourElevationInterval", [](auto& p) { p.contourElevationInterval = 5; }, false, false},
        {"contourBase", [](auto& p) { p.contourBase = 1e-9; }, false, false},
        {"contourMinLineSize", [](auto& p) { p.contourMinLineSize = 21; }, false, false},
        {"mosaicTIFF", [](auto& p) { p.mosaicTIFF = false; }, false, false},
        {"mosaicTIFFNoTransparency", [](auto& p) { p.mosaicTIFFNoTransparency = true; }, false, false},
        {"mosaicKML", [](auto& p) { p.mosaicKML = true; }, false, false},
        {"dsmTIFFMergeTiles", [](auto& p) { p.dsmTIFFMergeTiles = false; }, false, false},
        {"mosaicTIFFMergeTiles", [](auto& p) { p.mosaicTIFFMergeTiles = false; }, false, false},
        {"dsmFilterUseNoiseFilter", [](auto& p) { p.dsmFilterUseNoiseFilter = false; }, false, false},
        {"dsmFilterUseSmoothing", [](auto& p) { p.dsmFilterUseSmoothing = false; }, false, false},
        {"dsmFilterSmoothingType", [](auto& p) { p.dsmFilterSmoothingType = 0; }, false, false},
        {"mosaicVisib", [](auto& p) { p.mosaicVisib = false; }, false, false},
        {"mosaicGainc", [](auto& p) { p.mosaicGainc = false; }, false, false},
        {"orthoResolution", [](auto& p) { p.orthoResolution.setCm(-2); }, false, false},
        {"gridDsmGridSpacing", [](auto& p) { p.gridDsmGridSpacing.setCm(50); }, false, false},
        {"contourResolution", [](auto& p) { p.contourResolution.setCm(99.5); }, false, false},
    };
    const OrthoParams base;
    for (const Case& c : cases) {
        OrthoParams other;
        c.change(other);
        EXPECT_EQ(base == other, c.equal) << c.what;
        EXPECT_EQ(base != other, !c.equal) << c.what;
        EXPECT_EQ(other == base, c.equal) << c.what;
        EXPECT_EQ(base.compatibleWith(other), c.compatible) << c.what;
        EXPECT_EQ(other.compatibleWith(base), c.compatible) << c.what;
    }
}

// ------------------------------------------- resolution, palette, region

TEST(OrthoResolution, SetAndResolveAgainstAReference)
{
    EXPECT_EQ(OrthoResolution().value(), -1.0);
    EXPECT_EQ(OrthoResolution(0.0).value(), 0.0);  // only setCm maps 0

    const std::pair<double, double> stored[] = {{0.0, -1.0}, {-0.0, -1.0}, {-4.0, -4.0},
                                                {2.5, 2.5}, {1e-12, 1e-12}};
    for (const auto& [in, out] : stored) {
        OrthoResolution r(7.0);
        r.setCm(in);
        EXPECT_EQ(r.value(), out) << in;
    }

    const OrthoResolution gsd(2.5);
    const std::pair<double, double> resolved[] = {{-1.0, 2.5}, {-4.0, 10.0}, {0.0, 0.0}, {12.0, 12.0}};
    for (const auto& [value, cm] : resolved)
        EXPECT_DOUBLE_EQ(OrthoResolution(value).cm(gsd), cm) << value;
}

TEST(ColorMapPalette, TextsBothWays)
{
    const char* const names[] = {"AsRGBA", "RGBA", "Atlas", "HSV", "RdYlGn",
                                 "Thermal", "Spectral", "Grays", "Blues", "Reds"};
    for (int v = 0; v < 10; ++v) {
        const auto palette = static_cast<cmap::Palette>(v);
        EXPECT_EQ(text::toString(palette), QLatin1String(names[v]));
        EXPECT_EQ(text::fromString<cmap::Palette>(QLatin1String(names[v])), palette);
    }
    for (const int bad : {-1, 10, 255})
        EXPECT_EQ(text::toString(static_cast<cmap::Palette>(bad)), "Unknown palette") << bad;
    for (const char* other : {"reds", "", " Reds", "Unknown palette", "0"})
        EXPECT_EQ(text::fromString<cmap::Palette>(QLatin1String(other)), cmap::RdYlGn) << other;
}

TEST(OrthoRegion, ValidityOfPolygons)
{
    using Ring = OrthoRegion::Ring;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Ring square{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const Ring triangle{{0, 0}, {0, 2}, {2, 0}, {0, 0}};
    struct Case {
        const char* what;
        OrthoRegion::Polygons polygons;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"no polygon", {}, false},
        {"closed square", {square}, true},
        {"closed triangle", {triangle}, true},
        {"open triangle", {{{0, 0}, {0, 2}, {2, 0}}}, true},
        {"two polygons", {square, triangle}, true},
        {"counter-clockwise square", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}, true},
        {"repeated vertex", {{{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}}, true},
        {"concave", {{{0, 0}, {0, 4}, {2, 1}, {4, 4}, {4, 0}, {0, 0}}}, true},
        {"one bad polygon of two", {square, {{0, 0}, {1, 1}}}, false},
        {"empty ring", {Ring{}}, false},
        {"two points", {{{0, 0}, {1, 1}}}, false},
        {"closed ring of three points", {{{0, 0}, {1, 1}, {0, 0}}}, false},
        {"all points equal", {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}, false},
        {"collinear", {{{0, 0}, {1, 1}, {2, 2}, {0, 0}}}, false},
        {"bow tie", {{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}}, false},
        {"touches itself at a vertex", {{{0, 0}, {0, 2}, {1, 1}, {2, 2}, {2, 0}, {1, 1}, {0, 0}}}, false},
        {"spike back along an edge", {{{0, 0}, {0, 2}, {0, 3}, {0, 2}, {2, 2}, {2, 0}, {0, 0}}}, false},
        {"vertex on another edge", {{{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 2}, {0, 0}}}, false},
        {"NaN coordinate", {{{0, 0}, {0, 1}, {nan, 1}, {1, 0}, {0, 0}}}, false},
        {"infinite coordinate", {{{0, 0}, {0, HUGE_VAL}, {1, 0}, {0, 0}}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrthoRegion(QStringLiteral("r"), c.polygons).isValid(), c.valid) << c.what;
}

TEST(OrthoRegion, ConstructionAndEquality)
{
    EXPECT_EQ(OrthoRegion::WHOLE_MAP, "__WholeMap__");
    const OrthoRegion::Polygons polys{{{0, 0}, {0, 1}, {1, 1}, {0, 0}}};
    const OrthoRegion a(QStringLiteral("Field"), polys);
    EXPECT_EQ(a.name(), "Field");
    EXPECT_EQ(a.polygons(), polys);  // kept as given, closing point included

    OrthoRegion::Polygons moved = polys;
    moved[0][1].x = 1e-12;
    const std::pair<OrthoRegion, bool> cases[] = {
        {OrthoRegion(QStringLiteral("Field"), polys), true},
        {OrthoRegion(QStringLiteral("field"), polys), false},
        {OrthoRegion(QStringLiteral("Field"), moved), false},
        {OrthoRegion(QStringLiteral("Field"), {}), false},
        {OrthoRegion(QStringLiteral("Field"), {polys[0], polys[0]}), false},
    };
    for (const auto& [other, equal] : cases) {
        EXPECT_EQ(a == other, equal) << other.name().toStdString();
        EXPECT_EQ(a != other, !equal);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const OrthoRegion withNan(QStringLiteral("n"), {{{nan, 0}, {0, 1}, {1, 1}}});
    EXPECT_NE(withNan, withNan);
    EXPECT_EQ(OrthoRegion(), OrthoRegion(QString(), {}));
}
