#include "libdense/zomra_dense_params.h"

#include "libzomra/params/zomra_option_fields.h"

#include <zomra/xml/Xml.h>

#include <stdexcept>
#include <string>

namespace zomra {

namespace {
const QString kDense = QStringLiteral("dense");
const QString kGroup = QStringLiteral("group");
const QString kName = QStringLiteral("name");

void writeGroups(QXmlStreamWriter& w, const QString& key, const QStringList& groups)
{
    w.writeStartElement(key);
    for (const QString& g : groups) {
        w.writeStartElement(kGroup);
        xml::writeValue(w, kName, g);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// `list` and every following sibling element of its name contribute their
// `group` children in document order.
void readGroups(QDomElement list, QStringList& groups)
{
    const QString key = list.tagName();
    groups.clear();
    for (; !list.isNull(); list = list.nextSiblingElement(key)) {
        for (QDomElement g = list.firstChildElement(kGroup); !g.isNull(); g = g.nextSiblingElement(kGroup))
            groups << xml::readValue(g, kName, QString());
    }
}

// A list of image groups: a child element `key` holding one `group` (its
// name in `name`) per entry.
OptionField<DenseParams> imageGroups(const char* key, QStringList DenseParams::*m)
{
    const QString k = QString::fromLatin1(key);
    return OptionField<DenseParams>::element(
        key, m, [k, m](QXmlStreamWriter& w, const DenseParams& p, bool) { writeGroups(w, k, p.*m); },
        [m](const QDomElement& list, DenseParams& p) { readGroups(list, p.*m); });
}

// The members that decide the result of a mesh made with the Custom preset.
bool sameCustomMesh(const DenseParams& a, const DenseParams& b)
{
    return a.meshMaxOctreeDepth == b.meshMaxOctreeDepth && a.meshTextureSize == b.meshTextureSize &&
           a.meshMaxTextureTileSize == b.meshMaxTextureTileSize &&
           a.meshDecimationCriteria == b.meshDecimationCriteria && a.meshMaxTriangles == b.meshMaxTriangles &&
           a.meshDecimationStrategy == b.meshDecimationStrategy &&
           a.meshMaxNormalDeviation == b.meshMaxNormalDeviation;
}

// compatibleWith apart from the mesh preset.
bool sameResults(const DenseParams& a, const DenseParams& b)
{
    return a.pclImageDownscaleFactor == b.pclImageDownscaleFactor && a.pclDensity == b.pclDensity &&
           a.pclMinNoMatches == b.pclMinNoMatches && a.pclWindowSize == b.pclWindowSize &&
           a.pclImageMultiscale == b.pclImageMultiscale && a.addOnUseSGM == b.addOnUseSGM &&
           a.addOnSGMOptimizeForDSM == b.addOnSGMOptimizeForDSM &&
           a.addOnSGMOverlapForward == b.addOnSGMOverlapForward &&
           a.addOnSGMOverlapSideward == b.addOnSGMOverlapSideward &&
           a.pclUseProcessingArea == b.pclUseProcessingArea && a.pclUseAnnotations == b.pclUseAnnotations &&
           a.pclLimitDepthAutomatically == b.pclLimitDepthAutomatically &&
           a.pclImageGroups == b.pclImageGroups && a.meshGeometryImageGroups == b.meshGeometryImageGroups &&
           a.meshTextureImageGroups == b.meshTextureImageGroups && a.pclExportPLY == b.pclExportPLY &&
           a.pclExportXYZ == b.pclExportXYZ && a.pclExportLAS == b.pclExportLAS &&
           a.pclExportLAZ == b.pclExportLAZ && a.pclExportXYZDelim == b.pclExportXYZDelim &&
           a.pclExportMergeTiles == b.pclExportMergeTiles && a.pclTerrainClassf == b.pclTerrainClassf &&
           a.pclTerrainClassfMinLength == b.pclTerrainClassfMinLength &&
           a.pclTerrainClassfMaxLength == b.pclTerrainClassfMaxLength &&
           a.pclTerrainClassfMinHeight == b.pclTerrainClassfMinHeight &&
           a.meshGenerate3dTexturedMesh == b.meshGenerate3dTexturedMesh &&
           a.meshTextureColorBalancing == b.meshTextureColorBalancing && a.meshExportPLY == b.meshExportPLY &&
           a.meshExportOBJ == b.meshExportOBJ && a.meshExportTiledOBJ == b.meshExportTiledOBJ &&
           a.meshExportFBX == b.meshExportFBX && a.meshExportDXF == b.meshExportDXF &&
           a.meshExportOSGB == b.meshExportOSGB && a.meshExportPDF3D == b.meshExportPDF3D &&
           a.meshSampleDensityDivider == b.meshSampleDensityDivider;
}

// Texture sides: the powers of two from 256 to 131072, "256x256" and so on.
OptionMap<int> textureSizeNames()
{
    return OptionMap<int>{{256, QStringLiteral("256x256")},
                          {512, QStringLiteral("512x512")},
                          {1024, QStringLiteral("1024x1024")},
                          {2048, QStringLiteral("2048x2048")},
                          {4096, QStringLiteral("4096x4096")},
                          {8192, QStringLiteral("8192x8192")},
                          {16384, QStringLiteral("16384x16384")},
                          {32768, QStringLiteral("32768x32768")},
                          {65536, QStringLiteral("65536x65536")},
                          {131072, QStringLiteral("131072x131072")}};
}
} // namespace

DenseParams::DenseParams()
    : pclImageDownscaleFactorNames{{0, QStringLiteral("1 (Original image size, Slow)")},
                                   {1, QStringLiteral("1/2 (Half image size, Default)")},
                                   {2, QStringLiteral("1/4 (Quarter image size, Fast)")},
                                   {3, QStringLiteral("1/8 (Eighth image size, Tolerant)")}},
      pclDensityNames{{1, QStringLiteral("High (Slow)")},
                      {2, QStringLiteral("Optimal")},
                      {4, QStringLiteral("Low (Fast)")}},
      pclMinNoMatchesNames{{2, QStringLiteral("2")},
                           {3, QStringLiteral("3")},
                           {4, QStringLiteral("4")},
                           {5, QStringLiteral("5")},
                           {6, QStringLiteral("6")}},
      pclWindowSizeNames{{7, QStringLiteral("7x7 pixels")}, {9, QStringLiteral("9x9 pixels")}},
      meshResolutionNames{{High, QStringLiteral("High Resolution")},
                          {Medium, QStringLiteral("Medium Resolution (default)")},
                          {Low, QStringLiteral("Low Resolution")},
                          {Custom, QStringLiteral("Custom")}},
      meshTextureSizeNames(textureSizeNames()),
      meshDecimationCriteriaNames{{Quantitative, QStringLiteral("Quantitative")},
                                  {Qualitative, QStringLiteral("Qualitative")}},
      meshDecimationStrategyNames{{0.001f, QStringLiteral("Sensitive")}, {0.1f, QStringLiteral("Aggressive")}}
{
}

const OptionFields<DenseParams>& DenseParams::fields()
{
    using D = DenseParams;
    using F = OptionField<D>;
    static const OptionFields<D> table(kDense, {
        F::boolean("runStep", &D::runStep),
        F::choice("pclImageDownscaleFactor", &D::pclImageDownscaleFactor, &D::pclImageDownscaleFactorNames)
            .comment("    Point Cloud    ").comment("Densification"),
        F::boolean("pclImageMultiscale", &D::pclImageMultiscale),
        F::converted("pclDensity", &D::pclDensity, &D::pclDensityToString, &D::pclDensityFromString,
                     &D::pclDensityNames),
        F::choice("pclMinNoMatches", &D::pclMinNoMatches, &D::pclMinNoMatchesNames),
        F::boolean("pclExportLAS", &D::pclExportLAS).comment("Export"),
        F::boolean("pclExportLAZ", &D::pclExportLAZ),
        F::boolean("pclExportPLY", &D::pclExportPLY),
        F::boolean("pclExportXYZ", &D::pclExportXYZ),
        F::enumeration("pclExportXYZDelim", &D::pclExportXYZDelim),
        F::boolean("pclExportMergeTiles", &D::pclExportMergeTiles),
        F::boolean("meshGenerate3dTexturedMesh", &D::meshGenerate3dTexturedMesh)
            .comment("    3D Textured Mesh    ").comment("Generation"),
        F::enumeration("meshResolution", &D::meshResolution, &D::meshResolutionNames).comment("Settings"),
        F::integer("meshMaxOctreeDepth", &D::meshMaxOctreeDepth),
        F::choice("meshTextureSize", &D::meshTextureSize, &D::meshTextureSizeNames),
        F::name("meshDecimationCriteria", &D::meshDecimationCriteria, &D::meshDecimationCriteriaNames),
        F::integer("meshMaxTriangles", &D::meshMaxTriangles),
        F::name("meshDecimationStrategy", &D::meshDecimationStrategy, &D::meshDecimationStrategyNames),
        F::boolean("meshTextureColorBalancing", &D::meshTextureColorBalancing),
        F::boolean("meshExportPLY", &D::meshExportPLY).comment("Export"),
        F::boolean("meshExportFBX", &D::meshExportFBX),
        F::boolean("meshExportDXF", &D::meshExportDXF),
        F::boolean("meshExportOSGB", &D::meshExportOSGB),
        F::boolean("meshExportOBJ", &D::meshExportOBJ),
        F::boolean("meshExportTiledOBJ", &D::meshExportTiledOBJ),
        F::boolean("meshExportPDF3D", &D::meshExportPDF3D),
        F::text("meshExportPDF3DLogoPath", &D::meshExportPDF3DLogoPath),
        F::choice("pclWindowSize", &D::pclWindowSize, &D::pclWindowSizeNames)
            .comment("    Advanced    ").comment("Densification"),
        imageGroups("pclImageGroups", &D::pclImageGroups).comment("Image groups"),
        imageGroups("meshGeometryImageGroups", &D::meshGeometryImageGroups),
        imageGroups("meshTextureImageGroups", &D::meshTextureImageGroups),
        F::boolean("pclUseProcessingArea", &D::pclUseProcessingArea).comment("Point cloud Filters"),
        F::boolean("pclUseAnnotations", &D::pclUseAnnotations),
        F::boolean("pclLimitDepthAutomatically", &D::pclLimitDepthAutomatically),
        F::boolean("pclTerrainClassf", &D::pclTerrainClassf).comment("Point cloud classification"),
        F::real("pclTerrainClassfMinLength", &D::pclTerrainClassfMinLength),
        F::real("pclTerrainClassfMaxLength", &D::pclTerrainClassfMaxLength),
        F::real("pclTerrainClassfMinHeight", &D::pclTerrainClassfMinHeight),
        F::integer("meshSampleDensityDivider", &D::meshSampleDensityDivider).comment("Mesh generation"),
        F::boolean("addOnUseSGM", &D::addOnUseSGM).comment("    ADD-ON options   "),
        F::boolean("addOnSGMOptimizeForDSM", &D::addOnSGMOptimizeForDSM),
        F::integer("addOnSGMOverlapForward", &D::addOnSGMOverlapForward),
        F::integer("addOnSGMOverlapSideward", &D::addOnSGMOverlapSideward),
    });
    return table;
}

void DenseParams::save(QXmlStreamWriter& w) const
{
    fields().save(w, *this, true);
}

void DenseParams::load(const QDomElement& parent)
{
    fields().load(parent, *this);
}

bool DenseParams::compatibleWith(const DenseParams& other) const
{
    if (meshResolution == Custom) {
        if (other.meshResolution != Custom || !sameCustomMesh(*this, other))
            return false;
    } else if (meshResolution != other.meshResolution) {
        return false;
    }
    return sameResults(*this, other);
}

bool DenseParams::shouldDoMeshOutput(const QString& extension) const
{
    if (!meshGenerate3dTexturedMesh)
        return false;
    if (extension == QLatin1String(".ply"))
        return meshExportPLY;
    if (extension == QLatin1String(".obj"))
        return meshExportOBJ;
    if (extension == QLatin1String(".fbx"))
        return meshExportFBX;
    if (extension == QLatin1String(".dxf"))
        return meshExportDXF;
    if (extension == QLatin1String(".osgb"))
        return meshExportOSGB;
    return false;
}

QString DenseParams::pclDensityToString(int density)
{
    switch (density) {
    case 1: return QStringLiteral("High");
    case 2: return QStringLiteral("Optimal");
    case 4: return QStringLiteral("Low");
    default: break;
    }
    throw std::range_error("Error converting from pclDensity to string: " + std::to_string(density));
}

int DenseParams::pclDensityFromString(const QString& text)
{
    if (text == QLatin1String("High"))
        return 1;
    if (text == QLatin1String("Optimal"))
        return 2;
    if (text == QLatin1String("Low"))
        return 4;
    throw std::range_error("Error converting from string to pclDensity: " + text.toStdString());
}

bool operator==(const DenseParams& a, const DenseParams& b)
{
    return a.runStep == b.runStep && a.meshResolution == b.meshResolution &&
           a.meshExportPDF3DLogoPath == b.meshExportPDF3DLogoPath && sameCustomMesh(a, b) && sameResults(a, b);
}

bool operator!=(const DenseParams& a, const DenseParams& b)
{
    return !(a == b);
}

namespace text {

template <>
QString toString<DenseParams::MeshSettings>(const DenseParams::MeshSettings& value)
{
    switch (value) {
    case DenseParams::High: return QStringLiteral("High");
    case DenseParams::Medium: return QStringLiteral("Medium");
    case DenseParams::Low: return QStringLiteral("Low");
    case DenseParams::Custom: return QStringLiteral("Custom");
    }
    throw std::range_error("Error converting from MeshSettings to text: " +
                           std::to_string(static_cast<std::int32_t>(value)));
}

template <>
DenseParams::MeshSettings fromString<DenseParams::MeshSettings>(const QString& text)
{
    if (text == QLatin1String("High"))
        return DenseParams::High;
    if (text == QLatin1String("Medium"))
        return DenseParams::Medium;
    if (text == QLatin1String("Low"))
        return DenseParams::Low;
    if (text == QLatin1String("Custom"))
        return DenseParams::Custom;
    throw std::range_error("Error converting from text to MeshSettings: " + text.toStdString());
}

} // namespace text

} // namespace zomra

namespace zomra {

namespace {

bool allGroups(const QStringList& groups)
{
    return groups.size() == 1 && groups.front().isEmpty();
}

} // namespace

bool DenseParams::allDenseGroupsEnabled() const
{
    return allGroups(pclImageGroups);
}

bool DenseParams::allMeshGeomGroupsEnabled() const
{
    return allGroups(meshGeometryImageGroups);
}

bool DenseParams::allMeshTexGroupsEnabled() const
{
    return allGroups(meshTextureImageGroups);
}

bool DenseParams::shouldDoMeshOutput() const
{
    for (const char* ext : {".ply", ".obj", ".fbx", ".dxf"})
        if (shouldDoMeshOutput(QString::fromLatin1(ext)))
            return true;
    return false;
}

QStringList DenseParams::pclOutputExtensions() const
{
    QStringList extensions;
    if (pclExportPLY)
        extensions << ".ply";
    if (pclExportLAS)
        extensions << ".las";
    if (pclExportLAZ)
        extensions << ".laz";
    if (pclExportXYZ)
        extensions << ".xyz";
    return extensions;
}

QStringList DenseParams::meshOutputsToList() const
{
    QStringList outputs;
    if (meshExportPLY)
        outputs << QStringLiteral("ply");
    if (meshExportFBX)
        outputs << QStringLiteral("fbx");
    if (meshExportDXF)
        outputs << QStringLiteral("dxf");
    if (meshExportOBJ)
        outputs << QStringLiteral("obj");
    if (meshExportTiledOBJ)
        outputs << QStringLiteral("tiledtexture");
    if (meshExportPDF3D)
        outputs << QStringLiteral("3dpdf");
    return outputs;
}

} // namespace zomra
