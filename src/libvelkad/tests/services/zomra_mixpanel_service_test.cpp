#include "libvelkad/services/zomra_mixpanel_service.h"

#include "libvelkad/services/zomra_data_sender_http.h"
#include "libvelkad/services/zomra_lightweight_services.h"

#include "libvelkad/tests/services/loopback_server.h"
#include "libvelkad/tests/services/usage_settings_fixture.h"

#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/UsageStatsService.h>
#include <zomra/log/Log.h>

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <memory>

namespace {

using velkad::test::LoopbackServer;
using K = zomra::UsageStatsService;

class MixPanelServiceTest : public velkad::test::UserSettingsTest {
protected:
    void SetUp() override
    {
        UserSettingsTest::SetUp();
        zomra::serviceUsageStats()->resetAllStats();
        zomra::serviceApplicationState()->setState(zomra::ApplicationStateService::NoProject);
        zomra::serviceParam()->param() = zomra::Param("site", velkad::test::tempDir());
        // The locator's own service, posting to the loopback server.
        auto sender = std::make_unique<velkad::DataSenderHttp>();
        sender->setUrl(m_server.url());
        m_service.setDataSender(std::move(sender));
    }
    void TearDown() override { zomra::serviceUsageStats()->resetAllStats(); }

    // Waits (bounded) for the posts and returns the events the server
    // received, by "event_name" and "step" (posts may arrive in any order).
    QMap<QString, QJsonObject> received()
    {
        m_service.sendPendingReplies();
        QMap<QString, QJsonObject> out;
        for (const QByteArray& body : m_server.bodies) {
            const QJsonObject event = QJsonDocument::fromJson(body).object();
            const int step = event.value("params").toObject().value("step").toInt();
            out.insert(event.value("event_name").toString() + (step ? QString::number(step) : QString()), event);
        }
        return out;
    }

    LoopbackServer m_server{200, "1"};
    velkad::MixPanelService& m_service = *velkad::serviceMixPanel();
};

} // namespace

// Consent is an explicit yes: an absent answer and a no send nothing and
// record no error; only after a yes does the event reach the server.
TEST_F(MixPanelServiceTest, SendsOnlyAfterConsent)
{
    const QVariant answers[] = {QVariant(), QVariant(false)};
    for (const QVariant& answer : answers) {
        setUserValue("usageStatistics", answer);
        EXPECT_FALSE(m_service.shouldPost());
        EXPECT_FALSE(m_service.postCloseProjectInfo());
        EXPECT_FALSE(m_service.postEndProcessingInfo(1, true, false));
        zomra::log_error() << "disk full";
        EXPECT_TRUE(zomra::serviceUsageStats()->value(K::ErrorTotal).isEmpty());
    }

    setUserValue("usageStatistics", true);
    EXPECT_TRUE(m_service.postCloseProjectInfo());
    const QMap<QString, QJsonObject> events = received();
    ASSERT_EQ(m_server.bodies.size(), 1);
    ASSERT_TRUE(events.contains("Software - project_close"));
    const QJsonObject params = events.first().value("params").toObject();
    EXPECT_EQ(params.value("session_id").toString(), m_service.stats().sessionId());
    EXPECT_EQ(params.value("project_name").toString(), "site");
    EXPECT_TRUE(params.contains("ui_email_notif_processing"));
    EXPECT_TRUE(m_service.getJsonItemString().isEmpty());
}

// Neither the host name nor the command-line arguments leave the machine,
// in any event.
TEST_F(MixPanelServiceTest, EventsCarryNoHostnameOrArguments)
{
    setUserValue("usageStatistics", true);
    zomra::serviceUsageStats()->setCmdLineArguments({"--project", "/home/alice/secret-client/site.zrd"});
    EXPECT_TRUE(m_service.postEndProcessingInfo(1, true, false));
    EXPECT_TRUE(m_service.postCloseProjectInfo());
    const QMap<QString, QJsonObject> events = received();
    ASSERT_EQ(events.size(), 2);
    for (const QJsonObject& event : events) {
        const QJsonObject params = event.value("params").toObject();
        EXPECT_FALSE(params.contains("hostname"));
        EXPECT_FALSE(params.contains("cli_arguments"));
    }
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    for (const QByteArray& body : m_server.bodies) {
        EXPECT_FALSE(body.contains("secret-client"));
        EXPECT_FALSE(body.contains("\"" + host + "\"")) << body.constData();
    }
}

