#include "libzomra/report/zomra_initial_report.h"

#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/initial_html.h"
#include "libzomra/report/xml_report.h"
#include "ReportProject.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/ServiceRecorders.h>
#include "libzomra/params/zomra_rig.h"

#include <QDomDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

using namespace zomra;
using velkad::test::fileBytes;
using velkad::test::fileText;
using velkad::test::ReportProject;

namespace {

QDomDocument readXml(const QString& path)
{
    QDomDocument doc;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_TRUE(doc.setContent(&f)) << path.toStdString();
    return doc;
}

bool isPng(const QString& path) { return fileBytes(path).startsWith("\x89PNG\r\n\x1a\n"); }

} // namespace

TEST(InitialReport, FullReportWritesPageFiguresAndXml)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.25, false);
    report.processingTime = "00h:01m:02s";
    report.timedStep = "Initial Processing";
    ASSERT_TRUE(report.doFullReport());

    const QString page = fileText(reportHTMLPath(p.param));
    EXPECT_TRUE(page.contains("<h1>Quality Report</h1>"));
    EXPECT_FALSE(page.contains("Failed Processing Report"));
    for (const char* part : {"<td colspan=\"1\">Project</td>", "Time for Initial Processing (without report)",
                             "12 out of 12 images calibrated (100%), all images enabled", "Initial Processing Details",
                             "src=\"optimized_camera_position_XY.png\""})
        EXPECT_TRUE(page.contains(part)) << part;
    // The sections that later steps fill are whole lines, in order.
    const QStringList lines = page.split('\n');
    const int dense = lines.indexOf("<!-- DENSE_REPORT_START -->");
    ASSERT_GE(dense, 0);
    EXPECT_EQ(lines.mid(dense, 5), QStringList({"<!-- DENSE_REPORT_START -->", "<!-- DENSE_REPORT_END -->",
                                                "<!-- ORTHO_REPORT_START -->", "<!-- ORTHO_REPORT_END -->", "</body>"}));

    for (const char* f : {"optimized_camera_position_XY.png", "report_style_green.png", "report_logo.png"})
        EXPECT_TRUE(isPng(htmlDir(p.param) + f)) << f;
    EXPECT_TRUE(fileText(htmlDir(p.param) + "report_style.css").contains("#quality_check"));

    const QDomDocument xml = readXml(reportDir(p.param) + "report.xml");
    const QDomElement images = xml.elementsByTagName("images").at(0).toElement();
    EXPECT_EQ(images.attribute("total"), "12");
    EXPECT_EQ(images.attribute("calibratedPercentage"), "100");
    const QDomElement status = xml.elementsByTagName("qualityStatus").at(0).toElement();
    EXPECT_EQ(status.attribute("dataset"), "success");
    const QDomElement histogram = xml.elementsByTagName("trackHistogram").at(0).toElement();
    EXPECT_EQ(histogram.attribute("numberOf3DPoints").toULongLong(), p.block.tracks.tracks.size());
    EXPECT_EQ(xml.elementsByTagName("atps").at(0).toElement().attribute("meanProjectionError"), "0.25");
    EXPECT_EQ(xml.elementsByTagName("matchesLegend").at(0).childNodes().count(), 10);
    // No initial cameras file: the model is written with its optimized values only.
    EXPECT_EQ(xml.elementsByTagName("optimizedValues").count(), 1);
    EXPECT_EQ(xml.elementsByTagName("initialValues").count(), 0);
}

TEST(InitialReport, ProjectTextsAreEscaped)
{
    servicetest::ScopedFreshServices fresh;
    const QString hostile = "<script>alert(1)</script>";
    ReportProject p("x\"&<b>", hostile);
    p.param.inputs().addCameraRig(Rig(hostile, RigDetectionMetadata));
    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.2, false);
    report.timedStep = "<i>step</i>";
    report.processingTime = "<img src=x onerror=alert(1)>";
    report.doFullReport();
    const QString page = fileText(reportHTMLPath(p.param));
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("<b>"));
    EXPECT_FALSE(page.contains("<i>step"));
    EXPECT_FALSE(page.contains("<img src=x"));
    EXPECT_TRUE(page.contains("&lt;script&gt;"));
    EXPECT_TRUE(page.contains("&laquo;&lt;script&gt;"));
    // The XML report carries the name as text.
    EXPECT_EQ(readXml(reportDir(p.param) + "report.xml").documentElement().attribute("project"), "x\"&<b>");
}

