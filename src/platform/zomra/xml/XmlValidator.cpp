#include <zomra/xml/XmlValidator.h>

#include <zomra/xml/Xml.h>

#include "XmlInput_p.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlversion.h>

namespace zomra::xml {

namespace {

#if LIBXML_VERSION >= 21200
using ErrorArg = const xmlError*;
#else
using ErrorArg = xmlErrorPtr;
#endif

// Collects the error messages libxml2 reports during one call.
struct ErrorSink
{
    static constexpr int kMaxMessages = 20;

    QString source;  // the path shown in messages (libxml2 only sees memory buffers)
    QStringList messages;
    int omitted = 0;

    void add(ErrorArg e)
    {
        if (!e || e->level == XML_ERR_WARNING)
            return;
        if (messages.size() >= kMaxMessages) {
            ++omitted;
            return;
        }
        const QString text = QString::fromUtf8(e->message ? e->message : "unknown error").trimmed();
        messages << (e->line > 0 ? QStringLiteral("%1:%2: %3").arg(source, QString::number(e->line), text)
                                 : QStringLiteral("%1: %2").arg(source, text));
    }

    QString text(const QString& fallback) const
    {
        if (messages.isEmpty())
            return QStringLiteral("%1: %2").arg(source, fallback);
        QString all = messages.join(QLatin1Char('\n'));
        if (omitted > 0)
            all += QStringLiteral("\n(%1 more errors)").arg(omitted);
        return all;
    }
};

extern "C" void collectError(void* sink, ErrorArg error)
{
    static_cast<ErrorSink*>(sink)->add(error);
}

// Routes libxml2's errors of the calling thread to a sink for the lifetime of
// the object, so that nothing is printed on stderr and the messages reach
// lastError(). libxml2 keeps this handler per thread.
class ScopedErrorCapture
{
public:
    explicit ScopedErrorCapture(ErrorSink* sink)
        : m_oldHandler(xmlStructuredError), m_oldContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(sink, collectError);
    }
    ~ScopedErrorCapture() { xmlSetStructuredErrorFunc(m_oldContext, m_oldHandler); }
    ScopedErrorCapture(const ScopedErrorCapture&) = delete;
    ScopedErrorCapture& operator=(const ScopedErrorCapture&) = delete;

private:
    xmlStructuredErrorFunc m_oldHandler;
    void* m_oldContext;
};

struct SchemaFree
{
    void operator()(xmlSchemaPtr p) const { xmlSchemaFree(p); }
};
struct SchemaParserCtxtFree
{
    void operator()(xmlSchemaParserCtxtPtr p) const { xmlSchemaFreeParserCtxt(p); }
};
struct SchemaValidCtxtFree
{
    void operator()(xmlSchemaValidCtxtPtr p) const { xmlSchemaFreeValidCtxt(p); }
};
struct ParserCtxtFree
{
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};
struct DocFree
{
    void operator()(xmlDocPtr p) const { xmlFreeDoc(p); }
};

void initLibxml2Once()
{
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
}

// The schema is handed to libxml2 as a memory buffer, so a schema location
// would be resolved against the working directory or fetched from the
// network. Refuse such references instead; this also gives the malformed-XML
// message of the whole schema before libxml2 sees it.
bool checkSelfContainedSchema(const QString& path, const QByteArray& bytes, QString& error)
{
    static const QString xsdNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema");
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.namespaceUri() != xsdNamespace)
            continue;
        const QStringRef name = reader.name();
        if ((name == QLatin1String("include") || name == QLatin1String("import") ||
             name == QLatin1String("redefine") || name == QLatin1String("override")) &&
            reader.attributes().hasAttribute(QStringLiteral("schemaLocation"))) {
            error = QStringLiteral("%1:%2: schema references another schema (\"%3\"); only self-contained "
                                   "schemas are accepted")
                        .arg(path, QString::number(reader.lineNumber()),
                             reader.attributes().value(QStringLiteral("schemaLocation")).toString());
            return false;
        }
    }
    if (reader.hasError()) {
        error = QStringLiteral("%1: line %2, column %3: %4")
                    .arg(path, QString::number(reader.lineNumber()), QString::number(reader.columnNumber()),
                         reader.errorString());
        return false;
    }
    return true;
}

} // namespace

struct XmlValidator::Impl
{
    std::unique_ptr<xmlSchema, SchemaFree> schema;
    QString error;
};

XmlValidator::XmlValidator() : d(std::make_unique<Impl>())
{
    initLibxml2Once();
}

XmlValidator::~XmlValidator() = default;

QString XmlValidator::lastError() const
{
    return d->error;
}

bool XmlValidator::loadXsd(const QString& schemaPath)
{
    d->schema.reset();
    d->error.clear();

    QByteArray bytes;
    if (!detail::readGuardedXmlFile(schemaPath, bytes, d->error))
        return false;
    if (!checkSelfContainedSchema(schemaPath, bytes, d->error))
        return false;

    ErrorSink sink{schemaPath, {}, 0};
    ScopedErrorCapture capture(&sink);
    std::unique_ptr<xmlSchemaParserCtxt, SchemaParserCtxtFree> parser(
        xmlSchemaNewMemParserCtxt(bytes.constData(), bytes.size()));
    if (!parser) {
        d->error = sink.text(QStringLiteral("cannot create a schema parser"));
        return false;
    }
    xmlSchemaSetParserStructuredErrors(parser.get(), collectError, &sink);
    d->schema.reset(xmlSchemaParse(parser.get()));
    if (!d->schema) {
        d->error = sink.text(QStringLiteral("not a valid XML schema"));
        return false;
    }
    return true;
}

bool XmlValidator::validateXml(const QString& documentPath)
{
    d->error.clear();
    if (!d->schema) {
        d->error = QStringLiteral("%1: no schema loaded to validate against").arg(documentPath);
        return false;
    }

    QByteArray bytes;
    if (!detail::readGuardedXmlFile(documentPath, bytes, d->error))
        return false;

    ErrorSink sink{documentPath, {}, 0};
    ScopedErrorCapture capture(&sink);
    std::unique_ptr<xmlParserCtxt, ParserCtxtFree> parser(xmlNewParserCtxt());
    if (!parser) {
        d->error = sink.text(QStringLiteral("cannot create an XML parser"));
        return false;
    }
    // No XML_PARSE_NOENT / XML_PARSE_DTDLOAD: entities are never substituted and
    // no DTD is loaded; XML_PARSE_NONET keeps the parser off the network.
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(parser.get(), bytes.constData(), bytes.size(), nullptr, nullptr, XML_PARSE_NONET));
    if (!doc) {
        d->error = sink.text(QStringLiteral("not well-formed XML"));
        return false;
    }
    // The prolog scan already refused a DOCTYPE; this guards against the two
    // parsers ever reading the prolog differently.
    if (doc->intSubset || doc->extSubset) {
        d->error = QStringLiteral("%1: document type declarations are not accepted in XML input").arg(documentPath);
        return false;
    }

    std::unique_ptr<xmlSchemaValidCtxt, SchemaValidCtxtFree> validator(xmlSchemaNewValidCtxt(d->schema.get()));
    if (!validator) {
        d->error = sink.text(QStringLiteral("cannot create a schema validator"));
        return false;
    }
    xmlSchemaSetValidStructuredErrors(validator.get(), collectError, &sink);
    const int rc = xmlSchemaValidateDoc(validator.get(), doc.get());
    if (rc != 0) {
        d->error = sink.text(rc > 0 ? QStringLiteral("document is not valid against the schema")
                                    : QStringLiteral("internal error while validating"));
        return false;
    }
    return true;
}

} // namespace zomra::xml
