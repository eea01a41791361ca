#include "libzomra/init/zomra_calibrate_processing_ess_matrix.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/feature/zomra_pixel_converter.h"
#include "RasterFixtures.h"
#include "CalibrationBar.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <Eigen/Geometry>
#include <QDir>
#include <QFile>
#include <zomra/file/File.h>
#include <gtest/gtest.h>

using namespace zomra;

namespace {

// The observations of the block's tracks as raw tracks, and the cameras with
// their poses forgotten.
struct CalibrationFixture : ::testing::Test {
    velkad::test::SyntheticBlock truth;
    CameraImageVector cameras;
    PointTrackStructVector raw;
    PointTrackControlVector controls;
    ProcCoordConverter converter;
    FeatureSet features;
    MatchSet matches;
    Param param;

    void make(const velkad::test::SyntheticBlockOptions& o)
    {
        truth = velkad::test::makeSyntheticBlock(o);
        cameras = truth.cameras;
        raw.clear();
        for (CameraImage& c : cameras.cameras) {
            c.isCal = false;
            c.calibCamera->ext().setRotation(RotationMatrix(), true);
            c.calibCamera->ext().setTranslation(Eigen::Vector3d::Zero(), true);
        }
        for (const PointTrack& t : truth.tracks.tracks) {
            PointTrackStruct s;
            s.weight = 0.0;
            for (const CalibratedImagePoint& p : t.points)
                s.points.push_back(p);
            raw.push_back(s);
        }
        const QString dir = velkad::test::tempPath("calibrate_ess");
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

// A small block keeps its (correct) internals; a block of more than 49
// images starts from a focal length 5 % too long and must estimate it.
TEST_F(CalibrationFixture, RecoversTheSyntheticBlockUpToASimilarity)
{
    struct Case {
        int columns, rows, points;
        double focalFactor;
    };
    for (const Case c : {Case{5, 3, 1500, 1.0}, Case{10, 5, 2500, 1.05}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " focal x " << c.focalFactor);
        velkad::test::SyntheticBlockOptions o;
        o.columns = c.columns;
        o.rows = c.rows;
        o.points = c.points;
        o.noisePx = 0.3;
        make(o);
        for (CameraImage& image : cameras.cameras) {
            std::vector<double> p = image.calibCamera->model()->parameters();
            p[0] *= c.focalFactor;
            image.calibCamera->model()->setParameters(p, OptimIntAll, true);
        }
        velkad::test::LogCapture log;
        CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
        ASSERT_TRUE(calibrator.calibrateSeq());
        EXPECT_TRUE(log.hasPart(log::info, "Select initial pair "));
        EXPECT_TRUE(log.hasPart(log::info, "Best image to add: "));

        ASSERT_EQ(cameras.nrCalibratedAndEnabled(), cameras.size());
        velkad::test::expectCalibrationMeetsTheBar(cameras, truth, calibrator.tracks, o.noisePx);
    }
}

TEST_F(CalibrationFixture, CandidatePairsKeepTheHighestCountsOnceEach)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 2;
    o.points = 40;
    make(o);
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    std::vector<std::map<int, int>> counts(cameras.size());
    // Six pairs, distinct counts; the pair 0-1 is listed both ways.
    counts[0] = {{1, 90}, {2, 80}};
    counts[1] = {{0, 90}};
    counts[3] = {{4, 70}, {5, 60}, {6, 50}, {7, 40}};
    std::vector<int> state(cameras.size(), 0);
    std::vector<init_frame_t> c;
    calibrator.calBestInitPairs(c, state, counts);
    ASSERT_EQ(c.size(), 5u);
    const unsigned expected[5][2] = {{0, 1}, {0, 2}, {3, 4}, {3, 5}, {3, 6}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c[i].cam1, expected[i][0]);
        EXPECT_EQ(c[i].cam2, expected[i][1]);
    }
    // Images of a tried pair and calibrated images take no part.
    state[0] = 1;
    cameras[3].isCal = true;
    c.clear();
    calibrator.calBestInitPairs(c, state, counts);
    EXPECT_TRUE(c.empty());
}

TEST_F(CalibrationFixture, ThinningKeepsTheStrongestTrackPerCell)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 2;
    o.rows = 1;
    o.points = 10;
    make(o);
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    PointTrackStructVector& r = calibrator.trackStructs;
    r.clear();
    const auto track = [](double x, double weight, int n) {
        PointTrackStruct s;
        s.weight = weight;
        for (int c = 0; c < n; ++c) {
            RawImagePoint p;
            p.cam = c % 2;
            p.p2 = Eigen::Vector2d(x, 100.0 + c);
            s.points.push_back(p);
        }
        return s;
    };
    r.push_back(track(10.0, 0.0, 2)); // beaten in its cell by the next
    r.push_back(track(11.0, 0.5, 2));
    r.push_back(track(500.0, 0.0, 2)); // a tie: the earlier stays
    r.push_back(track(501.0, 0.0, 2));
    r.push_back(track(1900.0, 0.0, 2)); // alone in its cell
    velkad::test::LogCapture log;
    calibrator.filterTracksDistributed(3); // raised to 10 columns of 200 px
    EXPECT_TRUE(log.hasPart(log::info, "Filter tracks: gridding: 10 "));
    const bool expected[] = {false, true, true, false, true};
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].selected, expected[i]) << i;
}

