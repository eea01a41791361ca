#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_option_fields.h"

#include <zomra/xml/Xml.h>

#include <stdexcept>
#include <string>

namespace zomra {

namespace {
const QString kOrtho = QStringLiteral("ortho");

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

const OptionFields<OrthoParams>& OrthoParams::fields()
{
    using O = OrthoParams;
    using F = OptionField<O>;
    static const OptionFields<O> table(kOrtho, {
        F::boolean("runStep", &O::runStep),
        F::resolution("orthoResolution", &O::orthoResolution)
            .comment("    DSM and Orthomosaic   ").comment("Resolution"),
        F::boolean("dsmFilterUseNoiseFilter", &O::dsmFilterUseNoiseFilter).comment("DSM Filters"),
        F::boolean("dsmFilterUseSmoothing", &O::dsmFilterUseSmoothing),
        F::name("dsmFilterSmoothingType", &O::dsmFilterSmoothingType, &O::dsmFilterSmoothingTypeNames),
        F::boolean("dsmTIFF", &O::dsmTIFF).comment("Raster DSM"),
        F::enumeration("dsmMethod", &O::dsmMethod, &O::dsmMethodNames),
        F::boolean("dsmTIFFMergeTiles", &O::dsmTIFFMergeTiles),
        F::boolean("mosaicTIFF", &O::mosaicTIFF).comment("Orthomosaic"),
        F::boolean("mosaicTIFFMergeTiles", &O::mosaicTIFFMergeTiles),
        F::boolean("mosaicTIFFNoTransparency", &O::mosaicTIFFNoTransparency),
        F::boolean("mosaicKML", &O::mosaicKML),
        F::boolean("gridDsmXYZ", &O::gridDsmXYZ).comment("    Additional outputs    ").comment("Grid DSM"),
        F::enumeration("gridDsmXYZDelim", &O::gridDsmXYZDelim),
        F::boolean("gridDsmLAS", &O::gridDsmLAS),
        F::boolean("gridDsmLAZ", &O::gridDsmLAZ),
        F::resolution("gridDsmGridSpacing", &O::gridDsmGridSpacing),
        F::boolean("contourSHP", &O::contourSHP).comment("Contour lines"),
        F::boolean("contourPDF", &O::contourPDF),
        F::boolean("contourDXF", &O::contourDXF),
        F::real("contourBase", &O::contourBase),
        F::real("contourElevationInterval", &O::contourElevationInterval),
        F::resolution("contourResolution", &O::contourResolution),
        F::integer("contourMinLineSize", &O::contourMinLineSize),
        // Measured on the project's own images: a template never changes it.
        F::resolution("meanResolution", &O::meanResolution)
            .expert().keptByProject().comment("    Miscellaneous options    "),
        F::boolean("mosaicVisib", &O::mosaicVisib).expert(),
        F::boolean("mosaicGainc", &O::mosaicGainc).expert(),
        F::boolean("dsmPNG", &O::dsmPNG).expert(),
    });
    return table;
}

void OrthoParams::save(QXmlStreamWriter& w, bool advanced) const
{
    fields().save(w, *this, advanced);
}

void OrthoParams::load(const QDomElement& parent)
{
    fields().load(parent, *this);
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
