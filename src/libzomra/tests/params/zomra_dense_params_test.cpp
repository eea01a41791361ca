#include <gtest/gtest.h>

#include "libdense/zomra_dense_params.h"
#include <velkad/test/XmlFragment.h>

#include <zomra/text/Text.h>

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

// The element as the project file writes it: inside an open parent,
// auto-formatted with one tab per level.
QString written(const DenseParams& p)
{
    return velkad::test::writtenFragment([&](QXmlStreamWriter& w) {
        w.writeStartElement(QStringLiteral("options"));
        p.save(w);
        w.writeEndElement();
    });
}

DenseParams loaded(const QString& body, DenseParams p = DenseParams())
{
    QDomDocument doc;
    const QString text = QStringLiteral("<options>") + body + QStringLiteral("</options>");
    EXPECT_TRUE(doc.setContent(text)) << text.toStdString();
    p.load(doc.documentElement());
    return p;
}

QString dense(const QString& keys)
{
    return QStringLiteral("<dense>") + keys + QStringLiteral("</dense>");
}

const char* const kDefault =
    "<options>\n"
    "\t<dense>\n"
    "\t\t<runStep>true</runStep>\n"
    "\t\t<!--    Point Cloud    -->\n"
    "\t\t<!--Densification-->\n"
    "\t\t<pclImageDownscaleFactor>1</pclImageDownscaleFactor>\n"
    "\t\t<pclImageMultiscale>true</pclImageMultiscale>\n"
    "\t\t<pclDensity>Optimal</pclDensity>\n"
    "\t\t<pclMinNoMatches>3</pclMinNoMatches>\n"
    "\t\t<!--Export-->\n"
    "\t\t<pclExportLAS>true</pclExportLAS>\n"
    "\t\t<pclExportLAZ>false</pclExportLAZ>\n"
    "\t\t<pclExportPLY>false</pclExportPLY>\n"
    "\t\t<pclExportXYZ>false</pclExportXYZ>\n"
    "\t\t<pclExportXYZDelim>Space</pclExportXYZDelim>\n"
    "\t\t<pclExportMergeTiles>false</pclExportMergeTiles>\n"
    "\t\t<!--    3D Textured Mesh    -->\n"
    "\t\t<!--Generation-->\n"
    "\t\t<meshGenerate3dTexturedMesh>true</meshGenerate3dTexturedMesh>\n"
    "\t\t<!--Settings-->\n"
    "\t\t<meshResolution>Medium</meshResolution>\n"
    "\t\t<meshMaxOctreeDepth>12</meshMaxOctreeDepth>\n"
    "\t\t<meshTextureSize>8192</meshTextureSize>\n"
    "\t\t<meshDecimationCriteria>Quantitative</meshDecimationCriteria>\n"
    "\t\t<meshMaxTriangles>1000000</meshMaxTriangles>\n"
    "\t\t<meshDecimationStrategy>Sensitive</meshDecimationStrategy>\n"
    "\t\t<meshTextureColorBalancing>false</meshTextureColorBalancing>\n"
    "\t\t<!--Export-->\n"
    "\t\t<meshExportPLY>false</meshExportPLY>\n"
    "\t\t<meshExportFBX>true</meshExportFBX>\n"
    "\t\t<meshExportDXF>false</meshExportDXF>\n"
    "\t\t<meshExportOSGB>false</meshExportOSGB>\n"
    "\t\t<meshExportOBJ>true</meshExportOBJ>\n"
    "\t\t<meshExportTiledOBJ>false</meshExportTiledOBJ>\n"
    "\t\t<meshExportPDF3D>false</meshExportPDF3D>\n"
    "\t\t<meshExportPDF3DLogoPath></meshExportPDF3DLogoPath>\n"
    "\t\t<!--    Advanced    -->\n"
    "\t\t<!--Densification-->\n"
    "\t\t<pclWindowSize>7</pclWindowSize>\n"
    "\t\t<!--Image groups-->\n"
    "\t\t<pclImageGroups>\n"
    "\t\t\t<group name=\"\"/>\n"
    "\t\t</pclImageGroups>\n"
    "\t\t<meshGeometryImageGroups>\n"
    "\t\t\t<group name=\"\"/>\n"
    "\t\t</meshGeometryImageGroups>\n"
    "\t\t<meshTextureImageGroups>\n"
    "\t\t\t<group name=\"\"/>\n"
    "\t\t</meshTextureImageGroups>\n"
    "\t\t<!--Point cloud Filters-->\n"
    "\t\t<pclUseProcessingArea>true</pclUseProcessingArea>\n"
    "\t\t<pclUseAnnotations>true</pclUseAnnotations>\n"
    "\t\t<pclLimitDepthAutomatically>false</pclLimitDepthAutomatically>\n"
    "\t\t<!--Point cloud classification-->\n"
    "\t\t<pclTerrainClassf>false</pclTerrainClassf>\n"
    "\t\t<pclTerrainClassfMinLength>0.1000000000</pclTerrainClassfMinLength>\n"
    "\t\t<pclTerrainClassfMaxLength>400.0000000000</pclTerrainClassfMaxLength>\n"
    "\t\t<pclTerrainClassfMinHeight>0.1000000000</pclTerrainClassfMinHeight>\n"
    "\t\t<!--Mesh generation-->\n"
    "\t\t<meshSampleDensityDivider>1</meshSampleDensityDivider>\n"
    "\t\t<!--    ADD-ON options   -->\n"
    "\t\t<addOnUseSGM>false</addOnUseSGM>\n"
    "\t\t<addOnSGMOptimizeForDSM>true</addOnSGMOptimizeForDSM>\n"
    "\t\t<addOnSGMOverlapForward>-1</addOnSGMOverlapForward>\n"
    "\t\t<addOnSGMOverlapSideward>-1</addOnSGMOverlapSideward>\n"
    "\t</dense>\n"
    "</options>";

