#include "velkad/app/zomra_help_topics.h"

#include <QLocale>
#include <QUrlQuery>

namespace help {

QUrl topicUrl(const QString& base, const QString& topic, const QString& version, const QString& language)
{
    QUrl url(base);
    url.setPath(QStringLiteral("/knownledge-base"));
    QUrlQuery query;
    // Full encoding: a "&", "#" or "=" inside a value cannot start another key.
    auto encoded = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    query.addQueryItem(QStringLiteral("topic"), encoded(topic));
    query.addQueryItem(QStringLiteral("version"), encoded(version));
    query.addQueryItem(QStringLiteral("lang"), encoded(language.isEmpty() ? QLocale().name() : language));
    url.setQuery(query);
    return url;
}

QString makeHtmlLink(const QUrl& url, const QString& text, const QString& style)
{
    const QString styleAttr =
        style.isEmpty() ? QString() : QStringLiteral(" style= \"%1\"").arg(style.toHtmlEscaped());
    return QStringLiteral("<a%1 href=\"%2\">%3</a>")
        .arg(styleAttr, url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace help
