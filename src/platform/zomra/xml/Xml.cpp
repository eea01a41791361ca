#include <zomra/xml/Xml.h>

#include "XmlInput_p.h"

#include <QFile>
#include <QXmlStreamReader>

#include <optional>

namespace zomra {

QString getCurrentXsdPath()
{
    return QStringLiteral(":/zomra/xsd");
}

namespace xml {

namespace {

QString textOf(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<bool> toBool(const QString& text)
{
    const QString t = text.trimmed();
    for (const char* s : {"true", "yes", "1"})
        if (t.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* s : {"false", "no", "0"})
        if (t.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return false;
    return std::nullopt;
}

// QString's number parsers always use the C locale, whatever QLocale::setDefault says.
std::optional<int> toInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

std::optional<unsigned long> toULong(const QString& text)
{
    bool ok = false;
    const unsigned long v = text.trimmed().toULong(&ok, 10);  // refuses a minus sign
    return ok ? std::optional<unsigned long>(v) : std::nullopt;
}

std::optional<double> toDouble(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<QString> toText(const QString& text)
{
    return text;
}

// The attribute named by key ("attr" or "child.attr"), if present.
std::optional<QString> attributeAt(const QDomElement& el, const QString& key)
{
    QDomElement holder = el;
    QString attr = key;
    const int dot = key.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // firstChildElement("") would match any child, so an empty child name matches none.
        if (dot == 0)
            return std::nullopt;
        holder = el.firstChildElement(key.left(dot));
        attr = key.mid(dot + 1);
    }
    if (holder.isNull() || attr.isEmpty() || !holder.hasAttribute(attr))
        return std::nullopt;
    return holder.attribute(attr);
}

QDomElement childNamed(const QDomElement& el, const QString& name)
{
    if (name.isEmpty())
        return QDomElement();
    return el.firstChildElement(name);
}

std::optional<QString> tagTextAt(const QDomElement& el, const QString& name)
{
    const QDomElement child = childNamed(el, name);
    if (child.isNull())
        return std::nullopt;
    return child.text();
}

template <class T, class Convert>
T convertOr(const std::optional<QString>& text, T def, Convert convert)
{
    if (!text)
        return def;
    const auto v = convert(*text);
    return v ? *v : def;
}

} // namespace

void writeValue(QXmlStreamWriter& w, const QString& name, const QString& value)
{
    w.writeAttribute(name, value);
}
void writeValue(QXmlStreamWriter& w, const QString& name, const char* value)
{
    w.writeAttribute(name, QString::fromUtf8(value));
}
void writeValue(QXmlStreamWriter& w, const QString& name, bool value)
{
    w.writeAttribute(name, textOf(value));
}
void writeValue(QXmlStreamWriter& w, const QString& name, int value)
{
    w.writeAttribute(name, QString::number(value));
}
void writeValue(QXmlStreamWriter& w, const QString& name, unsigned long value)
{
    w.writeAttribute(name, QString::number(value));
}
void writeValue(QXmlStreamWriter& w, const QString& name, double value, int precision)
{
    w.writeAttribute(name, QString::number(value, 'f', precision));
}

void writeTag(QXmlStreamWriter& w, const QString& name, const QString& value)
{
    w.writeTextElement(name, value);
}
void writeTag(QXmlStreamWriter& w, const QString& name, const char* value)
{
    w.writeTextElement(name, QString::fromUtf8(value));
}
void writeTag(QXmlStreamWriter& w, const QString& name, bool value)
{
    w.writeTextElement(name, textOf(value));
}
void writeTag(QXmlStreamWriter& w, const QString& name, int value)
{
    w.writeTextElement(name, QString::number(value));
}
void writeTag(QXmlStreamWriter& w, const QString& name, unsigned long value)
{
    w.writeTextElement(name, QString::number(value));
}
void writeTag(QXmlStreamWriter& w, const QString& name, double value, int precision)
{
    w.writeTextElement(name, QString::number(value, 'f', precision));
}

bool readValue(const QDomElement& el, const QString& key, bool def)
{
    return convertOr(attributeAt(el, key), def, toBool);
}
int readValue(const QDomElement& el, const QString& key, int def)
{
    return convertOr(attributeAt(el, key), def, toInt);
}
unsigned long readValue(const QDomElement& el, const QString& key, unsigned long def)
{
    return convertOr(attributeAt(el, key), def, toULong);
}
double readValue(const QDomElement& el, const QString& key, double def)
{
    return convertOr(attributeAt(el, key), def, toDouble);
}
QString readValue(const QDomElement& el, const QString& key, const char* def)
{
    return convertOr(attributeAt(el, key), QString::fromUtf8(def), toText);
}
QString readValue(const QDomElement& el, const QString& key, const QString& def)
{
    return convertOr(attributeAt(el, key), def, toText);
}

bool hasValue(const QDomElement& el, const QString& key)
{
    return attributeAt(el, key).has_value();
}

bool readTag(const QDomElement& el, const QString& name, bool def)
{
    return convertOr(tagTextAt(el, name), def, toBool);
}
int readTag(const QDomElement& el, const QString& name, int def)
{
    return convertOr(tagTextAt(el, name), def, toInt);
}
unsigned long readTag(const QDomElement& el, const QString& name, unsigned long def)
{
    return convertOr(tagTextAt(el, name), def, toULong);
}
double readTag(const QDomElement& el, const QString& name, double def)
{
    return convertOr(tagTextAt(el, name), def, toDouble);
}
QString readTag(const QDomElement& el, const QString& name, const char* def)
{
    return convertOr(tagTextAt(el, name), QString::fromUtf8(def), toText);
}
QString readTag(const QDomElement& el, const QString& name, const QString& def)
{
    return convertOr(tagTextAt(el, name), def, toText);
}

bool readTagText(const QDomElement& el, const QString& name, QString& out)
{
    const std::optional<QString> text = tagTextAt(el, name);
    if (!text)
        return false;
    out = *text;
    return true;
}

namespace detail {

bool readGuardedXmlFile(const QString& path, QByteArray& bytes, QString& error)
{
    const QString tooLarge =
        QStringLiteral("%1: file is larger than the limit of %2 bytes for XML input")
            .arg(path, QString::number(kMaxXmlFileBytes));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxXmlFileBytes) {
        error = tooLarge;
        return false;
    }

    // Read in bounded chunks rather than trusting size(): it is 0 for pipes and
    // devices, and a file may grow while it is read.
    constexpr qint64 chunk = qint64(1) << 20;
    QByteArray data;
    if (!file.isSequential())  // room for the final read that finds the end
        data.reserve(int(qMin(file.size() + chunk, kMaxXmlFileBytes + 1)));
    for (;;) {
        const qint64 room = kMaxXmlFileBytes + 1 - data.size();
        if (room <= 0)
            break;
        const int old = data.size();
        const qint64 want = qMin(room, chunk);
        data.resize(old + int(want));
        const qint64 got = file.read(data.data() + old, want);
        if (got < 0) {
            error = QStringLiteral("%1: read error: %2").arg(path, file.errorString());
            return false;
        }
        data.resize(old + int(got));
        if (got == 0)
            break;
    }
    if (data.size() > kMaxXmlFileBytes) {
        error = tooLarge;
        return false;
    }

    // A document type declaration can only come before the root element, so
    // the prolog is all that needs scanning. Refusing it outright means no DTD
    // is ever fetched and no declared entity (a source of unbounded expansion
    // or of reads of other files) can be referenced later in the document.
    QXmlStreamReader prolog(data);
    while (!prolog.atEnd()) {
        switch (prolog.readNext()) {
        case QXmlStreamReader::DTD:
            error = QStringLiteral("%1: line %2: document type declarations (DOCTYPE, DTDs, entity "
                                   "declarations) are not accepted in XML input")
                        .arg(path, QString::number(prolog.lineNumber()));
            return false;
        case QXmlStreamReader::StartElement:
            bytes = std::move(data);
            return true;
        default:
            break;
        }
    }
    if (prolog.hasError())
        error = QStringLiteral("%1: line %2, column %3: %4")
                    .arg(path, QString::number(prolog.lineNumber()), QString::number(prolog.columnNumber()),
                         prolog.errorString());
    else
        error = QStringLiteral("%1: no root element").arg(path);
    return false;
}

} // namespace detail

bool domFromFile(const QString& path, QDomDocument& doc, QString* errorMessage)
{
    QByteArray bytes;
    QString error;
    if (!detail::readGuardedXmlFile(path, bytes, error)) {
        if (errorMessage)
            *errorMessage = error;
        return false;
    }

    QXmlStreamReader reader(bytes);
    QDomDocument parsed;
    QString message;
    int line = 0;
    int column = 0;
    if (!parsed.setContent(&reader, false, &message, &line, &column)) {
        if (errorMessage)
            *errorMessage = QStringLiteral("%1: line %2, column %3: %4")
                                .arg(path, QString::number(line), QString::number(column), message);
        return false;
    }
    doc = parsed;
    return true;
}

} // namespace xml
} // namespace zomra
