#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_hom_points_calculator.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Camera 0 global shutter, camera 1 rolling shutter; both focal 1000 px.
CameraImageVector twoCameras()
{
    auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    CameraImageVector v;
    v.cameras.emplace_back(CalibCamera(model, ShutterGlobal));
    v.cameras.emplace_back(CalibCamera(model, ShutterRollingLinear));
    v.cameras[0].fileName = QStringLiteral("global.jpg");
    v.cameras[1].fileName = QStringLiteral("rolling.jpg");
    return v;
}

RawImagePoint observation(int cam, double x, double y)
{
    RawImagePoint p;
    p.cam = cam;
    p.p2 = Eigen::Vector2d(x, y);
    p.p2h = Eigen::Vector3d(9, 9, 9); // stale
    return p;
}

} // namespace

TEST(HomPointsCalculator, FillsOneRayPerKeypoint)
{
    const CameraImageVector cameras = twoCameras();
    FeatureSet set(FeatureSetSettings(3), "LDAH", "LDAH", "Default");
    set.paths() = QStringList({"/a", "/b", "/c"});
    set.points2()[0] = {Eigen::Vector3f(1000, 750, 1), Eigen::Vector3f(1500, 250, 1)};
    set.points3Hom()[1].assign(5, Eigen::Vector3d::Ones()); // longer than its keypoints
    set.points2()[1] = {Eigen::Vector3f(std::nanf(""), 3, 1)};
    set.points2()[2] = {Eigen::Vector3f(10, 10, 1)};        // no camera for image 2

    HomPointsCalculator worker(set, cameras);
    ASSERT_TRUE(Worker::manage(worker, QStringLiteral("Calculate homogeneous points"), 4));
    ASSERT_EQ(set.points3Hom()[0].size(), 2u);
    const Eigen::Vector3d expected = inverseTransform(*cameras[0].calibCamera, Eigen::Vector2d(1500, 250));
    EXPECT_TRUE(set.points3Hom()[0][1].isApprox(expected));
    EXPECT_FALSE(set.points3Hom()[0][1].isZero());
    ASSERT_EQ(set.points3Hom()[1].size(), 1u);
    EXPECT_TRUE(set.points3Hom()[1][0].isZero());
    ASSERT_EQ(set.points3Hom()[2].size(), 1u);
    EXPECT_TRUE(set.points3Hom()[2][0].isZero());
}

TEST(HomPoint, UpdateScopes)
{
    EXPECT_EQ(hom_point::requiredUpdateScope(OptimIntNone, OptimExtMotionModel), hom_point::RollingShutter);
    EXPECT_EQ(hom_point::requiredUpdateScope(OptimIntNone, OptimExtSix), hom_point::None);
    EXPECT_EQ(hom_point::requiredUpdateScope(OptimIntLeading, OptimExtNone), hom_point::All);
    EXPECT_EQ(hom_point::requiredUpdateScope(OptimIntLeading, OptimExtMotionModel), hom_point::All);

    const CameraImageVector cameras = twoCameras();
    EXPECT_TRUE(hom_point::updateRequired(cameras[1].calibCamera->ext(), OptimExtMotionModel));
    EXPECT_FALSE(hom_point::updateRequired(cameras[0].calibCamera->ext(), OptimExtMotionModel));
    EXPECT_FALSE(hom_point::updateRequired(cameras[1].calibCamera->ext(), OptimExtSix));

    EXPECT_EQ(hom_point::chunkSize(20000), 32);
    EXPECT_EQ(hom_point::chunkSize(100000), 100);
}

TEST(HomPoint, TrackRefreshWithinScope)
{
    const CameraImageVector cameras = twoCameras();
    PointTrack track;
    track.points.assign(3, CalibratedImagePoint());
    track.points[0] = observation(0, 100, 200);
    track.points[0].weight = 0.0; // lost its weight earlier
    track.points[1] = observation(1, 12.5, 3000.0);
    track.points[1].weight = 0.3;
    track.points[2] = observation(1, kNaN, 5);
    track.points[2].weight = 0.7;

    bool weights = true;
    const PointTrack before = track;
    hom_point::compute(cameras, hom_point::None, track, weights);
    EXPECT_FALSE(weights);
    EXPECT_EQ(track.points[0].p2h, before.points[0].p2h);

    // Only the rolling-shutter observations change.
    LogCapture log(log::debug);
    hom_point::compute(cameras, hom_point::RollingShutter, track, weights);
    EXPECT_FALSE(weights);
    EXPECT_EQ(track.points[0].p2h, Eigen::Vector3d(9, 9, 9));
    EXPECT_TRUE(track.points[1].p2h.isApprox(inverseTransform(*cameras[1].calibCamera, Eigen::Vector2d(12.5, 3000))));
    EXPECT_DOUBLE_EQ(track.points[1].weight, 0.3);
    EXPECT_TRUE(track.points[2].p2h.isZero());
    EXPECT_EQ(track.points[2].weight, 0.0);
    EXPECT_EQ(log.messages(), QStringList{"failed to inverseTransform point nan 5 in rolling.jpg"});

    hom_point::compute(cameras, hom_point::All, track, weights);
    EXPECT_TRUE(weights); // observation 0 has a ray again but no weight
    EXPECT_FALSE(track.points[0].p2h.isZero());

    // The debug line gives the numbers in the default format.
    PointTrack failing;
    failing.points.assign(1, CalibratedImagePoint());
    failing.points[0] = observation(5, 12.5, 3000.0); // no such camera
    LogCapture log2(log::debug);
    hom_point::compute(cameras, hom_point::All, failing, weights);
    EXPECT_EQ(log2.messages(), QStringList{"failed to inverseTransform point 12.5 3000 in "});
}

TEST(HomPoint, RawTracksInParallel)
{
    const CameraImageVector cameras = twoCameras();
    PointTrackStructVector tracks;
    for (int t = 0; t < 500; ++t) {
        PointTrackStruct track;
        track.points.push_back(observation(0, t, 2 * t));
        track.points.push_back(observation(1, 2 * t, t));
        tracks.push_back(track);
    }
    tracks[7].points[1].p2.x() = kNaN;
    hom_point::compute(cameras, hom_point::All, tracks);
    EXPECT_TRUE(tracks[499].points[0].p2h.isApprox(
        inverseTransform(*cameras[0].calibCamera, Eigen::Vector2d(499, 998))));
    EXPECT_TRUE(tracks[7].points[1].p2h.isZero());
    EXPECT_FALSE(tracks[7].points[0].p2h.isZero());

    PointTrackStructVector rolling = tracks;
    for (auto& t : rolling)
        for (auto& p : t.points)
            p.p2h = Eigen::Vector3d(9, 9, 9);
    hom_point::compute(cameras, hom_point::RollingShutter, rolling);
    EXPECT_EQ(rolling[3].points[0].p2h, Eigen::Vector3d(9, 9, 9));
    EXPECT_NE(rolling[3].points[1].p2h, Eigen::Vector3d(9, 9, 9));
}
