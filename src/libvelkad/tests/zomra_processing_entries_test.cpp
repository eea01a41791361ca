#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libvelkad/zomra_processing_entries.h"
#include "libvelkad/zomra_processing_steps.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_init_proc_project.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/services/param_service.h"

#include <zomra/framework/ServiceRecorders.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace zomra;

namespace {

struct ProcessingEntries : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    void SetUp() override
    {
        const QString dir = velkad::test::tempPath("entries");
        QDir(dir).removeRecursively();
        serviceParam()->param() = Param("entries", dir);
    }
    QString failure() const { return serviceApplicationState()->procFailArg(0); }
};

} // namespace

TEST_F(ProcessingEntries, StagesOfMissingSubsystemsFailWithTheirRecordedMessage)
{
    Param& param = serviceParam()->param();
    CameraImageVector cameras;
    PointTrackVector tracks;
    EXPECT_FALSE(initialProcessingRelativePipeline(param, nullptr, cameras, tracks));
    EXPECT_EQ(failure(), "The relative pipeline is not available in this build.");

    // The mesh needs the step-1 cameras before anything else.
    EXPECT_FALSE(doGenerate3DTexturedMesh());
}

TEST_F(ProcessingEntries, ReoptimisationWorksOnACopyAndNeedsAProcessedProject)
{
    InitProcProject project;
    project.initTracksFile = "kept";
    velkad::test::LogCapture log(log::error);
    EXPECT_FALSE(doReoptimize(project, false));
    EXPECT_TRUE(log.has(log::error, "Cannot reoptimize a project which has not been processed yet!"));
    EXPECT_EQ(project.initTracksFile, "kept");
    EXPECT_FALSE(doReportProcessing()); // no step-1 results to report
}

TEST_F(ProcessingEntries, ReportIsExportedToPdfWhenTheReportExists)
{
    EXPECT_FALSE(doExportReportPDF());
    if (QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf")).isEmpty())
        GTEST_SKIP() << "no PDF exporter installed";
    const Param& param = serviceParam()->param();
    QDir().mkpath(QFileInfo(reportHTMLPath(param)).path());
    velkad::test::putText(reportHTMLPath(param), "<html><body><h1>Quality report</h1></body></html>");
    ASSERT_TRUE(doExportReportPDF());
    EXPECT_TRUE(velkad::test::fileBytes(reportPDFPath(param)).startsWith("%PDF"));
}

TEST_F(ProcessingEntries, UndistortedImagesNeedTheStepOneCamerasAndKeepTheExportOptions)
{
    Param& param = serviceParam()->param();
    param.initial().exportCameraParamsAATBBA = false;
    param.initial().exportUndistortedImages = false;
    EXPECT_FALSE(doSaveUndistorted()); // no step-1 cameras

    QDir().mkpath(QFileInfo(resultsCamerasPath(param)).path());
    ASSERT_TRUE(CameraImageVector().write(resultsCamerasPath(param)));
    EXPECT_TRUE(doSaveUndistorted()); // nothing to export
    EXPECT_FALSE(param.initial().exportUndistortedImages);
    EXPECT_FALSE(param.initial().exportCameraParamsAATBBA);
}
