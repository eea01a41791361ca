#include "libzomra/report/initial_resources_generator.h"

#include "libzomra/init/zomra_calibration_uncertainties.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/initial_stats.h"
#include "libzomra/report/zomra_initial_report.h"

#include "FigureFile.h"
#include "ReportProject.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/ServiceRecorders.h>

#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace zomra;
using velkad::test::readFigure;
using velkad::test::ReportProject;
using velkad::test::SyntheticBlockOptions;

namespace {

constexpr std::uint32_t kBackground = 0xE1FFE1u, kBlue = 0x0000FFu, kRed = 0xFF0000u, kGreen = 0x00FF00u,
                        kDarkGreen = 0x00AA00u;

// The drawing box the report builds over the cameras of a block.
DrawingBox boxOf(const CameraImageVector& cameras, const ProcCoordConverter& converter)
{
    Eigen::Vector3d min, max;
    computeCamerasArea(cameras, converter, min, max);
    int w = 0, h = 0, d = 0;
    double scale = 0.0;
    sizeDrawingArea(min, max, w, h, d, scale);
    return DrawingBox(min, h, w, d, scale);
}

QString dirOf(const QString& path) { return QDir(path).absolutePath() + QLatin1Char('/'); }

// Every camera geotagged 8 units east of its calibrated position.
void geotag(CameraImageVector& cameras)
{
    for (std::size_t i = 0; i < cameras.size(); ++i)
        cameras[i].setXyzPos(cameras[i].calibCamera->ext().c + Eigen::Vector3d(8.0, 0.0, 0.0));
    cameras.computeNrWithGeo();
}

PointTrackControl controlPoint(const ReportProject& p, std::size_t track, GCPType type, int verified, int marked)
{
    PointTrackControl point = velkad::test::syntheticControlPoint(p.block, track, QStringLiteral("gcp"));
    point.type = type;
    point.points.resize(std::size_t(marked), point.points.empty() ? CalibratedImagePoint() : point.points.front());
    point.nrInliers = verified;
    point.projected3dPosition = true;
    point.xyz = point.p3 + Eigen::Vector3d(0.0, 6.0, 0.0); // the surveyed position, 6 units north
    return point;
}

} // namespace

TEST(InitialResourcesFigures, DrawingAreaIsEnlargedAndSized)
{
    struct Case
    {
        Eigen::Vector3d extent;
        Eigen::Vector3i pixels; // W, H, D
        double scale;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1000, 1000, 5000}, 1000.0 / 0.03},
        {{100, 50, 2}, {1000, 500, 50}, 1000.0 / 130.0},
        {{10, 20, 30}, {500, 1000, 2884}, 1000.0 / 26.0},
        // A tall column of cameras: the depth is held at 10000 pixels.
        {{0, 0, 100}, {1000, 1000, 10000}, 1000.0 / 0.03},
        // A straight corridor: the narrow side keeps 50 pixels.
        {{2000, 1, 1}, {1000, 50, 50}, 1000.0 / 2600.0},
    };
    for (const Case& c : cases) {
        Eigen::Vector3d min(0, 0, 0), max = c.extent;
        int w = 0, h = 0, d = 0;
        double scale = 0.0;
        sizeDrawingArea(min, max, w, h, d, scale);
        EXPECT_EQ(Eigen::Vector3i(w, h, d), c.pixels) << c.extent.transpose();
        EXPECT_NEAR(scale, c.scale, c.scale * 1e-12) << c.extent.transpose();
        const Eigen::Vector3d grown = c.extent.cwiseMax(0.1);
        EXPECT_NEAR(min.x(), -grown.x() * 0.15, 1e-12);
        EXPECT_NEAR(max.z(), c.extent.z() + grown.z() * 0.75, 1e-9);
    }
    // Nothing to draw: the area of the point 0, no overflow.
    Eigen::Vector3d min, max;
    computeCamerasArea(CameraImageVector(), ProcCoordConverter(), min, max);
    EXPECT_GT(min.x(), max.x());
    int w = 0, h = 0, d = 0;
    double scale = 0.0;
    sizeDrawingArea(min, max, w, h, d, scale);
    EXPECT_EQ(Eigen::Vector3i(w, h, d), Eigen::Vector3i(1000, 1000, 5000));
    EXPECT_NEAR(min.x(), -0.015, 1e-12);
}