TEST(InitialReport, FailedStepWithTwoCalibratedCamerasGetsTheFailedReport)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    for (std::size_t i = 2; i < p.block.cameras.size(); ++i)
        p.block.cameras[i].isCal = false;
    serviceApplicationState()->setProcessingStep(2);
    serviceApplicationState()->setProcFailure(17, QString(), QString());
    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.0, true);
    EXPECT_TRUE(report.isFailedReport());
    EXPECT_FALSE(report.doFullReport());
    EXPECT_EQ(int(serviceApplicationState()->processingStep()), 6);

    const QString page = fileText(reportHTMLPath(p.param));
    EXPECT_TRUE(page.contains("Failed Processing Report"));
    EXPECT_TRUE(page.contains("No calibrated cameras."));
    EXPECT_TRUE(page.contains("View the log file"));
    // The log link is a file URL, escaped like every other text.
    EXPECT_TRUE(page.contains("<a href=\"file:&#x2F;&#x2F;&#x2F;"));
    EXPECT_TRUE(page.contains("&#x2F;site.log\">View the log file</a>"));
    EXPECT_FALSE(page.contains("Initial Processing Details"));
    EXPECT_FALSE(QFile::exists(htmlDir(p.param) + "optimized_camera_position_XY.png"));
    const QDomDocument xml = readXml(reportDir(p.param) + "report.xml");
    const QDomElement opt = xml.elementsByTagName("cameraOpmitization").at(0).toElement();
    EXPECT_FALSE(opt.hasAttribute("relativeDifference"));
}

TEST(InitialReport, CancelWritesNoReportFiles)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.0, false);
    serviceProgress()->stop();
    EXPECT_FALSE(report.doFullReport());
    EXPECT_FALSE(QFile::exists(reportHTMLPath(p.param)));
    EXPECT_FALSE(QFile::exists(reportDir(p.param) + "report.xml"));
}

TEST(InitialReport, QualityCheckStatuses)
{
    struct Case {
        const char* name;
        html::QualityInputs in;
        int row;
        QString status;
    };
    auto with = [](auto change) {
        html::QualityInputs q;
        q.keypointsEmpty = false;
        q.images = q.enabled = 200;
        q.calibratedEnabled = 200;
        q.gsd = 0.05;
        change(q);
        return q;
    };
    const Case cases[] = {
        {"10000 keypoints green", with([](auto& q) { q.keypointMedian = 10000; }), 0, "green"},
        {"9999.5 keypoints yellow", with([](auto& q) { q.keypointMedian = 9999.5; }), 0, "yellow"},
        {"scale 0.25 low thresholds", with([](auto& q) { q.keypointMedian = 1000; q.imageScale = 0.25; }), 0, "green"},
        {"no keypoint statistics", with([](auto& q) { q.keypointsEmpty = true; }), 0, "red"},
        {"189 of 200 yellow", with([](auto& q) { q.calibratedEnabled = 189; }), 1, "yellow"},
        {"190 of 200 green", with([](auto& q) { q.calibratedEnabled = 190; }), 1, "green"},
        {"two blocks yellow", with([](auto& q) { q.calibratedEnabled = 190; q.blocks = 2; }), 1, "yellow"},
        {"119 of 200 red", with([](auto& q) { q.calibratedEnabled = 119; }), 1, "red"},
        {"no enabled image", with([](auto& q) { q.enabled = 0; q.calibratedEnabled = 0; }), 1, "red"},
        {"5 % yellow", with([](auto& q) { q.cameraDifference = 5; }), 2, "yellow"},
        {"20 % red", with([](auto& q) { q.cameraDifference = 20; }), 2, "red"},
        {"100 matches yellow", with([](auto& q) { q.matchMedian = 100; }), 3, "yellow"},
        {"99 matches red", with([](auto& q) { q.matchMedian = 99; }), 3, "red"},
        {"error 2 GSD yellow", with([](auto& q) { q.gcpError = 0.1; q.gcp3D = 3; }), 4, "yellow"},
        {"error 4 GSD red", with([](auto& q) { q.gcpError = 0.2; q.gcp3D = 3; }), 4, "red"},
        {"site calibration green", with([](auto& q) { q.validUserImg2Out = true; }), 4, "green"},
        {"failed, one GCP", with([](auto& q) { q.failed = true; q.controlPoints = 1; }), 4, "info"},
    };
    for (const Case& c : cases) {
        const auto rows = html::qualityCheck(c.in);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[std::size_t(c.row)].status, c.status) << c.name;
    }
    EXPECT_EQ(html::calibratedPercentage(0, 0), 0);
    EXPECT_EQ(html::qualityCheck(with([](auto& q) { q.enabled = 0; q.calibratedEnabled = 0; }))[1].value,
              "0 out of 0 images calibrated (0%), 200 images disabled");
    html::QualityInputs gcps = with([](auto& q) { q.gcpError = 0.0129; q.gcp2D = 1; q.gcp3D = 2; q.unit = "m"; q.georeferenced = 1; });
    EXPECT_EQ(html::qualityCheck(gcps)[4].value, "yes, 3 GCPs (1 2D, 2 3D), mean RMS error = 0.012 m");
    EXPECT_EQ(html::gsdText(2.3456, true), "2.34 cm / 0.92 in");
    EXPECT_EQ(html::areaMarkup(1.0, 2), "1 km<sup>2</sup> / 100 ha / 0.3861 sq. mi. / 247.105 acres");
}

