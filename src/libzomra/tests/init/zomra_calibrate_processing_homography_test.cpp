#include "libzomra/init/zomra_calibrate_processing_homography.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_homography_decomposer.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "CalibrationBar.h"
#include "SyntheticBlock.h"

#include <zomra/framework/ApplicationStateService.h>

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <Eigen/Geometry>
#include <QDir>
#include <gtest/gtest.h>

#include <iostream>

using namespace zomra;

namespace {

struct HomographyFixture : ::testing::Test {
    velkad::test::SyntheticBlock truth;
    CameraImageVector cameras;
    PointTrackStructVector raw;
    PointTrackControlVector controls;
    ProcCoordConverter converter;
    FeatureSet features;
    MatchSet matches;
    TwoImageRelationMatrix none;
    Param param;

    // The observations of a flat synthetic block as raw tracks, the cameras
    // with their poses forgotten and their true centres as geotags.
    void make(const velkad::test::SyntheticBlockOptions& o)
    {
        truth = velkad::test::makeSyntheticBlock(o);
        cameras = truth.cameras;
        raw.clear();
        for (CameraImage& c : cameras.cameras) {
            c.xyzPos = c.calibCamera->ext().c;
            c.xyzAccuracy = Eigen::Vector3d(0.02, 0.02, 0.02); // exact tags, stated as such
            c.hasGeo = true;
            c.isCal = false;
            c.calibCamera->ext().setRotation(RotationMatrix(), true);
            c.calibCamera->ext().setTranslation(Eigen::Vector3d::Zero(), true);
        }
        cameras.computeNrWithGeo();
        for (const PointTrack& t : truth.tracks.tracks) {
            PointTrackStruct s;
            s.weight = 1.0; // match score: the sample weight of the homography fit
            for (const CalibratedImagePoint& p : t.points)
                s.points.push_back(p);
            raw.push_back(s);
        }
        makeParam();
    }

    void makeParam()
    {
        const QString dir = velkad::test::tempPath("calibrate_homography");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        param = Param(QStringLiteral("site"), dir);
        param.initial().geometricallyVerifiedMatching = 1;
        for (const CameraImage& c : cameras.cameras) {
            InputImage input;
            input.setPath(c.path);
            param.inputs().images.push_back(input);
        }
    }

    // n cameras along -x, 10 m apart at height 100, geotagged; no raw tracks.
    void makeLine(std::size_t n)
    {
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
        cameras = CameraImageVector();
        for (std::size_t i = 0; i < n; ++i) {
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(QStringLiteral("/line/%1.jpg").arg(i));
            c.xyzPos = Eigen::Vector3d(-10.0 * static_cast<double>(i), 0.0, 100.0);
            c.hasGeo = true;
            cameras.cameras.push_back(c);
        }
        cameras.computeNrWithGeo();
        raw.clear();
        makeParam();
    }

    // Every pair of the first `related` cameras (all by default) related by one hand-made homography solution
    // (R = I, baseline along x, plane normal along z) with `inliers` inliers.
    EdgeInfoMatrix lineRelations(std::size_t inliers, std::size_t related = 0)
    {
        if (related == 0)
            related = cameras.size();
        EdgeInfoMatrix m(cameras);
        HomographyDecomposer::Solution s{};
        s[0] = -0.1; // X_j = X_i + t: camera j lies 0.1 plane distances along +x
        s[3] = s[7] = s[11] = 1.0;
        s[14] = s[17] = 1.0;
        Eigen::Matrix3d H = Eigen::Matrix3d::Identity();
        H(0, 2) = -0.1;
        HomographyDecomposer d(H);
        d.solutions = {s};
        std::vector<std::uint64_t> in(inliers);
        for (std::size_t k = 0; k < inliers; ++k)
            in[k] = k;
        for (std::uint32_t i = 0; i < related; ++i)
            for (std::uint32_t j = i + 1; j < related; ++j)
                m.add(i, j, inliers, d, in, {}, false);
        return m;
    }
};

// A flat block whose geotags are the true centres.
TEST_F(HomographyFixture, RecoversAFlatGeotaggedBlock)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 3;
    o.points = 1500;
    o.relief = 0.0;
    o.noisePx = 0.3;
    make(o);
    velkad::test::LogCapture log;
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, none);
    ASSERT_TRUE(calibrator.init());
    ASSERT_TRUE(calibrator.fitRelations());
    ASSERT_TRUE(calibrator.calibrateSeq());
    EXPECT_TRUE(log.hasPart(log::info, "Reference camera: "));
    EXPECT_TRUE(log.hasPart(log::info, "Median normal vector: "));

    ASSERT_EQ(cameras.nrCalibratedAndEnabled(), cameras.size());
    EXPECT_EQ(cameras.georeferenced, 1);
    velkad::test::expectCalibrationMeetsTheBar(cameras, truth, calibrator.tracks, o.noisePx);
}

