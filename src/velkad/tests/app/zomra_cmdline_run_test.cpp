#include "velkad/app/zomra_arguments.h"
#include "velkad/app/zomra_cmdline_run.h"
#include "velkad/app/zomra_command_line_processor.h"

#include "libvelkad/zomra_processing_steps.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"
#include "velkad/test/LogCapture.h"
#include "velkad/test/SyntheticScene.h"
#include "velkad/test/TestSupport.h"

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/ServiceRecorders.h>

#include <QDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace zomra;

namespace {

Arguments args(std::vector<const char*> argv)
{
    argv.insert(argv.begin(), "velkad");
    argv.insert(argv.begin() + 1, "--cmdline");
    Arguments a;
    std::ostringstream out, err;
    EXPECT_FALSE(a.parse(int(argv.size()), argv.data(), out, err)) << err.str();
    return a;
}

struct CmdlineRun : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    processing::EntryPoints saved = processing::entryPoints();
    void SetUp() override { serviceParam()->closeProject(); }
    void TearDown() override
    {
        processing::entryPoints() = saved;
        serviceParam()->closeProject();
    }
};

// Three small rendered images with camera and GPS data in their EXIF.
QString writeImages(const QString& folder)
{
    using namespace velkad::test;
    SyntheticCamera sensor;
    sensor.width = 320;
    sensor.height = 240;
    sensor.focalPx = 300;
    NadirGridOptions grid;
    grid.lines = 1;
    grid.imagesPerLine = 3;
    const auto poses = nadirGridPoses(grid, sensor);
    SyntheticSceneOptions options;
    options.textureSize = 512;
    options.extent = SyntheticScene::coveredExtent(poses, sensor, 0.0, 10.0);
    options.cellSize = 1.0;
    SyntheticScene scene(options);
    scene.addViews(poses, sensor);
    scene.writeImages(folder);
    return folder;
}

} // namespace

TEST_F(CmdlineRun, RefusesWithoutProjectAndNeverOverwrites)
{
    velkad::test::LogCapture log;
    EXPECT_EQ(runCmdLine(args({})), 1);
    EXPECT_TRUE(log.has(log::error, "Error e0088: No project specified."));

    const QString existing = velkad::test::putText(velkad::test::tempPath("exists.zrd"), "keep me");
    EXPECT_EQ(runCmdLine(args({"--new", "--image-dir", "/nonexistent", qPrintable(existing)})), 1);
    EXPECT_TRUE(log.has(log::error, "Project already exists. " + existing));
    EXPECT_EQ(velkad::test::fileText(existing), "keep me");

    const QString empty = velkad::test::tempPath("empty-images");
    QDir().mkpath(empty);
    EXPECT_EQ(runCmdLine(args({"--new", "--image-dir", qPrintable(empty), qPrintable(velkad::test::tempPath("e/e.zrd"))})), 1);
    EXPECT_TRUE(log.has(log::info, "Found 0 images."));
    EXPECT_TRUE(log.has(log::error, "Failed to create project."));
}

TEST_F(CmdlineRun, CreatesAProjectThenRunsItWithTheStatusOfItsSteps)
{
    const QString images = writeImages(velkad::test::tempPath("images"));
    const QString project = velkad::test::tempPath("p/block.zrd");
    QDir(velkad::test::tempPath("p")).removeRecursively();

    velkad::test::LogCapture log;
    ASSERT_EQ(runCmdLine(args({"--new", "--image-dir", qPrintable(images), qPrintable(project)})), 0);
    ASSERT_TRUE(QFileInfo::exists(project));
    EXPECT_TRUE(log.has(log::info, "Found 3 images."));
    EXPECT_EQ(serviceParam()->param().inputs().images.size(), 3u);

    struct Case {
        std::function<bool()> initial;
        int status;
    };
    const Case cases[] = {
        {[] { return true; }, 0},
        {[] { return false; }, 1},
        {[] {
             serviceProgress()->stop();
             return false;
         },
         2},
    };
    for (const Case& c : cases) {
        serviceParam()->closeProject();
        processing::entryPoints().initial = c.initial;
        EXPECT_EQ(runCmdLine(args({"--initial", qPrintable(project)})), c.status);
    }
}

TEST_F(CmdlineRun, ImagesMovedInsideTheWorkspaceAreFoundAgainOnLoading)
{
    const QString root = velkad::test::tempPath("moved");
    QDir(root).removeRecursively();
    const QString images = writeImages(root + "/images");
    const QString project = root + "/block.zrd";
    ASSERT_EQ(runCmdLine(args({"--new", "--image-dir", qPrintable(images), qPrintable(project)})), 0);
    serviceParam()->closeProject();
    ASSERT_TRUE(QDir().mkpath(root + "/archive/2026"));
    ASSERT_TRUE(QDir().rename(images, root + "/archive/2026/flight"));

    velkad::test::LogCapture log;
    CommandLineProcessor processor;
    ASSERT_TRUE(processor.loadProjectFile(project, CameraMismatchNoPreference));
    for (const auto& image : serviceParam()->param().inputs().images)
        EXPECT_TRUE(QFileInfo::exists(image.path)) << qPrintable(image.path);
}
