#include <zomra/model/IndexFormula.h>

namespace zomra {

EvaluationStatus::EvaluationStatus(Status status, const QString& text, int position)
    : m_status(status), m_text(text), m_position(position)
{
}

bool EvaluationStatus::hasError() const
{
    return m_status != Ok && m_status != NotChecked;
}

QString EvaluationStatus::message() const
{
    const QString quoted = QLatin1Char('\'') + m_text + QLatin1Char('\'');
    switch (m_status) {
    case NotChecked:
        return QStringLiteral("The formula has not been checked");
    case Ok:
        return QStringLiteral("Ok");
    case EmptyFormula:
        return QStringLiteral("The formula is empty");
    case UnexpectedEnd:
        return QStringLiteral("Unexpected end of the formula");
    case InvalidToken:
        return QStringLiteral("Invalid token ") + quoted;
    case UnexpectedToken:
        return QStringLiteral("Unexpected token ") + quoted;
    case UndefinedFunction:
        return QStringLiteral("Undefined function ") + quoted;
    case UndefinedVariable:
        return QStringLiteral("Undefined variable ") + quoted;
    case NoVariables:
        return QStringLiteral("The formula uses no band");
    }
    return QStringLiteral("Unknown status %1").arg(static_cast<int>(m_status));
}

bool EvaluationStatus::operator==(const EvaluationStatus& o) const
{
    return m_status == o.m_status && m_text == o.m_text && m_position == o.m_position;
}

IndexFormula::IndexFormula(const QString& name, const QString& text, Source source)
    : m_name(name), m_text(text), m_source(source)
{
}

IndexFormula::IndexFormula(const QString& text) : m_text(text) {}

IndexFormula::IndexFormula(const QString& name, const QString& text, Function function)
    : m_name(name), m_text(text), m_function(function), m_source(BuiltIn)
{
}

QString IndexFormula::sourceString() const
{
    switch (m_source) {
    case BuiltIn:
        return QStringLiteral("built-in");
    case ProjectDefined:
        return QStringLiteral("project-defined");
    case UserDefined:
        return QStringLiteral("user-defined");
    case Created:
        return QStringLiteral("created");
    case Generated:
        return QStringLiteral("generated");
    }
    return QStringLiteral("unknown");
}

bool IndexFormula::operator==(const IndexFormula& o) const
{
    return m_name == o.m_name && m_text == o.m_text && m_function == o.m_function && m_enabled == o.m_enabled &&
           m_source == o.m_source && m_status == o.m_status;
}

} // namespace zomra
