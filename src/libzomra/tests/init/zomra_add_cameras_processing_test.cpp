#include "libzomra/init/zomra_add_cameras_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_pair_generator.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/Projection.h>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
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

// Raw tracks chained through a wrong match: most raw tracks reach the left
// out camera through a second calibrated image whose observation belongs to
// another scene point, and carry that point's observation into the camera.
// Such a raw track still shares a keypoint with its track, but it contradicts
// the track in the calibrated image; only the raw tracks that agree with
// their track in every calibrated image pose the camera.
TEST_F(AddCamerasFixture, RawTracksChainedThroughWrongMatchesDoNotPoseTheCamera)
{
    constexpr int c = 6;
    make();
    leaveOut(c);
    const std::size_t n = raw.size();
    int chained = 0, kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PointTrackStruct& s = raw[i];
        auto inC = std::find_if(s.points.begin(), s.points.end(), [](const RawImagePoint& p) { return p.cam == c; });
        if (inC == s.points.end())
            continue;
        if (i % 12 == 0) {
            ++kept;
            continue;
        }
        // The other scene point u: seen by c and by a calibrated image k2 of
        // this raw track that is not its first observation.
        bool done = false;
        for (std::size_t step = 1; step < n && !done; ++step) {
            const PointTrack& u = truth.tracks.tracks[(i + 37 * step) % n];
            RawImagePoint uc;
            CalibratedImagePoint found;
            if (!u.hasCamIndex(c, found))
                continue;
            uc = found;
            for (std::size_t k = 1; k < s.points.size() && !done; ++k) {
                RawImagePoint& o = s.points[k];
                if (o.cam == c || !u.hasCamIndex(o.cam, found))
                    continue;
                o.p2 = found.p2;
                o.feat = 100000 + static_cast<int>(i); // a keypoint of no track
                inC->p2 = uc.p2;
                inverseTransform(*cameras[static_cast<std::size_t>(c)].calibCamera, inC->p2, inC->p2h);
                done = true;
            }
        }
        chained += done ? 1 : 0;
    }
    ASSERT_GT(chained, 10 * kept);
    ASSERT_GT(kept, 15);

    velkad::test::LogCapture log;
    add_cameras::addCamerasWithPosition(converter, raw, cameras, tracks);
    EXPECT_TRUE(cameras[c].isCal);
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("added camera with index: %1 nrAdd: ").arg(c)));
    EXPECT_LT(centreError(c), 0.15);
    EXPECT_LT(angleError(c), 1e-3);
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

namespace {

// One camera of a synthetic block turned about its ray of a manual tie
// point to a known angle, with its observations of the block's tracks.
struct RotationHistogramFixture : AddCamerasFixture {
    static constexpr unsigned long kCamera = 4;
    PointTrackControl tie;
    UncalibTrackObservations points;
    Eigen::Matrix3d trueR;

    // Turns the camera to `theta` about the tie point ray (from the frame
    // that maps the ray straight onto the point) and marks the tracks in
    // it with keypoint scale `scale`.
    void setUp(double theta, double scale)
    {
        make(400);
        points.clear();
        std::size_t k = 0;
        while (!truth.tracks.tracks[k].hasCamIndex(static_cast<int>(kCamera)))
            ++k;
        tie = velkad::test::syntheticControlPoint(truth, k, QStringLiteral("mtp1"));
        CameraImage& cam = cameras[kCamera];
        for (CalibratedImagePoint& o : tie.points)
            inverseTransform(*cameras[static_cast<std::size_t>(o.cam)].calibCamera, o.p2, o.p2h);
        Eigen::Vector3d u;
        for (const CalibratedImagePoint& o : tie.points)
            if (o.cam == static_cast<int>(kCamera))
                u = o.p2h.normalized();
        const Eigen::Vector3d C = cam.calibCamera->ext().c;
        double alpha = 0.0;
        Eigen::Vector3d axis;
        math::rotationFromVectors(u, Eigen::Vector3d(tie.p3 - C), alpha, axis);
        trueR = Eigen::AngleAxisd(alpha, axis).toRotationMatrix() * Eigen::AngleAxisd(theta, u).toRotationMatrix();
        cam.calibCamera->ext().setRotation(RotationMatrix(trueR), true);
        cam.calibCamera->ext().initMotion();
        for (std::size_t t = 0; t < tracks.tracks.size(); ++t) {
            CalibratedImagePoint o;
            o.cam = static_cast<int>(kCamera);
            o.scale = scale;
            if (projection::projectCheck(*cam.calibCamera, tracks.tracks[t].p3, o.p2))
                points[t] = o;
        }
        cam.xyzPos = C;
        cam.hasGeo = true;
        // Start from a pose that has nothing to do with the truth.
        cam.calibCamera->ext().setRotation(RotationMatrix(0.3, 0.2, 0.1), true);
        cam.calibCamera->ext().setTranslation(Eigen::Vector3d(1.0, 2.0, 3.0), true);
        cam.calibCamera->ext().initMotion();
    }

