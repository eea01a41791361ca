#include "libzomra/init/zomra_calibrate_processing_geotag.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "CalibrationBar.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <Eigen/Geometry>
#include <QDir>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>

using namespace zomra;

namespace {

// A flat synthetic block whose cameras carry their true centres as geotags
// and their true orientations, disturbed by up to `opkErrorDeg`, as
// orientation tags; its observations as keypoints and pairwise matches.
struct GeotagFixture : ::testing::Test {
    velkad::test::SyntheticBlock truth;
    CameraImageVector cameras;
    PointTrackStructVector raw;
    PointTrackControlVector controls;
    ProcCoordConverter converter;
    FeatureSet features;
    MatchSet matches;
    Param param;

    void make(const velkad::test::SyntheticBlockOptions& o, double opkErrorDeg)
    {
        truth = velkad::test::makeSyntheticBlock(o);
        cameras = truth.cameras;
        std::mt19937 g(11);
        std::uniform_real_distribution<double> err(-opkErrorDeg * M_PI / 180.0, opkErrorDeg * M_PI / 180.0);
        for (CameraImage& c : cameras.cameras) {
            c.xyzPos = c.calibCamera->ext().c;
            c.xyzAccuracy = Eigen::Vector3d(0.02, 0.02, 0.02);
            c.hasGeo = true;
            double omega = 0, phi = 0, kappa = 0;
            c.calibCamera->ext().R.getOmegaPhiKappa(omega, phi, kappa);
            c.opk.reset(omega + err(g), phi + err(g), kappa + err(g), UnitRadians);
            c.isCal = false;
            c.calibCamera->ext().setRotation(RotationMatrix(), true);
            c.calibCamera->ext().setTranslation(Eigen::Vector3d::Zero(), true);
        }
        cameras.computeNrWithGeo();

        auto& points = features.points2();
        points.assign(cameras.size(), {});
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<DMatch>> pairMatches;
        raw.clear();
        for (const PointTrack& t : truth.tracks.tracks) {
            PointTrackStruct s;
            s.weight = 1.0;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> keys; // camera, keypoint
            for (const CalibratedImagePoint& p : t.points) {
                auto& list = points[static_cast<std::size_t>(p.cam)];
                RawImagePoint r = p;
                r.feat = static_cast<int>(list.size());
                s.points.push_back(r);
                keys.push_back({static_cast<std::uint32_t>(p.cam), static_cast<std::uint32_t>(list.size())});
                list.emplace_back(static_cast<float>(p.p2.x()), static_cast<float>(p.p2.y()), 1.0f);
            }
            raw.push_back(s);
            for (std::size_t a = 0; a < keys.size(); ++a)
                for (std::size_t b = a + 1; b < keys.size(); ++b)
                    pairMatches[{keys[a].first, keys[b].first}].push_back(DMatch(keys[a].second, keys[b].second, 1.0f));
        }
        QStringList paths;
        for (const CameraImage& c : cameras.cameras)
            paths.push_back(c.path);
        std::vector<MatchSet::Pair> pairs;
        std::vector<std::vector<DMatch>> lists;
        for (auto& [pair, list] : pairMatches) {
            pairs.push_back(pair);
            lists.push_back(list);
        }
        matches = MatchSet(paths, pairs, std::vector<bool>(pairs.size(), true), lists);

        const QString dir = velkad::test::tempPath("calibrate_geotag");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        param = Param(QStringLiteral("site"), dir);
        for (const CameraImage& c : cameras.cameras) {
            InputImage input;
            input.setPath(c.path);
            param.inputs().images.push_back(input);
        }
    }
};

velkad::test::SyntheticBlockOptions flatBlock()
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 3;
    o.points = 1500;
    o.relief = 0.0;
    o.noisePx = 0.3;
    return o;
}

TEST_F(GeotagFixture, RecoversAFlatGeotaggedBlock)
{
    const velkad::test::SyntheticBlockOptions o = flatBlock();
    make(o, 1.0);
    velkad::test::LogCapture log;
    CalibrateProcessingGeoTag calibrator(param, converter, cameras, controls, raw, features, matches);
    calibrator.init();
    ASSERT_TRUE(calibrator.calibrate());
    EXPECT_EQ(cameras.georeferenced, 1);
    EXPECT_TRUE(log.hasPart(log::debug, "thres 150: "));
    EXPECT_TRUE(log.hasPart(log::info, "Change in rotation: avg "));

    ASSERT_EQ(cameras.nrCalibratedAndEnabled(), cameras.size());
    double worstAngle = 0.0;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const Eigen::Matrix3d D =
            cameras[i].calibCamera->ext().R.matrix() * truth.cameras[i].calibCamera->ext().R.matrix().transpose();
        worstAngle = std::max(worstAngle, Eigen::AngleAxisd(D).angle() * 180.0 / M_PI);
    }
    std::cout << "worst rotation error (deg): " << worstAngle << "\n";
    EXPECT_LT(worstAngle, 0.05); // from tags up to 1.7 degrees off
    for (const PointTrack& t : calibrator.tracks.tracks)
        ASSERT_LT(t.error, 10.0);
    velkad::test::expectCalibrationMeetsTheBar(cameras, truth, calibrator.tracks, o.noisePx);
}