// Without adjustments the poses come from the decomposed homographies alone:
// rotations close to the truth, and a camera without geotag placed along its
// decomposed baseline at the scale of its known neighbour.
TEST_F(HomographyFixture, PlacesCamerasFromTheHomographiesAlone)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 3;
    o.points = 800;
    o.relief = 0.0;
    o.noisePx = 0.3;
    make(o);
    const std::size_t untagged = 5;
    cameras[untagged].hasGeo = false;
    cameras.computeNrWithGeo();
    param.initial().internalParamOptimization = OptimIntNone;
    param.initial().externalParamOptimization = OptimExtNone;
    velkad::test::LogCapture log;
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, none);
    ASSERT_TRUE(calibrator.init());
    ASSERT_TRUE(calibrator.fitRelations());
    ASSERT_TRUE(calibrator.calibrateSeq());
    EXPECT_FALSE(log.hasPart(log::info, "After first: "));
    ASSERT_EQ(cameras.nrCalibratedAndEnabled(), cameras.size());
    double worstAngle = 0.0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const Eigen::Matrix3d D =
            cameras[i].calibCamera->ext().R.matrix() * truth.cameras[i].calibCamera->ext().R.matrix().transpose();
        worstAngle = std::max(worstAngle, Eigen::AngleAxisd(D).angle() * 180.0 / M_PI);
    }
    const double offset =
        (cameras[untagged].calibCamera->ext().c - truth.cameras[untagged].calibCamera->ext().c).norm();
    std::cout << "worst rotation error (deg): " << worstAngle << ", untagged camera off by " << offset << " m\n";
    EXPECT_LT(worstAngle, 0.5);
    EXPECT_LT(offset, 0.01 * o.height);
}

TEST_F(HomographyFixture, InitChecksTheGeotagShareAndTheMatching)
{
    struct Case {
        std::size_t cameras, tagged;
        int verified;
        bool ok;
        int code;
        QString text, message;
    };
    const Case cases[] = {
        {4, 3, 1, true, 0, "", ""},
        {3, 2, 1, false, 13, "66.6667", "Only 66.6667% of the images have geolocation."},
        {4, 4, 0, false, 14, "", "The alternative processing requires geometrically verified matching."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        makeLine(c.cameras);
        for (std::size_t i = c.tagged; i < c.cameras; ++i)
            cameras[i].hasGeo = false;
        param.initial().geometricallyVerifiedMatching = c.verified;
        serviceApplicationState()->clearProcFailure();
        velkad::test::LogCapture log;
        CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, none);
        EXPECT_EQ(calibrator.init(), c.ok);
        EXPECT_EQ(serviceApplicationState()->procFailCode(), c.code);
        EXPECT_EQ(serviceApplicationState()->procFailArg(0), c.text);
        if (!c.ok) {
            EXPECT_TRUE(log.has(log::error, c.message));
        }
    }
}

TEST_F(HomographyFixture, NoRelationFailsBeforeAnyAttempt)
{
    makeLine(4);
    serviceApplicationState()->clearProcFailure();
    velkad::test::LogCapture log;
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, none);
    EXPECT_FALSE(calibrator.calibrateSeq());
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 15);
    EXPECT_TRUE(log.has(log::error, "Could not start calibration: No relations."));
    EXPECT_FALSE(log.hasPart(log::info, "calibrateSeq"));
}

// Relations too weak for an initial pair: the first attempt finds none, the
// relations are fitted again once, and the loop ends without a camera.
TEST_F(HomographyFixture, NoInitialPairEndsAfterOneRecomputation)
{
    makeLine(4);
    EdgeInfoMatrix weak = lineRelations(15);
    velkad::test::LogCapture log;
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, weak);
    EXPECT_TRUE(calibrator.calibrateSeq());
    EXPECT_EQ(log.count(log::info, "Not enough matches (15)"), 2);
    EXPECT_EQ(cameras.nrCalibrated(), 0u);
}

