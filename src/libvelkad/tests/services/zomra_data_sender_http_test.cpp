#include "libvelkad/services/zomra_data_sender_http.h"

#include "libvelkad/tests/services/log_capture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A small HTTP server on loopback: answers each request with the given
// status and body, or never answers when silent.
class LoopbackServer : public QObject {
public:
    LoopbackServer(int status, QByteArray body, bool silent = false)
        : m_status(status), m_body(std::move(body)), m_silent(silent)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        });
    }
    QString url() const { return QString("http://127.0.0.1:%1/v1/track_mix_panel/").arg(m_server.serverPort()); }
    QList<QByteArray> bodies;

private:
    void onData(QTcpSocket* s)
    {
        m_buffer[s] += s->readAll();
        const QByteArray& buf = m_buffer[s];
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const int lenAt = buf.toLower().indexOf("content-length:");
        const int len = lenAt < 0 ? 0 : buf.mid(lenAt + 15, buf.indexOf("\r\n", lenAt) - lenAt - 15).trimmed().toInt();
        if (buf.size() < end + 4 + len)
            return;
        bodies << buf.mid(end + 4, len);
        if (m_silent)
            return;
        s->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Length: " + QByteArray::number(m_body.size())
                 + "\r\nConnection: close\r\n\r\n" + m_body);
        s->disconnectFromHost();
    }
    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    bool m_silent;
    QHash<QTcpSocket*, QByteArray> m_buffer;
};

} // namespace

TEST(DataSenderHttp, PostsAndTracksReplies)
{
    LoopbackServer server(200, "ok");
    velkad::DataSenderHttp sender;
    sender.setUrl(server.url());
    velkad::test::LogCapture log;
    sender.sendData("{\"a\":1}");
    sender.sendData("{\"b\":2}");
    EXPECT_EQ(sender.pendingCount(), 2);
    sender.sendPendingData();
    EXPECT_EQ(sender.pendingCount(), 0);
    EXPECT_EQ(server.bodies.size(), 2);
    EXPECT_TRUE(server.bodies.contains("{\"a\":1}"));
    EXPECT_TRUE(log.lines().filter("7:").isEmpty());
}

TEST(DataSenderHttp, ErrorStatusIsLogged)
{
    LoopbackServer server(404, "not here");
    velkad::DataSenderHttp sender;
    sender.setUrl(server.url());
    velkad::test::LogCapture log;
    sender.sendData("x");
    sender.sendPendingData();
    EXPECT_TRUE(log.contains("7:Error e0104: Network Error - code: 404, Network Reply: not here"));
}

// A peer that never answers does not hold the exit for ever.
TEST(DataSenderHttp, PendingWaitHasADeadline)
{
    LoopbackServer server(200, "", true);
    velkad::DataSenderHttp sender;
    sender.setUrl(server.url());
    sender.setPendingDeadlineMs(300);
    sender.sendData("x");
    sender.sendPendingData();
    EXPECT_EQ(sender.pendingCount(), 0);
}

TEST(DataSenderHttp, OnlyHttpsOrLoopback)
{
    EXPECT_TRUE(velkad::DataSenderHttp::isAllowedUrl("https://tracking.example/v1/track_mix_panel/"));
    EXPECT_TRUE(velkad::DataSenderHttp::isAllowedUrl("http://127.0.0.1:8080/x"));
    EXPECT_TRUE(velkad::DataSenderHttp::isAllowedUrl("http://localhost/x"));
    EXPECT_FALSE(velkad::DataSenderHttp::isAllowedUrl("http://tracking.example/v1/"));
    EXPECT_FALSE(velkad::DataSenderHttp::isAllowedUrl("ftp://127.0.0.1/x"));
    velkad::DataSenderHttp sender;
    sender.setUrl("http://tracking.example/v1/");
    velkad::test::LogCapture log;
    sender.sendData("x");
    EXPECT_EQ(sender.pendingCount(), 0);
    EXPECT_TRUE(log.contains("not HTTPS"));
}