TEST(InitialResourcesFigures, CameraAndControlPointMarkersStandAtTheirPixels)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    CameraImageVector& cameras = p.block.cameras;
    geotag(cameras);
    cameras[5].isCal = false;  // red geotag, no computed position
    cameras[6].enabled = 3;    // left out of the geotag figures
    cameras[7].gpsInlierProbability = 0.2; // dark green computed position
    // Tracks well inside the block, apart from each other and the cameras.
    std::vector<std::size_t> inner;
    for (std::size_t t = 0; t < p.block.tracks.tracks.size() && inner.size() < 4; ++t) {
        const Eigen::Vector3d& x = p.block.tracks.tracks[t].p3;
        if (x.x() < 15 || x.x() > 65 || x.y() < 10 || x.y() > 35 || std::fmod(x.x(), 25.0) < 10 || std::fmod(x.x(), 25.0) > 15)
            continue;
        bool apart = true;
        for (std::size_t u : inner)
            apart = apart && (p.block.tracks.tracks[u].p3 - x).head<2>().norm() > 8.0;
        if (apart)
            inner.push_back(t);
    }
    ASSERT_EQ(inner.size(), 4u);
    PointTrackControlVector controls;
    controls.controlPoints.push_back(controlPoint(p, inner[0], GCP_3D, 3, 4)); // bright: 3 > 4 / 2
    controls.controlPoints.push_back(controlPoint(p, inner[1], GCP_2D, 2, 4)); // dark: 2 is not > 2
    controls.controlPoints.push_back(controlPoint(p, inner[2], GCP_3D, 1, 4)); // verified once: not drawn
    controls.controlPoints.push_back(controlPoint(p, inner[3], CHECK_POINT, 4, 4)); // check points are not drawn

    const DrawingBox box = boxOf(cameras, p.converter);
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids none;
    const InitialResources resources(box, cameras, p.converter, controls, none, none);
    const QString dir = dirOf(velkad::test::tempDir());
    resources.writeFlightPlanGPS(dir + "geotag_position.png");
    resources.writeGPSViews(dir);

    const auto trace = readFigure(dir + "geotag_position.png");
    ASSERT_TRUE(trace.valid());
    EXPECT_EQ(trace.width, box.pixels[0]);
    EXPECT_EQ(trace.height, box.pixels[1]);
    const Eigen::Vector3i first = box.coordinates2pixels(cameras[0].xyzPos);
    EXPECT_EQ(trace.at(first[0] + 5, first[1]), kBlue);

    for (const FigureView& view : kFigureViews) {
        const auto f = readFigure(dir + "optimized_camera_position_" + view.name + ".png");
        ASSERT_TRUE(f.valid()) << view.name;
        EXPECT_EQ(f.bands, 3);
        EXPECT_EQ(f.width, box.pixels[view.h]) << view.name;
        EXPECT_EQ(f.height, box.pixels[view.v]) << view.name;
    }
    const auto xy = readFigure(dir + "optimized_camera_position_XY.png");
    auto at = [&](const Eigen::Vector3d& outPosition, int dx = 0, int dy = 0) {
        const Eigen::Vector3i q = box.coordinates2pixels(outPosition) + Eigen::Vector3i(dx, dy, 0);
        EXPECT_TRUE(q[0] >= 0 && q[0] < xy.width && q[1] >= 0 && q[1] < xy.height) << q.transpose();
        return q[0] >= 0 && q[0] < xy.width && q[1] >= 0 && q[1] < xy.height ? xy.at(q[0], q[1]) : 0xFFFFFFFFu;
    };
    // Camera 0: blue geotag, green computed position, green link between them.
    EXPECT_EQ(at(cameras[0].xyzPos, 3, 0), kBlue);
    EXPECT_EQ(at(cameras[0].xyzPos, 0, -3), kBlue);
    EXPECT_EQ(at(cameras[0].xyzPos, -8, 0), kGreen);
    EXPECT_EQ(at(cameras[0].calibCamera->ext().c), kGreen);
    EXPECT_EQ(at(cameras[0].calibCamera->ext().c + Eigen::Vector3d(4.0, 0.0, 0.0)), kGreen);
    EXPECT_EQ(at(cameras[5].xyzPos, 3, 0), kRed);
    EXPECT_EQ(at(cameras[5].calibCamera->ext().c), kBackground);
    EXPECT_EQ(at(cameras[6].xyzPos), kBackground);
    EXPECT_EQ(at(cameras[7].calibCamera->ext().c), kDarkGreen);
    // Control points: blue cross at the surveyed position, "+" at the computed one.
    const PointTrackControl& bright = controls.controlPoints[0];
    EXPECT_EQ(at(bright.xyz, 10, 10), kBlue);
    EXPECT_EQ(at(bright.p3, 10, 0), kGreen);
    EXPECT_EQ(at(bright.p3, 0, -10), kGreen);
    EXPECT_EQ(at(controls.controlPoints[1].p3, 10, 0), kDarkGreen);
    EXPECT_EQ(at(controls.controlPoints[2].xyz, 10, 10), kBackground);
    EXPECT_EQ(at(controls.controlPoints[3].p3, 10, 0), kBackground);
}

