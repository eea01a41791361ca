#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libvelkad/zomra_sky_segmentation.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/framework/ServiceRecorders.h>
#include <zomra/model/InputImage.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zomra;

namespace {

const QString kStubDir = QStringLiteral(VELKAD_NEBRIN_STUB_DIR);

ExifInfo exifOf(const char* make, const char* model)
{
    ExifInfo e;
    e.make = QString::fromLatin1(make);
    e.model = QString::fromLatin1(model);
    return e;
}

InputImage imageOf(const QString& path, const char* make, const char* model)
{
    InputImage image;
    image.setPath(path);
    image.exif = exifOf(make, model);
    return image;
}

struct SkyProject : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    QString dir;
    Param param;

    void SetUp() override
    {
        dir = velkad::test::tempPath("sky");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        param = Param("sky", dir);
        auto& images = param.inputs().images;
        images.push_back(imageOf(dir + "/ok.jpg", "  PARROT SA  ", "bebop 2"));
        images.push_back(imageOf(dir + "/fail.jpg", "Parrot", "Bebop"));
        images.push_back(imageOf(dir + "/other.jpg", "Parrot", "Sequoia"));
        images.push_back(imageOf(dir + "/done.jpg", "Parrot", "Bebop"));
        QDir().mkpath(segmentDir(param));
        velkad::test::putFile(segmentLabelPath(param, 3), "old");
    }
};

} // namespace

TEST(SkySegmentationImages, MakerAndModelBothQualify)
{
    struct Case {
        const char* make;
        const char* model;
        bool bebop;
    };
    for (const Case& c : {Case{"PARROT SA   ", "bebop 2", true}, Case{"Parrot", "Sequoia", false},
                          Case{"Yuneec", "Bebop", false}, Case{"", "", false}})
        EXPECT_EQ(isExifFromBebop(exifOf(c.make, c.model)), c.bebop) << c.make << " / " << c.model;

    EXPECT_FALSE(containsBebopImages({}));
    EXPECT_TRUE(containsBebopImages({imageOf("a", "x", "y"), imageOf("b", "Parrot", "Bebop")}));
}

TEST(SkySegmentationImages, ProgramIsOnlyFoundByAbsolutePathBesideTheProgram)
{
    EXPECT_EQ(getBinaryPath("/opt/velkad/bin"), "/opt/velkad/bin/nebrin");
    EXPECT_EQ(getBinaryPath("/opt/velkad/bin/"), "/opt/velkad/bin/nebrin");
    EXPECT_TRUE(getBinaryPath("bin").isEmpty());
    EXPECT_TRUE(getBinaryPath(QString()).isEmpty());
    // The test program runs with an application object.
    EXPECT_EQ(getBinaryPath(), QCoreApplication::applicationDirPath() + "/nebrin");
}

TEST(SkySegmentationChild, EndsAsTheChildEndsIsStoppedOrTimesOut)
{
    const QString program = getBinaryPath(kStubDir);
    const QString label = velkad::test::tempPath("child_label.png");
    QFile::remove(label);
    auto never = [] { return false; };

    ChildRunResult r = runChildProcess(program, {"ok.jpg", label}, 60000, 50, never);
    EXPECT_EQ(r.status, ChildRunStatus::Finished);
    EXPECT_TRUE(QFileInfo(label).isFile());

    r = runChildProcess(program, {"fail.jpg", label}, 60000, 50, never);
    EXPECT_EQ(r.status, ChildRunStatus::NonZeroExit);
    EXPECT_EQ(r.exitCode, 3);

    EXPECT_EQ(runChildProcess(kStubDir + "/missing", {}, 1000, 50, never).status, ChildRunStatus::NotFound);
    EXPECT_EQ(runChildProcess("nebrin", {}, 1000, 50, never).status, ChildRunStatus::NotFound);

    // A child that never ends by itself is killed on the first stop poll...
    int polls = 0;
    r = runChildProcess(program, {"block.jpg", label}, 600000, 20, [&polls] { return ++polls >= 1; });
    EXPECT_EQ(r.status, ChildRunStatus::Stopped);
    EXPECT_EQ(polls, 1);
    // ...or when its time is up.
    r = runChildProcess(program, {"block.jpg", label}, 1, 1, never);
    EXPECT_EQ(r.status, ChildRunStatus::TimedOut);
}

TEST_F(SkyProject, WritesMissingLabelsAndLogsAFailedImageWithoutFailing)
{
    SkySegmentation worker(param, kStubDir);
    velkad::test::LogCapture log;
    EXPECT_TRUE(Worker::manage(worker, "sky", 2));
    ASSERT_EQ(worker.jobs().size(), 2u);
    EXPECT_EQ(worker.jobs()[0].second, segmentLabelPath(param, 0));
    EXPECT_TRUE(QFileInfo(segmentLabelPath(param, 0)).isFile());
    EXPECT_FALSE(QFileInfo(segmentLabelPath(param, 1)).exists());
    EXPECT_FALSE(QFileInfo(segmentLabelPath(param, 2)).exists());
    EXPECT_EQ(velkad::test::fileBytes(segmentLabelPath(param, 3)), QByteArray("old"));
    EXPECT_TRUE(log.hasPart(log::warning, "ended with exit code 3"));
}

TEST_F(SkyProject, MissingProgramIsAWarningAndStepOneGoesOn)
{
    velkad::test::LogCapture log;
    runSkySegmentation(param, velkad::test::tempPath("no_program_here"));
    EXPECT_TRUE(log.hasPart(log::warning, "Cannot find the external tool"));
    EXPECT_TRUE(log.has(log::error, "Failed skyDetection in Bebop images!"));

    // With sky masking off nothing is looked for or started.
    param.initial().automaticSkyMasking = false;
    velkad::test::LogCapture quiet;
    runSkySegmentation(param, kStubDir);
    EXPECT_FALSE(quiet.hasPart(log::info, "Bebop sky detection"));
    EXPECT_FALSE(QFileInfo(segmentLabelPath(param, 0)).exists());
}