TEST(InitialReport, StatisticsBecomeIntsSafely)
{
    EXPECT_EQ(roundedStat(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundedStat(std::numeric_limits<double>::max()), std::numeric_limits<int>::max());
    EXPECT_EQ(roundedStat(-std::numeric_limits<double>::max()), std::numeric_limits<int>::min());
    EXPECT_EQ(roundedStat(2.5), 3);
}

// --- uncertainties ----------------------------------------------------------------

TEST(InitialReportUncertainties, ThinningDivisionFollowsTheImageCount)
{
    const std::pair<unsigned long, int> table[] = {{0, 40}, {99, 40}, {100, 39}, {398, 10}, {399, 10}, {1000, 10}};
    for (const auto& [n, d] : table)
        EXPECT_EQ(uncertaintyThinningDivision(n), d) << n;
}

TEST(InitialReportUncertainties, WritesBothFilesAndLeavesTheCallersDataAlone)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 3;
    o.points = 300;
    o.relief = 15.0;
    const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock(o);
    CameraImageVector cameras = block.cameras;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        cameras[i].setXyzPos(cameras[i].calibCamera->ext().c);
        cameras[i].xyzAccuracy = Eigen::Vector3d::Constant(0.05);
        cameras[i].gpsInlierProbability = 1.0;
    }
    PointTrackVector tracks = block.tracks;
    PointTrackControlVector controls;
    PointTrackControl c = velkad::test::syntheticControlPoint(block, 3, QStringLiteral("gcp"));
    c.xyz = c.p3;
    controls.controlPoints.push_back(c);
    Param param(QStringLiteral("unc"), velkad::test::tempPath(QStringLiteral("unc")));
    param.initial().internalParamOptimization = OptimIntLeading;
    param.initial().externalParamOptimization = OptimExtSix;
    QDir().mkpath(QFileInfo(resultsAbsoluteUncertaintiesPath(param)).path());
    QFile::remove(resultsAbsoluteUncertaintiesPath(param));
    QFile::remove(resultsRelativeUncertaintiesPath(param));
    const CameraImageVector camerasBefore = cameras;
    const PointTrackControlVector controlsBefore = controls;

    velkad::test::LogCapture log;
    EXPECT_TRUE(computeUncertainties(param, cameras, tracks, controls, OrientationConstraintVector(),
                                     ScaleConstraintVector(), ProcCoordConverter()));
    EXPECT_TRUE(QFile::exists(resultsAbsoluteUncertaintiesPath(param))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(resultsRelativeUncertaintiesPath(param)));
    EXPECT_TRUE(log.hasPart(log::info, "Absolute uncertainty computation time: "));
    EXPECT_TRUE(log.hasPart(log::info, "Relative uncertainty computation time: "));

    ASSERT_EQ(cameras.size(), camerasBefore.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        EXPECT_EQ(cameras[i].calibCamera->ext().parameters(), camerasBefore[i].calibCamera->ext().parameters());
        EXPECT_EQ(cameras[i].calibCamera->model()->parameters(), camerasBefore[i].calibCamera->model()->parameters());
        EXPECT_EQ(cameras[i].gpsInlierProbability, camerasBefore[i].gpsInlierProbability);
    }
    ASSERT_EQ(controls.controlPoints.size(), 1u);
    EXPECT_EQ(controls.controlPoints[0].p3, controlsBefore.controlPoints[0].p3);
    EXPECT_EQ(controls.controlPoints[0].weight, controlsBefore.controlPoints[0].weight);
    EXPECT_EQ(controls.controlPoints[0].useInBundle, controlsBefore.controlPoints[0].useInBundle);
    for (std::size_t k = 0; k < controls.controlPoints[0].points.size(); ++k) {
        EXPECT_EQ(controls.controlPoints[0].points[k].weight, controlsBefore.controlPoints[0].points[k].weight);
        EXPECT_EQ(controls.controlPoints[0].points[k].p2h, controlsBefore.controlPoints[0].points[k].p2h);
    }
}

TEST(InitialReportUncertainties, MoreThanAThousandImagesAreSkipped)
{
    const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock();
    CameraImageVector cameras;
    for (int i = 0; i < 1001; ++i) {
        cameras.cameras.push_back(block.cameras[0]);
        cameras.cameras.back().enabled = i < 500 ? 2 : 0;
    }
    PointTrackVector tracks = block.tracks;
    Param param(QStringLiteral("big"), velkad::test::tempPath(QStringLiteral("big")));
    QFile::remove(resultsAbsoluteUncertaintiesPath(param));
    velkad::test::LogCapture log;
    EXPECT_TRUE(computeUncertainties(param, cameras, tracks, PointTrackControlVector(), OrientationConstraintVector(),
                                     ScaleConstraintVector(), ProcCoordConverter()));
    EXPECT_TRUE(log.has(log::info, "Not computing calibration uncertainties as the project has more than 1000 images."));
    EXPECT_FALSE(QFile::exists(resultsAbsoluteUncertaintiesPath(param)));
}
