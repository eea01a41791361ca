#include <gtest/gtest.h>

#include <zomra/framework/ScopedDisablePowerSave.h>

#include <memory>
#include <thread>
#include <vector>

using zomra::ScopedDisablePowerSave;

TEST(ScopedDisablePowerSave, HoldersNestAndTheLastReleases)
{
    ASSERT_EQ(ScopedDisablePowerSave::holderCount(), 0);
    {
        ScopedDisablePowerSave outer;
        const bool inhibiting = ScopedDisablePowerSave::isInhibiting(); // false without a login manager
        EXPECT_EQ(ScopedDisablePowerSave::holderCount(), 1);
        {
            ScopedDisablePowerSave inner;
            EXPECT_EQ(ScopedDisablePowerSave::holderCount(), 2);
            EXPECT_EQ(ScopedDisablePowerSave::isInhibiting(), inhibiting); // one inhibitor for all holders
        }
        EXPECT_EQ(ScopedDisablePowerSave::holderCount(), 1);
        EXPECT_EQ(ScopedDisablePowerSave::isInhibiting(), inhibiting);
    }
    EXPECT_EQ(ScopedDisablePowerSave::holderCount(), 0);
    EXPECT_FALSE(ScopedDisablePowerSave::isInhibiting());
}

TEST(ScopedDisablePowerSave, HoldersOnManyThreadsBalance)
{
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) {
                ScopedDisablePowerSave outer;
                ScopedDisablePowerSave inner;
                EXPECT_GE(ScopedDisablePowerSave::holderCount(), 2);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ScopedDisablePowerSave::holderCount(), 0);
    EXPECT_FALSE(ScopedDisablePowerSave::isInhibiting());
}
