#include <gtest/gtest.h>

#include <zomra/framework/ServiceRecorders.h>

#include <QCoreApplication>

#include <set>
#include <thread>
#include <vector>

using namespace zomra;
using zomra::servicetest::ScopedFreshServices;

TEST(CoreServices, AccessorsAreNeverNullAndStable)
{
    ScopedFreshServices fresh;
    EXPECT_NE(serviceProgress(), nullptr);
    EXPECT_NE(serviceApplicationState(), nullptr);
    EXPECT_NE(serviceUsageStats(), nullptr);
    EXPECT_NE(serviceStatusBar(), nullptr);
    EXPECT_NE(getProcessingResources(), nullptr);
    EXPECT_EQ(serviceProgress(), CoreServices::instance().progress());
    EXPECT_EQ(serviceUsageStats(), serviceUsageStats());
    // Usable through the common base.
    Service* asService = serviceStatusBar();
    EXPECT_NE(asService, nullptr);
}

TEST(CoreServices, FirstUseFromManyThreadsCreatesOneSetOwnedByTheMainThread)
{
    CoreServices::destroyInstance();
    constexpr int kThreads = 8;
    std::vector<ProgressStatusService*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] { seen[static_cast<size_t>(t)] = serviceProgress(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::set<ProgressStatusService*>(seen.begin(), seen.end()).size(), 1u);
    // Queued signals to and from the services follow the main thread.
    EXPECT_EQ(serviceProgress()->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(serviceApplicationState()->thread(), QCoreApplication::instance()->thread());
    CoreServices::resetForTesting();
}

TEST(CoreServices, ResetForTestingStartsFromDefaults)
{
    serviceApplicationState()->setState(ApplicationStateService::Step1Running);
    serviceProgress()->stop();
    serviceUsageStats()->increaseCount(UsageStatsService::UiTipsCount);
    {
        ScopedFreshServices fresh;
        EXPECT_EQ(serviceApplicationState()->state(), ApplicationStateService::NoProject);
        EXPECT_FALSE(serviceProgress()->shouldStop());
        EXPECT_TRUE(serviceUsageStats()->value(UsageStatsService::UiTipsCount).isEmpty());
        serviceProgress()->stop();
    }
    EXPECT_FALSE(serviceProgress()->shouldStop());
}
