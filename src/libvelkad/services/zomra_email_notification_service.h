#pragma once
// Asks the maker's web service to e-mail the user when processing started
// from the GUI ends. Only with the user setting "emailNotification" on, and
// only for a user logged in to the cloud: the request carries the session's
// token, by which the web service knows whom to write to. Nothing else about
// the user is trusted by the peer; the account name is sent for its records.

#include <zomra/framework/Service.h>

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace zomra {

class EmailNotificationService : public QObject, public Service {
    Q_OBJECT

public:
    explicit EmailNotificationService(QObject* parent = nullptr);
    ~EmailNotificationService() override;

    // The cloud session of the logged-in user; the token stays in memory.
    void setCloudSession(const QString& account, const QString& token);
    void clearCloudSession();
    bool loggedIn() const { return !m_token.isEmpty(); }

    // The web service's address; the brand's server when empty. HTTPS only
    // (plain HTTP is accepted for loopback hosts).
    void setServerUrl(const QString& url) { m_serverUrl = url; }
    QString notificationUrl() const;

public slots:
    void sendNotificationEmail(bool success);
    void replyFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager = nullptr;
    QString m_account;
    QString m_token;
    QString m_serverUrl;
};

} // namespace zomra
