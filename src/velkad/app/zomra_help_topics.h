#pragma once
// Links to the pages of the online knowledge base, one per help topic.

#include <QString>
#include <QUrl>

namespace help {

// The knowledge-base page of `topic`: <base>/knownledge-base with the query
// keys topic, version and lang, each value percent-encoded. `base` is the
// scheme and host of the knowledge base (a setting); `language` empty means
// the name of the system locale.
QUrl topicUrl(const QString& base, const QString& topic, const QString& version, const QString& language);

// The HTML anchor of a topic: <a href="...">text</a>, with ` style="..."`
// before href when `style` is not empty. Text, style and address are escaped.
QString makeHtmlLink(const QUrl& url, const QString& text, const QString& style);

} // namespace help
