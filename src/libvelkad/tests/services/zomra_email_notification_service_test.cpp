#include "libvelkad/services/zomra_email_notification_service.h"

#include "libvelkad/tests/services/log_line_recorder.h"
#include "libvelkad/tests/services/loopback_server.h"
#include "libvelkad/tests/services/usage_settings_fixture.h"

#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <QUrlQuery>

namespace {

using velkad::test::LoopbackServer;

class EmailNotificationTest : public velkad::test::UserSettingsTest {
protected:
    void SetUp() override
    {
        UserSettingsTest::SetUp();
        zomra::serviceParam()->param() = zomra::Param("Site A & B", velkad::test::tempDir());
        setUserValue("emailNotification", true);
    }
    // Sends one notification to a server and waits (bounded) for its log line.
    void send(LoopbackServer& server, bool success)
    {
        m_service.setServerUrl(server.url(""));
        const int before = m_log.lines().filter("Email notification").size();
        m_service.sendNotificationEmail(success);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_log.lines().filter("Email notification").size() > before; }, 5000));
    }
    zomra::EmailNotificationService m_service;
    velkad::test::LogLineRecorder m_log;
};

} // namespace

TEST_F(EmailNotificationTest, PostsTheSessionTokenAndThreeEncodedItems)
{
    LoopbackServer server(200, "ok");
    m_service.setCloudSession("ana@example.com", "tok-123");
    send(server, false);
    ASSERT_EQ(server.bodies.size(), 1);
    EXPECT_TRUE(server.heads[0].startsWith("POST /velkad/software-notification/processing-finished/ "));
    EXPECT_TRUE(server.heads[0].contains("Authorization: Bearer tok-123"));
    const QUrlQuery query(QString::fromLatin1(server.bodies[0]));
    ASSERT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItemValue("username", QUrl::FullyDecoded), "ana@example.com");
    EXPECT_EQ(query.queryItemValue("project_name", QUrl::FullyDecoded), "Site A & B");
    EXPECT_EQ(query.queryItemValue("status"), "failure");
    EXPECT_TRUE(m_log.contains(":Email notification sent: processing ended."));
}

// Off, or without a logged-in user, nothing goes out.
TEST_F(EmailNotificationTest, NothingWithoutSettingOrSession)
{
    LoopbackServer server(200, "ok");
    m_service.setServerUrl(server.url(""));
    m_service.sendNotificationEmail(true); // no session
    EXPECT_TRUE(m_log.contains("no user is logged in"));
    m_service.setCloudSession("ana@example.com", "tok-123");
    setUserValue("emailNotification", QVariant());
    m_service.sendNotificationEmail(true);
    EXPECT_EQ(m_service.findChildren<QNetworkAccessManager*>().size(), 1); // no request was made
    EXPECT_TRUE(server.bodies.isEmpty());
}

TEST_F(EmailNotificationTest, ReplyOutcomesAndHttpsOnly)
{
    m_service.setCloudSession("ana@example.com", "tok-123");
    LoopbackServer empty(200, "");
    send(empty, true);
    EXPECT_TRUE(m_log.contains("7:Email notification: Received empty reply from: http://127.0.0.1"));
    LoopbackServer failing(500, "down");
    send(failing, true);
    EXPECT_TRUE(m_log.contains("7:Email notification: Received error: "));
    // The managers of finished notifications are freed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_service.findChildren<QNetworkAccessManager*>().size() == 1; }, 5000));

    m_service.setServerUrl("http://notify.example");
    m_service.sendNotificationEmail(true);
    EXPECT_TRUE(m_log.contains("not HTTPS"));
}
