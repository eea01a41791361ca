#include "zomra/misc/ParamConverter.h"

#include <mutex>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <zomra/text/Text.h>

namespace zomra {

namespace {

const char* const kSoftwareVersion = "3.0.17";

std::mutex g_templatesMutex;
QString g_templatesLocation;

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw std::runtime_error(
        QStringLiteral("Cannot read the version of %1: %2").arg(path, reason).toStdString());
}

// Text of <section><key> under the root, the first of each; empty if absent.
QString readVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());

    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && !xml.isStartElement()) {
        xml.readNext();
        if (xml.tokenType() == QXmlStreamReader::DTD)
            fail(path, QStringLiteral("a document type declaration is not accepted"));
    }
    if (xml.hasError() || !xml.isStartElement())
        fail(path, xml.hasError() ? xml.errorString() : QStringLiteral("no root element"));

    QString section;
    QString key;
    if (xml.name() == QLatin1String("velkad")) {
        section = QStringLiteral("software");
        key = QStringLiteral("projectVersion");
    } else if (xml.name() == QLatin1String("zomratmpl")) {
        section = QStringLiteral("information");
        key = QStringLiteral("version");
    } else {
        fail(path, QStringLiteral("unexpected root element <%1>").arg(xml.name().toString()));
    }

    QString version;
    bool found = false;
    while (!found && xml.readNextStartElement()) {
        if (xml.name() != section) {
            xml.skipCurrentElement();
            continue;
        }
        // Only the first section counts, as for the parser.
        while (xml.readNextStartElement()) {
            if (xml.name() == key) {
                version = xml.readElementText().trimmed();
                break;
            }
            xml.skipCurrentElement();
        }
        found = true;
    }
    if (xml.hasError())
        fail(path, QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
    return version;
}

} // namespace

ParamConverter::ParamConverter(const QString& path)
    : m_path(path)
    , m_version(readVersion(path))
{
}

bool ParamConverter::needsConversion() const { return false; }

bool ParamConverter::biggerVersion() const
{
    return !m_version.isEmpty()
           && text::versionSmallerThan(QString::fromLatin1(kSoftwareVersion), m_version);
}

QString ParamConverter::getProjectVersion() const { return m_version; }

void ParamConverter::setZrdBackupPath(const QString& path) { m_backupPath = path; }

void ParamConverter::setTemplatesDataLocation(const QString& dir)
{
    std::lock_guard<std::mutex> lock(g_templatesMutex);
    g_templatesLocation = dir;
}

QString ParamConverter::templatesDataLocation()
{
    std::lock_guard<std::mutex> lock(g_templatesMutex);
    return g_templatesLocation;
}

bool ParamConverter::convert(const QString& outputPath) const
{
    const QFileInfo source(m_path);
    const QFileInfo target(outputPath);
    if (target.exists() && source.exists()
        && source.canonicalFilePath() == target.canonicalFilePath())
        return true;

    QFile in(m_path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;

    QSaveFile out(outputPath);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace zomra
