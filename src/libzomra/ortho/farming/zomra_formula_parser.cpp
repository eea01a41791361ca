#include "libzomra/ortho/farming/zomra_formula_parser.h"

#include <zomra/text/Text.h>

#include <cmath>

using zomra::EvaluationStatus;

namespace zomrf {

// ---------------------------------------------------------------- Function

Function::Function() : m_name(QStringLiteral("invalid_function")) {}

Function::Function(const QString& name, Fn fn) : m_name(name), m_fn(fn) {}

const std::map<QString, Function>& Function::functions()
{
    // Wrapped so that overload sets of <cmath> resolve to the double form.
    static const std::map<QString, Function> table = [] {
        std::map<QString, Function> t;
        auto add = [&t](const char* name, Fn fn) {
            t.emplace(QString::fromLatin1(name), Function(QString::fromLatin1(name), fn));
        };
        add("sqrt", [](double v) { return std::sqrt(v); });
        add("log", [](double v) { return std::log(v); });
        add("sin", [](double v) { return std::sin(v); });
        add("asin", [](double v) { return std::asin(v); });
        add("cos", [](double v) { return std::cos(v); });
        add("acos", [](double v) { return std::acos(v); });
        add("tan", [](double v) { return std::tan(v); });
        add("atan", [](double v) { return std::atan(v); });
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------- Token

Token::Token() = default;

Token::Token(Type type, const QString& text, int position) : m_type(type), m_text(text), m_position(position)
{
}

Token::Token(double value, const QString& text, int position)
    : m_type(NUMBER), m_text(text), m_position(position), m_value(value)
{
}

Token::Token(const Function& function, const QString& text, int position)
    : m_type(FUNCTION), m_text(text), m_position(position), m_function(function)
{
}

QString Token::typeToString(Type type)
{
    switch (type) {
    case INVALID: return QStringLiteral("INVALID");
    case NUMBER: return QStringLiteral("NUMBER");
    case OPERATOR: return QStringLiteral("OPERATOR");
    case FUNCTION: return QStringLiteral("FUNCTION");
    case VARIABLE: return QStringLiteral("VARIABLE");
    case PUNCTUATION: return QStringLiteral("PUNCTUATION");
    case END: return QStringLiteral("END");
    }
    return QStringLiteral("unknown_token_type");
}

// ---------------------------------------------------------------- Tokenizer

namespace {

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c)
{
    const ushort u = c.unicode();
    return u >= '0' && u <= '9';
}

bool isOneOf(QChar c, const char* set)
{
    for (const char* p = set; *p; ++p)
        if (c.unicode() == static_cast<ushort>(*p))
            return true;
    return false;
}

} // namespace

Tokenizer::Tokenizer(const QString& text) : m_text(text) {}

bool Tokenizer::tokenize()
{
    m_tokens.clear();
    m_cursor = 0;
    m_status = EvaluationStatus(EvaluationStatus::Ok);
    for (;;) {
        m_tokens.push_back(readToken());
        const Token& t = m_tokens.back();
        if (t.type() == Token::INVALID) {
            m_status = EvaluationStatus(EvaluationStatus::InvalidToken, t.text(), t.position());
            return false;
        }
        if (t.type() == Token::END)
            return true;
    }
}

Token Tokenizer::readToken()
{
    skipWhiteSpace();
    if (!hasMoreChars())
        return Token(Token::END, QStringLiteral("end"), m_cursor);

    m_tokenStart = m_cursor;
    const QChar c = nextChar();
    QString text(c);
    if (c == QLatin1Char('(') || c == QLatin1Char(')'))
        return Token(Token::PUNCTUATION, text, m_tokenStart);
    if (isOneOf(c, "+-*/^"))
        return Token(Token::OPERATOR, text, m_tokenStart);
    if (isOneOf(c, "0123456789."))
        return readNumber(text);
    if (isAsciiLetter(c))
        return readIdentifier(text);
    return Token(Token::INVALID, text, m_tokenStart);
}

Token Tokenizer::readNumber(QString& text)
{
    while (hasMoreChars() && isOneOf(peekChar(), "0123456789.eE"))
        text += nextChar();
    try {
        return Token(zomra::text::fromString<double>(text), text, m_tokenStart);
    } catch (const zomra::text::bad_cast&) {
        return Token(Token::INVALID, text, m_tokenStart);
    }
}

Token Tokenizer::readIdentifier(QString& text)
{
    while (hasMoreChars()) {
        const QChar c = peekChar();
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('_'))
            break;
        text += nextChar();
    }
    const auto& table = Function::functions();
    const auto it = table.find(text);
    if (it != table.end())
        return Token(it->second, text, m_tokenStart);
    return Token(Token::VARIABLE, text, m_tokenStart);
}

void Tokenizer::skipWhiteSpace()
{
    while (hasMoreChars() && isOneOf(peekChar(), " \n\t"))
        ++m_cursor;
}

bool Tokenizer::hasMoreChars() const
{
    return m_cursor >= 0 && m_cursor < m_text.size();
}

QChar Tokenizer::nextChar()
{
    if (!hasMoreChars())
        return QChar(0);
    return m_text.at(m_cursor++);
}

QChar Tokenizer::peekChar() const
{
    return hasMoreChars() ? m_text.at(m_cursor) : QChar(0);
}

// ---------------------------------------------------------------- FormulaParser

FormulaParser::FormulaParser(const std::vector<Token>& tokens) : m_tokens(tokens) {}

bool FormulaParser::parse()
{
    if (m_tokens.empty() || m_tokens.front().type() == Token::END) {
        m_status = EvaluationStatus(EvaluationStatus::EmptyFormula);
        return false;
    }
    m_index = 0;
    m_status = EvaluationStatus(EvaluationStatus::Ok);
    try {
        parseExpression();
        if (current().type() != Token::END)
            reportError();
        ++m_index;
    } catch (const EvaluationStatus& error) {
        m_status = error;
    }
    return m_status.isOk();
}

const Token& FormulaParser::current() const
{
    // A list from the tokenizer always ends with END or INVALID; a hand-made
    // list without them reads as ending here.
    static const Token kEnd(Token::END, QStringLiteral("end"), -1);
    if (m_index < 0 || static_cast<std::size_t>(m_index) >= m_tokens.size())
        return kEnd;
    return m_tokens[static_cast<std::size_t>(m_index)];
}

bool FormulaParser::currentIs(const char* text) const
{
    const Token& t = current();
    return t.type() != Token::END && t.text() == QLatin1String(text);
}

void FormulaParser::reportError() const
{
    const Token& t = current();
    if (t.type() == Token::END)
        throw EvaluationStatus(EvaluationStatus::UnexpectedEnd);
    throw EvaluationStatus(EvaluationStatus::UnexpectedToken, t.text(), t.position());
}

void FormulaParser::skipText(const char* text)
{
    if (!currentIs(text))
        reportError();
    ++m_index;
}

void FormulaParser::parseExpression()
{
    if (currentIs("+") || currentIs("-"))
        ++m_index;
    for (;;) {
        parseTerm();
        if (!currentIs("+") && !currentIs("-"))
            return;
        ++m_index;
    }
}

void FormulaParser::parseTerm()
{
    parseFactor();
    while (currentIs("*") || currentIs("/")) {
        ++m_index;
        parseFactor();
    }
}

void FormulaParser::parseFactor()
{
    parsePower();
    if (currentIs("^")) {
        ++m_index;
        parsePower();
    }
}

void FormulaParser::parsePower()
{
    const Token& t = current();
    switch (t.type()) {
    case Token::VARIABLE: {
        const Token variable = t;
        ++m_index;
        if (currentIs("("))
            throw EvaluationStatus(EvaluationStatus::UndefinedFunction, variable.text(), variable.position());
        return;
    }
    case Token::NUMBER:
        ++m_index;
        return;
    case Token::FUNCTION:
        parseFunction();
        return;
    default:
        if (currentIs("(")) {
            ++m_index;
            parseExpression();
            skipText(")");
            return;
        }
        reportError();
    }
}

void FormulaParser::parseFunction()
{
    ++m_index; // the function name
    skipText("(");
    parseExpression();
    skipText(")");
}

// ---------------------------------------------------------------- FormulaEvaluator

FormulaEvaluator::FormulaEvaluator(const zomra::IndexFormula& formula) : m_formula(formula) {}

FormulaEvaluator::FormulaEvaluator(const QString& text) : m_formula(text) {}

bool FormulaEvaluator::compile()
{
    m_status = EvaluationStatus(EvaluationStatus::Ok);
    Tokenizer tokenizer(m_formula.text());
    if (!tokenizer.tokenize()) {
        m_status = tokenizer.status();
        return false;
    }
    FormulaParser parser(tokenizer.tokens());
    if (!parser.parse()) {
        m_status = parser.status();
        return false;
    }
    m_tokens = tokenizer.tokens();
    const QStringList names = variableNames();
    if (names.isEmpty()) {
        m_status = EvaluationStatus(EvaluationStatus::NoVariables);
        return false;
    }
    for (Token& t : m_tokens)
        if (t.type() == Token::VARIABLE)
            t.setVariableIndex(names.indexOf(t.text()));
    return true;
}

bool FormulaEvaluator::checkUndefinedVariables(const QStringList& allowed)
{
    m_status = EvaluationStatus(EvaluationStatus::Ok);
    if (m_tokens.empty() && !compile())
        return false;
    for (const Token& t : m_tokens) {
        if (t.type() == Token::VARIABLE && !allowed.contains(t.text())) {
            m_status = EvaluationStatus(EvaluationStatus::UndefinedVariable, t.text(), t.position());
            return false;
        }
    }
    return true;
}

QStringList FormulaEvaluator::variableNames() const
{
    QStringList names;
    for (const Token& t : m_tokens)
        if (t.type() == Token::VARIABLE && !names.contains(t.text()))
            names << t.text();
    return names;
}

} // namespace zomrf