// The threshold schedule: with motion optimisation 150, then 75 (37.5 is
// below the lowest, 50) unless the mean rotation change of the first pass is
// below pi/180 (compared with degrees); without any optimisation a single
// pass at 5 and no adjustment at all.
TEST_F(GeotagFixture, ThresholdScheduleFollowsTheOptimisationOptions)
{
    struct Case {
        OptimExtType ext;
        double opkErrorDeg;
    };
    const Case cases[] = {{OptimExtSix, 1.0}, {OptimExtSix, 0.0}, {OptimExtNone, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ext " << c.ext << " opk error " << c.opkErrorDeg);
        velkad::test::SyntheticBlockOptions o = flatBlock();
        o.columns = 3;
        o.rows = 2;
        o.points = 300;
        make(o, c.opkErrorDeg);
        param.initial().externalParamOptimization = c.ext;
        param.initial().internalParamOptimization = OptimIntNone;
        velkad::test::LogCapture log;
        CalibrateProcessingGeoTag calibrator(param, converter, cameras, controls, raw, features, matches);
        calibrator.init();
        ASSERT_TRUE(calibrator.calibrate());
        QStringList shown;
        for (const QString& m : log.messages(log::debug))
            if (m.startsWith("thres "))
                shown.push_back(m.left(m.indexOf(':')));
        const QStringList changes = log.messages(log::info).filter("Change in rotation: avg ");
        if (c.ext == OptimExtNone) {
            EXPECT_EQ(shown, QStringList{"thres 5"});
            EXPECT_TRUE(changes.isEmpty());
            EXPECT_FALSE(log.hasPart(log::debug, "INSTRUMENTATION: final bundle"));
        } else {
            ASSERT_FALSE(changes.isEmpty());
            const double avg = changes.front().section(' ', 4, 4).toDouble();
            const QStringList expected =
                avg < 0.017453292519943295 ? QStringList{"thres 150"} : QStringList{"thres 150", "thres 75"};
            EXPECT_EQ(shown, expected) << "avg " << avg;
            EXPECT_TRUE(log.hasPart(log::debug, "INSTRUMENTATION: final bundle"));
        }
        EXPECT_EQ(cameras.georeferenced, 1);
        EXPECT_FALSE(calibrator.tracks.tracks.empty());
    }
}

TEST_F(GeotagFixture, AnEnabledCameraWithoutGeotagStopsTheCalibration)
{
    velkad::test::SyntheticBlockOptions o = flatBlock();
    o.columns = 3;
    o.rows = 2;
    o.points = 200;
    make(o, 0.0);
    cameras[4].hasGeo = false;
    velkad::test::LogCapture log;
    CalibrateProcessingGeoTag calibrator(param, converter, cameras, controls, raw, features, matches);
    calibrator.init();
    EXPECT_FALSE(calibrator.calibrate());
    EXPECT_TRUE(calibrator.tracks.tracks.empty());
    EXPECT_TRUE(log.has(log::error, "No geotag for image img_4.jpg"));
    EXPECT_NE(cameras.georeferenced, 1);
}

TEST(AngleAxisFromRotationMatrix, AngleAndAxisOfARotation)
{
    double angle = 0.0;
    Eigen::Vector3d axis;
    const Eigen::Matrix3d Rz = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    ASSERT_TRUE(math::angleAxisFromRotationMatrix(Rz, angle, axis));
    // The solver may give either direction of the axis; the angle follows it.
    EXPECT_NEAR(std::abs(axis.z()), 1.0, 1e-12);
    EXPECT_NEAR(angle * axis.z(), M_PI / 2, 1e-12);

    const Eigen::Vector3d u = Eigen::Vector3d(1, -2, 0.5).normalized();
    ASSERT_TRUE(math::angleAxisFromRotationMatrix(Eigen::AngleAxisd(0.7, u).toRotationMatrix(), angle, axis));
    EXPECT_NEAR((angle * axis - 0.7 * u).norm(), 0.0, 1e-9);

    ASSERT_TRUE(math::angleAxisFromRotationMatrix(Eigen::Matrix3d::Identity().eval(), angle, axis));
    EXPECT_EQ(angle, 0.0);
    EXPECT_FALSE(math::angleAxisFromRotationMatrix((1.00001 * Eigen::Matrix3d::Identity()).eval(), angle, axis));
}

} // namespace