    double turnError() const
    {
        return Eigen::AngleAxisd(Eigen::Matrix3d(cameras[kCamera].calibCamera->ext().R.matrix().transpose() * trueR))
            .angle();
    }
};

TEST_F(RotationHistogramFixture, TurnAboutTheTiePointRayIsFound)
{
    const double bin = 2.0 * M_PI / 120.0;
    struct Case {
        double theta, scale;
        const char* what;
    };
    for (const Case& c : {Case{40 * bin, 1.0, "exactly on a bin"}, Case{40.4 * bin, 20.0, "between bins"},
                          // Mass on both sides of angle 0: read as small
                          // negative angles, not as half a turn.
                          Case{-0.3 * bin, 20.0, "just below a full turn"}}) {
        SCOPED_TRACE(c.what);
        setUp(c.theta, c.scale);
        std::vector<unsigned long> inliers;
        velkad::test::LogCapture log;
        const int grade = calByRotationHistogram(kCamera, cameras[kCamera], tie, tracks, points, converter, 120, inliers);
        EXPECT_GE(grade, 1);
        EXPECT_LT(turnError(), bin);
        EXPECT_LT((cameras[kCamera].calibCamera->ext().c - truth.cameras[kCamera].calibCamera->ext().c).norm(), 1e-9);
        EXPECT_FALSE(inliers.empty());
        EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Estimated camera pose: ")));
        EXPECT_TRUE(log.hasPart(log::debug, QStringLiteral("calByRotationHistogram: [")));
    }
}

// No pose: no geotag, a tie point not marked in the camera, or no turn with
// a single inlier; the pose stays as it was.
TEST_F(RotationHistogramFixture, WithoutAPoseTheCameraKeepsItsPose)
{
    setUp(0.5, 1.0);
    const std::vector<double> pose = cameras[kCamera].calibCamera->ext().parameters();
    std::vector<unsigned long> inliers{7};
    {
        velkad::test::LogCapture log;
        EXPECT_EQ(calByRotationHistogram(kCamera, cameras[kCamera], tie, tracks, UncalibTrackObservations(),
                                         converter, 120, inliers),
                  0);
        EXPECT_TRUE(inliers.empty());
    }
    PointTrackControl elsewhere = tie;
    elsewhere.points.erase(std::remove_if(elsewhere.points.begin(), elsewhere.points.end(),
                                          [](const CalibratedImagePoint& o) { return o.cam == int(kCamera); }),
                           elsewhere.points.end());
    {
        velkad::test::LogCapture log;
        EXPECT_EQ(calByRotationHistogram(kCamera, cameras[kCamera], elsewhere, tracks, points, converter, 120, inliers),
                  0);
        EXPECT_TRUE(log.has(log::error, QStringLiteral("Cannot find camera 4 in manual tie pointmtp1")));
    }
    cameras[kCamera].hasGeo = false;
    EXPECT_EQ(calByRotationHistogram(kCamera, cameras[kCamera], tie, tracks, points, converter, 120, inliers), 0);
    EXPECT_EQ(cameras[kCamera].calibCamera->ext().parameters(), pose);
}

} // namespace

