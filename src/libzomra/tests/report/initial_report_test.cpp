#include "libzomra/report/zomra_initial_report.h"

#include "libzomra/init/zomra_calibration_covariance_data.h"
#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/results/initial.h"
#include <zomra/camera/CalibCamera.h>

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

#include "libzomra/params/zomra_ortho_params.h"

#include <velkad/test/LogCapture.h>

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gdal/gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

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

TEST(InitialReport, DetailsShowCameraParametersAndUncertainties)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p(QStringLiteral("site"), QStringLiteral("cam <i>"));
    // The cameras before calibration: the same model with a focal length 2 % shorter.
    CameraImageVector initial = p.block.cameras;
    for (std::size_t i = 0; i < initial.size(); ++i)
        initial[i].calibCamera = std::make_shared<CalibCamera>(*initial[i].calibCamera);
    auto model = initial[0].calibCamera->model()->clone();
    std::vector<double> values = model->parameters();
    values[0] = 980.0;
    model->setParameters(values, OptimIntAll, false);
    for (std::size_t i = 0; i < initial.size(); ++i)
        initial[i].calibCamera->setModel(model);
    QDir().mkpath(QFileInfo(resultsAbsoluteUncertaintiesPath(p.param)).absolutePath());
    ASSERT_TRUE(initial.write(initCamerasPath(p.param)));

    // Absolute uncertainties of the internals; relative position sigmas in X
    // of 1, 2 and 3 on three cameras.
    const std::uint64_t id = p.block.cameras[0].calibCamera->model()->cameraIndex();
    calibrationUncertainties::CovarianceData absolute;
    absolute.internals[id] = Eigen::Vector3d(4.0, 0.25, 0.0625).asDiagonal();
    ASSERT_TRUE(calibrationUncertainties::writeCovarianceData(absolute, resultsAbsoluteUncertaintiesPath(p.param)));
    calibrationUncertainties::CovarianceData relative;
    for (int i = 0; i < 3; ++i) {
        Eigen::VectorXd d(6);
        d << 1e-6, 1e-6, 1e-6, double((i + 1) * (i + 1)), 0.01, 0.01;
        relative.externals[std::size_t(i)] = d.asDiagonal();
    }
    ASSERT_TRUE(calibrationUncertainties::writeCovarianceData(relative, resultsRelativeUncertaintiesPath(p.param)));

    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.25, false);
    ASSERT_TRUE(report.doFullReport());
    EXPECT_NEAR(report.cameraOptimizationDifference(), 2.04, 0.01);
    const QString page = fileText(reportHTMLPath(p.param));
    for (const char* part :
         {"<h2>Calibration Details</h2>", "<td colspan=\"1\">12 out of 12</td>", "<td colspan=\"1\">0 out of 12</td>",
          "The preview is not generated for images without geolocation.", "<h2>Bundle Block Adjustment Details</h2>",
          "<td>0.250</td>", "<h3>Internal Camera Parameters</h3>", "Sensor Dimensions: 8.000 [mm] x 6.000 [mm]",
          "<td>Initial Values</td>", "<td>980.000 [pixel]<br>3.920 [mm]</td>", "<td>1000.000 [pixel]<br>4.000 [mm]</td>",
          "<td>Uncertainties (Sigma)</td>", "<td>2.000 [pixel]<br>0.008 [mm]</td>", "<td>0.250 [pixel]<br>0.001 [mm]</td>",
          "<h3>Relative camera position and orientation uncertainties</h3>", "<td>X [m]</td>", "<td>Kappa [degree]</td>"})
        EXPECT_TRUE(page.contains(part)) << part;
    // The relative table: mean 2 and population sigma 0.816 of the X sigmas.
    EXPECT_FALSE(page.contains("Uncertainty computation failed."));
    EXPECT_TRUE(page.contains("<td>Mean</td><td>2.000</td>"));
    EXPECT_TRUE(page.contains("<td>Sigma</td><td>0.816</td>"));
    // The camera name is escaped; no absolute table without geolocation.
    EXPECT_TRUE(page.contains("cam &lt;i&gt;"));
    EXPECT_FALSE(page.contains("cam <i>"));
    EXPECT_FALSE(page.contains("Absolute camera position"));
    // Observations and points come from the track-length histogram.
    std::size_t observations = 0;
    for (const auto& t : p.block.tracks.tracks)
        observations += t.points.size();
    EXPECT_TRUE(page.contains(QStringLiteral("<td>%1</td>").arg(observations)));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>%1</td>").arg(p.block.tracks.tracks.size())));

    // Keypoint table without keypoint counts: the matched column only; one
    // row per track length.
    EXPECT_FALSE(page.contains("Number of 2D Keypoints per Image"));
    EXPECT_TRUE(page.contains("<td>Number of Matched 2D Keypoints per Image</td>"));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>Median</td>\n  <td>%1</td>").arg(roundedStat(report.trackStats().overall.median))));
    std::map<int, int> lengths;
    for (const auto& t : p.block.tracks.tracks)
        ++lengths[int(t.points.size())];
    for (const auto& [images, points] : lengths)
        EXPECT_TRUE(page.contains(QStringLiteral("<td>In %1 Images</td>\n  <td>%2</td>").arg(images).arg(points))) << images;

    // The XML report carries the sigmas of the internals.
    const QDomElement sigmas = readXml(reportDir(p.param) + "report.xml").elementsByTagName("uncertainties").at(0).toElement();
    ASSERT_FALSE(sigmas.isNull());
    EXPECT_EQ(sigmas.firstChildElement("principalPointXPixel").text(), "0.5");
    EXPECT_EQ(sigmas.firstChildElement("principalPointYPixel").text(), "0.25");
    EXPECT_EQ(sigmas.firstChildElement("focalLengthmm").text(), "0.008");
}