// Every block of a line of 12 cameras is placed but has no tracks, so every
// attempt fails; 66 candidate pairs would last longer than the 50 attempts.
TEST_F(HomographyFixture, TheOuterLoopStopsAfterFiftyAttempts)
{
    makeLine(12);
    EdgeInfoMatrix line = lineRelations(30);
    velkad::test::LogCapture log;
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, line);
    EXPECT_TRUE(calibrator.calibrateSeq());
    EXPECT_TRUE(log.hasPart(log::debug, "trycount: 50 "));
    EXPECT_FALSE(log.hasPart(log::debug, "trycount: 51 "));
    EXPECT_EQ(log.count(log::info, "Initial pair was unsuccessful, re-trying.") + log.count(log::info, "Discarding block"),
              50);
    // The last pair scanned wins the tie of the first attempt; the placed
    // cameras are left uncalibrated.
    EXPECT_TRUE(log.hasPart(log::info, "Reference camera: 10.jpg (10) "));
    EXPECT_EQ(cameras.nrCalibrated(), 0u);
}

// Camera 1 joins camera 0 (looking down from 100 m above the plane at x = 0)
// along the hand-made relation, whose baseline is 0.1 plane distances
// along +x.
TEST_F(HomographyFixture, TestAddCameraChecksGeotagsAndPlacesTheCamera)
{
    struct Case {
        const char* name;
        bool fromTagged, toTagged;
        double toTagX; // geotag x of camera 1
        bool added;
        Eigen::Vector3d centre;
        double distance;
    };
    const Case cases[] = {
        {"both tagged", true, true, 12.0, true, {12, 0, 100}, 120.0},
        // The known camera has no geotag: the plane distance comes from it.
        {"known untagged", false, true, 12.0, true, {12, 0, 100}, 100.0},
        {"new untagged", true, false, 12.0, true, {10, 0, 100}, 100.0},
        {"tags disagree", true, true, -12.0, false, {0, 0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeLine(2);
        cameras[0].hasGeo = c.fromTagged;
        cameras[1].hasGeo = c.toTagged;
        cameras[1].xyzPos.x() = c.toTagX;
        EdgeInfoMatrix line = lineRelations(30);
        CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, line);
        RotationMatrix down;
        down.setOmegaPhiKappa(0.0, 0.0, 0.0);
        cameras[0].calibCamera->ext().setRotation(down, true);
        cameras[0].calibCamera->ext().setTranslation(Eigen::Vector3d(0, 0, 100), true);
        std::vector<double> distances{100.0, 0.0};
        EXPECT_EQ(calibrator.testAddCamera(0, 1, distances, true), c.added);
        const CameraExternals& ext = cameras[1].calibCamera->ext();
        EXPECT_LT((ext.c - c.centre).norm(), 1e-9) << ext.c.transpose();
        EXPECT_NEAR(distances[1], c.distance, 1e-9);
        if (c.added) {
            EXPECT_LT((ext.R.matrix() - down.matrix()).norm(), 1e-12);
        }
    }
}

TEST_F(HomographyFixture, NextPairTakesTheStrongestAdmissibleLink)
{
    makeLine(4);
    EdgeInfoMatrix m(cameras);
    HomographyDecomposer d(Eigen::Matrix3d::Identity());
    d.solutions = {HomographyDecomposer::Solution{}};
    const auto add = [&](std::uint32_t i, std::uint32_t j, std::size_t n) {
        m.add(i, j, n, d, std::vector<std::uint64_t>(n, 0), {}, false);
    };
    add(0, 1, 40);
    add(0, 2, 50);
    add(3, 0, 50); // ties go to the later pair
    add(1, 2, 90); // camera 1 is not in the block
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, m);
    const std::vector<bool> block{true, false, false, false};
    std::size_t from = 9, to = 9;
    EXPECT_EQ(calibrator.nextPair(block, {}, from, to), 50u);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 3u);
    // A refused pair is excluded in both orders.
    EXPECT_EQ(calibrator.nextPair(block, {{3, 0}}, from, to), 50u);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 2u);
    cameras[2].isCal = true;
    m(0, 3).relation->enabled = false;
    EXPECT_EQ(calibrator.nextPair(block, {}, from, to), 40u);
    EXPECT_EQ(to, 1u);
    from = to = 9;
    EXPECT_EQ(calibrator.nextPair({true, true, true, true}, {}, from, to), 0u);
    EXPECT_EQ(from, 9u);
}

