#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libvelkad/zomra_processing_steps.h"
#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ServiceRecorders.h>

#include <QDir>

#include <stdexcept>

using namespace zomra;

namespace {

struct ProcessingSteps : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    processing::EntryPoints saved = processing::entryPoints();
    void SetUp() override
    {
        const QString dir = velkad::test::tempPath("steps");
        QDir(dir).removeRecursively();
        serviceParam()->param() = Param("steps", dir);
    }
    void TearDown() override { processing::entryPoints() = saved; }
};

} // namespace

TEST_F(ProcessingSteps, ExceptionAtTheThreadBoundaryBecomesARecordedFailure)
{
    processing::entryPoints().initial = []() -> bool { throw std::runtime_error("out of disk"); };
    velkad::test::LogCapture log;
    EXPECT_FALSE(processing::doInitial());
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 1);
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), "Initial processing failed: out of disk");
    EXPECT_TRUE(log.hasPart(log::info, ">>>Step1<<< done in "));

    processing::entryPoints().dense = []() -> bool { throw 1; };
    EXPECT_FALSE(processing::doDense());
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), "Point cloud densification failed: unknown exception");
}

TEST_F(ProcessingSteps, StepsNotBuiltFailWithTheirMessage)
{
    EXPECT_FALSE(processing::doOrtho());
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), "DSM and orthomosaic generation is not available in this build.");
}

TEST_F(ProcessingSteps, StepTwoRunsTheDensificationDriver)
{
    serviceParam()->param().dense().pclImageGroups.clear();
    velkad::test::LogCapture log;
    EXPECT_FALSE(processing::doDense());
    EXPECT_TRUE(log.has(log::error, "No valid group for generating point cloud."));
    EXPECT_TRUE(log.hasPart(log::info, ">>>Step2<<< done in "));
}

TEST_F(ProcessingSteps, MergeFailsOnAProjectThatDoesNotLoad)
{
    int merged = -1;
    processing::entryPoints().merge = [&](std::vector<Param>& list, bool) {
        merged = static_cast<int>(list.size());
        return true;
    };
    EXPECT_TRUE(processing::doMerge(false)); // empty list still merges
    EXPECT_EQ(merged, 0);

    merged = -1;
    const QString broken = velkad::test::putFile(velkad::test::tempPath("broken.zrd"), "not a project");
    serviceParam()->addPathToResultFiles(broken);
    EXPECT_FALSE(processing::doMerge(false));
    EXPECT_EQ(merged, -1);
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), "Cannot load the project " + broken + " to merge.");
}
