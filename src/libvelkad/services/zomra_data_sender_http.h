#pragma once
// Sends text payloads to one URL as HTTP POST requests and keeps track of the
// requests still under way. Runs in the owner's thread and event loop.
// Only HTTPS URLs are used, with the platform's certificate checks; plain
// HTTP is accepted for loopback hosts only (local test servers).

#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace velkad {

class INetworkDataSender {
public:
    virtual ~INetworkDataSender() = default;
    virtual void setUrl(const QString& url) = 0;
    virtual void sendData(const QString& data) = 0;
    // Waits until every payload sent so far is answered or has failed, at
    // most the sender's deadline, then closes the sender.
    virtual void sendPendingData() = 0;
};

} // namespace velkad

Q_DECLARE_INTERFACE(velkad::INetworkDataSender, "INetworkDataSender")

namespace velkad {

class DataSenderHttp : public QObject, public INetworkDataSender {
    Q_OBJECT
    Q_INTERFACES(velkad::INetworkDataSender)

public:
    explicit DataSenderHttp(QObject* parent = nullptr);
    ~DataSenderHttp() override;

    void setUrl(const QString& url) override;
    // Refused with an error line when the URL is neither HTTPS nor loopback.
    void sendData(const QString& data) override;
    void sendPendingData() override;
    // Upper bound of the wait in sendPendingData (default 10 s); requests
    // still open then are aborted.
    void setPendingDeadlineMs(int ms) { m_deadlineMs = ms; }
    int pendingCount() const { return m_replies.size(); }

    static bool isAllowedUrl(const QString& url);

private slots:
    void replyFinished();

private:
    QString m_url;
    QNetworkAccessManager* m_manager;
    QList<QString> m_pendingData;
    QList<QNetworkReply*> m_replies;
    int m_deadlineMs = 10000;
};

} // namespace velkad