TEST(InitialResourcesFigures, MatchesFigureReturnsTheCountOfItsDarkestLine)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    CameraImageVector& cameras = p.block.cameras;
    cameras[3].isCal = false;
    const DrawingBox box = boxOf(cameras, p.converter);
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids none;
    const PointTrackControlVector controls;
    const InitialResources resources(box, cameras, p.converter, controls, none, none);
    const QString dir = dirOf(velkad::test::tempDir());
    struct Case
    {
        int i, j, count, darkest;
    };
    const Case cases[] = {
        {0, 1, 50, 100},     // weak links: the darkest grey stands for 100
        {0, 1, 500, 500},
        {0, 1, 5000, 2000},  // clamped
        {1, 0, 5000, 100},   // only links to later cameras count
        {0, 3, 5000, 100},   // nor links to an uncalibrated camera
        {3, 4, 5000, 100},   // nor links from one
    };
    for (const Case& c : cases) {
        std::vector<std::map<int, int>> counts(cameras.size());
        counts[std::size_t(c.i)][c.j] = c.count;
        counts[2][4] = 20;
        EXPECT_EQ(resources.writeMatches(dir, counts), c.darkest) << c.i << " " << c.j << " " << c.count;
    }
    for (const FigureView& view : kFigureViews) {
        const auto f = readFigure(dir + "matches_graph_" + view.name + ".png");
        ASSERT_TRUE(f.valid()) << view.name;
        EXPECT_EQ(f.width, box.pixels[view.h]);
        EXPECT_EQ(f.height, box.pixels[view.v]);
    }
    // No camera at all.
    const CameraImageVector empty;
    const InitialResources nothing(box, empty, p.converter, controls, none, none);
    EXPECT_EQ(nothing.writeMatches(dir, {}), 100);
}

