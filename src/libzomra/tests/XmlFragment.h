#pragma once
// Writing XML fragments in tests the way the project file writes them.

#include <QString>
#include <QXmlStreamWriter>

#include <functional>

namespace zomra::test {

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

} // namespace zomra::test
