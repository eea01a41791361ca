#include <gtest/gtest.h>

#include <zomra/framework/Init.h>
#include <zomra/framework/Services.h>

#include <QMetaType>

TEST(Init, InitAndFinalizeAreIdempotent)
{
    zomra::ulventInit();
    zomra::ulventInit();
    EXPECT_TRUE(zomra::ulventInitialized());
    zomra::ulventFinalize();
    EXPECT_FALSE(zomra::ulventInitialized());
    zomra::ulventFinalize();
}

TEST(Init, FinalizeDestroysTheServicesAndLaterUseGetsFreshOnes)
{
    zomra::ulventInit();
    zomra::serviceUsageStats()->setValue(zomra::UsageStatsService::CoveredArea, 2.5);
    zomra::serviceProgress()->stop();
    zomra::ulventFinalize();

    EXPECT_TRUE(zomra::serviceUsageStats()->value(zomra::UsageStatsService::CoveredArea).isEmpty());
    EXPECT_FALSE(zomra::serviceProgress()->shouldStop());
}

TEST(Init, QueuedSignalTypesAreRegistered)
{
    zomra::quiramInit();
    for (const char* name : {"zomra::ProcessingStep", "zomra::ApplicationStateService::State", "zomra::log::LogLine"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
    zomra::quiramFinalize();
}
