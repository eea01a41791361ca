#include "libzomra/init/zomra_add_cameras_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/Projection.h>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zomra;

namespace {

// A synthetic block whose raw tracks are its tracks' observations; some
// cameras are then left out: uncalibrated, their observations gone from the
// tracks and their poses forgotten.
struct AddCamerasFixture : ::testing::Test {
    velkad::test::SyntheticBlock truth;
    CameraImageVector cameras;
    PointTrackVector tracks;
    PointTrackStructVector raw;
    ProcCoordConverter converter;

    void make(int points = 600)
    {
        velkad::test::SyntheticBlockOptions o;
        o.points = points;
        truth = velkad::test::makeSyntheticBlock(o);
        cameras = truth.cameras;
        tracks = truth.tracks;
        raw.clear();
        for (const PointTrack& t : truth.tracks.tracks) {
            PointTrackStruct s;
            for (const CalibratedImagePoint& p : t.points) {
                RawImagePoint r = p;
                inverseTransform(*cameras[static_cast<std::size_t>(p.cam)].calibCamera, r.p2, r.p2h);
                s.points.push_back(r);
            }
            raw.push_back(s);
        }
    }

    void leaveOut(int c)
    {
        CameraImage& image = cameras[static_cast<std::size_t>(c)];
        image.isCal = false;
        image.calibCamera->ext().setRotation(RotationMatrix(0.4, -0.2, 1.0), true);
        image.calibCamera->ext().setTranslation(Eigen::Vector3d(-300.0, 80.0, 5.0), true);
        for (PointTrack& t : tracks.tracks)
            t.eraseCamIndex(static_cast<unsigned long>(c));
    }

    // Keeps camera c in only the first n raw tracks that see it.
    void keepRawObservations(int c, int n)
    {
        int kept = 0;
        for (PointTrackStruct& s : raw)
            for (auto it = s.points.begin(); it != s.points.end(); ++it)
                if (it->cam == c) {
                    if (kept++ >= n)
                        s.points.erase(it);
                    break;
                }
    }

    double centreError(int c) const
    {
        return (cameras[static_cast<std::size_t>(c)].calibCamera->ext().c -
                truth.cameras[static_cast<std::size_t>(c)].calibCamera->ext().c)
            .norm();
    }
    double angleError(int c) const
    {
        const Eigen::Matrix3d d = cameras[static_cast<std::size_t>(c)].calibCamera->ext().R.matrix().transpose() *
                                  truth.cameras[static_cast<std::size_t>(c)].calibCamera->ext().R.matrix();
        return Eigen::AngleAxisd(d).angle();
    }
    int observationsIn(int c) const
    {
        int n = 0;
        for (const PointTrack& t : tracks.tracks)
            n += t.hasCamIndex(c) ? 1 : 0;
        return n;
    }
};

TEST_F(AddCamerasFixture, LeftOutCamerasArePosedFromTheTracksTheySee)
{
    make();
    leaveOut(5);
    leaveOut(10);
    // Camera 5 starts from a geotag a few metres off; camera 10 has none,
    // so its resection cannot start from its position.
    cameras[5].xyzPos = truth.cameras[5].calibCamera->ext().c + Eigen::Vector3d(3.0, -2.0, 4.0);
    cameras[5].hasGeo = true;
    int before10 = 0;
    for (const PointTrack& t : truth.tracks.tracks)
        before10 += t.hasCamIndex(10) ? 1 : 0;
    velkad::test::LogCapture log;
    add_cameras::addCamerasWithPosition(converter, raw, cameras, tracks);

    for (int c : {5, 10}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(cameras[static_cast<std::size_t>(c)].isCal);
        // 0.3 px noise at 1000 px focal length and 100 m height: a few
        // centimetres.
        EXPECT_LT(centreError(c), 0.15);
        EXPECT_LT(angleError(c), 1e-3);
        EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("added camera with index: %1 nrAdd: ").arg(c)));
    }
    EXPECT_GE(observationsIn(10), before10 * 9 / 10);
    EXPECT_EQ(cameras.nrCalibrated(), cameras.size());
    // The next attempt finds no candidate left.
    EXPECT_TRUE(log.has(log::info, QStringLiteral("failed to add: -1 nrMat: 0")));
}

// A camera is a candidate only with more than 25 raw observations linked to
// the tracks.
TEST_F(AddCamerasFixture, CandidateNeedsMoreThan25Matches)
{
    for (const int n : {25, 26}) {
        SCOPED_TRACE(n);
        make();
        leaveOut(7);
        keepRawObservations(7, n);
        velkad::test::LogCapture log;
        add_cameras::addCamerasWithPosition(converter, raw, cameras, tracks);
        const QString tried = QStringLiteral("try add camera: ") + cameras[7].fileName +
                              QStringLiteral(" index: 7 nrMat: %1").arg(n);
        EXPECT_EQ(log.has(log::info, tried), n == 26);
        if (n == 25)
            EXPECT_TRUE(log.has(log::info, QStringLiteral("failed to add: 7 nrMat: 25")));
        EXPECT_EQ(cameras[7].isCal, n == 26);
    }
}

// A resection that finds no consistent pose leaves the camera uncalibrated,
// without observations, and with the pose it had before the attempt.
TEST_F(AddCamerasFixture, FailedAttemptRestoresThePose)
{
    make();
    leaveOut(3);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> x(0.0, 2000.0), y(0.0, 1500.0);
    for (PointTrackStruct& s : raw)
        for (RawImagePoint& p : s.points)
            if (p.cam == 3) {
                p.p2 = Eigen::Vector2d(x(g), y(g));
                inverseTransform(*cameras[3].calibCamera, p.p2, p.p2h);
            }
    const std::vector<double> pose = cameras[3].calibCamera->ext().parameters();
    const std::size_t trackCount = tracks.tracks.size();
    velkad::test::LogCapture log;
    add_cameras::addCamerasWithPosition(converter, raw, cameras, tracks);
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("try add camera: ")));
    EXPECT_FALSE(cameras[3].isCal);
    EXPECT_EQ(cameras[3].calibCamera->ext().parameters(), pose);
    EXPECT_EQ(observationsIn(3), 0);
    EXPECT_EQ(tracks.tracks.size(), trackCount);
}

TEST_F(AddCamerasFixture, NothingToAddWhenAllAreCalibrated)
{
    make(200);
    const std::vector<double> pose = cameras[0].calibCamera->ext().parameters();
    velkad::test::LogCapture log;
    add_cameras::addCamerasWithPosition(converter, raw, cameras, tracks);
    EXPECT_TRUE(log.has(log::info, QStringLiteral("failed to add: -1 nrMat: 0")));
    EXPECT_FALSE(log.hasPart(log::info, QStringLiteral("try add camera: ")));
    EXPECT_EQ(cameras[0].calibCamera->ext().parameters(), pose);
}

} // namespace
