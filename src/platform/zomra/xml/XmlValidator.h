#pragma once
// Validation of XML documents against an XML Schema (XSD 1.0).

#include <zomra/PlatformExport.h>

#include <QString>

#include <memory>

namespace zomra::xml {

// Holds at most one compiled schema and validates documents against it.
//
// Both the schema and the documents are read through QFile, so Qt resource
// paths (":/...") work, and are subject to the rules of domFromFile: files
// over kMaxXmlFileBytes and documents with a DOCTYPE are refused. Nothing is
// ever fetched from the network or from other files: a schema must be
// self-contained, and one that includes, imports or redefines another schema
// by location is refused.
//
// Not thread-safe: use one instance per thread (instances are independent).
class ZOMRA_PLATFORM_EXPORT XmlValidator
{
public:
    // Constructed empty: validateXml fails until a schema is loaded.
    XmlValidator();
    ~XmlValidator();
    XmlValidator(const XmlValidator&) = delete;
    XmlValidator& operator=(const XmlValidator&) = delete;

    // Reads and compiles the schema at `schemaPath`, replacing any schema
    // held before. On failure no schema is held and lastError() says why.
    bool loadXsd(const QString& schemaPath);

    // True when the document at `documentPath` is well-formed and valid
    // against the loaded schema. On false, lastError() holds the reasons
    // (the first parse or validation messages, each with its line).
    bool validateXml(const QString& documentPath);

    // Why the last loadXsd or validateXml call failed; empty after a success.
    QString lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zomra::xml
