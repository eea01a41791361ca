#include "libvelkad/services/zomra_email_notification_service.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_data_sender_http.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"

#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/log/Log.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <cstring>

namespace zomra {

EmailNotificationService::EmailNotificationService(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

EmailNotificationService::~EmailNotificationService() = default;

void EmailNotificationService::setCloudSession(const QString& account, const QString& token)
{
    m_account = account;
    m_token = token;
}

void EmailNotificationService::clearCloudSession()
{
    m_account.clear();
    m_token.clear();
}

QString EmailNotificationService::notificationUrl() const
{
    const QString server = m_serverUrl.isEmpty() ? velkad::serviceBrand()->serverUrl() : m_serverUrl;
    return server + "/velkad/software-notification/processing-finished/";
}

void EmailNotificationService::sendNotificationEmail(bool success)
{
    if (!velkad::serviceSettings()->user(false)->value("emailNotification", false).toBool())
        return;
    if (!loggedIn()) {
        log_warning() << "Email notification: not sent, no user is logged in";
        return;
    }
    const QString url = notificationUrl();
    if (!velkad::DataSenderHttp::isAllowedUrl(url)) {
        log_error() << "Email notification: refused to send to a URL that is not HTTPS: " << url;
        return;
    }
    QUrlQuery query;
    query.addQueryItem("username", m_account);
    query.addQueryItem("project_name", serviceParam()->param().name());
    query.addQueryItem("status", success ? "success" : "failure");
    // Form encoding: "&", "=", "+" and blanks inside values must not split items.
    QString body;
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        body += QString::fromLatin1(QUrl::toPercentEncoding(item.first)) + '='
                + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }

    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());

    // One manager per notification, freed with its reply.
    if (m_manager) {
        bool busy = false;
        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>())
            busy = busy || !reply->isFinished();
        if (!busy)
            m_manager->deleteLater(); // else replyFinished frees it
    }
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::finished, this, &EmailNotificationService::replyFinished);
    m_manager->post(request, body.toUtf8());
}

void EmailNotificationService::replyFinished(QNetworkReply* reply)
{
    const QString errorText = reply->errorString();
    const QString url = reply->url().toString();
    if (reply->error() != QNetworkReply::NoError) {
        log_error() << "Email notification: Received error: " << errorText << ", from: " << url;
    } else {
        const QByteArray data = reply->readAll();
        const QString text = QString::fromUtf8(data.constData(), int(qstrnlen(data.constData(), uint(data.size()))));
        if (text.isEmpty())
            log_error() << "Email notification: Received empty reply from: " << url;
        else
            log_info() << "Email notification sent: processing ended.";
    }
    QNetworkAccessManager* manager = reply->manager();
    reply->deleteLater();
    if (manager && manager != m_manager)
        manager->deleteLater();
}

} // namespace zomra