TEST(InitialReport, UncertaintyTableStatistics)
{
    // Sigmas of X 1, 2, 3 over three cameras; NaN sigmas show as "-"; a
    // camera with a position but no usable rotation entry adds nothing.
    ReportProject p;
    calibrationUncertainties::CovarianceData data;
    for (int i = 0; i < 3; ++i) {
        Eigen::VectorXd d(9);
        d << 1e-6, 1e-6, 1e-6, double((i + 1) * (i + 1)), 0.04, std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, 1.0;
        data.externals[std::size_t(i)] = d.asDiagonal();
    }
    data.externals[3] = Eigen::Matrix3d::Identity(); // too small: no sigmas
    const QString path = velkad::test::tempPath("covariance.zrb");
    ASSERT_TRUE(calibrationUncertainties::writeCovarianceData(data, path));
    calibrationUncertainties::CalibrationUncertaintiesReport uncertainties;
    ASSERT_TRUE(readUncertaintyReport(uncertainties, path));
    const html::UncertaintyTable t = html::uncertaintyTable(p.block.cameras, uncertainties, 5, "ft");
    EXPECT_TRUE(t.shown);
    EXPECT_FALSE(t.failed);
    ASSERT_EQ(t.header.size(), 9);
    EXPECT_EQ(t.header[0], "X [ft]");
    EXPECT_EQ(t.header[6], "Camera Displacement X [ft]");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].mid(0, 3), QStringList({"Mean", "2.000", "0.200"}));
    EXPECT_EQ(t.rows[1].mid(0, 3), QStringList({"Sigma", "0.816", "0.000"}));
    EXPECT_EQ(t.rows[0][3], "-");
    EXPECT_EQ(t.rows[0][7], "1.000");
    EXPECT_TRUE(html::uncertaintyTable(p.block.cameras, uncertainties, 0, "m").failed);

    // Nothing read: an empty table that is not shown.
    calibrationUncertainties::CalibrationUncertaintiesReport none;
    EXPECT_FALSE(readUncertaintyReport(none, velkad::test::tempPath("missing.zrb")));
    const html::UncertaintyTable empty = html::uncertaintyTable(p.block.cameras, none, 0, "m");
    EXPECT_FALSE(empty.shown);
    EXPECT_TRUE(empty.rows.empty());
}

TEST(InitialReportGsd, GroundSamplingDistanceOfASyntheticBlock)
{
    // Nadir cameras 100 m above ground with a focal length of 1000 pixels:
    // 0.1 m per pixel, so 10 cm; the ground undulates by up to 3 m.
    for (const double height : {100.0, 250.0}) {
        velkad::test::SyntheticBlockOptions options;
        options.height = height;
        const velkad::test::SyntheticBlock block = velkad::test::makeSyntheticBlock(options);
        OrthoParams ortho;
        setOrthoResolutionFromTracks(ortho, block.tracks, "m", 1.0);
        EXPECT_NEAR(ortho.meanResolution.value(), height / 10.0, height / 10.0 * 0.05) << height;
        // The same block in feet: 0.3048 metres per unit, the centimetres stay.
        OrthoParams feet;
        setOrthoResolutionFromTracks(feet, block.tracks, "ft", 0.3048);
        EXPECT_NEAR(feet.meanResolution.value(), ortho.meanResolution.value() * 0.3048, 1e-9);
    }

    // Tracks without measurable distances leave the resolution as it was.
    OrthoParams ortho;
    ortho.meanResolution.setCm(2.5);
    velkad::test::LogCapture capture(log::error);
    setOrthoResolutionFromTracks(ortho, PointTrackVector(), "m", 1.0);
    EXPECT_EQ(ortho.meanResolution.value(), 2.5);
    EXPECT_TRUE(capture.hasPart(log::error, "cannot compute the mean resolution"));
}

