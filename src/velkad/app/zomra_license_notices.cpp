#include "velkad/app/zomra_license_notices.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace zomra {

namespace {

// The whole file as UTF-8; empty when it cannot be read.
QString readUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The template with its three arguments; an empty template stays empty.
QString fill(const QString& layout, const QString& a1, const QString& a2, const QString& a3)
{
    return layout.isEmpty() ? layout : layout.arg(a1, a2, a3);
}

// One notice, or the error text that takes its place.
QString notice(const QString& xmlPath, const QString& txtPath, const QString& noticeTemplate)
{
    QFile xmlFile(xmlPath);
    if (!xmlFile.open(QIODevice::ReadOnly))
        return QStringLiteral("License not found: ") + xmlPath.toHtmlEscaped();
    QFile txtFile(txtPath);
    if (!txtFile.open(QIODevice::ReadOnly))
        return QStringLiteral("License not found: ") + txtPath.toHtmlEscaped();

    QXmlStreamReader xml(&xmlFile);
    bool found = false;
    while (!found && !xml.atEnd())
        found = xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("license");
    if (!found)
        return QStringLiteral("License malformatted: ") + xmlPath.toHtmlEscaped();

    QString name;
    QString website;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("license"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            name = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.name() == QLatin1String("website"))
            website = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
    const QString text = QString::fromUtf8(txtFile.readAll());
    // The texts are data, not markup: a licence quoting "<https://...>" or
    // "<signature>" must show them, not lose them as unknown tags.
    return fill(noticeTemplate, name.toHtmlEscaped(), website.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

QString licenseNoticesHtml(const QString& dataFolder, const QString& layoutFolder)
{
    const QDir layout(layoutFolder);
    QString html = fill(readUtf8(layout.filePath(QStringLiteral("header.html"))), QStringLiteral("website"),
                        QStringLiteral("show license"), QStringLiteral("hide license"));
    const QString noticeTemplate = readUtf8(layout.filePath(QStringLiteral("template.html")));
    html += QStringLiteral("<h3>Third Party Licenses:</h3>");
    html += QStringLiteral("<br><br>");

    const QDir data(dataFolder);
    const QStringList entries = data.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& entry : entries) {
        if (!entry.endsWith(QLatin1String(".xml")))
            continue;
        const QString base = entry.left(entry.indexOf(QLatin1Char('.')));
        html += notice(data.filePath(entry), data.filePath(base + QStringLiteral(".txt")), noticeTemplate);
    }
    return html;
}

} // namespace zomra
