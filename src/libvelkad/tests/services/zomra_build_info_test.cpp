#include "libvelkad/services/zomra_build_info.h"

#include <gtest/gtest.h>

TEST(BuildInfo, VersionNumbers)
{
    EXPECT_EQ(velkad::build::buildVersion(), "3.0.17");
    EXPECT_EQ(velkad::build::vendorVersion(), "3.0");
    EXPECT_EQ(velkad::build::vendorVersion(), "3.0"); // cached value
    EXPECT_EQ(velkad::build::buildNumber(), 17);
    EXPECT_EQ(velkad::build::productType(), "zomra_velkad");
    EXPECT_TRUE(velkad::build::isSoftwareVersionStable());
}