TEST(InitialResourcesFigures, TiePointImagesPerCameraModel)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    const DrawingBox box = boxOf(p.block.cameras, p.converter);
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids none;
    const PointTrackControlVector controls;
    const InitialResources resources(box, p.block.cameras, p.converter, controls, none, none);
    const QString dir = dirOf(velkad::test::tempDir());
    auto models = createActiveCameraMap(p.block.cameras);
    ASSERT_EQ(models.size(), 1u);
    resources.writeTiePointImages(dir, models, p.block.tracks);
    const auto density = readFigure(dir + "cam_scaled_pixel_error.png");
    ASSERT_TRUE(density.valid());
    EXPECT_EQ(density.width, 100);
    EXPECT_EQ(density.height, 75); // 100 x 1500 / 2000 bins
    EXPECT_LT(density.count(0x000000u), 100u * 75u); // observations were binned
    const auto residual = readFigure(dir + "cam_pixel_error.png");
    EXPECT_EQ(residual.width, 1600);
    EXPECT_EQ(residual.height, 1200);
    EXPECT_GT(residual.count(kBlue), 0u); // residual arrows

    // A name with path separators stays inside the folder.
    models.begin()->second->setCameraName("../../x", "../../x");
    resources.writeTiePointImages(dir, models, p.block.tracks);
    EXPECT_TRUE(QFile::exists(dir + tiePointImageBase(models.begin()->second->cameraUniqueName()) + "_pixel_error.png"));
    EXPECT_EQ(tiePointImageBase("../../x"), ".._.._x");

    // A stop request: no more images.
    const QString stopped = dir + "stopped/";
    ASSERT_TRUE(QDir().mkpath(stopped));
    serviceProgress()->stop();
    resources.writeTiePointImages(stopped, models, p.block.tracks);
    EXPECT_TRUE(QDir(stopped).entryList(QDir::Files).isEmpty());
}

// The report draws the geotag figures when a camera is geolocated or more
// than two GCPs took part; otherwise only the top view of the cameras.
TEST(InitialReportFigures, GeotagFiguresNeedGeolocationOrThreeGcps)
{
    struct Case
    {
        const char* name;
        bool geotags;
        int gcps;
        bool drawn;
    };
    const Case cases[] = {{"nothing", false, 0, false},
                          {"two GCPs", false, 2, false},
                          {"three GCPs", false, 3, true},
                          {"geotags", true, 0, true}};
    for (const Case& c : cases) {
        servicetest::ScopedFreshServices fresh;
        ReportProject p;
        if (c.geotags)
            geotag(p.block.cameras);
        PointTrackControlVector controls;
        for (int i = 0; i < c.gcps; ++i)
            controls.controlPoints.push_back(controlPoint(p, std::size_t(10 * i), GCP_3D, 3, 3));
        InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, controls, 0.3, false);
        ASSERT_TRUE(report.doFullReport()) << c.name;
        const QString html = htmlDir(p.param);
        EXPECT_EQ(QFile::exists(html + "geotag_position.png"), c.geotags) << c.name; // needs a geotagged image
        for (const char* view : {"XZ", "YZ"})
            EXPECT_EQ(QFile::exists(html + "optimized_camera_position_" + view + ".png"), c.drawn) << c.name;
        const auto xy = readFigure(html + "optimized_camera_position_XY.png");
        ASSERT_TRUE(xy.valid()) << c.name;
        EXPECT_EQ(xy.width, 1000) << c.name;
        for (const char* view : {"XY", "XZ", "YZ"})
            EXPECT_TRUE(QFile::exists(html + "matches_graph_" + view + ".png")) << c.name;
        EXPECT_TRUE(QFile::exists(html + "cam_pixel_error.png")) << c.name;
        const QString page = velkad::test::fileText(reportHTMLPath(p.param));
        EXPECT_TRUE(page.contains("src=\"matches_graph_XY.png\"")) << c.name;
    }
}

TEST(InitialReportFigures, MaximumMatchesGoIntoTheXmlReport)
{
    servicetest::ScopedFreshServices fresh;
    SyntheticBlockOptions options;
    options.points = 3000;
    ReportProject p("site", "cam", options);
    std::vector<std::map<int, int>> counts(p.block.cameras.size());
    p.block.tracks.computeNrMatches(counts);
    int most = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        for (const auto& [j, n] : counts[i])
            most = std::max(most, j > int(i) ? n : 0);
    ASSERT_GT(most, 100); // the test needs a maximum above the lower bound

    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.3, false);
    ASSERT_TRUE(report.doFullReport());
    QDomDocument xml;
    QFile f(reportDir(p.param) + "report.xml");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(xml.setContent(&f));
    const QDomNodeList bins = xml.elementsByTagName("matchesLegend").at(0).childNodes();
    ASSERT_EQ(bins.count(), 10);
    EXPECT_EQ(bins.at(9).toElement().attribute("name").toInt(), std::min(most, 2000));
}

