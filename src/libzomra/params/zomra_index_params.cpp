#include "libzomra/params/zomra_index_params.h"

#include "libzomra/params/zomra_option_fields.h"

#include <zomra/text/Text.h>
#include <zomra/xml/Xml.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

namespace zomra {

namespace {

// Cuts toward zero without undefined behaviour on values outside int.
int truncatedToInt(double v, int nanValue)
{
    if (std::isnan(v))
        return nanValue;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

void writeRadiometricCalibration(QXmlStreamWriter& writer,
                                 const std::map<unsigned long, zomrf::RadiometricCalibration>& calibrations)
{
    if (calibrations.empty())
        return;
    writer.writeStartElement(QStringLiteral("radiometricCalibration"));
    for (const auto& [id, cal] : calibrations) {
        writer.writeStartElement(QStringLiteral("camera"));
        xml::writeValue(writer, QStringLiteral("id"), id);
        xml::writeValue(writer, QStringLiteral("imagePath"), cal.imagePath);
        if (cal.pageIndex != -1)
            xml::writeValue(writer, QStringLiteral("pageIndex"), cal.pageIndex);
        if (!cal.poly.empty()) {
            writer.writeStartElement(QStringLiteral("poly"));
            for (const auto& p : cal.poly) {
                writer.writeStartElement(QStringLiteral("point"));
                xml::writeValue(writer, QStringLiteral("x"), p.x());
                xml::writeValue(writer, QStringLiteral("y"), p.y());
                writer.writeEndElement();
            }
            writer.writeEndElement();
        }
        if (!cal.albedo.empty()) {
            writer.writeStartElement(QStringLiteral("albedo"));
            for (double a : cal.albedo)
                xml::writeTag(writer, QStringLiteral("band"), a, 10);
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

std::map<unsigned long, zomrf::RadiometricCalibration> readRadiometricCalibration(const QDomElement& element)
{
    constexpr unsigned long kNoId = std::numeric_limits<unsigned long>::max();
    std::map<unsigned long, zomrf::RadiometricCalibration> calibrations;
    for (QDomElement c = element.firstChildElement(QStringLiteral("camera")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("camera"))) {
        const unsigned long id = xml::readValue(c, QStringLiteral("id"), kNoId);
        if (id == kNoId)
            continue;
        zomrf::RadiometricCalibration cal;
        cal.imagePath = xml::readValue(c, QStringLiteral("imagePath"), "");
        cal.pageIndex = xml::readValue(c, QStringLiteral("pageIndex"), -1);
        const QDomElement poly = c.firstChildElement(QStringLiteral("poly"));
        for (QDomElement p = poly.firstChildElement(QStringLiteral("point")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("point")))
            cal.poly.emplace_back(truncatedToInt(xml::readValue(p, QStringLiteral("x"), 1.0), 1),
                                  truncatedToInt(xml::readValue(p, QStringLiteral("y"), 1.0), 1));
        const QDomElement albedo = c.firstChildElement(QStringLiteral("albedo"));
        for (QDomElement b = albedo.firstChildElement(QStringLiteral("band")); !b.isNull();
             b = b.nextSiblingElement(QStringLiteral("band"))) {
            double value = 0.0;
            try {
                value = text::fromString<double>(b.text());
            } catch (const text::bad_cast&) {
            }
            cal.albedo.push_back(value);
        }
        calibrations[id] = cal;
    }
    return calibrations;
}

const OptionFields<IndexParams>& IndexParams::fields()
{
    using X = IndexParams;
    using F = OptionField<X>;
    static const OptionFields<X> table(QStringLiteral("index"), {
        // Measured for the project's own cameras: a template never changes them.
        F::element(
             "radiometricCalibration", &X::radiometricCalibrations,
             [](QXmlStreamWriter& w, const X& p, bool) { writeRadiometricCalibration(w, p.radiometricCalibrations); },
             [](const QDomElement& e, X& p) { p.radiometricCalibrations = readRadiometricCalibration(e); })
            .keptByProject(),
        F::resolution("indexResolution", &X::indexResolution).comment("Resolution"),
        F::enumeration("indexDownsamplingMethod", &X::indexDownsamplingMethod),
        F::boolean("indexReflectance", &X::indexReflectance).comment("Reflectance Map"),
        F::boolean("indexReflectanceMergeTiles", &X::indexReflectanceMergeTiles),
        // The project file keeps every formula that checks Ok, a template only
        // the enabled ones. A template enables exactly its own enabled
        // formulas among the project's (FormulaList::copyFromTemplate).
        F::element(
             "indices", &X::formulas,
             [](QXmlStreamWriter& w, const X& p, bool advanced) { p.formulas.save(w, !advanced); },
             [](const QDomElement& e, X& p) { p.formulas.load(e); })
            .onTemplate([](X& project, X& to) {
                project.formulas.copyFromTemplate(to.formulas);
                to.formulas = std::move(project.formulas);
            }),
        F::boolean("indexExportPointSHP", &X::indexExportPointSHP).comment("Export"),
        F::resolution("indexExportPointSHPGridSize", &X::indexExportPointSHPGridSize),
        F::boolean("indexExportPolygonSHP", &X::indexExportPolygonSHP),
        F::resolution("indexExportPolygonSHPGridSize", &X::indexExportPolygonSHPGridSize),
    });
    return table;
}

void IndexParams::save(QXmlStreamWriter& w, bool onlyEnabledFormulas) const
{
    // The project-file form is the one that keeps disabled formulas.
    fields().save(w, *this, !onlyEnabledFormulas);
}

void IndexParams::load(const QDomElement& parent)
{
    fields().load(parent, *this);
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