// Every stored option away from its default (choices to values their tables
// hold).
DenseParams allChanged()
{
    DenseParams p;
    p.runStep = false;
    p.pclImageDownscaleFactor = 3;
    p.pclDensity = 4;
    p.pclMinNoMatches = 6;
    p.pclWindowSize = 9;
    p.pclImageMultiscale = false;
    p.addOnUseSGM = true;
    p.addOnSGMOptimizeForDSM = false;
    p.addOnSGMOverlapForward = 80;
    p.addOnSGMOverlapSideward = 65;
    p.pclUseProcessingArea = false;
    p.pclUseAnnotations = false;
    p.pclLimitDepthAutomatically = true;
    p.pclImageGroups = QStringList{QStringLiteral("group1"), QStringLiteral("rgb & \"nir\"")};
    p.pclExportPLY = true;
    p.pclExportXYZ = true;
    p.pclExportLAS = false;
    p.pclExportLAZ = true;
    p.pclExportXYZDelim = DelimSemicolon;
    p.pclExportMergeTiles = true;
    p.pclTerrainClassf = true;
    p.pclTerrainClassfMinLength = 0.25;
    p.pclTerrainClassfMaxLength = 123.4567890123;
    p.pclTerrainClassfMinHeight = -2.5;
    p.meshGenerate3dTexturedMesh = false;
    p.meshResolution = DenseParams::Custom;
    p.meshMaxOctreeDepth = 14;
    p.meshTextureSize = 131072;
    p.meshDecimationCriteria = DenseParams::Qualitative;
    p.meshMaxTriangles = 250000;
    p.meshDecimationStrategy = 0.1f;
    p.meshTextureColorBalancing = true;
    p.meshGeometryImageGroups = QStringList{};
    p.meshTextureImageGroups = QStringList{QStringLiteral("thermal")};
    p.meshExportPLY = true;
    p.meshExportOBJ = false;
    p.meshExportTiledOBJ = true;
    p.meshExportFBX = false;
    p.meshExportDXF = true;
    p.meshExportOSGB = true;
    p.meshExportPDF3D = true;
    p.meshExportPDF3DLogoPath = QStringLiteral("/logos/<me>.png");
    p.meshSampleDensityDivider = 3;
    return p;
}

TEST(DenseParamsXml, DefaultsWriteTheExactElement)
{
    EXPECT_EQ(written(DenseParams()).toStdString(), kDefault);
}