TEST_F(HomographyFixture, FilterEdgesNormalDisablesLinksBeyondTheThreshold)
{
    makeLine(4);
    EdgeInfoMatrix line = lineRelations(30);
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, line);
    const Eigen::Vector3d n(0, 0, 1);
    // Squared distances 0.5 (kept), just above 0.5 (disabled) and 0.
    *calibrator.edges(1, 0).edge = n + Eigen::Vector3d(0.5, 0.5, 0);
    *calibrator.edges(2, 0).edge = n + Eigen::Vector3d(0.5, 0.5, 0.001);
    *calibrator.edges(3, 2).edge = n;
    const CalibrateProcessingHomography::LinkGraph graph{{1, 0, 1.0}, {2, 0, 1.0}, {3, 2, 1.0}};
    velkad::test::LogCapture log;
    calibrator.filterEdgesNormal(graph, n, 0.5);
    EXPECT_TRUE(calibrator.edges(0, 1).relation->enabled);
    EXPECT_FALSE(calibrator.edges(0, 2).relation->enabled);
    EXPECT_TRUE(calibrator.edges(2, 3).relation->enabled);
    EXPECT_TRUE(log.has(log::info, "Removed 1 from 3"));
}

// A placed block needs at least min(number of cameras, 5) cameras: four
// related cameras of ten are refused, four of four are accepted.
TEST_F(HomographyFixture, SmallBlocksAreAcceptedOnlyInSmallProjects)
{
    struct Case {
        std::size_t cameras;
        bool accepted;
    };
    for (const Case c : {Case{10, false}, Case{4, true}}) {
        SCOPED_TRACE(c.cameras);
        makeLine(c.cameras);
        EdgeInfoMatrix line = lineRelations(30, 4);
        velkad::test::LogCapture log;
        CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, line);
        std::vector<std::pair<unsigned, unsigned>> failed;
        PointTrackStructVector rest;
        EXPECT_EQ(calibrator.calibrateSeq(rest, failed, 0), 0); // accepted, then dropped: it has no tracks
        EXPECT_EQ(log.has(log::info, "4 of " + QString::number(c.cameras) + " remaining cameras in set"), c.accepted);
        EXPECT_EQ(log.has(log::info, "Initial pair was unsuccessful, re-trying."), !c.accepted);
        EXPECT_EQ(failed, (std::vector<std::pair<unsigned, unsigned>>{{2, 3}}));
        EXPECT_EQ(cameras.nrCalibrated(), 0u);
    }
}

TEST(HomographyMath, RotationFromVectors)
{
    struct Case {
        Eigen::Vector3d a, b;
        double angle;
    };
    const Case cases[] = {
        {{0, 0, 2}, {0, 0, 1}, 0.0},
        {{1, 0, 0}, {0, 3, 0}, M_PI / 2},
        {{0, 0, 1}, {0, 0, -1}, M_PI},
        {{1, 2, 3}, {-1, -2, -3}, M_PI},
    };
    for (const Case& c : cases) {
        double angle = -1.0;
        Eigen::Vector3d axis;
        math::rotationFromVectors(c.a, c.b, angle, axis);
        EXPECT_NEAR(angle, c.angle, 1e-12);
        ASSERT_TRUE(axis.allFinite());
        EXPECT_NEAR(axis.norm(), 1.0, 1e-12);
        const Eigen::Vector3d turned = Eigen::AngleAxisd(angle, axis) * c.a.normalized();
        EXPECT_LT((turned - c.b.normalized()).norm(), 1e-12);
    }
    double angle = 1.0;
    Eigen::Vector3d axis;
    math::rotationFromVectors(Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0, 5, 0), angle, axis);
    EXPECT_EQ(axis, Eigen::Vector3d(1, 0, 0));
}

