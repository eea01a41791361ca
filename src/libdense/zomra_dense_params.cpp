#include "libdense/zomra_dense_params.h"

#include "libzomra/params/zomra_option_xml.h"

#include <zomra/xml/Xml.h>

#include <stdexcept>
#include <string>

namespace zomra {

namespace {
const QString kDense = QStringLiteral("dense");
const QString kGroup = QStringLiteral("group");
const QString kName = QStringLiteral("name");
constexpr int kPrecision = 10;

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

// Every element `key` of e contributes its `group` children in document
// order; without any such element the list is left as it is.
void readGroups(const QDomElement& e, const QString& key, QStringList& groups)
{
    QDomElement list = e.firstChildElement(key);
    if (list.isNull())
        return;
    groups.clear();
    for (; !list.isNull(); list = list.nextSiblingElement(key)) {
        for (QDomElement g = list.firstChildElement(kGroup); !g.isNull(); g = g.nextSiblingElement(kGroup))
            groups << xml::readValue(g, kName, QString());
    }
}

// An integer choice: the value read is kept only when the table knows it.
void readChoice(const QDomElement& e, const QString& key, const OptionMap<int>& names, int& value)
{
    const int read = xml::readTag(e, key, value);
    if (names.contains(read))
        value = read;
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

void DenseParams::save(QXmlStreamWriter& w) const
{
    // Convert first: an unconvertible value must not leave a half-written element.
    const QString density = pclDensityToString(pclDensity);
    const QString resolution = text::toString(meshResolution);

    w.writeStartElement(kDense);
    xml::writeTag(w, QStringLiteral("runStep"), runStep);

    w.writeComment(QStringLiteral("    Point Cloud    "));
    w.writeComment(QStringLiteral("Densification"));
    xml::writeTag(w, QStringLiteral("pclImageDownscaleFactor"), pclImageDownscaleFactor);
    xml::writeTag(w, QStringLiteral("pclImageMultiscale"), pclImageMultiscale);
    xml::writeTag(w, QStringLiteral("pclDensity"), density);
    xml::writeTag(w, QStringLiteral("pclMinNoMatches"), pclMinNoMatches);

    w.writeComment(QStringLiteral("Export"));
    xml::writeTag(w, QStringLiteral("pclExportLAS"), pclExportLAS);
    xml::writeTag(w, QStringLiteral("pclExportLAZ"), pclExportLAZ);
    xml::writeTag(w, QStringLiteral("pclExportPLY"), pclExportPLY);
    xml::writeTag(w, QStringLiteral("pclExportXYZ"), pclExportXYZ);
    xml::writeTag(w, QStringLiteral("pclExportXYZDelim"), text::toString(pclExportXYZDelim));
    xml::writeTag(w, QStringLiteral("pclExportMergeTiles"), pclExportMergeTiles);

    w.writeComment(QStringLiteral("    3D Textured Mesh    "));
    w.writeComment(QStringLiteral("Generation"));
    xml::writeTag(w, QStringLiteral("meshGenerate3dTexturedMesh"), meshGenerate3dTexturedMesh);

    w.writeComment(QStringLiteral("Settings"));
    xml::writeTag(w, QStringLiteral("meshResolution"), resolution);
    xml::writeTag(w, QStringLiteral("meshMaxOctreeDepth"), meshMaxOctreeDepth);
    xml::writeTag(w, QStringLiteral("meshTextureSize"), meshTextureSize);
    xml::writeTag(w, QStringLiteral("meshDecimationCriteria"), meshDecimationCriteriaNames.nameOf(meshDecimationCriteria));
    xml::writeTag(w, QStringLiteral("meshMaxTriangles"), meshMaxTriangles);
    xml::writeTag(w, QStringLiteral("meshDecimationStrategy"), meshDecimationStrategyNames.nameOf(meshDecimationStrategy));
    xml::writeTag(w, QStringLiteral("meshTextureColorBalancing"), meshTextureColorBalancing);

    w.writeComment(QStringLiteral("Export"));
    xml::writeTag(w, QStringLiteral("meshExportPLY"), meshExportPLY);
    xml::writeTag(w, QStringLiteral("meshExportFBX"), meshExportFBX);
    xml::writeTag(w, QStringLiteral("meshExportDXF"), meshExportDXF);
    xml::writeTag(w, QStringLiteral("meshExportOSGB"), meshExportOSGB);
    xml::writeTag(w, QStringLiteral("meshExportOBJ"), meshExportOBJ);
    xml::writeTag(w, QStringLiteral("meshExportTiledOBJ"), meshExportTiledOBJ);
    xml::writeTag(w, QStringLiteral("meshExportPDF3D"), meshExportPDF3D);
    xml::writeTag(w, QStringLiteral("meshExportPDF3DLogoPath"), meshExportPDF3DLogoPath);

    w.writeComment(QStringLiteral("    Advanced    "));
    w.writeComment(QStringLiteral("Densification"));
    xml::writeTag(w, QStringLiteral("pclWindowSize"), pclWindowSize);

    w.writeComment(QStringLiteral("Image groups"));
    writeGroups(w, QStringLiteral("pclImageGroups"), pclImageGroups);
    writeGroups(w, QStringLiteral("meshGeometryImageGroups"), meshGeometryImageGroups);
    writeGroups(w, QStringLiteral("meshTextureImageGroups"), meshTextureImageGroups);

    w.writeComment(QStringLiteral("Point cloud Filters"));
    xml::writeTag(w, QStringLiteral("pclUseProcessingArea"), pclUseProcessingArea);
    xml::writeTag(w, QStringLiteral("pclUseAnnotations"), pclUseAnnotations);
    xml::writeTag(w, QStringLiteral("pclLimitDepthAutomatically"), pclLimitDepthAutomatically);

    w.writeComment(QStringLiteral("Point cloud classification"));
    xml::writeTag(w, QStringLiteral("pclTerrainClassf"), pclTerrainClassf);
    xml::writeTag(w, QStringLiteral("pclTerrainClassfMinLength"), pclTerrainClassfMinLength, kPrecision);
    xml::writeTag(w, QStringLiteral("pclTerrainClassfMaxLength"), pclTerrainClassfMaxLength, kPrecision);
    xml::writeTag(w, QStringLiteral("pclTerrainClassfMinHeight"), pclTerrainClassfMinHeight, kPrecision);

    w.writeComment(QStringLiteral("Mesh generation"));
    xml::writeTag(w, QStringLiteral("meshSampleDensityDivider"), meshSampleDensityDivider);

    w.writeComment(QStringLiteral("    ADD-ON options   "));
    xml::writeTag(w, QStringLiteral("addOnUseSGM"), addOnUseSGM);
    xml::writeTag(w, QStringLiteral("addOnSGMOptimizeForDSM"), addOnSGMOptimizeForDSM);
    xml::writeTag(w, QStringLiteral("addOnSGMOverlapForward"), addOnSGMOverlapForward);
    xml::writeTag(w, QStringLiteral("addOnSGMOverlapSideward"), addOnSGMOverlapSideward);
    w.writeEndElement();
}

void DenseParams::load(const QDomElement& parent)
{
    const QDomElement e = parent.firstChildElement(kDense);
    if (e.isNull())
        return;

    runStep = xml::readTag(e, QStringLiteral("runStep"), runStep);
    readChoice(e, QStringLiteral("pclImageDownscaleFactor"), pclImageDownscaleFactorNames, pclImageDownscaleFactor);
    pclImageMultiscale = xml::readTag(e, QStringLiteral("pclImageMultiscale"), pclImageMultiscale);
    // Only a present text is converted: a partial section (a template naming
    // a few options) must leave the current density as it is.
    QString textRead;
    if (xml::readTagText(e, QStringLiteral("pclDensity"), textRead)) {
        const int density = pclDensityFromString(textRead);
        if (pclDensityNames.contains(density))
            pclDensity = density;
    }
    readChoice(e, QStringLiteral("pclMinNoMatches"), pclMinNoMatchesNames, pclMinNoMatches);

    pclExportLAS = xml::readTag(e, QStringLiteral("pclExportLAS"), pclExportLAS);
    pclExportLAZ = xml::readTag(e, QStringLiteral("pclExportLAZ"), pclExportLAZ);
    pclExportPLY = xml::readTag(e, QStringLiteral("pclExportPLY"), pclExportPLY);
    pclExportXYZ = xml::readTag(e, QStringLiteral("pclExportXYZ"), pclExportXYZ);
    if (xml::readTagText(e, QStringLiteral("pclExportXYZDelim"), textRead))
        pclExportXYZDelim = text::fromString<ASCIIDelimType>(textRead);
    pclExportMergeTiles = xml::readTag(e, QStringLiteral("pclExportMergeTiles"), pclExportMergeTiles);

    meshGenerate3dTexturedMesh = xml::readTag(e, QStringLiteral("meshGenerate3dTexturedMesh"), meshGenerate3dTexturedMesh);
    if (xml::readTagText(e, QStringLiteral("meshResolution"), textRead)) {
        const MeshSettings resolution = text::fromString<MeshSettings>(textRead);
        if (meshResolutionNames.contains(resolution))
            meshResolution = resolution;
    }
    meshMaxOctreeDepth = xml::readTag(e, QStringLiteral("meshMaxOctreeDepth"), meshMaxOctreeDepth);
    readChoice(e, QStringLiteral("meshTextureSize"), meshTextureSizeNames, meshTextureSize);
    readOptionName(e, QStringLiteral("meshDecimationCriteria"), meshDecimationCriteriaNames, meshDecimationCriteria);
    meshMaxTriangles = xml::readTag(e, QStringLiteral("meshMaxTriangles"), meshMaxTriangles);
    readOptionName(e, QStringLiteral("meshDecimationStrategy"), meshDecimationStrategyNames, meshDecimationStrategy);
    meshTextureColorBalancing = xml::readTag(e, QStringLiteral("meshTextureColorBalancing"), meshTextureColorBalancing);
    meshExportPLY = xml::readTag(e, QStringLiteral("meshExportPLY"), meshExportPLY);
    meshExportOBJ = xml::readTag(e, QStringLiteral("meshExportOBJ"), meshExportOBJ);
    meshExportTiledOBJ = xml::readTag(e, QStringLiteral("meshExportTiledOBJ"), meshExportTiledOBJ);
    meshExportFBX = xml::readTag(e, QStringLiteral("meshExportFBX"), meshExportFBX);
    meshExportDXF = xml::readTag(e, QStringLiteral("meshExportDXF"), meshExportDXF);
    meshExportOSGB = xml::readTag(e, QStringLiteral("meshExportOSGB"), meshExportOSGB);
    meshExportPDF3D = xml::readTag(e, QStringLiteral("meshExportPDF3D"), meshExportPDF3D);
    meshExportPDF3DLogoPath = xml::readTag(e, QStringLiteral("meshExportPDF3DLogoPath"), meshExportPDF3DLogoPath);

    readChoice(e, QStringLiteral("pclWindowSize"), pclWindowSizeNames, pclWindowSize);
    readGroups(e, QStringLiteral("pclImageGroups"), pclImageGroups);
    readGroups(e, QStringLiteral("meshGeometryImageGroups"), meshGeometryImageGroups);
    readGroups(e, QStringLiteral("meshTextureImageGroups"), meshTextureImageGroups);
    pclUseProcessingArea = xml::readTag(e, QStringLiteral("pclUseProcessingArea"), pclUseProcessingArea);
    pclUseAnnotations = xml::readTag(e, QStringLiteral("pclUseAnnotations"), pclUseAnnotations);
    pclLimitDepthAutomatically = xml::readTag(e, QStringLiteral("pclLimitDepthAutomatically"), pclLimitDepthAutomatically);
    pclTerrainClassf = xml::readTag(e, QStringLiteral("pclTerrainClassf"), pclTerrainClassf);
    pclTerrainClassfMinLength = xml::readTag(e, QStringLiteral("pclTerrainClassfMinLength"), pclTerrainClassfMinLength);
    pclTerrainClassfMaxLength = xml::readTag(e, QStringLiteral("pclTerrainClassfMaxLength"), pclTerrainClassfMaxLength);
    pclTerrainClassfMinHeight = xml::readTag(e, QStringLiteral("pclTerrainClassfMinHeight"), pclTerrainClassfMinHeight);
    meshSampleDensityDivider = xml::readTag(e, QStringLiteral("meshSampleDensityDivider"), meshSampleDensityDivider);
    addOnUseSGM = xml::readTag(e, QStringLiteral("addOnUseSGM"), addOnUseSGM);
    addOnSGMOptimizeForDSM = xml::readTag(e, QStringLiteral("addOnSGMOptimizeForDSM"), addOnSGMOptimizeForDSM);
    addOnSGMOverlapForward = xml::readTag(e, QStringLiteral("addOnSGMOverlapForward"), addOnSGMOverlapForward);
    addOnSGMOverlapSideward = xml::readTag(e, QStringLiteral("addOnSGMOverlapSideward"), addOnSGMOverlapSideward);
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

bool DenseParams::shouldDoMeshOutput() const
{
    for (const char* ext : {".ply", ".obj", ".fbx", ".dxf", ".osgb"})
        if (shouldDoMeshOutput(QString::fromLatin1(ext)))
            return true;
    return false;
}

QStringList DenseParams::pclOutputExtensions() const
{
    QStringList extensions;
    if (pclExportLAS)
        extensions << ".las";
    if (pclExportLAZ)
        extensions << ".laz";
    if (pclExportPLY)
        extensions << ".ply";
    if (pclExportXYZ)
        extensions << ".xyz";
    return extensions;
}

} // namespace zomra
