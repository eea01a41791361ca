#include "libzomra/ortho/farming/zomra_formula_list.h"

#include "libzomra/ortho/farming/zomra_band_mapper.h"
#include "libzomra/ortho/farming/zomra_formula_parser.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/log/Log.h>
#include <zomra/xml/Xml.h>

#include <QDomElement>
#include <QXmlStreamWriter>

#include <algorithm>

using zomra::EvaluationStatus;
using zomra::IndexFormula;

namespace zomrf {

int FormulaList::indexOf(const QString& name) const
{
    for (int i = 0; i < m_formulas.size(); ++i)
        if (m_formulas.at(i).name() == name)
            return i;
    return -1;
}

bool FormulaList::hasAnyEnabledFormula() const
{
    return std::any_of(m_formulas.begin(), m_formulas.end(), [](const IndexFormula& f) { return f.enabled(); });
}

QStringList FormulaList::enabledFormulaNames() const
{
    QStringList names;
    for (const IndexFormula& f : m_formulas)
        if (f.enabled())
            names << f.name();
    return names;
}

bool FormulaList::compatibleWith(const FormulaList& other) const
{
    QStringList mine = enabledFormulaNames();
    QStringList theirs = other.enabledFormulaNames();
    mine.sort();
    theirs.sort();
    return mine == theirs;
}

void FormulaList::save(QXmlStreamWriter& writer, bool onlyEnabled) const
{
    writer.writeStartElement(QStringLiteral("indices"));
    for (const IndexFormula& f : m_formulas) {
        if (onlyEnabled ? !f.enabled() : !f.status().isOk())
            continue;
        writer.writeStartElement(QStringLiteral("index"));
        zomra::xml::writeValue(writer, QStringLiteral("name"), f.name());
        zomra::xml::writeValue(writer, QStringLiteral("formula"), f.text());
        zomra::xml::writeValue(writer, QStringLiteral("enabled"), f.enabled());
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

void FormulaList::load(const QDomElement& indices)
{
    m_formulas.clear();
    // Only `index` children count: a comment between two formulas must not
    // end the list, and a foreign element must not become a formula.
    for (QDomElement e = indices.firstChildElement(QStringLiteral("index")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("index"))) {
        IndexFormula f(zomra::xml::readValue(e, QStringLiteral("name"), "Unnamed"),
                       zomra::xml::readValue(e, QStringLiteral("formula"), ""), IndexFormula::ProjectDefined);
        f.setEnabled(zomra::xml::readValue(e, QStringLiteral("enabled"), false));
        FormulaEvaluator evaluator(f.text());
        evaluator.compile();
        f.setStatus(evaluator.status());
        if (indexOf(f.name()) < 0)
            m_formulas.append(f);
    }
}

void FormulaList::addFormulasFromSettings(const QStringList& settings)
{
    if (settings.size() % 2 != 0) {
        zomra::log_error() << "could not restore user-defined formulas from settings";
        return;
    }
    for (int i = 0; i + 1 < settings.size(); i += 2) {
        const IndexFormula restored(settings.at(i), settings.at(i + 1), IndexFormula::UserDefined);
        const int at = indexOf(restored.name());
        if (at < 0) {
            m_formulas.append(restored);
        } else if (!m_formulas.at(at).text().isEmpty()) {
            m_shadowedUserFormulas << restored.name() << restored.text();
        } else {
            const bool enabled = m_formulas.at(at).enabled();
            m_formulas.removeAt(at);
            m_formulas.append(restored);
            m_formulas.last().setEnabled(enabled);
        }
    }
}

void FormulaList::addInternalFormulas(const zomra::Inputs& inputs)
{
    bool thermal = false;
    for (const zomra::InputImage& image : inputs.images)
        thermal = thermal || image.exif.model == QLatin1String("thermoMAP") ||
                  image.exif.model == QLatin1String("senseFlyThermal");

    const BandMapper mapper(inputs);
    QList<IndexFormula> builtIn;
    for (const Band& band : mapper.bands())
        builtIn << IndexFormula(band.name, band.name, &bandValueFunction);

    const QStringList& groups = mapper.groups();
    for (int g = 0; g < groups.size(); ++g) {
        const std::vector<Band> bands = mapper.bands(g);
        if (bands.size() < 2)
            continue;
        QStringList terms;
        for (const Band& band : bands)
            terms << QString::number(band.weight, 'g', 6) + QStringLiteral(" * ") + band.name;
        const QString name = groups.size() > 1 ? groups.at(g) + QStringLiteral("_grayscale")
                                               : QStringLiteral("grayscale");
        builtIn << IndexFormula(name, terms.join(QStringLiteral(" + ")), IndexFormula::BuiltIn);
    }

    QString nir, red;
    for (const QString& v : mapper.variableNames()) {
        if (v == QLatin1String("nir") || v.endsWith(QLatin1String("_nir")))
            nir = v;
        else if (v == QLatin1String("red") || v.endsWith(QLatin1String("_red")))
            red = v;
    }
    if (!nir.isEmpty() && !red.isEmpty())
        builtIn << makeNdviFormula(nir, red);

    const QString thermalVariable = QStringLiteral("thermal_ir");
    if (thermal && mapper.lookup(thermalVariable).isValid()) {
        builtIn << makeCelsiusFormula(thermalVariable);
        builtIn << makeFahrenheitFormula(thermalVariable);
    }

    // From the last to the first, each goes to the front: the built-in
    // formulas lead the list in the order above, replacing same-named ones
    // but keeping the user's choice of enabling them.
    for (int i = builtIn.size() - 1; i >= 0; --i) {
        IndexFormula f = builtIn.at(i);
        const int at = indexOf(f.name());
        if (at >= 0) {
            f.setEnabled(m_formulas.at(at).enabled());
            m_formulas.removeAt(at);
        }
        m_formulas.prepend(f);
    }

    evaluateAll(mapper.variableNames());
    clearInvalidInternalFormulas();
}

void FormulaList::addUserAndInternalFormulas(const QStringList& settings, const zomra::Inputs& inputs)
{
    addFormulasFromSettings(settings);
    addInternalFormulas(inputs);
}

void FormulaList::copyFromTemplate(const FormulaList& templateList)
{
    disableAll();
    for (const IndexFormula& t : templateList.m_formulas) {
        const int at = indexOf(t.name());
        if (at < 0) {
            m_formulas.append(t);
        } else if (t.enabled()) {
            IndexFormula& f = m_formulas[at];
            f.setEnabled(true);
            if (f.source() == IndexFormula::UserDefined)
                f.setSource(IndexFormula::ProjectDefined);
        }
    }
}

void FormulaList::evaluateAll(const QStringList& variableNames)
{
    for (IndexFormula& f : m_formulas) {
        FormulaEvaluator evaluator(f.text());
        evaluator.checkUndefinedVariables(variableNames);
        f.setStatus(evaluator.status());
    }
}

void FormulaList::clearInvalidInternalFormulas()
{
    for (int i = m_formulas.size() - 1; i >= 0; --i) {
        const IndexFormula& f = m_formulas.at(i);
        if (f.source() == IndexFormula::BuiltIn && !f.status().isOk())
            m_formulas.removeAt(i);
    }
}

void FormulaList::disableAll()
{
    for (IndexFormula& f : m_formulas)
        f.setEnabled(false);
}

bool operator==(const FormulaList& a, const FormulaList& b)
{
    return a.formulas() == b.formulas() && a.shadowedUserFormulas() == b.shadowedUserFormulas();
}

bool operator!=(const FormulaList& a, const FormulaList& b)
{
    return !(a == b);
}

double bandValueFunction(const double* values, unsigned long)
{
    return values[0];
}

double ndviFunction(const double* values, unsigned long)
{
    return (values[0] - values[1]) / (values[0] + values[1]);
}

double celsiusFunction(const double* values, unsigned long)
{
    return values[0] / 100.0 - 100.0;
}

double fahrenheitFunction(const double* values, unsigned long)
{
    return 1.8 * values[0] / 100.0 - 148.0;
}

IndexFormula makeNdviFormula(const QString& nir, const QString& red)
{
    return IndexFormula(QStringLiteral("ndvi"), QStringLiteral("(%1 - %2) / (%1 + %2)").arg(nir, red), &ndviFunction);
}

IndexFormula makeCelsiusFormula(const QString& variable)
{
    return IndexFormula(QStringLiteral("temperature [\u00B0C]"), QStringLiteral("%1 / 100 - 100").arg(variable),
                        &celsiusFunction);
}

IndexFormula makeFahrenheitFormula(const QString& variable)
{
    return IndexFormula(QStringLiteral("temperature [\u00B0F]"), QStringLiteral("1.8 * %1 / 100 - 148").arg(variable),
                        &fahrenheitFunction);
}

} // namespace zomrf
