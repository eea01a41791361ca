#pragma once
// The index formulas of one project, in display order.
//
// Formulas are identified by their exact (case-sensitive) name. Each keeps
// the status of its last check; only formulas that checked Ok are written to
// a project file. A plain value: copies are deep. Not thread-safe; the list
// lives inside the project's index options.

#include <zomra/model/IndexFormula.h>

#include <QList>
#include <QString>
#include <QStringList>

class QDomElement;
class QXmlStreamWriter;

namespace zomra {
class Inputs;
}

namespace zomrf {

class FormulaList
{
public:
    FormulaList() = default;

    // The formulas in display order; callers may edit them in place.
    QList<zomra::IndexFormula>& formulas() { return m_formulas; }
    const QList<zomra::IndexFormula>& formulas() const { return m_formulas; }

    // User formulas of the settings that lost against a project formula of
    // the same name: alternating names and texts, kept only to be written
    // back to the settings unchanged.
    const QStringList& shadowedUserFormulas() const { return m_shadowedUserFormulas; }

    // Index of the first formula called `name`, -1 when none.
    int indexOf(const QString& name) const;
    bool hasAnyEnabledFormula() const;
    // Names of the enabled formulas in list order.
    QStringList enabledFormulaNames() const;
    // Both lists enable the same set of names (order does not matter).
    bool compatibleWith(const FormulaList& other) const;

    // Writes `indices` with one `index` child (attributes `name`, `formula`,
    // `enabled`) per formula in list order: with onlyEnabled the enabled
    // formulas, otherwise every formula whose status is Ok. Always written,
    // even when empty.
    void save(QXmlStreamWriter& writer, bool onlyEnabled) const;

    // Replaces the formulas by the `index` children of `indices` (other
    // elements and comments are skipped): `name` (default "Unnamed"),
    // `formula` (default empty), `enabled` (default false), source
    // ProjectDefined, status from compiling the text. The first formula of a
    // name wins. The shadowed user formulas are kept.
    void load(const QDomElement& indices);

    // Merges the user's formulas given as alternating names and texts (the
    // settings form). A name not in the list is appended as UserDefined; a
    // listed formula with a text wins and the user's pair is shadowed; a
    // listed formula without text is replaced at the end of the list, keeping
    // its enabled flag. An odd-sized list restores nothing and logs an error.
    void addFormulasFromSettings(const QStringList& settings);

    // Adds the built-in formulas that the bands of the project's cameras
    // allow (one per band variable, a grayscale per image group of two or
    // more bands, ndvi, temperatures for thermal cameras) at the front of the
    // list, replacing same-named formulas but keeping their enabled flags;
    // then checks every formula against the project's band variables and
    // drops built-in formulas that do not check Ok.
    void addInternalFormulas(const zomra::Inputs& inputs);

    // addFormulasFromSettings, then addInternalFormulas.
    void addUserAndInternalFormulas(const QStringList& settings, const zomra::Inputs& inputs);

    // Takes over a template's choice: disables every formula, then for each
    // template formula in order enables the same-named one when the
    // template's is enabled (a UserDefined one becomes ProjectDefined), or
    // appends a copy when there is none.
    void copyFromTemplate(const FormulaList& templateList);

    // Checks every formula's text against the allowed variable names and
    // stores the result as its status (a built-in function does not exempt
    // the text).
    void evaluateAll(const QStringList& variableNames);
    // Removes the BuiltIn formulas whose status is not Ok.
    void clearInvalidInternalFormulas();
    void disableAll();

private:
    QList<zomra::IndexFormula> m_formulas;
    QStringList m_shadowedUserFormulas;
};

// Same formulas in the same order and same shadowed user formulas.
bool operator==(const FormulaList& a, const FormulaList& b);
bool operator!=(const FormulaList& a, const FormulaList& b);

// Compiled-in functions of the built-in formulas; the values come in the
// order of the formula's variable names.
double bandValueFunction(const double* values, unsigned long count);  // values[0]
double ndviFunction(const double* values, unsigned long count);       // (v0 - v1) / (v0 + v1)
double celsiusFunction(const double* values, unsigned long count);    // v0 / 100 - 100
double fahrenheitFunction(const double* values, unsigned long count); // 1.8 * v0 / 100 - 148

// Built-in formulas: "ndvi" = "(nir - red) / (nir + red)",
// "temperature [°C]" = "v / 100 - 100", "temperature [°F]" = "1.8 * v / 100 - 148".
zomra::IndexFormula makeNdviFormula(const QString& nir, const QString& red);
zomra::IndexFormula makeCelsiusFormula(const QString& variable);
zomra::IndexFormula makeFahrenheitFormula(const QString& variable);

} // namespace zomrf
