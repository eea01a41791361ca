#include <gtest/gtest.h>

#include "TrackStereo.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"
#include "libzomra/common/zomra_las.h"
#include "libzomra/common/zomra_pcl_streamer.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/dense/zomra_dense_matching.h"
#include "libzomra/init/zomra_camera_image.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_failure_message.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/io/ZRBStreamer.h>

#include <QDir>
#include <QFileInfo>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::TrackStereo;

namespace {

constexpr std::uint64_t kNoPart = ~std::uint64_t(0);
constexpr int kCameras = 6;
constexpr int kTracks = 300;

// Step 1's results of a small project: six calibrated images of group "g"
// and tie points on a plane, each seen by four consecutive cameras.
Param stepOneProject()
{
    Param param("site", velkad::test::tempPath("ws"));
    param.dense().pclUseProcessingArea = false;
    param.dense().pclUseAnnotations = false;
    CameraImageVector images;
    for (int i = 0; i < kCameras; ++i) {
        InputImage input;
        input.setPath(QString("/img/%1.jpg").arg(i));
        input.group = "g";
        param.inputs().images.push_back(input);
        auto model = std::make_shared<PerspectiveCamera0>(500.0, 320.0, 240.0, 640, 480);
        auto calib = makeCalibCamera(model, ShutterGlobal);
        calib->ext().c = Eigen::Vector3d(double(i), 0.0, 10.0);
        CameraImage ci(*calib);
        ci.calibCamera = calib;
        ci.setPath(input.path);
        ci.isCal = true;
        images.cameras.push_back(ci);
    }
    PointTrackVector tracks;
    for (int t = 0; t < kTracks; ++t) {
        PointTrack track;
        track.p3 = Eigen::Vector3d(0.1 * (t % 30), 0.1 * (t / 30), 0.0);
        for (int k = 0; k < 4; ++k) {
            CalibratedImagePoint o;
            o.cam = (t + k) % kCameras;
            track.points.push_back(o);
        }
        tracks.tracks.push_back(track);
    }
    QDir().mkpath(QFileInfo(resultsCamerasPath(param)).path());
    EXPECT_TRUE(images.write(resultsCamerasPath(param)));
    EXPECT_TRUE(tracks.write(resultsTracksPath(param)));
    EXPECT_TRUE(ProcCoordConverter().write(coordSystemsPath(param)));
    return param;
}

} // namespace

TEST(DenseMatching, StepListFollowsTheOptions)
{
    Param param("site", velkad::test::tempPath("ws"));
    using S = DenseMatching::Step;
    struct Case {
        bool sgm;
        bool las;
        std::vector<S> expected;
    };
    const std::vector<Case> cases = {
        {false, true, {S::LoadCameras, S::UpdateDenseProcParams, S::CreateDenseCameras, S::CreateDenseTracks,
                       S::DoDenseProcessing, S::AddFlagsAndGroupIds, S::ConstrainPointCloud,
                       S::GenerateDenseOutputs}},
        {false, false, {S::LoadCameras, S::UpdateDenseProcParams, S::CreateDenseCameras, S::CreateDenseTracks,
                        S::DoDenseProcessing, S::AddFlagsAndGroupIds, S::ConstrainPointCloud}},
        {true, true, {S::LoadCameras, S::UpdateDenseProcParams, S::DoSGMProcessing, S::AddFlagsAndGroupIds,
                      S::ConstrainPointCloud, S::GenerateDenseOutputs}},
    };
    for (const auto& c : cases) {
        param.dense().addOnUseSGM = c.sgm;
        param.dense().pclExportLAS = c.las;
        param.dense().pclExportPLY = param.dense().pclExportLAZ = param.dense().pclExportXYZ = false;
        DenseMatching driver(param);
        unsigned long n = 0;
        ASSERT_TRUE(driver.do_init(n));
        EXPECT_EQ(driver.steps(), c.expected);
        EXPECT_EQ(n, c.expected.size());
    }

    param.dense().pclImageGroups.clear();
    DenseMatching driver(param);
    LogCapture log;
    unsigned long n = 0;
    EXPECT_FALSE(driver.do_init(n));
    EXPECT_TRUE(log.has(log::error, "No valid group for generating point cloud."));
}

TEST(DenseMatching, ProcessingAreaBecomesAClockwiseRingOrIsRefused)
{
    Param param = stepOneProject();
    param.dense().pclUseProcessingArea = true;
    struct Case {
        QVector<QPointF> points;
        std::size_t ringSize; // 0: refused
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5},            // counter-clockwise, stored clockwise
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, 5},    // already closed
        {{{0, 0}, {10, 0}, {10, 1e-7}}, 0},                   // two vertices coincide
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0},            // self-intersecting
    };
    for (const auto& c : cases) {
        param.setOutputRoi(c.points);
        DenseMatching driver(param);
        LogCapture log;
        ASSERT_TRUE(driver.loadCameras());
        ASSERT_TRUE(driver.updateDenseProcParams());
        const auto& p = *driver.procParams();
        EXPECT_EQ(p.area.size(), c.ringSize);
        EXPECT_EQ(p.pclUseProcessingArea, c.ringSize > 0);
        if (c.ringSize > 0) {
            double a = 0.0;
            for (std::size_t i = 0; i + 1 < p.area.size(); ++i)
                a += p.area[i].x() * p.area[i + 1].y() - p.area[i + 1].x() * p.area[i].y();
            EXPECT_LT(a, 0.0);
            EXPECT_EQ(p.area.front(), p.area.back());
            EXPECT_EQ(p.minAltitude, std::numeric_limits<double>::lowest()); // no altitude limits set
            EXPECT_EQ(p.maxAltitude, std::numeric_limits<double>::max());
        } else {
            EXPECT_TRUE(log.has(log::warning, "Self-intersecting area, the area will not be taken into account"));
            EXPECT_TRUE(log.has(log::info, "Point Cloud Densification : no area or invalid area, the area will "
                                           "not be used."));
        }
    }
}

