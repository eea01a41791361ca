#include <gtest/gtest.h>

#include <zomra/framework/ServiceRecorders.h>
#include <zomra/framework/System.h>

#include <limits>

using zomra::getProcessingResources;
using zomra::ProcessingResources;
using zomra::servicetest::ScopedFreshServices;

namespace {

class ProcessingResourcesTest : public ::testing::Test {
protected:
    ScopedFreshServices fresh;
};

} // namespace

TEST_F(ProcessingResourcesTest, DefaultsToTheWholeMachine)
{
    ProcessingResources* res = getProcessingResources();
    EXPECT_EQ(res->maxCPUs(), zomra::system::noLogicalCPUs());
    EXPECT_EQ(res->maxRamGB(), zomra::system::installedRAMGB());
    EXPECT_EQ(res->maxRamMB(), res->maxRamGB() * 1024);
    EXPECT_LE(res->gpuCount(), static_cast<int>(zomra::system::graphicsCardInfo().size()));
    for (int i = 0; i < res->gpuCount(); ++i) {
        EXPECT_TRUE(res->gpuEnabled(i)) << i;
        EXPECT_FALSE(res->gpuName(i).isEmpty()) << i;
    }
    EXPECT_FALSE(res->gpuEnabled(res->gpuCount()));
    EXPECT_TRUE(res->gpuName(-1).isEmpty());
    EXPECT_TRUE(res->gpuName(res->gpuCount()).isEmpty());
}

TEST_F(ProcessingResourcesTest, SettersKeepValuesUsable)
{
    struct Case {
        int in, cpus, ramGB;
    };
    const int maxGB = std::numeric_limits<int>::max() / 1024;
    const Case cases[] = {{6, 6, 6}, {1, 1, 1}, {0, 1, 1}, {-4, 1, 1}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), maxGB}};
    ProcessingResources* res = getProcessingResources();
    for (const Case& c : cases) {
        res->setMaxCPUs(c.in);
        res->setMaxRAMGB(c.in);
        EXPECT_EQ(res->maxCPUs(), c.cpus) << c.in;
        EXPECT_EQ(res->maxRamGB(), c.ramGB) << c.in;
        EXPECT_EQ(res->maxRamMB(), c.ramGB * 1024) << c.in;
    }
}

TEST_F(ProcessingResourcesTest, GpuFlagsSetAndClearSingleBits)
{
    ProcessingResources* res = getProcessingResources();
    res->setGPUFlags(0);
    res->setGPUFlag(3, true);
    res->setGPUFlag(63, true);
    EXPECT_EQ(res->gpuFlags(), (quint64(1) << 3) | (quint64(1) << 63));
    res->setGPUFlag(3, false);
    res->setGPUFlag(64, true); // outside the flags: ignored
    res->setGPUFlag(-1, true);
    EXPECT_EQ(res->gpuFlags(), quint64(1) << 63);

    // A flag of a GPU the machine does not have does not enable anything.
    res->setGPUFlags(~quint64(0));
    EXPECT_FALSE(res->gpuEnabled(res->gpuCount()));
    EXPECT_FALSE(res->gpuEnabled(-1));
}

TEST(ProcessingResources, FreshServicesRestoreDefaults)
{
    const int defaultCpus = zomra::system::noLogicalCPUs();
    {
        ScopedFreshServices fresh;
        getProcessingResources()->setMaxCPUs(defaultCpus + 7);
        EXPECT_EQ(getProcessingResources()->maxCPUs(), defaultCpus + 7);
    }
    EXPECT_EQ(getProcessingResources()->maxCPUs(), defaultCpus);
}