TEST(InitialReportFigures, CancelledReportDrawsNoFigures)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    geotag(p.block.cameras);
    InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.0, false);
    serviceProgress()->stop();
    EXPECT_FALSE(report.doFullReport());
    const QString html = htmlDir(p.param);
    for (const char* file : {"geotag_position.png", "optimized_camera_position_XY.png", "matches_graph_XY.png",
                             "cam_pixel_error.png", "cam_scaled_pixel_error.png"})
        EXPECT_FALSE(QFile::exists(html + file)) << file;
    EXPECT_FALSE(QFile::exists(reportDir(p.param) + "report.xml"));
}

namespace {

// Rolling-shutter poses for every camera, with the readout displacement d.
void setRollingShutter(CameraImageVector& cameras, const Eigen::Vector3d& d)
{
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraExternals& old = cameras[i].calibCamera->ext();
        auto camera = std::make_shared<CalibCamera>(cameras[i].calibCamera->model(), ShutterRollingLinear);
        camera->ext().setRotation(old.R, true);
        camera->ext().setTranslation(old.c, true);
        for (int k = 0; k < 3; ++k)
            camera->ext().ownParameters()[9 + k] = 0.5 * d[k];
        camera->ext().initMotion();
        cameras[i].calibCamera = camera;
    }
}

} // namespace

TEST(InitialResourcesFigures, RollingShutterScaleAndTrace)
{
    servicetest::ScopedFreshServices fresh;
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids none;
    const PointTrackControlVector controls;
    struct Case
    {
        const char* name;
        double readout; // along X; 0: global shutter
        int leftOut;    // image with status 3, -1 for none
        std::size_t geotagSegments, calibratedSegments;
        double scale;
    };
    // 4 x 3 cameras 25 apart: spacings 25 within the lines, 79 between them.
    const Case cases[] = {
        {"readout 4", 4.0, -1, 11, 11, 25.0 * 0.5 / 4.0},
        {"short readouts", 0.2, -1, 11, 11, 25.0 * 0.5},
        {"global shutter", 0.0, -1, 11, 11, 0.0},
        {"image 6 left out", 4.0, 6, 9, 9, 25.0 * 0.5 / 4.0},
    };
    for (const Case& c : cases) {
        ReportProject p;
        geotag(p.block.cameras);
        if (c.readout > 0.0)
            setRollingShutter(p.block.cameras, Eigen::Vector3d(c.readout, 0.0, 0.0));
        if (c.leftOut >= 0)
            p.block.cameras[std::size_t(c.leftOut)].enabled = 3;
        const DrawingBox box = boxOf(p.block.cameras, p.converter);
        const InitialResources resources(box, p.block.cameras, p.converter, controls, none, none);
        EXPECT_EQ(resources.geotagSegments().size(), c.geotagSegments) << c.name;
        EXPECT_EQ(resources.calibratedSegments().size(), c.calibratedSegments) << c.name;
        EXPECT_DOUBLE_EQ(resources.rollingShutterScale(), c.scale) << c.name;
    }
    const CameraImageVector empty;
    const DrawingBox box(Eigen::Vector3d::Zero(), 10, 10, 10, 1.0);
    EXPECT_EQ(InitialResources(box, empty, ProcCoordConverter(), controls, none, none).rollingShutterScale(), -1.0);

    ReportProject p;
    geotag(p.block.cameras);
    setRollingShutter(p.block.cameras, Eigen::Vector3d(4.0, 0.0, 0.0));
    const DrawingBox block = boxOf(p.block.cameras, p.converter);
    const InitialResources resources(block, p.block.cameras, p.converter, controls, none, none);
    const QString dir = dirOf(velkad::test::tempDir());
    resources.writeRollingShutterTrace(dir);
    for (const FigureView& view : kFigureViews) {
        const auto f = readFigure(dir + "rolling_shutter_" + view.name + ".png");
        ASSERT_TRUE(f.valid()) << view.name;
        EXPECT_EQ(f.width, block.pixels[view.h]);
        EXPECT_EQ(f.height, block.pixels[view.v]);
    }
    // Camera 0: the blue start of its readout 2 units west of its centre, its
    // motion line (4 x 3.125 = 12.5 units) to the east.
    const auto xy = readFigure(dir + "rolling_shutter_XY.png");
    const Eigen::Vector3d c = p.block.cameras[0].calibCamera->ext().c;
    const Eigen::Vector3i start = resources.procToPixel(c - Eigen::Vector3d(2.0, 0.0, 0.0));
    const Eigen::Vector3i along = resources.procToPixel(c + Eigen::Vector3d(8.0, 0.0, 0.0));
    EXPECT_EQ(xy.at(start[0], start[1] + 3), kBlue);
    EXPECT_EQ(xy.at(along[0], along[1]), kBlue);
}

