#include "velkad/app/zomra_command_line_processor.h"

#include "libvelkad/zomra_processing_steps.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"
#include "velkad/test/LogCapture.h"
#include "velkad/test/TestSupport.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/ServiceRecorders.h>

#include <QDir>
#include <QEventLoop>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

struct StepChain : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    processing::EntryPoints saved = processing::entryPoints();
    std::vector<int> ran;
    QString dir;

    void SetUp() override
    {
        dir = velkad::test::tempPath("chain");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        serviceParam()->closeProject();
        serviceParam()->param() = Param("chain", dir);
        stub(true, true, true);
    }
    void TearDown() override
    {
        processing::entryPoints() = saved;
        serviceParam()->closeProject();
    }
    void stub(bool initial, bool dense, bool ortho)
    {
        auto step = [this](int n, bool ok) {
            return [this, n, ok] {
                ran.push_back(n);
                return ok;
            };
        };
        processing::entryPoints().initial = step(1, initial);
        processing::entryPoints().dense = step(2, dense);
        processing::entryPoints().ortho = step(3, ortho);
    }
    // Starts the chain and waits for its end.
    int run(CommandLineProcessor& processor, ProcessingOption option)
    {
        QEventLoop loop;
        QObject::connect(&processor, &CommandLineProcessor::finished, &loop, &QEventLoop::quit);
        QObject::connect(&processor, &CommandLineProcessor::cancelled, &loop, &QEventLoop::quit);
        processor.start(option);
        if (processor.outcome() == CommandLineProcessor::Outcome::NotEnded)
            loop.exec();
        return processor.exitStatus();
    }
};

} // namespace

TEST_F(StepChain, RunsTheRequestedStepsInOrderAndSavesAfterEach)
{
    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    EXPECT_EQ(run(processor, 5), 0);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(processor.outcome(), CommandLineProcessor::Outcome::Finished);
    EXPECT_TRUE(QFileInfo::exists(serviceParam()->param().path()));
    EXPECT_TRUE(log.has(log::processing, "Starting  1. Initial Processing"));
    EXPECT_TRUE(log.has(log::processing, "Step  3. DSM, Orthomosaic and Index finished."));
    EXPECT_FALSE(log.hasPart(log::processing, "2. Point Cloud"));
}

TEST_F(StepChain, NoStepEndsAtOnce)
{
    CommandLineProcessor processor;
    EXPECT_EQ(run(processor, 0), 0);
    EXPECT_TRUE(ran.empty());
}

TEST_F(StepChain, AFailedStepEndsTheChainWithStatusOne)
{
    stub(false, true, true);
    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    EXPECT_EQ(run(processor, 7), 1);
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_TRUE(log.has(log::processing, "Aborting ..."));
    EXPECT_FALSE(QFileInfo::exists(serviceParam()->param().path())); // not saved
}

TEST_F(StepChain, AStoppedStepEndsTheChainWithStatusTwo)
{
    processing::entryPoints().dense = [this] {
        ran.push_back(2);
        serviceProgress()->stop();
        return false;
    };
    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    EXPECT_EQ(run(processor, 7), 2);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(log.has(log::error, "Processing cancelled."));
}

TEST_F(StepChain, AFailedSaveAfterAStepFailsTheRun)
{
    // The workspace lies below a regular file: the project file cannot be written.
    const QString blocker = velkad::test::putText(velkad::test::tempPath("blocker"), "x");
    serviceParam()->param() = Param("chain", blocker + "/ws");
    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    EXPECT_EQ(run(processor, 3), 1);
    EXPECT_EQ(ran, (std::vector<int>{1})); // the second step does not run on a stale project
    EXPECT_TRUE(log.hasPart(log::error, "Failed to save project"));
}

TEST_F(StepChain, MissingProjectFileIsReportedOnce)
{
    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    const QString path = velkad::test::tempPath("nothing.zrd");
    EXPECT_FALSE(processor.loadProjectFile(path, CameraMismatchNoPreference));
    EXPECT_EQ(log.atLeast(log::warning), 1);
    EXPECT_TRUE(log.has(log::error, "Error e0400a: Cannot open project " + path + ". The project file does not exist."));
}

TEST_F(StepChain, ParsingErrorsHaveTheirTexts)
{
    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    processor.reportParsingError(ProjectLoadResult(3));
    processor.reportParsingError(ProjectLoadResult(4));
    processor.reportParsingError(ProjectLoadResult(6));
    EXPECT_TRUE(log.has(log::error, "Error e0400g: Cannot open project . Non expected parsing error."));
    EXPECT_TRUE(log.has(log::error, "Error e0400f: Cannot open project . The Project needs to contain at least3 enabled images"));
    EXPECT_TRUE(log.has(log::info, "Information i0400a: The user cancelled project loading."));
}