TEST(DenseParamsXml, WrittenGroupsReadBackEqual)
{
    for (const DenseParams& original : {DenseParams(), allChanged()}) {
        const QString text = written(original);
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(text));
        DenseParams back;
        back.load(doc.documentElement());
        EXPECT_EQ(back, original) << text.toStdString();
        EXPECT_EQ(written(back), text);
    }
    // An empty list survives as an empty list, not as the "all groups" entry.
    const QString text = written(allChanged());
    EXPECT_TRUE(text.contains(QStringLiteral("<meshGeometryImageGroups></meshGeometryImageGroups>")) ||
                text.contains(QStringLiteral("<meshGeometryImageGroups/>")))
        << text.toStdString();
}

TEST(DenseParamsXml, AbsentElementOrKeysKeepCurrentValues)
{
    const DenseParams start = allChanged();
    EXPECT_EQ(loaded(QString(), start), start);
    EXPECT_EQ(loaded(QStringLiteral("<initial><pclDensity>High</pclDensity></initial>"), start), start);
    // A partial section changes only what it names: the point density of a
    // group whose section does not name it stays as it was.
    EXPECT_EQ(loaded(dense(QString()), start), start);

    DenseParams expected;
    expected.pclDensity = 4;
    EXPECT_EQ(loaded(dense(QStringLiteral("<pclDensity>Low</pclDensity>"))), expected);
}

TEST(DenseParamsXml, KeysReadPerKind)
{
    struct Case {
        const char* keys;
        std::function<void(DenseParams&)> expect; // applied to a default group
    };
    const std::vector<Case> cases = {
        // Choices outside their tables are dropped without a message.
        {"<pclImageDownscaleFactor>5</pclImageDownscaleFactor>", [](DenseParams&) {}},
        {"<meshTextureSize>3000</meshTextureSize>", [](DenseParams&) {}},
        {"<pclMinNoMatches>7</pclMinNoMatches><pclWindowSize>8</pclWindowSize>", [](DenseParams&) {}},
        {"<pclImageDownscaleFactor>0</pclImageDownscaleFactor><meshTextureSize>256</meshTextureSize>",
         [](DenseParams& p) {
             p.pclImageDownscaleFactor = 0;
             p.meshTextureSize = 256;
         }},
        // Label choices match the label exactly.
        {"<meshDecimationStrategy>Aggressive</meshDecimationStrategy>",
         [](DenseParams& p) { p.meshDecimationStrategy = 0.1f; }},
        {"<meshDecimationStrategy>aggressive</meshDecimationStrategy>", [](DenseParams&) {}},
        {"<meshDecimationCriteria>Qualitative</meshDecimationCriteria>",
         [](DenseParams& p) { p.meshDecimationCriteria = DenseParams::Qualitative; }},
        {"<meshDecimationCriteria></meshDecimationCriteria>", [](DenseParams&) {}},
        {"<meshResolution>Low</meshResolution>", [](DenseParams& p) { p.meshResolution = DenseParams::Low; }},
        {"<pclExportXYZDelim>Tab</pclExportXYZDelim>", [](DenseParams& p) { p.pclExportXYZDelim = DelimTab; }},
        // Plain numbers are taken without a range check; unreadable ones keep the value.
        {"<meshMaxOctreeDepth>-4</meshMaxOctreeDepth><addOnSGMOverlapForward>250</addOnSGMOverlapForward>",
         [](DenseParams& p) {
             p.meshMaxOctreeDepth = -4;
             p.addOnSGMOverlapForward = 250;
         }},
        {"<meshMaxTriangles>many</meshMaxTriangles>", [](DenseParams&) {}},
        // Group lists: an empty element empties; several elements add up.
        {"<pclImageGroups/>", [](DenseParams& p) { p.pclImageGroups.clear(); }},
        {"<meshTextureImageGroups><group name=\"a\"/><group/><other name=\"x\"/></meshTextureImageGroups>"
         "<meshTextureImageGroups><group name=\"b\"/></meshTextureImageGroups>",
         [](DenseParams& p) {
             p.meshTextureImageGroups = QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
         }},
    };
    for (const Case& c : cases) {
        DenseParams expected;
        c.expect(expected);
        EXPECT_EQ(loaded(dense(QString::fromUtf8(c.keys))), expected) << c.keys;
    }
}

