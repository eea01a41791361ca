#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libvelkad/zomra_initial_processing_driver.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ServiceRecorders.h>

#include <QDir>

#include <stdexcept>

using namespace zomra;

namespace {

struct InitialDriver : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    std::vector<std::string> calls;
    int reports = 0;
    bool reportFailed = false;

    void SetUp() override
    {
        const QString dir = velkad::test::tempPath("step1");
        QDir(dir).removeRecursively();
        serviceParam()->param() = Param("step1", dir);
    }

    // Every stage records its name and succeeds.
    InitialStages recording()
    {
        InitialStages s;
        auto stage = [this](const char* name) {
            return [this, name](InitialWorkingSet&) {
                calls.push_back(name);
                return StageResult::Ok;
            };
        };
        s.setup = stage("setup");
        s.keypoints = stage("keypoints");
        s.pairs = stage("pairs");
        s.matching = stage("matching");
        s.rawTracks = stage("rawTracks");
        s.calibration = stage("calibration");
        s.rollingShutter = stage("rollingShutter");
        s.rematch = stage("rematch");
        s.addCameras = stage("addCameras");
        s.gcps = stage("gcps");
        s.rigs = stage("rigs");
        s.uncertainties = stage("uncertainties");
        s.results = stage("results");
        s.report = [this](InitialWorkingSet&, bool failed) {
            ++reports;
            reportFailed = failed;
            return true;
        };
        return s;
    }

    static std::vector<int> stepsOf(const servicetest::ApplicationStateRecorder& r)
    {
        std::vector<int> out;
        for (const auto& s : r.steps())
            out.push_back(static_cast<int>(s.second));
        return out;
    }
};

} // namespace

TEST_F(InitialDriver, WalksItsStagesInOrderWithTheirStageNumbers)
{
    servicetest::ApplicationStateRecorder state;
    ASSERT_TRUE(runInitialProcessing(recording()));
    EXPECT_EQ(calls, (std::vector<std::string>{"setup", "keypoints", "pairs", "matching", "rawTracks", "calibration",
                                               "rollingShutter", "rematch", "addCameras", "gcps", "rigs",
                                               "uncertainties", "results"}));
    std::vector<int> steps = stepsOf(state);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 2, -1}));
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(reportFailed);

    // Without rematching, stage 3 is neither set nor run.
    calls.clear();
    serviceParam()->param().initial().rematch = false;
    servicetest::ApplicationStateRecorder again;
    ASSERT_TRUE(runInitialProcessing(recording()));
    EXPECT_EQ(stepsOf(again), (std::vector<int>{0, 1, 2, 4, 5, 2, -1}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rematch"), 0);
}

TEST_F(InitialDriver, MissingStageStopsTheRunWithItsCodedFailureAndAFailedReport)
{
    InitialStages s = defaultInitialStages();
    s.setup = recording().setup;
    s.report = recording().report;
    zomra::test::LogCapture log;
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 1);
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), "Keypoint extraction is not available in this build.");
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(reportFailed);
    EXPECT_TRUE(log.has(log::error, "Error e0046: Processing failed. Keypoint extraction is not available in this build."));
}

TEST_F(InitialDriver, StopRequestEndsTheRunAtTheNextPollWithoutReport)
{
    InitialStages s = recording();
    s.pairs = [this](InitialWorkingSet&) {
        calls.push_back("pairs");
        serviceProgress()->stop();
        return StageResult::Ok;
    };
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(calls.back(), "pairs");
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 0);
}

TEST_F(InitialDriver, AbortingStageAndExceptionsEndTheRunWithoutReport)
{
    InitialStages s = recording();
    s.setup = [](InitialWorkingSet&) {
        serviceApplicationState()->setProcFailure(2, QString(), QString());
        return StageResult::Abort;
    };
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(reports, 0);

    s = recording();
    s.calibration = [](InitialWorkingSet&) -> StageResult { throw std::runtime_error("boom"); };
    zomra::test::LogCapture log;
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_TRUE(log.has(log::error, "Caught exception <boom> during initial processing!"));
    s.calibration = [](InitialWorkingSet&) -> StageResult { throw 7; };
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_TRUE(log.has(log::error, "Caught unknown exception during initial processing!"));
    EXPECT_EQ(reports, 0);
}
