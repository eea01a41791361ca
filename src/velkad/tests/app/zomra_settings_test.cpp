#include "velkad/app/zomra_help_topics.h"
#include "velkad/app/zomra_proxy_settings.h"
#include "velkad/app/zomra_settings_keys.h"

#include "velkad/test/LogCapture.h"
#include "velkad/test/TestSupport.h"

#include <QNetworkProxy>
#include <QSettings>

#include <gtest/gtest.h>

using namespace zomra;

TEST(SettingsKeys, ComposedKeysHaveOneSeparator)
{
    EXPECT_EQ(settingsKeys().outputCSVertMSLType, "outputCS/vertMSLType");
    EXPECT_EQ(settingsKeys().outputCSUnit, "outputCS/unit");
    EXPECT_EQ(settingsKeys().exportCSVGcps + "/" + settingsKeys().delimiter, "exportCSV/gcps/delimiter");
}

TEST(ProxySettings, ClearTextPasswordIsRemovedAndNeverUsed)
{
    const QString path = velkad::test::tempPath("proxy.ini");
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue("ProxyType", 1);
        s.setValue("ProxyHost", "proxy.example");
        s.setValue("ProxyPort", 3128);
        s.setValue("ProxyUserName", "alice");
        s.setValue("ProxyPassword", "s3cret-value");
    }
    velkad::test::LogCapture log;
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_TRUE(applyProxySettings(settings));
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.hostName(), "proxy.example");
    EXPECT_EQ(proxy.port(), 3128);
    EXPECT_EQ(proxy.user(), "alice");
    EXPECT_TRUE(proxy.password().isEmpty());
    EXPECT_FALSE(velkad::test::fileText(path).contains("s3cret-value"));
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.message.contains("s3cret-value"));

    EXPECT_FALSE(applyProxySettings(settings)); // nothing left to remove
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

TEST(HelpTopics, TopicLinkEncodesItsValues)
{
    const QUrl url = help::topicUrl("https://kb.example", "gcp marks&x=1", "3.0.17", "de_CH");
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              "https://kb.example/knownledge-base?topic=gcp%20marks%26x%3D1&version=3.0.17&lang=de_CH");
    EXPECT_EQ(url.path(), "/knownledge-base");
    // A plain topic gives the plain link.
    EXPECT_EQ(help::topicUrl("https://kb.example", "processing", "3.0.17", "en").toString(),
              "https://kb.example/knownledge-base?topic=processing&version=3.0.17&lang=en");
    EXPECT_EQ(help::makeHtmlLink(QUrl("https://kb.example/a?b=1&c=2"), "<here>", ""),
              "<a href=\"https://kb.example/a?b=1&amp;c=2\">&lt;here&gt;</a>");
    EXPECT_EQ(help::makeHtmlLink(QUrl("https://kb.example/"), "here", "color: red"),
              "<a style= \"color: red\" href=\"https://kb.example/\">here</a>");
}