TEST(HomographyMath, VectorMedianIsTheL1Medoid)
{
    const std::vector<Eigen::Vector3d> v{{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    EXPECT_EQ(math::vectorMedian(v), Eigen::Vector3d(0, 0, 1));
    const std::vector<Eigen::Vector3d> one{{3, 2, 1}};
    EXPECT_EQ(math::vectorMedian(one), Eigen::Vector3d(3, 2, 1));
    // Ties go to the first element.
    const std::vector<Eigen::Vector3d> tie{{1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(&math::vectorMedian(tie), &tie[0]);
}

TEST(HomographyMath, ObliqueCamerasLookMoreThan45DegreesOffNadir)
{
    struct Case {
        double omega, phi;
        bool oblique;
    };
    const double deg = M_PI / 180.0;
    const Case cases[] = {
        {180, 10, false}, {0, 180, false}, {180, 45, true}, {-179, 0, false}, {180, 44.9, false}, {90, 0, true},
        {0, 0, true},
    };
    for (const Case& c : cases) {
        auto camera = std::make_shared<CalibCamera>(
            std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500), ShutterGlobal);
        double* p = camera->ext().ownParameters();
        p[0] = c.omega * deg;
        p[1] = c.phi * deg;
        p[2] = 0.3;
        camera->ext().initMotion();
        EXPECT_EQ(CalibrateProcessingHomography::cameraIsOblique(camera), c.oblique) << c.omega << " " << c.phi;
    }
}

TEST_F(HomographyFixture, ObliqueShareUsesTheMaskOrTheCalibratedFlags)
{
    makeLine(4);
    for (std::size_t i = 0; i < 4; ++i) {
        RotationMatrix R;
        R.setOmegaPhiKappa(0.0, i == 3 ? 1.0 : 0.0, 0.0); // camera 3 tilted by 57 degrees
        cameras[i].calibCamera->ext().setRotation(R, true);
        cameras[i].isCal = i >= 2;
    }
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, none);
    EXPECT_DOUBLE_EQ(calibrator.hasObliqueCameras({}), 0.5);                        // calibrated: 2 and 3
    EXPECT_DOUBLE_EQ(calibrator.hasObliqueCameras({true, true, true, false}), 0.0); // masked: 0 to 2
    EXPECT_DOUBLE_EQ(calibrator.hasObliqueCameras({false, false, false, false}), 0.0);
    std::vector<bool> mask{true, true, true, true};
    calibrator.uncalibrateObliqueCameras(mask);
    EXPECT_EQ(mask, (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(cameras[3].isCal);
    EXPECT_TRUE(cameras[2].isCal);
}

// Raw tracks split into the observations of the masked cameras
// (triangulated) and the rest (kept with two or more observations).
TEST_F(HomographyFixture, TriangulateSplitsTheRawTracksByTheMask)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 3;
    o.rows = 2;
    o.points = 300;
    o.relief = 0.0;
    o.noisePx = 0.0;
    make(o);
    cameras = truth.cameras; // the true poses
    for (PointTrackStruct& s : raw) {
        s.weight = 7.0;
        s.selected = true;
    }
    CalibrateProcessingHomography calibrator(param, converter, cameras, controls, raw, features, matches, none);
    calibrator.CalibrateProcessingBase::init();
    const std::vector<bool> mask{true, true, true, false, false, false};
    PointTrackVector out;
    PointTrackStructVector rest;
    calibrator.triangulate(mask, out, rest);
    std::size_t expectedTracks = 0, expectedRest = 0;
    for (const PointTrackStruct& s : raw) {
        std::size_t in = 0;
        for (const RawImagePoint& p : s.points)
            in += mask[static_cast<std::size_t>(p.cam)] ? 1 : 0;
        expectedTracks += in >= 2 ? 1 : 0;
        expectedRest += s.points.size() - in >= 2 ? 1 : 0;
    }
    ASSERT_GT(expectedTracks, 50u);
    EXPECT_EQ(out.tracks.size(), expectedTracks);
    EXPECT_EQ(rest.size(), expectedRest);
    for (std::size_t k = 0; k < out.tracks.size(); ++k) {
        const PointTrack& t = out.tracks[k];
        if (k > 0) {
            EXPECT_LT(out.tracks[k - 1].index, t.index);
        }
        for (const CalibratedImagePoint& p : t.points)
            EXPECT_TRUE(mask[static_cast<std::size_t>(p.cam)]);
        EXPECT_LT((t.p3 - truth.truePoints[static_cast<std::size_t>(t.index)]).norm(), 1e-6);
    }
    for (const PointTrackStruct& s : rest) {
        EXPECT_EQ(s.weight, 7.0);
        EXPECT_TRUE(s.selected);
        for (const RawImagePoint& p : s.points)
            EXPECT_FALSE(mask[static_cast<std::size_t>(p.cam)]);
    }
}

TEST(HomographyMath, WarpedRectOfTheIdentityIsTheImage)
{
    auto camera = std::make_shared<CalibCamera>(std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500),
                                                ShutterGlobal);
    const PixelBox box = warpedRect(2000, 1500, Eigen::Matrix3d::Identity(), camera, camera);
    EXPECT_EQ(box.min.x(), 0);
    EXPECT_EQ(box.min.y(), 0);
    EXPECT_EQ(box.max.x(), 2000);
    EXPECT_EQ(box.max.y(), 1500);
    // Half the scale: the target sees the source in half its size.
    Eigen::Matrix3d half = Eigen::Matrix3d::Identity();
    half(2, 2) = 2.0;
    const PixelBox small = warpedRect(2000, 1500, half, camera, camera);
    EXPECT_NEAR(static_cast<double>(small.max.x() - small.min.x()), 1000.0, 2.0);
}

} // namespace
