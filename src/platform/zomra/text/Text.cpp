#include "zomra/text/Text.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace zomra::text {

namespace {

std::string conversionMessage(const QString& typeName, const QString& text)
{
    return ("Error converting from text to " + typeName + ": " + text).toStdString();
}

// The text as bytes ready for std::from_chars: surrounding white space removed
// and one leading '+' dropped (from_chars accepts only '-').
QByteArray numberBytes(const QString& text, bool allowMinus)
{
    QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
        // "+-1" and "++1" are not numbers.
        if (bytes.startsWith('+') || bytes.startsWith('-'))
            return QByteArray();
    }
    if (!allowMinus && bytes.startsWith('-'))
        return QByteArray();
    return bytes;
}

// Parses the whole of bytes into value; false on any leftover, range or
// syntax error.
template <class T>
bool parseWhole(const QByteArray& bytes, T& value)
{
    if (bytes.isEmpty())
        return false;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(first, last, value, std::chars_format::general);
    else
        r = std::from_chars(first, last, value, 10);
    return r.ec == std::errc() && r.ptr == last;
}

template <class T>
T parseNumber(const QString& text, const char* typeName)
{
    T value{};
    if (!parseWhole(numberBytes(text, std::is_signed_v<T>), value))
        throw bad_cast(QString::fromLatin1(typeName), text);
    return value;
}

bool sameChar(QChar a, QChar b, bool caseSensitive)
{
    return caseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded();
}

// Splits a version component into its leading digits (without leading
// zeros) and the remainder.
void splitComponent(const QStringRef& c, QStringRef& digits, QStringRef& rest)
{
    int n = 0;
    while (n < c.size() && c.at(n) >= QLatin1Char('0') && c.at(n) <= QLatin1Char('9'))
        ++n;
    int z = 0;
    while (z < n && c.at(z) == QLatin1Char('0'))
        ++z;
    digits = c.mid(z, n - z);
    rest = c.mid(n);
}

int compareComponent(const QStringRef& a, const QStringRef& b)
{
    QStringRef da, ra, db, rb;
    splitComponent(a, da, ra);
    splitComponent(b, db, rb);
    // Digit strings without leading zeros: longer is larger, equal lengths
    // compare lexically. No overflow for arbitrarily long numbers.
    if (da.size() != db.size())
        return da.size() < db.size() ? -1 : 1;
    if (const int c = da.compare(db); c != 0)
        return c < 0 ? -1 : 1;
    const int c = ra.compare(rb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The shortest digits that read back to v (from the scientific form), laid
// out in fixed notation: 1e300 gives "1" and 300 zeros rather than the exact
// binary value's 301 digits.
std::string shortestFixed(double v)
{
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, r.ptr); // "-d.ddde+XX" or "de-XX"
    const size_t e = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    const int exp10 = std::stoi(sci.substr(e + 1));
    const int n = static_cast<int>(digits.size());

    std::string out = negative ? "-" : "";
    if (exp10 >= n - 1) {
        out += digits + std::string(static_cast<size_t>(exp10 - (n - 1)), '0');
    } else if (exp10 >= 0) {
        out += digits.substr(0, static_cast<size_t>(exp10) + 1) + "." + digits.substr(static_cast<size_t>(exp10) + 1);
    } else {
        out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    }
    return out;
}

} // namespace

bad_cast::bad_cast(const QString& typeName, const QString& text)
    : std::runtime_error(conversionMessage(typeName, text))
{
}

template <> int fromString<int>(const QString& text) { return parseNumber<int>(text, "int"); }
template <> unsigned fromString<unsigned>(const QString& text) { return parseNumber<unsigned>(text, "unsigned"); }
template <> long fromString<long>(const QString& text) { return parseNumber<long>(text, "long"); }
template <> unsigned long fromString<unsigned long>(const QString& text)
{
    return parseNumber<unsigned long>(text, "unsigned long");
}
template <> double fromString<double>(const QString& text) { return parseNumber<double>(text, "double"); }
template <> float fromString<float>(const QString& text) { return parseNumber<float>(text, "float"); }

