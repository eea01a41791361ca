#include "libvelkad/services/zomra_settings_service.h"

#include "velkad/test/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

namespace {
class SettingsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_org = QCoreApplication::organizationName();
        m_app = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName("zomra");
        QCoreApplication::setApplicationName("Zomra Velkad");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, velkad::test::tempDir() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, velkad::test::tempDir() + "/system");
    }
    void TearDown() override
    {
        QCoreApplication::setOrganizationName(m_org);
        QCoreApplication::setApplicationName(m_app);
    }
    QString m_org, m_app;
};
} // namespace

TEST_F(SettingsServiceTest, NamesAndDataFolders)
{
    velkad::SettingsService s;
    EXPECT_EQ(s.organization(), "zomra");
    EXPECT_EQ(s.application(true), "common");
    EXPECT_EQ(s.application(false), "Zomra Velkad");
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"", QDir::homePath() + "/share/data/zomra/common/"},
        {"/home/u/.local/share/zomra/Zomra Velkad", "/home/u/.local/share/zomra/common/"},
        {"/home/u/.local/share/zomra/Zomra Velkad/", "/home/u/.local/share/zomra/common/"},
        {"C:\\data\\\\zomra\\Zomra Velkad", "C:/data/zomra/common/"},
        {"/data//other", "/data/other/common/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.getAppDataFolder(c.in), c.out) << c.in.toStdString();
}

TEST_F(SettingsServiceTest, ValuesRoundTripPerStore)
{
    velkad::SettingsService s;
    {
        auto user = s.user(false);
        user->setValue("languageSelection", "de");
        user->setValue("usageStatistics", false);
    }
    EXPECT_EQ(s.user(false)->value("languageSelection").toString(), "de");
    EXPECT_FALSE(s.user(false)->value("usageStatistics", true).toBool());
    EXPECT_FALSE(s.user(true)->contains("languageSelection"));
    EXPECT_FALSE(s.system(false)->contains("languageSelection"));
    EXPECT_TRUE(s.user(false)->fileName().startsWith(velkad::test::tempDir()));
}