TEST(DenseParamsXml, UnconvertibleTextsThrowAfterEarlierKeys)
{
    struct Case {
        const char* keys;
        const char* message; // empty: only the type is checked
    };
    const std::vector<Case> cases = {
        {"<runStep>false</runStep><pclDensity>Medium</pclDensity>",
         "Error converting from string to pclDensity: Medium"},
        {"<runStep>false</runStep><meshResolution>Ultra</meshResolution>",
         "Error converting from text to MeshSettings: Ultra"},
    };
    for (const Case& c : cases) {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<options>") + dense(QString::fromUtf8(c.keys)) +
                                   QStringLiteral("</options>")));
        DenseParams p;
        try {
            p.load(doc.documentElement());
            ADD_FAILURE() << "no exception for " << c.keys;
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(p.runStep) << c.keys;
    }

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<o><dense><pclExportXYZDelim>Pipe</pclExportXYZDelim></dense></o>")));
    DenseParams p;
    EXPECT_THROW(p.load(doc.documentElement()), text::bad_cast);
}

TEST(DenseParamsXml, SaveRefusesValuesWithoutTextBeforeWriting)
{
    DenseParams badDensity;
    badDensity.pclDensity = 3;
    DenseParams badResolution;
    badResolution.meshResolution = static_cast<DenseParams::MeshSettings>(9);
    for (const DenseParams& p : {badDensity, badResolution}) {
        QString out;
        QXmlStreamWriter w(&out);
        w.writeStartElement(QStringLiteral("options"));
        w.writeCharacters(QString()); // close the start tag so only new content would show
        const QString before = out;
        EXPECT_THROW(p.save(w), std::range_error);
        EXPECT_EQ(out, before);
    }
}

TEST(DenseParamsText, ConversionsBothWays)
{
    const std::vector<std::pair<int, const char*>> densities = {{1, "High"}, {2, "Optimal"}, {4, "Low"}};
    for (const auto& d : densities) {
        EXPECT_EQ(DenseParams::pclDensityToString(d.first), QString::fromUtf8(d.second));
        EXPECT_EQ(DenseParams::pclDensityFromString(QString::fromUtf8(d.second)), d.first);
    }
    try {
        DenseParams::pclDensityToString(3);
        ADD_FAILURE();
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Error converting from pclDensity to string: 3");
    }
    EXPECT_THROW(DenseParams::pclDensityFromString(QStringLiteral("high")), std::range_error);

    const std::vector<std::pair<DenseParams::MeshSettings, const char*>> settings = {
        {DenseParams::High, "High"}, {DenseParams::Medium, "Medium"},
        {DenseParams::Low, "Low"},   {DenseParams::Custom, "Custom"}};
    for (const auto& s : settings) {
        EXPECT_EQ(text::toString(s.first), QString::fromUtf8(s.second));
        EXPECT_EQ(text::fromString<DenseParams::MeshSettings>(QString::fromUtf8(s.second)), s.first);
    }
    try {
        text::toString(static_cast<DenseParams::MeshSettings>(-2));
        ADD_FAILURE();
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Error converting from MeshSettings to text: -2");
    }
}

TEST(DenseParamsNames, TablesGiveDisplayNames)
{
    const DenseParams p;
    EXPECT_EQ(p.pclImageDownscaleFactorNames.nameOf(1), QStringLiteral("1/2 (Half image size, Default)"));
    EXPECT_EQ(p.pclDensityNames.nameOf(4), QStringLiteral("Low (Fast)"));
    EXPECT_EQ(p.pclMinNoMatchesNames.names().join(','), QStringLiteral("2,3,4,5,6"));
    EXPECT_EQ(p.pclWindowSizeNames.nameOf(9), QStringLiteral("9x9 pixels"));
    EXPECT_EQ(p.meshResolutionNames.nameOf(DenseParams::Medium), QStringLiteral("Medium Resolution (default)"));
    EXPECT_EQ(p.meshTextureSizeNames.table().size(), 10u);
    EXPECT_EQ(p.meshTextureSizeNames.nameOf(131072), QStringLiteral("131072x131072"));
    EXPECT_EQ(p.meshDecimationStrategyNames.nameOf(0.1f), QStringLiteral("Aggressive"));
    // A value missing from its table has no name.
    EXPECT_EQ(p.meshTextureSizeNames.nameOf(3000), QString());
    EXPECT_EQ(p.pclDensityNames.nameOf(3), QString());
}

