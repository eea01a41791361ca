#pragma once
// A small HTTP server on loopback for the tests of the services that post to
// web endpoints.

#include <gtest/gtest.h>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace velkad::test {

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
    QList<QByteArray> heads;
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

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
        heads << buf.left(end);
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

} // namespace velkad::test