namespace {

// A finished step 1 of the synthetic block, geolocated, with its report.
struct ReportedRun
{
    ReportProject p{QStringLiteral("site <&> \"one\""), QStringLiteral("cam<b>")};
    bool written = false;

    ReportedRun()
    {
        for (std::size_t i = 0; i < p.block.cameras.size(); ++i)
            p.block.cameras[i].hasGeo = true;
        setOrthoResolutionFromTracks(p.param.ortho(), p.block.tracks, "m", 1.0);
        InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.25, false);
        report.processingTime = "00h:00m:10s";
        report.timedStep = "Initial Processing";
        written = report.doFullReport();
    }
};

} // namespace

TEST(InitialReportGsd, ReportShowsTheMeasuredGroundSamplingDistance)
{
    servicetest::ScopedFreshServices fresh;
    ReportedRun run;
    ASSERT_TRUE(run.written);
    const double cm = run.p.param.ortho().meanResolution.value();
    EXPECT_NEAR(cm, 10.0, 0.5);
    const QString page = fileText(reportHTMLPath(run.p.param));
    const QString expected = QStringLiteral("%1 cm / %2 in")
                                 .arg(std::trunc(100.0 * cm) / 100.0, 0, 'g', -1)
                                 .arg(std::trunc(100.0 * cm / 2.54) / 100.0, 0, 'g', -1);
    // The template escapes the slash as well.
    EXPECT_TRUE(page.contains(QString(expected).replace("/", "&#x2F;"))) << expected.toStdString();
    EXPECT_FALSE(page.contains("undefined"));
    // Outside texts reach the page escaped.
    EXPECT_TRUE(page.contains("site &lt;&amp;&gt; &quot;one&quot;"));
    EXPECT_FALSE(page.contains("cam<b>"));
}

TEST(InitialReportGsd, ReportRendersInHeadlessChromium)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    servicetest::ScopedFreshServices fresh;
    ReportedRun run;
    ASSERT_TRUE(run.written);

    const QString shot = velkad::test::tempPath(QStringLiteral("report.png"));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--user-data-dir=") + velkad::test::tempPath(QStringLiteral("chromium")),
                             QStringLiteral("--window-size=1000,1400"), QStringLiteral("--screenshot=") + shot,
                             QUrl::fromLocalFile(reportHTMLPath(run.p.param)).toString()});
    ASSERT_TRUE(browser.waitForFinished(180000)) << browser.readAll().toStdString();
    ASSERT_EQ(browser.exitCode(), 0) << browser.readAll().toStdString();

    // The page is drawn: not one colour, some dark text, the coloured title
    // and status icons.
    GDALAllRegister();
    std::unique_ptr<GDALDataset> image(static_cast<GDALDataset*>(GDALOpen(shot.toUtf8().constData(), GA_ReadOnly)));
    ASSERT_TRUE(image) << shot.toStdString();
    ASSERT_GE(image->GetRasterCount(), 3);
    const int width = image->GetRasterXSize(), height = image->GetRasterYSize();
    EXPECT_EQ(width, 1000);
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    int bands[] = {1, 2, 3};
    ASSERT_EQ(image->RasterIO(GF_Read, 0, 0, width, height, rgb.data(), width, height, GDT_Byte, 3, bands, 3,
                              3 * width, 1, nullptr),
              CE_None);
    std::set<std::uint32_t> colours;
    int dark = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        colours.insert(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
        dark += (int(rgb[i]) + rgb[i + 1] + rgb[i + 2]) < 240;
    }
    EXPECT_GT(colours.size(), 20);
    EXPECT_GT(dark, 500);
}

TEST(InitialReport, FailureBlockListsTheSolutionsOfTheCode)
{
    struct Case
    {
        int code;
        const char* expected; // nullptr: no solutions row
        int items;
    };
    for (const Case& c : {Case{13, "Verify that at least 75% of the images have good geolocation", 0},
                          Case{17, "Verify all the following conditions:", 5}, Case{3, "Verify all the following conditions:", 2},
                          Case{5, nullptr, 0}}) {
        html::Page page;
        page.failed = true;
        page.failSolutions = html::failureHints(c.code);
        const QString text = html::render(page);
        EXPECT_EQ(text.contains("<b>Solutions:</b>"), c.expected != nullptr) << c.code;
        if (c.expected) {
            EXPECT_TRUE(text.contains(c.expected)) << c.code;
        }
        EXPECT_EQ(text.count("<li>"), c.items) << c.code;
    }
}
