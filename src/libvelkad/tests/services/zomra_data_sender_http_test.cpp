#include "libvelkad/services/zomra_data_sender_http.h"

#include "libvelkad/tests/services/log_line_recorder.h"
#include "libvelkad/tests/services/loopback_server.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

using velkad::test::LoopbackServer;

TEST(DataSenderHttp, PostsAndTracksReplies)
{
    LoopbackServer server(200, "ok");
    velkad::DataSenderHttp sender;
    sender.setUrl(server.url());
    velkad::test::LogLineRecorder log;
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
    velkad::test::LogLineRecorder log;
    sender.sendData("x");
    sender.sendPendingData();
    EXPECT_TRUE(log.contains("7:Error e0104: Network Error - code: 404, Network Reply: not here"));
}

// A failed post is reported by one error line, whether the peer answers with
// an error status or cannot be reached.
TEST(DataSenderHttp, EachFailedPostLogsOneErrorLine)
{
    LoopbackServer server(500, "broken");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refusedUrl = QString("http://127.0.0.1:%1/v1/").arg(closed.serverPort());
    closed.close();

    for (const QString& url : {server.url(), refusedUrl}) {
        SCOPED_TRACE(url.toStdString());
        velkad::DataSenderHttp sender;
        sender.setUrl(url);
        velkad::test::LogLineRecorder log;
        sender.sendData("x");
        sender.sendPendingData();
        EXPECT_EQ(log.lines().filter("Error e0104").size(), 1) << log.lines().join("\n").toStdString();
    }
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
    velkad::test::LogLineRecorder log;
    sender.sendData("x");
    EXPECT_EQ(sender.pendingCount(), 0);
    EXPECT_TRUE(log.contains("not HTTPS"));
}
