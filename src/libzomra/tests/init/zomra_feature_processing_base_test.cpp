#include "libzomra/init/zomra_feature_processing_base.h"

#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <velkad/test/LogCapture.h>

#include <zomra/framework/ProcessingResources.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace zomra;

namespace {

CameraData model(std::uint64_t w, std::uint64_t h)
{
    CameraData c;
    c.params.width = w;
    c.params.height = h;
    return c;
}

CamerasData models(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& sizes)
{
    CamerasData cameras;
    for (const auto& [w, h] : sizes)
        cameras.add(model(w, h));
    return cameras;
}

struct Plan {
    int width = 0, height = 0, workers = 0;
    double ramMB = 0.0;
};

Plan plan(const CamerasData& cameras, int limitMB, int availableMB, double scale, int physicalCPUs = 16)
{
    Plan p;
    FeatureProcessingBase::optimalTileSize(cameras, limitMB, availableMB, scale, p.width, p.height, p.ramMB);
    p.workers = FeatureProcessingBase::workersFor(
        p.ramMB, FeatureProcessingBase::getRamPerImageMB(unsigned(p.width), unsigned(p.height)), physicalCPUs);
    return p;
}

} // namespace

TEST(FeatureProcessingBase, TilesAndWorkersFollowTheMemoryModel)
{
    struct Case {
        std::uint64_t w, h;
        double scale;
        int budget;
        int tileW, tileH, workers;
        int cpus;
    };
    const Case cases[] = {
        {8000, 6000, 1.0, 16000, 8000, 6000, 4, 16},
        {8000, 6000, 1.0, 10000, 8000, 6000, 2, 16},
        {8000, 6000, 1.0, 2000, 4000, 3000, 1, 16}, // partition 2
        {8000, 6000, 0.5, 2000, 4000, 3000, 1, 16},
        {6000, 4000, 2.0, 4000, 6000, 4000, 2, 16},
        {4000, 3000, 1.0, 8000, 4000, 3000, 7, 4},
        {4000, 3000, 1.0, 8000, 4000, 3000, 4, 2}, // cap 4
        {4000, 3000, 1.0, 8000, 4000, 3000, 4, 1}, // one CPU: the cap is still 4
        {4000, 3000, 1.0, 860, 4000, 3000, 1, 16},  // budget equal to the need: no partition
        {4001, 3001, 1.0, 800, 2000, 1500, 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.scale << " budget " << c.budget);
        const Plan p = plan(models({{c.w, c.h}}), c.budget, 1000000, c.scale, c.cpus);
        EXPECT_EQ(p.width, c.tileW);
        EXPECT_EQ(p.height, c.tileH);
        EXPECT_EQ(p.workers, c.workers);
        EXPECT_DOUBLE_EQ(p.ramMB, c.budget);
    }
}

TEST(FeatureProcessingBase, PlanIsLogged)
{
    velkad::test::LogCapture log(log::info);
    plan(models({{8000, 6000}}), 2000, 1000000, 1.0);
    EXPECT_EQ(log.messages(log::info),
              (QStringList{"Available RAM = 2000MB", "Largest image size: 8000x6000 feature scale 1", "Partition 2"}));
}

TEST(FeatureProcessingBase, PartitionCountEdges)
{
    // 2000 x 2000 needs 420 MB: at 105 MB the ratio is 4 exactly (n = 2), at
    // 104 MB slightly more (n = 3).
    EXPECT_EQ(plan(models({{2000, 2000}}), 420, 1000000, 1.0).width, 2000);
    EXPECT_EQ(plan(models({{2000, 2000}}), 105, 1000000, 1.0).width, 1000);
    EXPECT_EQ(plan(models({{2000, 2000}}), 104, 1000000, 1.0).width, 666);
}

TEST(FeatureProcessingBase, LargestModelAndAvailableRam)
{
    // Equal pixel counts: the lower camera id gives the tile shape.
    velkad::test::LogCapture log(log::info);
    Plan p = plan(models({{4000, 3000}, {3000, 4000}}), 16000, 1000000, 1.0);
    EXPECT_EQ(p.width, 4000);
    EXPECT_EQ(p.height, 3000);
    EXPECT_TRUE(log.has(log::info, "Largest image size: 4000x3000 feature scale 1"));

    // The system's available RAM bounds the user's setting.
    p = plan(models({{4000, 3000}}), 16000, 1500, 1.0);
    EXPECT_DOUBLE_EQ(p.ramMB, 1500.0);
    EXPECT_TRUE(log.has(log::info, "Available RAM = 1500MB"));

    // No camera model: the tiles are kept at one pixel, the need is the fixed 200 MB.
    p = plan(CamerasData(), 1000, 1000000, 1.0);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.height, 1);
    EXPECT_EQ(p.workers, 3);
}

// No budget at all (no RAM setting, nothing reported available) still gives
// tiles of at least one pixel and one worker.
TEST(FeatureProcessingBase, NonPositiveBudgetStillPlans)
{
    for (int budget : {0, -5}) {
        const Plan p = plan(models({{8000, 6000}}), budget, 1000000, 1.0);
        EXPECT_GE(p.width, 1);
        EXPECT_GE(p.height, 1);
        EXPECT_LT(p.width, 8000);
        EXPECT_EQ(p.workers, 1);
        EXPECT_DOUBLE_EQ(p.ramMB, 1.0);
    }
    EXPECT_EQ(plan(models({{8000, 6000}}), 100, 0, 1.0).workers, 1);
    // 0.8 x R / M below 1 gives one worker, not zero.
    EXPECT_EQ(FeatureProcessingBase::workersFor(1000.0, 1000.0 * 0.8 / 0.845, 8), 1);
}

TEST(FeatureProcessingBase, WorkersOfAProject)
{
    ProcessingResources* resources = getProcessingResources();
    const int ramGB = resources->maxRamGB();
    resources->setMaxRAMGB(1);
    Param param;
    CameraData c = model(4000, 3000);
    param.inputs().cameras.add(c);
    param.initial().imageScale = 0.5;
    FeatureProcessingBase base(param);
    EXPECT_EQ(base.tileWidth, 6000);
    EXPECT_EQ(base.tileHeight, 6000);
    const int workers = base.optimalNumWorkers();
    resources->setMaxRAMGB(ramGB);
    // 2000 x 1500 needs 365 MB of the at most 1024 MB: two workers.
    EXPECT_EQ(base.tileWidth, 2000);
    EXPECT_EQ(base.tileHeight, 1500);
    EXPECT_GE(workers, 1);
    EXPECT_LE(workers, 2);
}
