#pragma once
// Internal to the xml module: the guarded reading of an XML file shared by
// domFromFile and XmlValidator. Not part of the public interface.

#include <QByteArray>
#include <QString>

namespace zomra::xml::detail {

// Reads the whole file at `path` through QFile into `bytes`. Returns false
// with a reason in `error` when the file cannot be read, is larger than
// kMaxXmlFileBytes, is not well-formed up to its root element, or has a
// document type declaration before its root element.
bool readGuardedXmlFile(const QString& path, QByteArray& bytes, QString& error);

} // namespace zomra::xml::detail
