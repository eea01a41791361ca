#pragma once
// Single values in XML documents: writers that put one value on a
// QXmlStreamWriter, readers that take one value from a QDomElement, and the
// guarded loading of a document from a file.
//
// Text forms (what the writers produce and the readers accept):
// - bool: written "true" / "false"; read from "true", "yes", "1" and
//   "false", "no", "0" (ASCII case ignored, surrounding blanks ignored).
// - int, unsigned long: decimal.
// - double: fixed notation with exactly `precision` (>= 0) digits after the
//   decimal point (QString::number(v, 'f', precision)); never an exponent.
//   Read back in the C locale: "." is the decimal point, no grouping,
//   exponents, "nan" and "inf" accepted.
// - text: written unchanged; the stream writer escapes it.
// Number and boolean texts are independent of the process locale.
//
// Readers never throw. A missing value, or a present text that does not
// convert to the requested type (including out-of-range numbers and a minus
// sign for unsigned long), yields the caller's default. Text defaults
// (`const char*` in UTF-8, or QString) return a QString; a present but empty
// text is returned as "".
//
// Keys of readValue/hasValue: "attr" is an attribute of the element itself;
// "child.attr" (split at the first dot) is the attribute `attr` of the first
// direct child element named `child`. A null element has no values.
//
// All functions are reentrant: they touch only their arguments.

#include <zomra/PlatformExport.h>

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QXmlStreamWriter>
#include <QtGlobal>

namespace zomra {

// The directory, without a trailing "/", holding the XML schemas of the
// current file versions (a Qt resource path): ":/zomra/xsd".
ZOMRA_PLATFORM_EXPORT QString getCurrentXsdPath();

namespace xml {

// Files larger than this are refused by domFromFile and XmlValidator
// without being read.
constexpr qint64 kMaxXmlFileBytes = qint64(64) * 1024 * 1024;

// Writes the attribute `name` on the element that is open. Must be called
// before any child or text of that element is written.
ZOMRA_PLATFORM_EXPORT void writeValue(QXmlStreamWriter& w, const QString& name, const QString& value);
ZOMRA_PLATFORM_EXPORT void writeValue(QXmlStreamWriter& w, const QString& name, const char* value);  // UTF-8; null writes ""
ZOMRA_PLATFORM_EXPORT void writeValue(QXmlStreamWriter& w, const QString& name, bool value);
ZOMRA_PLATFORM_EXPORT void writeValue(QXmlStreamWriter& w, const QString& name, int value);
ZOMRA_PLATFORM_EXPORT void writeValue(QXmlStreamWriter& w, const QString& name, unsigned long value);
ZOMRA_PLATFORM_EXPORT void writeValue(QXmlStreamWriter& w, const QString& name, double value, int precision);

// Writes the complete child element `name` whose text is the value.
ZOMRA_PLATFORM_EXPORT void writeTag(QXmlStreamWriter& w, const QString& name, const QString& value);
ZOMRA_PLATFORM_EXPORT void writeTag(QXmlStreamWriter& w, const QString& name, const char* value);  // UTF-8; null writes ""
ZOMRA_PLATFORM_EXPORT void writeTag(QXmlStreamWriter& w, const QString& name, bool value);
ZOMRA_PLATFORM_EXPORT void writeTag(QXmlStreamWriter& w, const QString& name, int value);
ZOMRA_PLATFORM_EXPORT void writeTag(QXmlStreamWriter& w, const QString& name, unsigned long value);
ZOMRA_PLATFORM_EXPORT void writeTag(QXmlStreamWriter& w, const QString& name, double value, int precision);

// The value at `key` converted to the type of `def`, or `def` (see above).
ZOMRA_PLATFORM_EXPORT bool readValue(const QDomElement& el, const QString& key, bool def);
ZOMRA_PLATFORM_EXPORT int readValue(const QDomElement& el, const QString& key, int def);
ZOMRA_PLATFORM_EXPORT unsigned long readValue(const QDomElement& el, const QString& key, unsigned long def);
ZOMRA_PLATFORM_EXPORT double readValue(const QDomElement& el, const QString& key, double def);
ZOMRA_PLATFORM_EXPORT QString readValue(const QDomElement& el, const QString& key, const char* def);
ZOMRA_PLATFORM_EXPORT QString readValue(const QDomElement& el, const QString& key, const QString& def);

// True when the attribute named by `key` exists (it may be empty).
ZOMRA_PLATFORM_EXPORT bool hasValue(const QDomElement& el, const QString& key);

// The text of the first direct child element `name` converted to the type of
// `def`, or `def` when there is no such child or the text does not convert.
ZOMRA_PLATFORM_EXPORT bool readTag(const QDomElement& el, const QString& name, bool def);
ZOMRA_PLATFORM_EXPORT int readTag(const QDomElement& el, const QString& name, int def);
ZOMRA_PLATFORM_EXPORT unsigned long readTag(const QDomElement& el, const QString& name, unsigned long def);
ZOMRA_PLATFORM_EXPORT double readTag(const QDomElement& el, const QString& name, double def);
ZOMRA_PLATFORM_EXPORT QString readTag(const QDomElement& el, const QString& name, const char* def);
ZOMRA_PLATFORM_EXPORT QString readTag(const QDomElement& el, const QString& name, const QString& def);

// Puts the text of the first direct child element `name` into `out` and
// returns true; returns false and leaves `out` unchanged when there is none.
ZOMRA_PLATFORM_EXPORT bool readTagText(const QDomElement& el, const QString& name, QString& out);

// Reads the file at `path` through QFile (so ":/..." resource paths work) and
// parses it into `doc`, without namespace processing.
// Refused, returning false, with `doc` left unchanged and the reason put in
// `*errorMessage` when given:
// - a file that cannot be opened or read, or is larger than kMaxXmlFileBytes;
// - a document with a document type declaration (DOCTYPE), hence any DTD or
//   entity declaration: nothing external is ever loaded and no entity other
//   than the five predefined ones and character references is expanded;
// - a document that is not well-formed.
ZOMRA_PLATFORM_EXPORT bool domFromFile(const QString& path, QDomDocument& doc, QString* errorMessage = nullptr);

} // namespace xml
} // namespace zomra