TEST(DenseParamsQueries, MeshOutputByExtension)
{
    DenseParams all;
    all.meshExportPLY = all.meshExportOBJ = all.meshExportFBX = all.meshExportDXF = all.meshExportOSGB = true;
    all.meshExportPDF3D = true;
    DenseParams none = all;
    none.meshExportPLY = none.meshExportOBJ = none.meshExportFBX = none.meshExportDXF = none.meshExportOSGB = false;
    DenseParams off = all;
    off.meshGenerate3dTexturedMesh = false;

    for (const char* ext : {".ply", ".obj", ".fbx", ".dxf", ".osgb"}) {
        const QString e = QString::fromUtf8(ext);
        EXPECT_TRUE(all.shouldDoMeshOutput(e)) << ext;
        EXPECT_FALSE(none.shouldDoMeshOutput(e)) << ext;
        EXPECT_FALSE(off.shouldDoMeshOutput(e)) << ext;
    }
    for (const char* ext : {".pdf", ".PLY", "ply", "", ".las"})
        EXPECT_FALSE(all.shouldDoMeshOutput(QString::fromUtf8(ext))) << ext;
    // Each flag answers for its own extension only.
    const DenseParams defaults;
    EXPECT_TRUE(defaults.shouldDoMeshOutput(QStringLiteral(".obj")));
    EXPECT_TRUE(defaults.shouldDoMeshOutput(QStringLiteral(".fbx")));
    EXPECT_FALSE(defaults.shouldDoMeshOutput(QStringLiteral(".ply")));
}

TEST(DenseParamsQueries, MeshOutputsByName)
{
    DenseParams p;
    p.meshExportPLY = p.meshExportOBJ = p.meshExportTiledOBJ = p.meshExportFBX = p.meshExportDXF = true;
    p.meshExportOSGB = p.meshExportPDF3D = true;
    EXPECT_EQ(p.meshOutputsToList(), (QStringList{"ply", "fbx", "dxf", "obj", "tiledtexture", "3dpdf"}));
    // The flags alone decide, whether or not the mesh is generated.
    p.meshGenerate3dTexturedMesh = false;
    p.meshExportPLY = p.meshExportFBX = p.meshExportDXF = false;
    EXPECT_EQ(p.meshOutputsToList(), (QStringList{"obj", "tiledtexture", "3dpdf"}));
    p.meshExportOBJ = p.meshExportTiledOBJ = p.meshExportPDF3D = false;
    EXPECT_TRUE(p.meshOutputsToList().isEmpty()); // ".osgb" alone is not named
}

TEST(DenseParamsQueries, AnyMeshOutputCountsFourFormats)
{
    DenseParams p;
    p.meshExportPLY = p.meshExportOBJ = p.meshExportFBX = p.meshExportDXF = false;
    p.meshExportOSGB = p.meshExportTiledOBJ = p.meshExportPDF3D = true;
    EXPECT_FALSE(p.shouldDoMeshOutput()); // level-of-detail, tiled and PDF outputs alone
    for (bool DenseParams::*flag :
         {&DenseParams::meshExportPLY, &DenseParams::meshExportOBJ, &DenseParams::meshExportFBX,
          &DenseParams::meshExportDXF}) {
        DenseParams q = p;
        q.*flag = true;
        EXPECT_TRUE(q.shouldDoMeshOutput());
        q.meshGenerate3dTexturedMesh = false;
        EXPECT_FALSE(q.shouldDoMeshOutput());
    }
}

TEST(DenseParamsQueries, PointCloudExtensionsInFixedOrder)
{
    DenseParams p;
    EXPECT_EQ(p.pclOutputExtensions(), QStringList{".las"});
    p.pclExportPLY = p.pclExportLAZ = p.pclExportXYZ = true;
    EXPECT_EQ(p.pclOutputExtensions(), (QStringList{".ply", ".las", ".laz", ".xyz"}));
    p.pclExportPLY = p.pclExportLAS = p.pclExportLAZ = p.pclExportXYZ = false;
    EXPECT_TRUE(p.pclOutputExtensions().isEmpty());
}

