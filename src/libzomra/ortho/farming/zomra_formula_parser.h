#pragma once
// The index formula language: tokens, the tokenizer, the grammar check and
// the compiled form of one formula.
//
// A formula is an arithmetic text over band variables, such as
// "(nir - red) / (nir + red)". Grammar:
//   formula    := expression END
//   expression := ["+" | "-"] term { ("+" | "-") term }
//   term       := factor { ("*" | "/") factor }
//   factor     := operand [ "^" operand ]
//   operand    := NUMBER | VARIABLE | FUNCTION "(" expression ")"
//               | "(" expression ")"
// so a sign may only open an expression, and "^" takes exactly one operand
// on each side (a^b^c needs parentheses).
//
// Nothing here throws to callers: failures are reported through the
// zomra::EvaluationStatus that each class keeps. Token positions are 0-based
// QString indexes into the formula text. All classes are plain values used by
// one thread; the function table is shared and read-only once built.

#include <zomra/model/IndexFormula.h>

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace zomrf {

// One entry of the function table: a name and a function of one double.
class Function
{
public:
    using Fn = double (*)(double);

    // "invalid_function", no function.
    Function();
    Function(const QString& name, Fn fn);

    const QString& name() const { return m_name; }
    Fn fn() const { return m_fn; }

    // The process-wide table of "sqrt", "log" (natural), "sin", "asin",
    // "cos", "acos", "tan", "atan", keyed by exact name. Built on first use
    // (thread-safe); the same map afterwards.
    static const std::map<QString, Function>& functions();

private:
    QString m_name;
    Fn m_fn = nullptr;
};

class Token
{
public:
    enum Type : int {
        INVALID = 0,     // a character or number text that cannot be used
        NUMBER = 1,
        OPERATOR = 2,    // one of "+-*/^"
        FUNCTION = 3,    // an identifier of the function table
        VARIABLE = 4,    // any other identifier
        PUNCTUATION = 5, // "(" or ")"
        END = 6,         // end of the text; its text is "end"
    };

    // INVALID, text "invalid", position -1.
    Token();
    Token(Type type, const QString& text, int position);
    // A NUMBER.
    Token(double value, const QString& text, int position);
    // A FUNCTION carrying its table entry.
    Token(const Function& function, const QString& text, int position);

    Type type() const { return m_type; }
    const QString& text() const { return m_text; }
    int position() const { return m_position; }
    // The number of a NUMBER token, -1 otherwise.
    double value() const { return m_value; }
    const Function& function() const { return m_function; }
    // For a VARIABLE of a compiled formula, its index in the formula's
    // variable names; -1 otherwise.
    int variableIndex() const { return m_variableIndex; }
    void setVariableIndex(int index) { m_variableIndex = index; }

    // "INVALID", "NUMBER", "OPERATOR", "FUNCTION", "VARIABLE", "PUNCTUATION",
    // "END"; "unknown_token_type" outside the enumeration.
    static QString typeToString(Type type);

private:
    Type m_type = INVALID;
    QString m_text = QStringLiteral("invalid");
    int m_position = -1;
    double m_value = -1.0;
    Function m_function;
    int m_variableIndex = -1;
};

// Cuts one formula text into tokens. White space is blank, line feed and
// tab. Numbers are digits, "." and an unsigned exponent ("e"/"E"); a sign is
// always an operator. Identifiers start with an ASCII letter and go on with
// letters, digits and "_"; they are case-sensitive.
class Tokenizer
{
public:
    explicit Tokenizer(const QString& text);

    // True when the whole text became tokens (the list then ends with one
    // END token). On the first unusable character or number text the list
    // ends with that INVALID token, the status is InvalidToken with its text
    // and position, and false is returned.
    bool tokenize();

    const std::vector<Token>& tokens() const { return m_tokens; }
    const zomra::EvaluationStatus& status() const { return m_status; }

private:
    Token readToken();
    Token readNumber(QString& text);
    Token readIdentifier(QString& text);
    void skipWhiteSpace();
    bool hasMoreChars() const;
    QChar nextChar();
    QChar peekChar() const;

    QString m_text;
    int m_cursor = -1;
    int m_tokenStart = -1;
    std::vector<Token> m_tokens;
    zomra::EvaluationStatus m_status;
};

// Checks a token list against the grammar and reports the first error:
// EmptyFormula (no token or END first), UnexpectedEnd (END where more is
// needed), UndefinedFunction (a variable followed by "("), UnexpectedToken
// (anything else, with the token where it was found).
class FormulaParser
{
public:
    explicit FormulaParser(const std::vector<Token>& tokens);

    bool parse();
    const zomra::EvaluationStatus& status() const { return m_status; }

private:
    void parseExpression();
    void parseTerm();
    void parseFactor();
    void parsePower();
    void parseFunction();
    void skipText(const char* text);
    [[noreturn]] void reportError() const;
    const Token& current() const;
    bool currentIs(const char* text) const;

    std::vector<Token> m_tokens;
    int m_index = 0;
    zomra::EvaluationStatus m_status;
};

// The compiled form of one formula: its checked tokens and its variables.
class FormulaEvaluator
{
public:
    // Uses the formula's text (and keeps its optional function).
    explicit FormulaEvaluator(const zomra::IndexFormula& formula);
    // A formula made of that text alone.
    explicit FormulaEvaluator(const QString& text);

    // Tokenizes and parses the text. A formula that parses but uses no
    // variable fails with NoVariables (its tokens are kept). On success every
    // VARIABLE token carries its index in variableNames().
    bool compile();

    // Compiles first when nothing is compiled yet (keeping compile's status on
    // failure); then false, with UndefinedVariable and the name and position
    // of the first variable outside `allowed` (exact comparison), or true.
    bool checkUndefinedVariables(const QStringList& allowed);

    // The variables of the compiled formula in order of first appearance,
    // each once; empty before a compile got past parsing.
    QStringList variableNames() const;

    const zomra::EvaluationStatus& status() const { return m_status; }

private:
    zomra::IndexFormula m_formula;
    std::vector<Token> m_tokens;
    zomra::EvaluationStatus m_status;
};

} // namespace zomrf