TEST(InitialReportFigures, RollingShutterViewsOnlyForRollingShutterCameras)
{
    for (const bool rolling : {false, true}) {
        servicetest::ScopedFreshServices fresh;
        ReportProject p;
        geotag(p.block.cameras);
        if (rolling) {
            setRollingShutter(p.block.cameras, Eigen::Vector3d(1.0, 0.0, 0.0));
            // Capture times, so that the rolling-shutter section has its
            // estimates and shows the views.
            for (std::size_t i = 0; i < p.block.cameras.size(); ++i)
                p.block.cameras[i].time = 2.0 * double(i);
        }
        InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.3, false);
        ASSERT_TRUE(report.doFullReport());
        for (const char* view : {"XY", "XZ", "YZ"})
            EXPECT_EQ(QFile::exists(htmlDir(p.param) + "rolling_shutter_" + view + ".png"), rolling) << view;
        EXPECT_EQ(velkad::test::fileText(reportHTMLPath(p.param)).contains("src=\"rolling_shutter_XY.png\""), rolling);
    }
}

TEST(InitialResourcesFigures, DistortionImageShowsTheViewingDirections)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    const DrawingBox box = boxOf(p.block.cameras, p.converter);
    const calibrationUncertainties::CalibrationUncertaintiesEllipsoids none;
    const PointTrackControlVector controls;
    const InitialResources resources(box, p.block.cameras, p.converter, controls, none, none);
    const QString dir = dirOf(velkad::test::tempDir());
    auto model = std::make_shared<PerspectiveCamera0>(400.0, 1000.0, 750.0, 2000, 1500);
    model->setCameraName("short/focal", "short/focal");
    resources.writeDistortionImages(dir, {{7ul, model}});
    const auto f = readFigure(dir + "short_focal.png");
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    // Focal 400 px, centre (1000, 750): the directions up to 45 degrees
    // fill 800 x 800 pixels around the centre, at 640 / 2000 of the size.
    EXPECT_EQ(f.at(320, 240), kBlue);
    EXPECT_EQ(f.at(200, 120), kBlue);
    EXPECT_EQ(f.at(440, 360), kBlue);
    EXPECT_EQ(f.at(180, 240), kBackground);
    EXPECT_EQ(f.at(320, 100), kBackground);
    EXPECT_EQ(f.at(460, 240), kBackground);
}

