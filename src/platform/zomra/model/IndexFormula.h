#pragma once
// An index formula (a named expression over band names, such as an NDVI) and
// the status of its last check or evaluation.
//
// Plain values; copies are independent. Nothing here throws.

#include <zomra/PlatformExport.h>

#include <QString>

namespace zomra {

// Outcome of checking or evaluating a formula: a code, the text it refers to
// (a token or a name; may be empty) and the 0-based position in the formula
// text of the first character of that token, -1 when there is none.
class ZOMRA_PLATFORM_EXPORT EvaluationStatus
{
public:
    enum Status : int {
        NotChecked = 0,        // the formula has not been checked yet
        Ok = 1,
        EmptyFormula = 2,      // no token at all
        UnexpectedEnd = 3,     // the formula ends where more is needed
        InvalidToken = 4,      // a character or number that cannot be used
        UnexpectedToken = 5,   // any other grammar error
        UndefinedFunction = 6, // a name used as a function that is not one
        UndefinedVariable = 7, // a band name that is not allowed here
        NoVariables = 8,       // the formula uses no band at all
    };

    // NotChecked, no text, position -1.
    EvaluationStatus() = default;
    EvaluationStatus(Status status, const QString& text = QString(), int position = -1);

    Status status() const { return m_status; }
    const QString& text() const { return m_text; }
    int position() const { return m_position; }

    bool isOk() const { return m_status == Ok; }
    // Every code but Ok and NotChecked: EmptyFormula to NoVariables, and
    // codes outside the enumeration.
    bool hasError() const;
    // NotChecked: the formula may still be wrong.
    bool hasWarning() const { return m_status == NotChecked; }

    // The user-facing text of the status, in English, with the token or name
    // quoted when there is one ("Undefined variable 'red'").
    QString message() const;

    bool operator==(const EvaluationStatus& o) const;
    bool operator!=(const EvaluationStatus& o) const { return !(*this == o); }

private:
    Status m_status = NotChecked;
    QString m_text;
    int m_position = -1;
};

// A named formula. It may carry a compiled-in function that replaces the
// evaluation of its text: it receives the values of the formula's variables,
// in the order of the variable names, and their count.
class ZOMRA_PLATFORM_EXPORT IndexFormula
{
public:
    using Function = double (*)(const double* values, unsigned long count);

    // Where the formula comes from.
    enum Source : int {
        BuiltIn = 0,        // made by the program, with a function
        ProjectDefined = 1, // read from the project file or a template
        UserDefined = 2,    // restored from the user's settings
        Created = 3,        // created or duplicated in the index calculator
        Generated = 4,      // generated for a one-off index map
    };

    // Empty name and text, no function, enabled, ProjectDefined,
    // NotChecked.
    IndexFormula() = default;
    IndexFormula(const QString& name, const QString& text, Source source);
    // Name empty, ProjectDefined.
    explicit IndexFormula(const QString& text);
    // A BuiltIn formula with a function.
    IndexFormula(const QString& name, const QString& text, Function function);

    const QString& name() const { return m_name; }
    const QString& text() const { return m_text; }
    Function function() const { return m_function; }
    bool enabled() const { return m_enabled; }
    Source source() const { return m_source; }
    const EvaluationStatus& status() const { return m_status; }

    // "built-in", "project-defined", "user-defined", "created", "generated";
    // "unknown" for a value outside the enumeration.
    QString sourceString() const;

    void setName(const QString& name) { m_name = name; }
    void setText(const QString& text) { m_text = text; }
    void setFunction(Function function) { m_function = function; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setSource(Source source) { m_source = source; }
    void setStatus(const EvaluationStatus& status) { m_status = status; }

    // Every property equal (the function by address).
    bool operator==(const IndexFormula& o) const;
    bool operator!=(const IndexFormula& o) const { return !(*this == o); }

private:
    QString m_name;
    QString m_text;
    Function m_function = nullptr;
    bool m_enabled = true;
    Source m_source = ProjectDefined;
    EvaluationStatus m_status;
};

} // namespace zomra
