#include "velkad/app/zomra_software_update.h"

#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <zomra/log/Log.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace zomra {

namespace {

constexpr qint64 kMinInstallerBytes = 1000000;

const char* kDownloadError = "Error e0064:\n\nCould not download the new version due to a network or server problem.";

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

bool isInstallerAddress(const QUrl& url)
{
    const QString suffix = QFileInfo(url.path()).suffix().toLower();
    return suffix == QLatin1String("msi") || suffix == QLatin1String("dmg") || suffix == QLatin1String("deb");
}

bool isExpectedVersion(const QString& version)
{
    static const QRegularExpression re(QStringLiteral("\\A\\d*\\.\\d*\\.\\d*\\z"));
    return re.match(version).hasMatch();
}

QUrl updateCheckUrl()
{
    const QString configured =
        velkad::serviceSettings()->user(false)->value(QStringLiteral("updateCheckUrl")).toString();
    return QUrl(configured.isEmpty() ? QStringLiteral(VELKAD_UPDATE_CHECK_URL) : configured);
}

bool isNewerVersion(const QString& candidate, const QString& current)
{
    const QStringList a = candidate.split(QLatin1Char('.'));
    const QStringList b = current.split(QLatin1Char('.'));
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qulonglong x = i < a.size() ? a.at(i).toULongLong() : 0;
        const qulonglong y = i < b.size() ? b.at(i).toULongLong() : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

SoftwareUpdate::SoftwareUpdate(UpdateSettings settings)
    : m_settings(std::move(settings))
    , m_dir(std::make_unique<QTemporaryDir>())
{
}

SoftwareUpdate::~SoftwareUpdate() = default;

namespace {

QNetworkRequest secureRequest(const QUrl& url, const UpdateSettings& settings)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.extraCaCertificates.isEmpty()) {
        QList<QSslCertificate> cas = ssl.caCertificates();
        cas.append(settings.extraCaCertificates);
        ssl.setCaCertificates(cas);
    }
    request.setSslConfiguration(ssl);
    return request;
}

// Waits for the reply's end or the time-out; false on time-out (the reply is
// then aborted).
bool waitFor(QNetworkReply* reply, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        return false;
    }
    return true;
}

} // namespace

bool SoftwareUpdate::check(const QUrl& endpoint, const QString& currentVersion, UpdateOffer& offer, QString& error)
{
    error.clear();
    if (!isHttps(endpoint)) {
        error = QStringLiteral("update check: the service address must be https: ") + endpoint.toString();
        return false;
    }
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(secureRequest(endpoint, m_settings)));
    if (!waitFor(reply.get(), m_settings.timeoutMs) || reply->error() != QNetworkReply::NoError) {
        error = QStringLiteral("update check: ") + reply->errorString();
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply->read(1 << 20));
    const QJsonObject o = doc.object();
    UpdateOffer answer{o.value(QLatin1String("version")).toString(), o.value(QLatin1String("url")).toString(),
                       o.value(QLatin1String("sha256")).toString().toLatin1()};
    if (!doc.isObject() || !isExpectedVersion(answer.version) || answer.downloadAddress.isEmpty()) {
        error = QStringLiteral("update check: unexpected answer from the update service");
        return false;
    }
    if (!isNewerVersion(answer.version, currentVersion))
        return false;
    offer = answer;
    return true;
}

QString SoftwareUpdate::upgrade(const UpdateOffer& offer, const std::function<bool(const QString&)>& confirm,
                                QString& error)
{
    error.clear();
    if (!isExpectedVersion(offer.version))
        ZOMRA_LOG(log::warning) << "automatic upgrade: unexpected new version number: " << offer.version;
    QUrl address = QUrl::fromEncoded(offer.downloadAddress.toLatin1(), QUrl::StrictMode);
    if (!isHttps(address)) {
        error = QStringLiteral("automatic upgrade: received invalid download url: ") + offer.downloadAddress;
        ZOMRA_LOG(log::error) << error;
        return {};
    }
    if (QByteArray::fromHex(offer.sha256).size() != 32) {
        error = QStringLiteral("automatic upgrade: no valid checksum for the download");
        ZOMRA_LOG(log::error) << error;
        return {};
    }
    const QString text = QStringLiteral("A new version is available: %1.<br>Do you want to download it now?")
                             .arg(offer.version.toHtmlEscaped());
    if (!confirm || !confirm(text))
        return {};
    if (!isInstallerAddress(address)) {
        const QUrl resolved = resolve(address, error);
        if (!isHttps(resolved) || !isInstallerAddress(resolved))
            return {};
        address = resolved;
    }
    return download(address, offer.sha256, error);
}

QUrl SoftwareUpdate::resolve(const QUrl& address, QString& error)
{
    QNetworkAccessManager manager;
    QNetworkRequest request = secureRequest(address, m_settings);
    // The answer's Location header is the result: do not follow it here.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray()));
    if (!waitFor(reply.get(), m_settings.timeoutMs))
        return {};
    if (reply->error() != QNetworkReply::NoError) {
        error = QStringLiteral("getVelkadDownloadUrl(): ") + reply->errorString();
        ZOMRA_LOG(log::error) << error;
        return {};
    }
    return address.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
}

QString SoftwareUpdate::download(const QUrl& address, const QByteArray& sha256, QString& error)
{
    if (!m_dir->isValid()) {
        error = QStringLiteral("automatic upgrade: no temporary folder");
        ZOMRA_LOG(log::error) << error;
        return {};
    }
    QString name = QFileInfo(address.path()).fileName();
    const QString path = QDir(m_dir->path()).filePath(name);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(secureRequest(address, m_settings)));
    const bool ended = waitFor(reply.get(), m_settings.timeoutMs);
    QByteArray body;
    if (ended && reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    const bool sizeOk = body.size() >= kMinInstallerBytes;
    const bool sumOk = QCryptographicHash::hash(body, QCryptographicHash::Sha256) == QByteArray::fromHex(sha256);
    if (!sizeOk || !sumOk) {
        error = QString::fromLatin1(kDownloadError);
        if (sizeOk)
            error += QStringLiteral(" The download does not match its checksum.");
        ZOMRA_LOG(log::error) << error.simplified();
        return {};
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.flush()) {
        out.remove();
        error = QStringLiteral("automatic upgrade: cannot write ") + path;
        ZOMRA_LOG(log::error) << error;
        return {};
    }
    return path;
}

} // namespace zomra
