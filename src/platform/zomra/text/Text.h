#pragma once
// Text conversions and small string helpers shared by every module.
//
// All functions are pure (no shared state) and safe to call from any thread.

#include <zomra/PlatformExport.h>

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace zomra::text {

// Thrown when a text does not convert to the requested type.
// what() is "Error converting from text to <type>: <text>".
class ZOMRA_PLATFORM_EXPORT bad_cast : public std::runtime_error {
public:
    bad_cast(const QString& typeName, const QString& text);
};

// Text form of a value. Only declared here: the owner of each type (usually
// an enumeration) provides the specialisation next to the type, so a missing
// conversion is a link error rather than a silent default.
template <class T>
ZOMRA_PLATFORM_EXPORT QString toString(const T& value);

// Value of a text; throws bad_cast when the text is not a valid T.
// Specialised below for the built-in number types and bool, and by the owner
// of each enumeration.
template <class T>
ZOMRA_PLATFORM_EXPORT T fromString(const QString& text);

// Built-in conversions. The whole text must be the value, apart from
// surrounding white space; numbers use the C locale ('.' as decimal point,
// no digit grouping), an optional leading '+' or '-' (no '-' for unsigned
// types) and must fit the type, otherwise bad_cast is thrown. Floating-point
// texts may use an exponent ("1.5e-3"), "inf" and "nan".
// bool accepts "true", "yes", "1" and "false", "no", "0", in any letter case.
template <> ZOMRA_PLATFORM_EXPORT int fromString<int>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT unsigned fromString<unsigned>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT long fromString<long>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT unsigned long fromString<unsigned long>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT double fromString<double>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT float fromString<float>(const QString& text);
template <> ZOMRA_PLATFORM_EXPORT bool fromString<bool>(const QString& text);
// Identity, so that fromStringList<QString> turns a QStringList into a vector.
template <> ZOMRA_PLATFORM_EXPORT QString fromString<QString>(const QString& text);

// fromString<T> of every element, in order; the first failure throws.
template <class T>
std::vector<T> fromStringList(const QStringList& texts)
{
    std::vector<T> out;
    out.reserve(static_cast<size_t>(texts.size()));
    for (const QString& t : texts)
        out.push_back(fromString<T>(t));
    return out;
}

// Splits text at every character that occurs in separators. Empty pieces
// are dropped unless keepEmpty is true.
ZOMRA_PLATFORM_EXPORT QStringList tokenize(const QString& text, const QString& separators, bool keepEmpty = false);

// Replaces the first occurrence of what in text by with. Returns false, and
// leaves text unchanged, when what is empty or does not occur.
ZOMRA_PLATFORM_EXPORT bool replace_first(QString& text, const QString& what, const QString& with);

// Dotted version compare: true when a is an older version than b
// ("2.0.9" < "2.1.0" < "2.1.10"). Components compare numerically by their
// leading digits (so "07" equals "7"), then by any remaining text; a missing
// component counts as 0 ("2.1" equals "2.1.0").
ZOMRA_PLATFORM_EXPORT bool versionSmallerThan(const QString& a, const QString& b);

// Longest text that every element of the list starts (ends) with; empty for
// an empty list. With caseSensitive false, letters compare case-folded and
// the result is taken from the first element. A surrogate pair is never split.
ZOMRA_PLATFORM_EXPORT QString commonPrefix(const QStringList& texts, bool caseSensitive = true);
ZOMRA_PLATFORM_EXPORT QString commonSuffix(const QStringList& texts, bool caseSensitive = true);

// Case-sensitive prefix and suffix tests; iends_with ignores letter case.
ZOMRA_PLATFORM_EXPORT bool starts_with(const QString& text, const QString& prefix);
ZOMRA_PLATFORM_EXPORT bool ends_with(const QString& text, const QString& suffix);
ZOMRA_PLATFORM_EXPORT bool iends_with(const QString& text, const QString& suffix);

ZOMRA_PLATFORM_EXPORT bool equals(const QString& a, const QString& b, Qt::CaseSensitivity cs = Qt::CaseSensitive);
ZOMRA_PLATFORM_EXPORT bool iequals(const QString& a, const QString& b);

// Ordering of names for display and ordered maps: a shorter text comes first
// ("r9" before "r10"); texts of equal length follow
// QString::localeAwareCompare. Returns true when a sorts before b; it is a
// strict weak order as long as the locale does not change.
ZOMRA_PLATFORM_EXPORT bool localeAwareCompare(const QString& a, const QString& b);

// Formats v for people and files alike: C locale, '.' decimal point, no
// grouping, never an exponent.
//   precision < 0: the shortest text that reads back to exactly v;
//   precision >= 0: rounded to that many decimals, then trailing zeros and
//                   a dangling '.' removed (niceDouble(2.50, 3) == "2.5").
// A result of negative zero is written "0". Non-finite values give "nan",
// "inf" or "-inf".
ZOMRA_PLATFORM_EXPORT QString niceDouble(double v, int precision = -1);

} // namespace zomra::text