namespace {

// An uncalibrated camera posed from manual tie points and its matched
// tracks.
struct TiePointPoseFixture : AddCamerasFixture {
    static constexpr unsigned long kCamera = 6;
    PointTrackControlVector controls;
    UncalibTrackObservations matched;

    // `count` control points at tracks the camera sees, marked exactly.
    void setUp(int count)
    {
        make(400);
        controls.controlPoints.clear();
        matched.clear();
        for (std::size_t t = 0; t < truth.tracks.tracks.size(); ++t) {
            CalibratedImagePoint o;
            if (!truth.tracks.tracks[t].hasCamIndex(int(kCamera), o))
                continue;
            inverseTransform(*cameras[kCamera].calibCamera, o.p2, o.p2h);
            matched[t] = o;
            // Spread the control points over the image.
            if (int(controls.controlPoints.size()) < count && t % 37 == 0 && truth.tracks.tracks[t].points.size() > 2) {
                PointTrackControl p = velkad::test::syntheticControlPoint(truth, t, QStringLiteral("m%1").arg(t));
                for (CalibratedImagePoint& m : p.points)
                    inverseTransform(*cameras[static_cast<std::size_t>(m.cam)].calibCamera, m.p2, m.p2h);
                controls.controlPoints.push_back(p);
            }
        }
        ASSERT_EQ(int(controls.controlPoints.size()), count);
        leaveOut(int(kCamera));
    }
};

TEST_F(TiePointPoseFixture, ThreeTiePointsPoseTheCameraByP3P)
{
    setUp(3);
    std::vector<unsigned long> inliers;
    velkad::test::LogCapture log;
    ASSERT_TRUE(add_cameras::addCameraP3P(kCamera, cameras[kCamera], controls, tracks, matched, inliers));
    EXPECT_LT(centreError(int(kCamera)), 0.5);
    EXPECT_LT(angleError(int(kCamera)), 5e-3);
    EXPECT_GT(inliers.size(), matched.size() * 8 / 10);
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Estimated camera pose: ")));
    EXPECT_FALSE(cameras[kCamera].isCal);
}

TEST_F(TiePointPoseFixture, P3PWithoutThreeUsablePointsOrInliersKeepsThePose)
{
    setUp(3);
    const std::vector<double> pose = cameras[kCamera].calibCamera->ext().parameters();
    std::vector<unsigned long> inliers{42};
    controls.controlPoints[1].projected3dPosition = false;
    {
        velkad::test::LogCapture log;
        EXPECT_FALSE(add_cameras::addCameraP3P(kCamera, cameras[kCamera], controls, tracks, matched, inliers));
        EXPECT_TRUE(log.has(log::warning, QStringLiteral("addCameraP3P: Not enough manual tie points (2)")));
    }
    controls.controlPoints[1].projected3dPosition = true;
    {
        // No matched track agrees with any solution.
        velkad::test::LogCapture log;
        EXPECT_FALSE(add_cameras::addCameraP3P(kCamera, cameras[kCamera], controls, tracks, UncalibTrackObservations(),
                                               inliers));
        EXPECT_TRUE(log.has(log::info, QStringLiteral("No inlier")));
    }
    EXPECT_EQ(inliers, std::vector<unsigned long>{42});
    EXPECT_EQ(cameras[kCamera].calibCamera->ext().parameters(), pose);
}

TEST_F(TiePointPoseFixture, MoreTiePointsPoseTheCameraBy3D2DResection)
{
    setUp(5);
    std::vector<unsigned long> trackInliers, controlInliers;
    ASSERT_TRUE(add_cameras::addCamera3D2D(kCamera, cameras, controls, tracks, matched, trackInliers, controlInliers));
    EXPECT_LT(centreError(int(kCamera)), 0.15);
    EXPECT_LT(angleError(int(kCamera)), 1e-3);
    EXPECT_GT(trackInliers.size(), matched.size() * 9 / 10);
    EXPECT_EQ(controlInliers, (std::vector<unsigned long>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(cameras[kCamera].isCal);
}

} // namespace