TEST_F(MixPanelServiceTest, StepEventsTrackThePreviousStepAndStepErrors)
{
    setUserValue("usageStatistics", true);
    EXPECT_FALSE(m_service.postEndProcessingInfo(0, true, false));
    EXPECT_FALSE(m_service.postEndProcessingInfo(4, true, false));
    EXPECT_EQ(m_service.stats().previousStep(), -1);

    zomra::log_error() << "outside a step";
    zomra::serviceApplicationState()->setState(zomra::ApplicationStateService::Step2Running);
    zomra::log_error() << "inside step 2";
    zomra::serviceApplicationState()->setState(zomra::ApplicationStateService::NoProject);
    EXPECT_TRUE(zomra::serviceUsageStats()->value(K::ErrorStep).contains("inside step 2"));
    EXPECT_FALSE(zomra::serviceUsageStats()->value(K::ErrorStep).contains("outside a step"));
    EXPECT_TRUE(zomra::serviceUsageStats()->value(K::ErrorTotal).contains("outside a step"));

    EXPECT_TRUE(m_service.postEndProcessingInfo(1, false, true));
    EXPECT_TRUE(zomra::serviceUsageStats()->value(K::ErrorStep).isEmpty());
    EXPECT_FALSE(zomra::serviceUsageStats()->value(K::ErrorTotal).isEmpty());
    EXPECT_TRUE(m_service.postEndProcessingInfo(2, true, false));
    EXPECT_TRUE(m_service.postCloseProjectInfo());
    EXPECT_TRUE(zomra::serviceUsageStats()->value(K::ErrorTotal).isEmpty());
    EXPECT_TRUE(m_service.postEndProcessingInfo(3, true, false));

    const QMap<QString, QJsonObject> events = received();
    ASSERT_EQ(events.size(), 4);
    const QJsonObject step1 = events.value("Software - processing_end1").value("params").toObject();
    EXPECT_EQ(step1.value("step").toInt(), 1);
    EXPECT_EQ(step1.value("status").toString(), "cancelled");
    EXPECT_EQ(step1.value("previous_step").toInt(), -1);
    EXPECT_TRUE(step1.value("error_step").toString().contains("inside step 2"));
    EXPECT_TRUE(step1.contains("option1_image_scale"));
    EXPECT_FALSE(step1.contains("option2_min_matches"));
    const QJsonObject step2 = events.value("Software - processing_end2").value("params").toObject();
    EXPECT_EQ(step2.value("previous_step").toInt(), 1);
    EXPECT_FALSE(step2.contains("error_step"));
    EXPECT_TRUE(step2.contains("option1_image_scale"));
    EXPECT_TRUE(step2.contains("option2_min_matches"));
    const QJsonObject close = events.value("Software - project_close").value("params").toObject();
    EXPECT_FALSE(close.contains("previous_step"));
    EXPECT_TRUE(close.value("error_total").toString().contains("outside a step"));
    EXPECT_EQ(events.value("Software - processing_end3").value("params").toObject().value("previous_step").toInt(), -1);
}

// A post that fails is logged as an error and reported with the next event.
TEST_F(MixPanelServiceTest, FailedPostIsReportedWithTheNextEvent)
{
    LoopbackServer failing(500, "down");
    auto sender = std::make_unique<velkad::DataSenderHttp>();
    sender->setUrl(failing.url());
    m_service.setDataSender(std::move(sender));
    setUserValue("usageStatistics", true);
    EXPECT_TRUE(m_service.postCloseProjectInfo());
    m_service.sendPendingReplies();
    EXPECT_TRUE(zomra::serviceUsageStats()->value(K::ErrorTotal).contains("code: 500"));
}