template <> bool fromString<bool>(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* yes : {"true", "yes", "1"})
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* no : {"false", "no", "0"})
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    throw bad_cast(QStringLiteral("bool"), text);
}

template <> QString fromString<QString>(const QString& text) { return text; }

QStringList tokenize(const QString& text, const QString& separators, bool keepEmpty)
{
    QStringList out;
    int start = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !separators.contains(text.at(i)))
            continue;
        if (keepEmpty || i > start)
            out << text.mid(start, i - start);
        start = i + 1;
    }
    return out;
}

bool replace_first(QString& text, const QString& what, const QString& with)
{
    if (what.isEmpty())
        return false;
    const int at = text.indexOf(what);
    if (at < 0)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

bool versionSmallerThan(const QString& a, const QString& b)
{
    const QString ta = a.trimmed();
    const QString tb = b.trimmed();
    const QVector<QStringRef> pa = ta.splitRef(QLatin1Char('.'));
    const QVector<QStringRef> pb = tb.splitRef(QLatin1Char('.'));
    const int n = std::max(pa.size(), pb.size());
    for (int i = 0; i < n; ++i) {
        const QStringRef ca = i < pa.size() ? pa.at(i) : QStringRef();
        const QStringRef cb = i < pb.size() ? pb.at(i) : QStringRef();
        if (const int c = compareComponent(ca, cb); c != 0)
            return c < 0;
    }
    return false;
}

QString commonPrefix(const QStringList& texts, bool caseSensitive)
{
    if (texts.isEmpty())
        return QString();
    const QString& first = texts.front();
    int len = first.size();
    for (int k = 1; k < texts.size() && len > 0; ++k) {
        const QString& t = texts.at(k);
        int i = 0;
        const int limit = std::min(len, t.size());
        while (i < limit && sameChar(first.at(i), t.at(i), caseSensitive))
            ++i;
        len = i;
    }
    if (len > 0 && len < first.size() && first.at(len - 1).isHighSurrogate())
        --len;
    return first.left(len);
}

QString commonSuffix(const QStringList& texts, bool caseSensitive)
{
    if (texts.isEmpty())
        return QString();
    const QString& first = texts.front();
    int len = first.size();
    for (int k = 1; k < texts.size() && len > 0; ++k) {
        const QString& t = texts.at(k);
        int i = 0;
        const int limit = std::min(len, t.size());
        while (i < limit && sameChar(first.at(first.size() - 1 - i), t.at(t.size() - 1 - i), caseSensitive))
            ++i;
        len = i;
    }
    if (len > 0 && len < first.size() && first.at(first.size() - len).isLowSurrogate())
        --len;
    return first.right(len);
}

bool starts_with(const QString& text, const QString& prefix) { return text.startsWith(prefix, Qt::CaseSensitive); }
bool ends_with(const QString& text, const QString& suffix) { return text.endsWith(suffix, Qt::CaseSensitive); }
bool iends_with(const QString& text, const QString& suffix) { return text.endsWith(suffix, Qt::CaseInsensitive); }

bool equals(const QString& a, const QString& b, Qt::CaseSensitivity cs) { return QString::compare(a, b, cs) == 0; }
bool iequals(const QString& a, const QString& b) { return equals(a, b, Qt::CaseInsensitive); }

bool localeAwareCompare(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return QString::localeAwareCompare(a, b) < 0;
}

QString niceDouble(double v, int precision)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    std::string out;
    if (precision < 0) {
        out = shortestFixed(v);
    } else {
        // Every double is exactly representable with 1074 decimals, so more
        // decimals only add zeros that are stripped below anyway.
        precision = std::min(precision, 1074);
        // Fixed notation of DBL_MAX has 309 integer digits.
        std::string buf(320 + static_cast<size_t>(precision), '\0');
        const std::to_chars_result r =
            std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, precision);
        out.assign(buf.data(), r.ptr);
        if (out.find('.') != std::string::npos) {
            while (out.back() == '0')
                out.pop_back();
            if (out.back() == '.')
                out.pop_back();
        }
    }
    if (out == "-0")
        out = "0";
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
}

} // namespace zomra::text
