#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_option_xml.h"

#include <zomra/xml/Xml.h>

#include <stdexcept>
#include <string>

namespace zomra {

namespace {
const QString kOrtho = QStringLiteral("ortho");
constexpr int kPrecision = 10;

// Equality of every stored option except runStep and meanResolution.
bool sameOutputs(const OrthoParams& a, const OrthoParams& b)
{
    return a.dsmMethod == b.dsmMethod && a.dsmTIFF == b.dsmTIFF && a.dsmPNG == b.dsmPNG &&
           a.gridDsmXYZ == b.gridDsmXYZ && a.gridDsmLAS == b.gridDsmLAS &&
           a.gridDsmLAZ == b.gridDsmLAZ && a.gridDsmXYZDelim == b.gridDsmXYZDelim &&
           a.contourSHP == b.contourSHP && a.contourPDF == b.contourPDF &&
           a.contourDXF == b.contourDXF &&
           a.contourElevationInterval == b.contourElevationInterval &&
           a.contourBase == b.contourBase && a.contourMinLineSize == b.contourMinLineSize &&
           a.mosaicTIFF == b.mosaicTIFF && a.mosaicTIFFNoTransparency == b.mosaicTIFFNoTransparency &&
           a.mosaicKML == b.mosaicKML && a.dsmTIFFMergeTiles == b.dsmTIFFMergeTiles &&
           a.mosaicTIFFMergeTiles == b.mosaicTIFFMergeTiles &&
           a.dsmFilterUseNoiseFilter == b.dsmFilterUseNoiseFilter &&
           a.dsmFilterUseSmoothing == b.dsmFilterUseSmoothing &&
           a.dsmFilterSmoothingType == b.dsmFilterSmoothingType && a.mosaicVisib == b.mosaicVisib &&
           a.mosaicGainc == b.mosaicGainc &&
           a.orthoResolution.value() == b.orthoResolution.value() &&
           a.gridDsmGridSpacing.value() == b.gridDsmGridSpacing.value() &&
           a.contourResolution.value() == b.contourResolution.value();
}

} // namespace

OrthoParams::OrthoParams()
    : dsmMethodNames{{InverseDistanceWeighting, QStringLiteral("Inverse Distance Weighting")},
                     {Triangulation, QStringLiteral("Triangulation")}},
      dsmFilterSmoothingTypeNames{{0, QStringLiteral("Smooth")},
                                  {1, QStringLiteral("Medium")},
                                  {2, QStringLiteral("Sharp")}}
{
}

void OrthoParams::save(QXmlStreamWriter& w, bool advanced) const
{
    // Convert first: an unconvertible method must not leave a half-written element.
    const QString method = text::toString(dsmMethod);

    w.writeStartElement(kOrtho);
    xml::writeTag(w, QStringLiteral("runStep"), runStep);

    w.writeComment(QStringLiteral("    DSM and Orthomosaic   "));
    w.writeComment(QStringLiteral("Resolution"));
    xml::writeTag(w, QStringLiteral("orthoResolution"), orthoResolution.value(), kPrecision);

    w.writeComment(QStringLiteral("DSM Filters"));
    xml::writeTag(w, QStringLiteral("dsmFilterUseNoiseFilter"), dsmFilterUseNoiseFilter);
    xml::writeTag(w, QStringLiteral("dsmFilterUseSmoothing"), dsmFilterUseSmoothing);
    xml::writeTag(w, QStringLiteral("dsmFilterSmoothingType"),
                  dsmFilterSmoothingTypeNames.nameOf(dsmFilterSmoothingType));

    w.writeComment(QStringLiteral("Raster DSM"));
    xml::writeTag(w, QStringLiteral("dsmTIFF"), dsmTIFF);
    xml::writeTag(w, QStringLiteral("dsmMethod"), method);
    xml::writeTag(w, QStringLiteral("dsmTIFFMergeTiles"), dsmTIFFMergeTiles);

    w.writeComment(QStringLiteral("Orthomosaic"));
    xml::writeTag(w, QStringLiteral("mosaicTIFF"), mosaicTIFF);
    xml::writeTag(w, QStringLiteral("mosaicTIFFMergeTiles"), mosaicTIFFMergeTiles);
    xml::writeTag(w, QStringLiteral("mosaicTIFFNoTransparency"), mosaicTIFFNoTransparency);
    xml::writeTag(w, QStringLiteral("mosaicKML"), mosaicKML);

    w.writeComment(QStringLiteral("    Additional outputs    "));
    w.writeComment(QStringLiteral("Grid DSM"));
    xml::writeTag(w, QStringLiteral("gridDsmXYZ"), gridDsmXYZ);
    xml::writeTag(w, QStringLiteral("gridDsmXYZDelim"), text::toString(gridDsmXYZDelim));
    xml::writeTag(w, QStringLiteral("gridDsmLAS"), gridDsmLAS);
    xml::writeTag(w, QStringLiteral("gridDsmLAZ"), gridDsmLAZ);
    xml::writeTag(w, QStringLiteral("gridDsmGridSpacing"), gridDsmGridSpacing.value(), kPrecision);

    w.writeComment(QStringLiteral("Contour lines"));
    xml::writeTag(w, QStringLiteral("contourSHP"), contourSHP);
    xml::writeTag(w, QStringLiteral("contourPDF"), contourPDF);
    xml::writeTag(w, QStringLiteral("contourDXF"), contourDXF);
    xml::writeTag(w, QStringLiteral("contourBase"), contourBase, kPrecision);
    xml::writeTag(w, QStringLiteral("contourElevationInterval"), contourElevationInterval, kPrecision);
    xml::writeTag(w, QStringLiteral("contourResolution"), contourResolution.value(), kPrecision);
    xml::writeTag(w, QStringLiteral("contourMinLineSize"), static_cast<int>(contourMinLineSize));

    if (advanced) {
        w.writeComment(QStringLiteral("    Miscellaneous options    "));
        xml::writeTag(w, QStringLiteral("meanResolution"), meanResolution.value(), kPrecision);
        xml::writeTag(w, QStringLiteral("mosaicVisib"), mosaicVisib);
        xml::writeTag(w, QStringLiteral("mosaicGainc"), mosaicGainc);
        xml::writeTag(w, QStringLiteral("dsmPNG"), dsmPNG);
    }
    w.writeEndElement();
}

void OrthoParams::load(const QDomElement& parent)
{
    const QDomElement e = parent.firstChildElement(kOrtho);
    if (e.isNull())
        return;

    runStep = xml::readTag(e, QStringLiteral("runStep"), runStep);
    readResolution(e, QStringLiteral("orthoResolution"), orthoResolution);

    dsmFilterUseNoiseFilter = xml::readTag(e, QStringLiteral("dsmFilterUseNoiseFilter"), dsmFilterUseNoiseFilter);
    dsmFilterUseSmoothing = xml::readTag(e, QStringLiteral("dsmFilterUseSmoothing"), dsmFilterUseSmoothing);
    readOptionName(e, QStringLiteral("dsmFilterSmoothingType"), dsmFilterSmoothingTypeNames,
                   dsmFilterSmoothingType);

    dsmTIFF = xml::readTag(e, QStringLiteral("dsmTIFF"), dsmTIFF);
    // A missing key keeps the current method, so only a present text is converted.
    QString methodText;
    if (xml::readTagText(e, QStringLiteral("dsmMethod"), methodText)) {
        const DSMType method = text::fromString<DSMType>(methodText);
        if (dsmMethodNames.contains(method))
            dsmMethod = method;
    }
    dsmTIFFMergeTiles = xml::readTag(e, QStringLiteral("dsmTIFFMergeTiles"), dsmTIFFMergeTiles);

    mosaicTIFF = xml::readTag(e, QStringLiteral("mosaicTIFF"), mosaicTIFF);
    mosaicTIFFMergeTiles = xml::readTag(e, QStringLiteral("mosaicTIFFMergeTiles"), mosaicTIFFMergeTiles);
    mosaicTIFFNoTransparency = xml::readTag(e, QStringLiteral("mosaicTIFFNoTransparency"), mosaicTIFFNoTransparency);
    mosaicKML = xml::readTag(e, QStringLiteral("mosaicKML"), mosaicKML);

    gridDsmXYZ = xml::readTag(e, QStringLiteral("gridDsmXYZ"), gridDsmXYZ);
    QString delimText;
    if (xml::readTagText(e, QStringLiteral("gridDsmXYZDelim"), delimText))
        gridDsmXYZDelim = text::fromString<ASCIIDelimType>(delimText);
    gridDsmLAS = xml::readTag(e, QStringLiteral("gridDsmLAS"), gridDsmLAS);
    gridDsmLAZ = xml::readTag(e, QStringLiteral("gridDsmLAZ"), gridDsmLAZ);
    readResolution(e, QStringLiteral("gridDsmGridSpacing"), gridDsmGridSpacing);

    contourSHP = xml::readTag(e, QStringLiteral("contourSHP"), contourSHP);
    contourPDF = xml::readTag(e, QStringLiteral("contourPDF"), contourPDF);
    contourDXF = xml::readTag(e, QStringLiteral("contourDXF"), contourDXF);
    contourBase = xml::readTag(e, QStringLiteral("contourBase"), contourBase);
    contourElevationInterval = xml::readTag(e, QStringLiteral("contourElevationInterval"), contourElevationInterval);
    readResolution(e, QStringLiteral("contourResolution"), contourResolution);
    contourMinLineSize = xml::readTag(e, QStringLiteral("contourMinLineSize"), static_cast<int>(contourMinLineSize));

    readResolution(e, QStringLiteral("meanResolution"), meanResolution);
    mosaicVisib = xml::readTag(e, QStringLiteral("mosaicVisib"), mosaicVisib);
    mosaicGainc = xml::readTag(e, QStringLiteral("mosaicGainc"), mosaicGainc);
    dsmPNG = xml::readTag(e, QStringLiteral("dsmPNG"), dsmPNG);
}

bool OrthoParams::hasAnyOutputChecked() const
{
    return dsmTIFF || gridDsmXYZ || gridDsmLAS || gridDsmLAZ || mosaicTIFF;
}

bool OrthoParams::shouldDoGridDSM() const
{
    return gridDsmXYZ || gridDsmLAS || gridDsmLAZ;
}

bool OrthoParams::shouldDoContours() const
{
    return (contourSHP || contourPDF || contourDXF) && dsmTIFFMergeTiles && dsmTIFF;
}

bool OrthoParams::shouldDoContours(const QString& extension) const
{
    if (!dsmTIFFMergeTiles || !dsmTIFF)
        return false;
    if (extension == QLatin1String(".shp"))
        return contourSHP;
    if (extension == QLatin1String(".pdf"))
        return contourPDF;
    if (extension == QLatin1String(".dxf"))
        return contourDXF;
    return false;
}

bool OrthoParams::shouldDoMosaic() const
{
    return mosaicTIFF;
}

bool OrthoParams::shouldDoOpaqueMosaic() const
{
    return mosaicTIFF && mosaicTIFFNoTransparency;
}

bool OrthoParams::shouldDoKmlTiles() const
{
    return mosaicTIFF && mosaicKML;
}

QStringList OrthoParams::gridDSMOutputList() const
{
    QStringList out;
    if (gridDsmXYZ)
        out << QStringLiteral("xyz");
    if (gridDsmLAS)
        out << QStringLiteral("las");
    if (gridDsmLAZ)
        out << QStringLiteral("laz");
    return out;
}

QStringList OrthoParams::contourOutputList() const
{
    QStringList out;
    if (contourSHP)
        out << QStringLiteral("shp");
    if (contourPDF)
        out << QStringLiteral("pdf");
    if (contourDXF)
        out << QStringLiteral("dxf");
    return out;
}

bool OrthoParams::compatibleWith(const OrthoParams& other) const
{
    return sameOutputs(*this, other);
}

bool operator==(const OrthoParams& a, const OrthoParams& b)
{
    return a.runStep == b.runStep && a.meanResolution.value() == b.meanResolution.value() &&
           sameOutputs(a, b);
}

bool operator!=(const OrthoParams& a, const OrthoParams& b)
{
    return !(a == b);
}

namespace text {

template <>
QString toString<OrthoParams::DSMType>(const OrthoParams::DSMType& value)
{
    switch (value) {
    case OrthoParams::InverseDistanceWeighting: return QStringLiteral("InverseDistanceWeighting");
    case OrthoParams::Triangulation: return QStringLiteral("Triangulation");
    }
    throw std::range_error("Error converting from DSMType to text: " +
                           std::to_string(static_cast<std::int32_t>(value)));
}

template <>
OrthoParams::DSMType fromString<OrthoParams::DSMType>(const QString& text)
{
    if (text == QLatin1String("InverseDistanceWeighting"))
        return OrthoParams::InverseDistanceWeighting;
    if (text == QLatin1String("Triangulation"))
        return OrthoParams::Triangulation;
    throw std::range_error("Error converting from text to DSMType: " + text.toStdString());
}

} // namespace text

} // namespace zomra
