#include <gtest/gtest.h>

#include <zomra/framework/ServiceRecorders.h>

#include <QSet>

#include <limits>
#include <thread>
#include <vector>

using zomra::serviceUsageStats;
using zomra::UsageStatsService;
using zomra::servicetest::ScopedFreshServices;
using Key = UsageStatsService::UsageKey;

namespace {

class UsageStatsServiceTest : public ::testing::Test {
protected:
    ScopedFreshServices fresh;
};

} // namespace

TEST_F(UsageStatsServiceTest, ValuesAreStoredAsText)
{
    UsageStatsService* usage = serviceUsageStats();
    EXPECT_TRUE(usage->value(UsageStatsService::CoveredArea).isEmpty());

    usage->setValue(UsageStatsService::CalibratedImagePercentage, 97);
    usage->setValue(UsageStatsService::CoveredArea, 0.125);
    usage->setValue(UsageStatsService::CalibratedImageCount, std::numeric_limits<quint64>::max());
    usage->setValue(UsageStatsService::StepTimeInitial, QStringLiteral("12m 03s"));
    EXPECT_EQ(usage->value(UsageStatsService::CalibratedImagePercentage), QStringLiteral("97"));
    EXPECT_EQ(usage->value(UsageStatsService::CoveredArea), QStringLiteral("0.125"));
    EXPECT_EQ(usage->value(UsageStatsService::CalibratedImageCount), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(usage->value(UsageStatsService::StepTimeInitial), QStringLiteral("12m 03s"));

    usage->setCmdLineArguments({QStringLiteral("velkad"), QStringLiteral("--json"), QStringLiteral("a b.zrd")});
    EXPECT_EQ(usage->value(UsageStatsService::CliArguments), QStringLiteral("velkad --json a b.zrd"));

    usage->resetAllStats();
    for (int k = 0; k < UsageStatsService::UsageKeyCount; ++k)
        EXPECT_TRUE(usage->value(Key(k)).isEmpty()) << k;
}

TEST_F(UsageStatsServiceTest, CountsStartFromEmptyAndAddUpAcrossThreads)
{
    UsageStatsService* usage = serviceUsageStats();
    usage->increaseCount(UsageStatsService::UiNewsCount);
    EXPECT_EQ(usage->value(UsageStatsService::UiNewsCount), QStringLiteral("1"));
    usage->setValue(UsageStatsService::UiTipsCount, QStringLiteral("not a number"));
    usage->increaseCount(UsageStatsService::UiTipsCount);
    EXPECT_EQ(usage->value(UsageStatsService::UiTipsCount), QStringLiteral("1"));

    constexpr int kThreads = 8, kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([usage] {
            for (int i = 0; i < kPerThread; ++i)
                usage->increaseCount(UsageStatsService::UiVolumeCount);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(usage->value(UsageStatsService::UiVolumeCount), QString::number(kThreads * kPerThread));
}

TEST_F(UsageStatsServiceTest, ErrorsFromManyThreadsAreAllKeptOnePerLine)
{
    UsageStatsService* usage = serviceUsageStats();
    constexpr int kThreads = 6, kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([usage, t] {
            for (int i = 0; i < kPerThread; ++i)
                usage->addError(UsageStatsService::ErrorTotal, QStringLiteral("e%1-%2").arg(t).arg(i));
        });
    for (std::thread& t : threads)
        t.join();

    const QStringList lines = usage->value(UsageStatsService::ErrorTotal).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), kThreads * kPerThread);
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), kThreads * kPerThread);
    EXPECT_TRUE(usage->value(UsageStatsService::ErrorStep).isEmpty());
}

TEST_F(UsageStatsServiceTest, KeysOutsideTheTableAreIgnored)
{
    UsageStatsService* usage = serviceUsageStats();
    for (Key bad : {UsageStatsService::NoUsageKey, UsageStatsService::UsageKeyCount, Key(1000)}) {
        usage->setValue(bad, 5);
        usage->increaseCount(bad);
        usage->addError(bad, QStringLiteral("x"));
        EXPECT_TRUE(usage->value(bad).isEmpty());
    }
}

TEST(UsageKeyText, ItemNamesConvertBothWays)
{
    struct Case {
        Key key;
        const char* name;
    };
    const Case cases[] = {
        {UsageStatsService::StepTimeInitial, "step_time_1"},
        {UsageStatsService::CliArguments, "cli_arguments"},
        {UsageStatsService::UiMosaicEditorSavedCount, "ui_mosaiceditor_saved_count"},
        {UsageStatsService::UiNewsCount, "ui_news_count"},
        {UsageStatsService::ProcMergeZrdCount, "proc_merge_zrd_count"},
        {UsageStatsService::ErrorTotal, "error_total"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zomra::text::toString(c.key), QLatin1String(c.name));
        EXPECT_EQ(zomra::text::fromString<Key>(QLatin1String(c.name)), c.key);
        EXPECT_EQ(UsageStatsService::fromString(QLatin1String(c.name)), c.key);
    }
    EXPECT_EQ(int(UsageStatsService::UiNewsCount), 20);

    QSet<QString> names;
    for (int k = 0; k < UsageStatsService::UsageKeyCount; ++k) {
        const QString name = zomra::text::toString(Key(k));
        names.insert(name);
        EXPECT_EQ(zomra::text::fromString<Key>(name), Key(k)) << name.toStdString();
    }
    EXPECT_EQ(names.size(), int(UsageStatsService::UsageKeyCount));

    EXPECT_EQ(UsageStatsService::fromString(QStringLiteral("ui_weather_count")), UsageStatsService::NoUsageKey);
    EXPECT_THROW(zomra::text::fromString<Key>(QStringLiteral("ui_weather_count")), zomra::text::bad_cast);
    EXPECT_THROW(zomra::text::fromString<Key>(QString()), zomra::text::bad_cast);
}