TEST(DenseParamsQueries, AllGroupsOnlyForTheSingleEmptyEntry)
{
    struct Case {
        QStringList groups;
        bool all;
    };
    const std::vector<Case> cases = {
        {QStringList{QString()}, true},
        {QStringList{}, false},
        {QStringList{"group1"}, false},
        {QStringList{QString(), QString()}, false},
        {QStringList{QString(), "group1"}, false},
    };
    for (const Case& c : cases) {
        DenseParams p;
        p.pclImageGroups = c.groups;
        EXPECT_EQ(p.allDenseGroupsEnabled(), c.all) << c.groups.join(',').toStdString();
        EXPECT_TRUE(p.allMeshGeomGroupsEnabled());
        p.meshGeometryImageGroups = c.groups;
        EXPECT_EQ(p.allMeshGeomGroupsEnabled(), c.all);
        EXPECT_TRUE(p.allMeshTexGroupsEnabled());
        p.meshTextureImageGroups = c.groups;
        EXPECT_EQ(p.allMeshTexGroupsEnabled(), c.all);
    }
    // An empty element read from a file gives the empty list.
    DenseParams p;
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<options><dense><pclImageGroups/></dense></options>")));
    p.load(doc.documentElement());
    EXPECT_TRUE(p.pclImageGroups.isEmpty());
    EXPECT_FALSE(p.allDenseGroupsEnabled());
}

TEST(DenseParamsCompare, EqualityAndCompatibility)
{
    struct Case {
        const char* what;
        std::function<void(DenseParams&)> change;
        bool compatible;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"runStep", [](DenseParams& p) { p.runStep = false; }, true},
        {"logo path", [](DenseParams& p) { p.meshExportPDF3DLogoPath = QStringLiteral("x.png"); }, true},
        {"octree depth at Medium", [](DenseParams& p) { p.meshMaxOctreeDepth = 9; }, true},
        {"tile size at Medium", [](DenseParams& p) { p.meshMaxTextureTileSize = 4096; }, true},
        {"resolution", [](DenseParams& p) { p.meshResolution = DenseParams::High; }, false},
        {"density", [](DenseParams& p) { p.pclDensity = 1; }, false},
        {"group list order",
         [](DenseParams& p) { p.pclImageGroups = QStringList{QStringLiteral("b"), QStringLiteral("a")}; }, false},
        {"delimiter", [](DenseParams& p) { p.pclExportXYZDelim = DelimComma; }, false},
        {"PDF export", [](DenseParams& p) { p.meshExportPDF3D = true; }, false},
        {"sample divider", [](DenseParams& p) { p.meshSampleDensityDivider = 2; }, false},
        {"overlap", [](DenseParams& p) { p.addOnSGMOverlapSideward = 60; }, false},
        {"NaN length", [nan](DenseParams& p) { p.pclTerrainClassfMinLength = nan; }, false},
        {"normal deviation", [](DenseParams& p) { p.meshMaxNormalDeviation = 30.0f; }, true},
    };
    const DenseParams base;
    EXPECT_TRUE(base == DenseParams());
    for (const Case& c : cases) {
        DenseParams other = base;
        c.change(other);
        EXPECT_FALSE(other == base) << c.what;
        EXPECT_TRUE(other != base) << c.what;
        EXPECT_EQ(other.compatibleWith(base), c.compatible) << c.what;
        EXPECT_EQ(base.compatibleWith(other), c.compatible) << c.what;
    }

    // With the Custom preset the custom mesh members decide, on either side.
    DenseParams customA = base;
    customA.meshResolution = DenseParams::Custom;
    DenseParams customB = customA;
    EXPECT_TRUE(customA.compatibleWith(customB));
    customB.meshMaxTriangles = 10;
    EXPECT_FALSE(customA.compatibleWith(customB));
    customB = customA;
    customB.meshMaxNormalDeviation = 10.0f;
    EXPECT_FALSE(customA.compatibleWith(customB));
    EXPECT_FALSE(customA.compatibleWith(base));
    EXPECT_FALSE(base.compatibleWith(customA));

    // A NaN makes a group unequal even to itself.
    DenseParams withNan = base;
    withNan.pclTerrainClassfMaxLength = nan;
    EXPECT_FALSE(withNan == withNan);
}

} // namespace