TEST_F(CalibrationFixture, FailedResectionRestoresThePreviousPose)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 3;
    o.rows = 1;
    o.points = 200;
    make(o);
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    // Tracks in a frame that has nothing to do with camera 2's marks: no
    // pose explains them.
    PointTrackVector tracks;
    Random rnd(3);
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (!raw[k].hasCamIndex(2) || raw[k].points.size() < 2)
            continue;
        PointTrack t;
        t.index = static_cast<int>(k);
        t.p3 = Eigen::Vector3d(rnd.uniform(-500, 500), rnd.uniform(-500, 500), rnd.uniform(-500, 500));
        for (const RawImagePoint& p : raw[k].points)
            if (p.cam != 2)
                t.addPoint(p);
        tracks.tracks.push_back(t);
    }
    RotationMatrix R;
    R.set(0.1, 0.2, 0.3);
    cameras[2].calibCamera->ext().setRotation(R, true);
    cameras[2].calibCamera->ext().setTranslation(Eigen::Vector3d(1, 2, 3), true);
    const std::vector<double> before = cameras[2].calibCamera->ext().parameters();
    double det = 0.0, ratio = 0.0;
    const unsigned long n = calibrator.addCamera(2, 0, tracks, raw, 10, det, ratio);
    EXPECT_GE(n, 10u);
    EXPECT_EQ(cameras[2].calibCamera->ext().parameters(), before);
    EXPECT_EQ(det, 0.0);
}

// Raw tracks chained through a wrong match: in most of them the calibrated
// image 1 and the candidate 2 hold another scene point than the track built
// from image 0. Those contradict their track in image 1 and give no
// correspondence; the rest pose the candidate.
TEST_F(CalibrationFixture, ResectionLeavesOutRawTracksThatContradictTheirTrack)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 3;
    o.rows = 1;
    o.points = 600;
    make(o);
    for (std::size_t i : {0u, 1u}) {
        cameras[i].calibCamera->ext().setParameters(truth.cameras[i].calibCamera->ext().parameters().data(),
                                                    OptimExtSix, true);
        cameras[i].isCal = true;
    }
    // Tracks of images 0 and 1 that image 2 sees.
    PointTrackVector tracks;
    std::vector<std::size_t> seen;
    for (std::size_t k = 0; k < raw.size(); ++k)
        if (raw[k].hasCamIndex(0) && raw[k].hasCamIndex(1) && raw[k].hasCamIndex(2))
            seen.push_back(k);
    ASSERT_GT(seen.size(), 120u);
    for (std::size_t k : seen) {
        PointTrack t;
        t.index = static_cast<int>(k);
        t.p3 = truth.tracks.tracks[k].p3;
        for (const RawImagePoint& p : raw[k].points)
            if (p.cam != 2)
                t.addPoint(p);
        tracks.tracks.push_back(t);
    }
    const PointTrackStructVector clean = raw;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < seen.size(); ++j) {
        if (j % 12 == 0) {
            ++kept;
            continue;
        }
        const PointTrackStruct& other = clean[seen[(j + 7) % seen.size()]];
        for (RawImagePoint& p : raw[seen[j]].points)
            if (p.cam == 1 || p.cam == 2) {
                RawImagePoint q;
                other.hasCamIndex(static_cast<std::size_t>(p.cam), q);
                p.p2 = q.p2;
                p.p2h = q.p2h;
            }
    }
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    double det = 0.0, ratio = 0.0;
    const unsigned long n = calibrator.addCamera(2, 1, tracks, raw, 10, det, ratio);
    // A chained raw track whose other point happens to lie near the track's
    // projection in image 1 still counts.
    EXPECT_GE(n, kept);
    EXPECT_LE(n, kept + 5);
    EXPECT_GT(ratio, 0.9);
    EXPECT_GT(det, 0.0);
    EXPECT_LT((cameras[2].calibCamera->ext().c - truth.cameras[2].calibCamera->ext().c).norm(), 0.5);
}