TEST(DenseMatching, WithoutTheStereoTheRunStopsAtDensificationWithItsCodedFailure)
{
    const Param param = stepOneProject();
    DenseMatching driver(param);
    EXPECT_FALSE(Worker::manage(driver, "Dense matching", 1));
    EXPECT_EQ(driver.step(), 4u); // cameras, parameters, dense cameras and tracks done
    EXPECT_EQ(failure_message::message(), "Patch-based multi-view stereo is not available in this build.");
    ASSERT_TRUE(driver.denseCameras());
    EXPECT_EQ(driver.denseCameras()->size(), std::size_t(kCameras));
    EXPECT_EQ(driver.denseTracks()->getNoPoints(), std::uint64_t(kTracks));
    EXPECT_EQ(driver.getNoClusters(), 0u);
    EXPECT_FALSE(QFileInfo::exists(denseRawPath(param, "g", kNoPart, ".zrb")));
}

TEST(DenseMatching, WithAStereoTheDenseOutputsAreWritten)
{
    Param param = stepOneProject();
    param.dense().pclExportPLY = true;
    param.dense().pclExportLAS = true;
    DenseMatching driver(param, std::make_shared<TrackStereo>());
    ASSERT_TRUE(Worker::manage(driver, "Dense matching", 1)) << failure_message::message().toStdString();
    EXPECT_EQ(driver.getNoClusters(), 1u);

    // The raw file now carries zeroed flags and group ids for every point.
    const QString raw = denseRawPath(param, "g", kNoPart, ".zrb");
    io::ZRBStreamer in;
    ASSERT_TRUE(in.openRead(raw));
    EXPECT_EQ(in.n_points(), std::uint64_t(kTracks));
    EXPECT_EQ(in.n_flags(), std::uint64_t(kTracks));
    EXPECT_EQ(in.n_groupIds(), std::uint64_t(kTracks));
    std::vector<std::uint8_t> flags;
    ASSERT_TRUE(in.readFlags(flags));
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), kTracks);
    in.close();
    EXPECT_FALSE(QFileInfo::exists(raw + ".part"));

    // The exports the options ask for.
    std::vector<Eigen::Vector3d> pts;
    std::vector<color::rgb_t> colors;
    std::vector<std::uint8_t> classes;
    QString wkt;
    double ox = 0, oy = 0, oz = 0;
    ASSERT_TRUE(io::readLAS(denseOutputPath(param, "g", kNoPart, ".las"), pts, true, colors, true, wkt, ox, oy, oz,
                            classes, false));
    EXPECT_EQ(pts.size(), std::size_t(kTracks));
    EXPECT_EQ(io::PCLReader::noPoints(denseOutputPath(param, "g", kNoPart, ".ply")), std::size_t(kTracks));
    EXPECT_FALSE(QFileInfo::exists(denseOutputPath(param, "g", kNoPart, ".laz")));
}

TEST(DenseMatching, FlagRewriteThatCannotBeWrittenKeepsTheRawFile)
{
    const Param param("site", velkad::test::tempPath("ws"));
    const QString raw = denseRawPath(param, "g", 0, ".zrb");
    QDir().mkpath(QFileInfo(raw).path());
    dense::DensePoints pts;
    for (int i = 0; i < 10; ++i) {
        pts.points.emplace_back(float(i), 0.0f, 0.0f);
        pts.normals.emplace_back(0.0f, 0.0f, 1.0f);
        pts.colors.push_back({1, 2, 3});
    }
    geom3d::TBox<float> box;
    for (const auto& p : pts.points)
        box.extend(p);
    ASSERT_TRUE(dense::writeDensePointFile(raw, pts, box));
    const QByteArray before = velkad::test::fileBytes(raw);

    // The rewrite goes through a temporary beside the file; when that cannot
    // be made the file stays as it was.
    ASSERT_TRUE(QDir().mkpath(raw + ".part"));
    DenseMatching driver(param);
    LogCapture log;
    EXPECT_FALSE(driver.addFlagsAndGroupIds());
    EXPECT_TRUE(log.has(log::error, "Failed to write " + raw));
    EXPECT_EQ(velkad::test::fileBytes(raw), before);

    ASSERT_TRUE(QDir(raw + ".part").removeRecursively());
    EXPECT_TRUE(driver.addFlagsAndGroupIds());
    io::ZRBStreamer in;
    ASSERT_TRUE(in.openRead(raw));
    EXPECT_EQ(in.n_points(), 10u);
    EXPECT_EQ(in.n_flags(), 10u);
    EXPECT_EQ(in.n_groupIds(), 10u);
}
