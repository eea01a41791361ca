#include "libvelkad/services/zomra_data_sender_http.h"

#include <zomra/log/Log.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstring>

namespace velkad {

DataSenderHttp::DataSenderHttp(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

DataSenderHttp::~DataSenderHttp() = default;

void DataSenderHttp::setUrl(const QString& url) { m_url = url; }

bool DataSenderHttp::isAllowedUrl(const QString& text)
{
    const QUrl url(text);
    if (!url.isValid())
        return false;
    if (url.scheme() == "https")
        return true;
    if (url.scheme() != "http")
        return false;
    const QString host = url.host();
    return host == "localhost" || QHostAddress(host).isLoopback();
}

void DataSenderHttp::sendData(const QString& data)
{
    if (!m_manager)
        return; // closed
    if (!isAllowedUrl(m_url)) {
        zomra::log_error() << "Error e0104: Network Error - refused to send to a URL that is not HTTPS: " << m_url;
        return;
    }
    QNetworkRequest request{QUrl(m_url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    m_pendingData.append(data);
    QNetworkReply* reply = m_manager->post(request, m_pendingData.last().toUtf8());
    m_replies.append(reply);
    // finished() follows errorOccurred() for every failed request, so it
    // alone reports each reply once.
    connect(reply, &QNetworkReply::finished, this, &DataSenderHttp::replyFinished);
}

void DataSenderHttp::replyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const int i = m_replies.indexOf(reply);
    if (!reply || i < 0)
        return; // already handled
    m_replies.removeAt(i);
    m_pendingData.removeAt(i);
    const QString status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    if (status != "200") {
        const QByteArray body = reply->readAll();
        const QString text = QString::fromUtf8(body.constData(), int(qstrnlen(body.constData(), uint(body.size()))));
        zomra::log_error() << "Error e0104: Network Error - code: " << status << ", Network Reply: " << text;
    }
    reply->deleteLater();
}

void DataSenderHttp::sendPendingData()
{
    const QDeadlineTimer deadline(m_deadlineMs);
    while (!m_replies.isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Requests still open at the deadline are given up.
    for (QNetworkReply* reply : QList<QNetworkReply*>(m_replies))
        reply->abort();
    m_replies.clear();
    m_pendingData.clear();
    delete m_manager;
    m_manager = nullptr;
}

} // namespace velkad