// Trying an initial pair brings the pair to a unit baseline; the images of
// a cluster accepted earlier keep their poses.
TEST_F(CalibrationFixture, InitialPairLeavesEarlierClustersInPlace)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 2;
    o.points = 600;
    make(o);
    for (std::size_t i : {0u, 1u, 2u}) {
        cameras[i].calibCamera->ext().setParameters(truth.cameras[i].calibCamera->ext().parameters().data(),
                                                    OptimExtSix, true);
        cameras[i].isCal = true;
    }
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    init_frame_t pair;
    pair.cam1 = 5;
    pair.cam2 = 6;
    pair.nrMatches = 1000;
    PointTrackVector pairTracks;
    ASSERT_EQ(calibrator.calInitialPair(pair, 20, 1.0, raw, pairTracks, QStringLiteral("Calibrate"), 0), 0);
    EXPECT_NEAR((pair.position1 - pair.position2).norm(), 1.0, 1e-9);
    for (std::size_t i : {0u, 1u, 2u}) {
        EXPECT_TRUE(cameras[i].isCal);
        EXPECT_LT((cameras[i].calibCamera->ext().c - truth.cameras[i].calibCamera->ext().c).norm(), 1e-9) << i;
    }
}

} // namespace

// The diagnostic track pictures go to the project's temporary folder, never
// beside the user's images; an image that cannot be read gets no picture
// (not the previous image's).
TEST_F(CalibrationFixture, TrackPicturesGoToTheProjectAndSkipUnreadableImages)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 2;
    o.rows = 1;
    o.points = 30;
    o.pathPrefix = velkad::test::tempPath("track_pictures") + QStringLiteral("/img_");
    make(o);
    QDir().mkpath(velkad::test::tempPath("track_pictures"));
    ASSERT_TRUE(velkad::test::writeRaster(cameras[0].path, DByte,
                                          std::vector<RasterMatrix<unsigned char>>(
                                              3, RasterMatrix<unsigned char>::Constant(1500, 2000, 20))));
    QFile::remove(cameras[1].path);
    const PointTrackVector tracks = truth.tracks;
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    calibrator.showTracks(tracks, cameras);

    const QString first = CalibrateProcessingEssMatrix::trackDrawingPath(param, cameras, 0);
    ASSERT_TRUE(first.startsWith(tempDir(param)));
    ASSERT_TRUE(file::exists(first));
    EXPECT_FALSE(file::exists(CalibrateProcessingEssMatrix::trackDrawingPath(param, cameras, 1)));
    EXPECT_FALSE(file::exists(cameras[0].path + ".tracks.out.png"));

    GDALStreamer in;
    ASSERT_TRUE(in.openRead(first));
    ColourImage picture;
    ASSERT_TRUE(in.readRGB(picture, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0)), 1.0, true, 0u));
    ASSERT_EQ(picture.cols(), 2000);
    // Every observation in image 0 has a red ring of radius 5 (scale 1).
    for (const PointTrack& t : tracks.tracks)
        for (const CalibratedImagePoint& p : t.points)
            if (p.cam == 0) {
                const int x = static_cast<int>(p.p2.x() + 0.5), y = static_cast<int>(p.p2.y() + 0.5);
                if (x >= 5 && y >= 0 && x + 5 < 2000 && y < 1500) {
                    EXPECT_EQ(picture(y, x + 5) & 0xFFFFFFu, 0xFF0000u);
                }
            }
    EXPECT_EQ(picture(0, 0) & 0xFFFFFFu, 0x141414u);
    EXPECT_TRUE(CalibrateProcessingEssMatrix::trackDrawingPath(Param(), cameras, 0).isEmpty());
}

// Close range, a starting focal length 39 % too long (internals are not
// estimated in a block this small) and 10 % outlying observations: the
// initial pair is adjusted around its second image and the growing cluster
// by the motion-and-structure adjustment, and every image joins one block.
// The final adjustment of the cluster is the lattice one, internals held.
TEST_F(CalibrationFixture, BlockWithAWrongFocalLengthIsCalibratedByMotionAndStructure)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 3;
    o.spacing = 10.0;
    o.height = 35.0;
    o.points = 1500;
    o.noisePx = 0.5;
    o.relief = 15.0;
    o.outlierObservationFraction = 0.1;
    make(o);
    for (CameraImage& image : cameras.cameras) {
        std::vector<double> p = image.calibCamera->model()->parameters();
        p[0] *= 1.39;
        image.calibCamera->model()->setParameters(p, OptimIntAll, true);
    }
    velkad::test::LogCapture log;
    CalibrateProcessingEssMatrix calibrator(param, converter, cameras, controls, raw, features, matches);
    ASSERT_TRUE(calibrator.calibrateSeq());
    EXPECT_TRUE(log.hasPart(log::info, "Bundle camera: "));
    EXPECT_TRUE(log.hasPart(log::debug, "Bundle mot str use: "));
    EXPECT_TRUE(log.hasPart(log::info, "Bundle optInt: 0 optExt: 3 "));

    EXPECT_EQ(cameras.nrCalibratedAndEnabled(), cameras.size());
    EXPECT_EQ(log.count(log::info, QStringLiteral("15/15 images in this cluster")), 1);
    PointTrackVector tracks = calibrator.tracks;
    EXPECT_GT(tracks.tracks.size(), 1000u);
    // The wrong focal length leaves about twice the noise.
    EXPECT_LT(InitialProcessing::computeProjectionErrorScale(cameras, tracks), 4.0 * o.noisePx);
}
