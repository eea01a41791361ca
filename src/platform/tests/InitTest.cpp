#include <gtest/gtest.h>

#include <zomra/framework/Init.h>

TEST(Init, InitAndFinalizeAreIdempotent)
{
    zomra::ulventInit();
    zomra::ulventInit();
    EXPECT_TRUE(zomra::ulventInitialized());
    zomra::ulventFinalize();
    EXPECT_FALSE(zomra::ulventInitialized());
    zomra::ulventFinalize();
}
