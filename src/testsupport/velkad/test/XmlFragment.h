#pragma once
// XML in tests: fragments written the way the project file writes them, and
// text parsed into a DOM. Header only (Qt XML is linked by the test programs
// that use it, not by the test support).

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QXmlStreamWriter>

#include <functional>
#include <string>

namespace velkad::test {

// The text that write() produces, auto-formatted with one tab per level,
// without the line break the writer puts before the first element of a
// fragment written without a document start.
inline QString writtenFragment(const std::function<void(QXmlStreamWriter&)>& write)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(-1);
    write(w);
    if (out.startsWith(QLatin1Char('\n')))
        out.remove(0, 1);
    return out;
}

// Parses text into doc and returns its document element; text that does not
// parse fails the test (the message names the error and shows the text).
inline QDomElement parsedXml(const QString& text, QDomDocument& doc)
{
    QString error;
    EXPECT_TRUE(doc.setContent(text, &error)) << error.toStdString() << "\n" << text.toStdString();
    return doc.documentElement();
}

inline QDomElement parsedXml(const std::string& text, QDomDocument& doc)
{
    return parsedXml(QString::fromStdString(text), doc);
}

inline QDomElement parsedXml(const char* text, QDomDocument& doc) { return parsedXml(QString::fromUtf8(text), doc); }

} // namespace velkad::test
