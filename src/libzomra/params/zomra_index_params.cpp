#include "libzomra/params/zomra_index_params.h"

#include "libzomra/io/zomra_index_elements_xml.h"
#include "libzomra/params/zomra_option_xml.h"

#include <zomra/xml/Xml.h>

#include <algorithm>

namespace zomra {

namespace {

constexpr int kPrecision = 10;

} // namespace

void IndexParams::save(QXmlStreamWriter& w, bool onlyEnabledFormulas) const
{
    w.writeStartElement(QStringLiteral("index"));
    io::writeRadiometricCalibration(w, radiometricCalibrations);
    w.writeComment(QStringLiteral("Resolution"));
    xml::writeTag(w, QStringLiteral("indexResolution"), indexResolution.value(), kPrecision);
    xml::writeTag(w, QStringLiteral("indexDownsamplingMethod"), text::toString(indexDownsamplingMethod));
    w.writeComment(QStringLiteral("Reflectance Map"));
    xml::writeTag(w, QStringLiteral("indexReflectance"), indexReflectance);
    xml::writeTag(w, QStringLiteral("indexReflectanceMergeTiles"), indexReflectanceMergeTiles);
    formulas.save(w, onlyEnabledFormulas);
    w.writeComment(QStringLiteral("Export"));
    xml::writeTag(w, QStringLiteral("indexExportPointSHP"), indexExportPointSHP);
    xml::writeTag(w, QStringLiteral("indexExportPointSHPGridSize"), indexExportPointSHPGridSize.value(), kPrecision);
    xml::writeTag(w, QStringLiteral("indexExportPolygonSHP"), indexExportPolygonSHP);
    xml::writeTag(w, QStringLiteral("indexExportPolygonSHPGridSize"), indexExportPolygonSHPGridSize.value(),
                  kPrecision);
    w.writeEndElement();
}

void IndexParams::load(const QDomElement& parent)
{
    const QDomElement e = parent.firstChildElement(QStringLiteral("index"));
    if (e.isNull())
        return;

    const QDomElement calibrations = e.firstChildElement(QStringLiteral("radiometricCalibration"));
    if (!calibrations.isNull())
        radiometricCalibrations = io::readRadiometricCalibration(calibrations);
    readResolution(e, QStringLiteral("indexResolution"), indexResolution);
    indexDownsamplingMethod = text::fromString<DownsamplingStrategy>(
        xml::readTag(e, QStringLiteral("indexDownsamplingMethod"), text::toString(indexDownsamplingMethod)));
    indexReflectance = xml::readTag(e, QStringLiteral("indexReflectance"), indexReflectance);
    indexReflectanceMergeTiles = xml::readTag(e, QStringLiteral("indexReflectanceMergeTiles"), indexReflectanceMergeTiles);
    const QDomElement indices = e.firstChildElement(QStringLiteral("indices"));
    if (!indices.isNull())
        formulas.load(indices);
    indexExportPointSHP = xml::readTag(e, QStringLiteral("indexExportPointSHP"), indexExportPointSHP);
    readResolution(e, QStringLiteral("indexExportPointSHPGridSize"), indexExportPointSHPGridSize);
    indexExportPolygonSHP = xml::readTag(e, QStringLiteral("indexExportPolygonSHP"), indexExportPolygonSHP);
    readResolution(e, QStringLiteral("indexExportPolygonSHPGridSize"), indexExportPolygonSHPGridSize);
}

namespace {

// The options compared both by equality and by merge compatibility.
bool sameOptions(const IndexParams& a, const IndexParams& b)
{
    return a.computeIndexDsm == b.computeIndexDsm && a.indexReflectance == b.indexReflectance &&
           a.indexReflectanceMergeTiles == b.indexReflectanceMergeTiles &&
           a.indexExportPointSHP == b.indexExportPointSHP && a.indexExportPolygonSHP == b.indexExportPolygonSHP &&
           a.indexResolution.value() == b.indexResolution.value() &&
           a.indexExportPointSHPGridSize.value() == b.indexExportPointSHPGridSize.value() &&
           a.indexExportPolygonSHPGridSize.value() == b.indexExportPolygonSHPGridSize.value() &&
           a.indexDownsamplingMethod == b.indexDownsamplingMethod;
}

} // namespace

bool IndexParams::compatibleWith(const IndexParams& other) const
{
    return sameOptions(*this, other) && formulas.compatibleWith(other.formulas);
}

bool IndexParams::sameReflectanceParams(const IndexParams& other) const
{
    return indexResolution.value() == other.indexResolution.value() &&
           indexReflectanceMergeTiles == other.indexReflectanceMergeTiles;
}

bool IndexParams::hasAnyEnabledIndex() const
{
    return formulas.hasAnyEnabledFormula();
}

bool IndexParams::hasAnyOutputChecked() const
{
    return indexReflectance;
}

bool IndexParams::shouldDoIndices() const
{
    return indexReflectance && hasAnyEnabledIndex();
}

bool IndexParams::shouldDoIndexGrid() const
{
    return shouldDoIndices() && indexExportPointSHP;
}

bool IndexParams::shouldDoIndexRange() const
{
    return shouldDoIndices() && indexExportPolygonSHP;
}

void IndexParams::addUserAndInternalFormulas(const QStringList& userFormulas, const Inputs& inputs)
{
    formulas.addUserAndInternalFormulas(userFormulas, inputs);
}

std::vector<double> IndexParams::cameraSensitivity(unsigned long cameraId) const
{
    const auto it = radiometricCalibrations.find(cameraId);
    return it == radiometricCalibrations.end() ? std::vector<double>() : it->second.sensitivity;
}

Eigen::VectorXd IndexParams::fractionOfDirectSunlight(const bands_t& bands) const
{
    Eigen::VectorXd fractions = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(bands.size()));
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const auto it = directSunlightFractions.find(static_cast<const BandInfo&>(bands[i]));
        if (it != directSunlightFractions.end())
            fractions[static_cast<Eigen::Index>(i)] = it->second;
    }
    return fractions;
}

zomrf::RangeInfo IndexParams::rangeInfo(const QString& indexName, const QString& regionName) const
{
    for (const zomrf::RangeInfo& info : rangeInfos)
        if (info.indexName() == indexName && info.regionName() == regionName)
            return info;
    return zomrf::RangeInfo(indexName, regionName, 5);
}

void IndexParams::storeRangeInfo(const zomrf::RangeInfo& info)
{
    for (zomrf::RangeInfo& stored : rangeInfos) {
        if (stored.indexName() == info.indexName() && stored.regionName() == info.regionName()) {
            stored = info;
            return;
        }
    }
    rangeInfos.push_back(info);
}

bool operator==(const IndexParams& a, const IndexParams& b)
{
    return sameOptions(a, b) && a.formulas == b.formulas && a.regions == b.regions && a.rangeInfos == b.rangeInfos &&
           a.radiometricCalibrations == b.radiometricCalibrations;
}

bool operator!=(const IndexParams& a, const IndexParams& b)
{
    return !(a == b);
}

} // namespace zomra