TEST(InitialReportFigures, ReportOfABlockWithLittleOrNothingCalibratedIsWritten)
{
    struct Case
    {
        const char* name;
        std::size_t calibrated; // the first n cameras stay calibrated
        bool tracks;
        bool geotagged;
    };
    const Case cases[] = {
        {"nothing calibrated", 0, true, false},
        {"nothing calibrated, geotagged", 0, true, true},
        {"one calibrated camera, no tracks", 1, false, false},
        {"one calibrated camera, no tracks, geotagged", 1, false, true},
        {"no tracks", 12, false, true},
    };
    for (const Case& c : cases) {
        servicetest::ScopedFreshServices fresh;
        ReportProject p;
        if (c.geotagged)
            geotag(p.block.cameras);
        for (std::size_t i = c.calibrated; i < p.block.cameras.size(); ++i)
            p.block.cameras[i].isCal = false;
        // Three GCPs and a check point, measured in the cameras of the block.
        PointTrackControlVector controls;
        for (std::size_t t = 0; t < 4; ++t)
            controls.controlPoints.push_back(controlPoint(p, t, t < 3 ? GCP_3D : CHECK_POINT, 2, 3));
        if (!c.tracks)
            p.block.tracks.tracks.clear();
        InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, controls, 0.0, false);
        report.doFullReport();
        const QString page = velkad::test::fileText(reportHTMLPath(p.param));
        EXPECT_TRUE(page.contains("</html>")) << c.name;
        EXPECT_TRUE(page.contains("Ground Control Points")) << c.name;
        EXPECT_FALSE(page.contains(QRegularExpression("\\b(nan|inf)\\b"))) << c.name;
        EXPECT_TRUE(QFile::exists(reportDir(p.param) + "report.xml")) << c.name;
    }
}

TEST(InitialReportFigures, RollingShutterMediansSkipACalibratedImageWithoutItsCamera)
{
    // An image counted as calibrated but without its camera gives no
    // estimate, neither as the image nor as the neighbour of the next one.
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    geotag(p.block.cameras);
    setRollingShutter(p.block.cameras, Eigen::Vector3d(1.0, 0.0, 0.0));
    for (std::size_t i = 0; i < p.block.cameras.size(); ++i)
        p.block.cameras[i].time = 2.0 * double(i);
    p.block.cameras[5].calibCamera.reset();
    const RollingShutterSummary summary = computeRollingShutterData(p.block.cameras);
    EXPECT_TRUE(summary.valid);
    EXPECT_NEAR(summary.displacement, 1.0, 1e-9);
}

TEST(InitialReportFigures, TiePointImageLinksReachTheirFiles)
{
    // Camera names with a path separator or characters that mean something
    // in a link.
    for (const QString& name : {QStringLiteral("Maker/Model 1"), QStringLiteral("cam#1?x=2%"), QStringLiteral("a:b")}) {
        servicetest::ScopedFreshServices fresh;
        ReportProject p(QStringLiteral("site"), name);
        // The cameras before calibration, for the camera table.
        QDir().mkpath(QFileInfo(initCamerasPath(p.param)).absolutePath());
        ASSERT_TRUE(p.block.cameras.write(initCamerasPath(p.param)));
        InitialReport report(p.param, p.converter, p.block.cameras, p.block.tracks, {}, 0.3, false);
        ASSERT_TRUE(report.doFullReport());
        const QString page = velkad::test::fileText(reportHTMLPath(p.param));
        const QUrl base = QUrl::fromLocalFile(htmlDir(p.param));
        for (const char* suffix : {"_scaled_pixel_error.png", "_pixel_error.png"}) {
            const QRegularExpression link(QStringLiteral("(?:src|href)=\"([^\"]*%1)\"").arg(QLatin1String(suffix)));
            const QRegularExpressionMatch m = link.match(page);
            ASSERT_TRUE(m.hasMatch()) << name.toStdString() << suffix;
            QString value = m.captured(1);
            value.replace("&#x2F;", "/").replace("&quot;", "\"").replace("&#39;", "'").replace("&lt;", "<");
            value.replace("&gt;", ">").replace("&amp;", "&");
            const QUrl target = base.resolved(QUrl(value));
            EXPECT_TRUE(target.isLocalFile()) << name.toStdString() << " " << value.toStdString();
            EXPECT_TRUE(QFile::exists(target.toLocalFile())) << name.toStdString() << " " << value.toStdString();
        }
    }
}
