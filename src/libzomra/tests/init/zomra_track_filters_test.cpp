#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_param.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <algorithm>
#include <cmath>

using zomra::CalibratedImagePoint;
using zomra::InitialProcessing;
using zomra::PointTrack;
using zomra::PointTrackVector;
using velkad::test::makeSyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

// A track at X with observations in the given cameras (exact marks).
PointTrack trackIn(const velkad::test::SyntheticBlock& b, const Eigen::Vector3d& X, std::vector<int> cams)
{
    PointTrack t;
    t.p3 = X;
    for (int c : cams) {
        CalibratedImagePoint o;
        o.cam = c;
        const auto& cc = *b.cameras[static_cast<std::size_t>(c)].calibCamera;
        o.p2 = zomra::projection::project2(*cc.model(), cc.ext(), X);
        t.points.push_back(o);
    }
    return t;
}

} // namespace

TEST(TrackFilters, PlantedOutlierTracksAreRemovedAndTheRestKept)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.5;
    o.outlierTrackFraction = 0.1;
    o.points = 300;
    const auto b = makeSyntheticBlock(o);
    const std::size_t outliers =
        static_cast<std::size_t>(std::count(b.outlierTrack.begin(), b.outlierTrack.end(), true));
    ASSERT_GT(outliers, 10u);

    // By the reprojection error.
    {
        PointTrackVector tracks = b.tracks;
        InitialProcessing::computeProjectionError(b.cameras, tracks);
        const double r = InitialProcessing::removeTracksError(tracks, 3.0);
        EXPECT_DOUBLE_EQ(r, static_cast<double>(outliers) / b.tracks.tracks.size());
        for (const PointTrack& t : tracks.tracks)
            EXPECT_FALSE(b.outlierTrack[static_cast<std::size_t>(t.index)]) << t.index;
    }
    // By the size of the error ellipsoid.
    {
        PointTrackVector tracks = b.tracks;
        InitialProcessing::removeTracksErrEllipse(tracks, b.cameras, 5.0);
        std::size_t kept = 0;
        for (const PointTrack& t : tracks.tracks) {
            EXPECT_FALSE(b.outlierTrack[static_cast<std::size_t>(t.index)]) << t.index;
            ++kept;
        }
        EXPECT_GE(kept, (b.tracks.tracks.size() - outliers) * 95 / 100);
    }
}

TEST(TrackFilters, PlantedOutlierObservationsAreDroppedByTheirWeights)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.3;
    o.outlierObservationFraction = 0.08;
    auto b = makeSyntheticBlock(o);
    const PointTrackVector generated = b.tracks;
    for (PointTrack& t : b.tracks.tracks)
        zomra::bundle::compute3DPointLinearRobust(t, b.cameras);
    std::size_t inliersBefore = 0, inliersAfter = 0;
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i)
        inliersBefore += static_cast<std::size_t>(
            std::count(b.outlierObservation[i].begin(), b.outlierObservation[i].end(), false));
    InitialProcessing::removeTracksWeight(b.tracks);
    for (const PointTrack& t : b.tracks.tracks)
        for (const CalibratedImagePoint& p : t.points) {
            const auto& track = generated.tracks[static_cast<std::size_t>(t.index)];
            const auto it = std::find_if(track.points.begin(), track.points.end(),
                                         [&](const CalibratedImagePoint& q) { return q.cam == p.cam; });
            ASSERT_NE(it, track.points.end());
            EXPECT_FALSE(b.outlierObservation[static_cast<std::size_t>(t.index)]
                                             [static_cast<std::size_t>(it - track.points.begin())]);
            ++inliersAfter;
        }
    EXPECT_GE(inliersAfter, inliersBefore * 9 / 10);
}

TEST(TrackFilters, RulesAtTheirLimits)
{
    const auto b = makeSyntheticBlock();
    const Eigen::Vector3d X(30, 20, 0);
    const std::vector<int> cams = {1, 2, 5};

    // Weight: 0.5 stays, 0.49 goes; a track left with one observation goes.
    {
        PointTrackVector v;
        v.tracks = {trackIn(b, X, cams), trackIn(b, X, {1, 2})};
        v.tracks[0].points[0].weight = 0.5;
        v.tracks[0].points[1].weight = 0.49;
        v.tracks[1].points[0].weight = 0.2;
        EXPECT_DOUBLE_EQ(InitialProcessing::removeTracksWeight(v), 0.5);
        ASSERT_EQ(v.tracks.size(), 1u);
        EXPECT_EQ(v.tracks[0].points.size(), 2u);
    }
    // Error: equal to the maximum removes, NaN keeps.
    {
        PointTrackVector v;
        v.tracks = {trackIn(b, X, cams), trackIn(b, X, cams), trackIn(b, X, cams)};
        v.tracks[0].error = 2.0;
        v.tracks[1].error = std::nan("");
        v.tracks[2].error = 1.99;
        EXPECT_NEAR(InitialProcessing::removeTracksError(v, 2.0), 1.0 / 3, 1e-12);
        EXPECT_EQ(v.tracks.size(), 2u);
    }
    // Plane: a track exactly at the tolerance goes.
    {
        PointTrackVector v;
        v.tracks = {trackIn(b, Eigen::Vector3d(30, 20, 1.0), cams), trackIn(b, Eigen::Vector3d(30, 20, 0.5), cams)};
        InitialProcessing::removeTracksPlane(v, 0.0, 1.0);
        ASSERT_EQ(v.tracks.size(), 1u);
        EXPECT_EQ(v.tracks[0].p3.z(), 0.5);
    }
    // Camera removal keeps indices and drops a track left with one.
    {
        PointTrackVector v;
        v.tracks = {trackIn(b, X, cams), trackIn(b, X, {1, 2})};
        std::vector<int> table(b.cameras.size(), 0);
        table[1] = -1;
        EXPECT_DOUBLE_EQ(InitialProcessing::removeCamerasFromTracks(v, table), 0.5);
        ASSERT_EQ(v.tracks.size(), 1u);
        EXPECT_EQ(v.tracks[0].points[0].cam, 2);
        EXPECT_EQ(v.tracks[0].points[1].cam, 5);
        EXPECT_DOUBLE_EQ(InitialProcessing::removeCameraFromTracks(v, 5), 1.0);
    }
    // Projection: a track behind every camera loses all observations.
    {
        PointTrackVector v;
        v.tracks = {trackIn(b, X, cams), trackIn(b, X, cams)};
        v.tracks[1].p3.z() = 400.0;
        EXPECT_DOUBLE_EQ(InitialProcessing::removeTracksProject(b.cameras, v), 0.5);
    }
    // Empty vectors: NaN ratios, except the two sigma rules.
    {
        PointTrackVector v;
        EXPECT_TRUE(std::isnan(InitialProcessing::removeTracksWeight(v)));
        EXPECT_TRUE(std::isnan(InitialProcessing::removeTracksSize(v, 1)));
        EXPECT_EQ(InitialProcessing::removeTracksErrEllipse(v, b.cameras, 2.0), 0.0);
        EXPECT_EQ(InitialProcessing::removeTracksVarianceBaseline(b.cameras, v, 2.0, nullptr), 0.0);
        EXPECT_TRUE(std::isnan(InitialProcessing::computeMeanResolution(v)));
    }
}

TEST(TrackFilters, RigCapturesAndBaseline)
{
    auto b = makeSyntheticBlock();
    // Cameras 0 (primary) and 1 (secondary) form one capture.
    b.cameras[0].setRig(0, -1, 0);
    b.cameras[1].setRig(0, 1, 0);
    const Eigen::Vector3d X(10, 10, 0);
    PointTrackVector v;
    v.tracks = {trackIn(b, X, {0, 1}), trackIn(b, X, {2, 3}), trackIn(b, X, {0, 1, 4})};
    PointTrackVector rig = v;
    InitialProcessing::removeTracksRig(rig, b.cameras);
    ASSERT_EQ(rig.tracks.size(), 2u);
    EXPECT_EQ(rig.tracks[0].points[0].cam, 2);

    double ratio = -1.0;
    PointTrackVector baseline = v;
    InitialProcessing::removeTracksVarianceBaseline(b.cameras, baseline, 1.0, &ratio);
    // The single-capture track always goes (spread 0).
    for (const PointTrack& t : baseline.tracks)
        EXPECT_FALSE(t.points.size() == 2 && t.points[0].cam == 0);
    EXPECT_GE(ratio, 0.0);
}

TEST(TrackFilters, MeasuresAndSmallVectors)
{
    const auto b = makeSyntheticBlock();
    PointTrackVector v = b.tracks;
    // Flying at 100 m with a focal of 1000 px: about 0.1 m per pixel.
    const double res = InitialProcessing::computeMeanResolution(v);
    EXPECT_NEAR(res, 0.1, 0.01);
    EXPECT_EQ(InitialProcessing::computeMeanResolution(v), res);

    PointTrackVector nine, ten;
    nine.tracks.assign(v.tracks.begin(), v.tracks.begin() + 9);
    ten.tracks.assign(v.tracks.begin(), v.tracks.begin() + 10);
    EXPECT_EQ(InitialProcessing::medianTrackDistance(nine, b.cameras), 0.0);
    const double d = InitialProcessing::medianTrackDistance(ten, b.cameras);
    EXPECT_GT(d, 99.0);
    EXPECT_LT(d, 130.0);

    // Nine tracks have no median distance; they stay as they are.
    EXPECT_EQ(InitialProcessing::removeTracksMedDist(nine, b.cameras, 2.0), 0.0);
    EXPECT_EQ(nine.tracks.size(), 9u);
    EXPECT_EQ(InitialProcessing::removeTracksMedDist(ten, b.cameras, 2.0), 0.0);
    EXPECT_EQ(ten.tracks.size(), 10u);
    EXPECT_DOUBLE_EQ(InitialProcessing::removeTracksMedDist(ten, b.cameras, 0.5), 1.0);

    // No sigma can be computed (no calibrated camera): all kept, 0.
    auto uncal = b.cameras;
    for (auto& c : uncal.cameras)
        c.isCal = false;
    PointTrackVector all = b.tracks;
    EXPECT_EQ(InitialProcessing::removeTracksErrEllipse(all, uncal, 2.0), 0.0);
    EXPECT_EQ(all.tracks.size(), b.tracks.tracks.size());
}

TEST(TrackFilters, VarianceRefusesToRemoveTooMuch)
{
    // Of 8 tracks, those whose marks disagree by hundreds of pixels have a
    // large sigma; the rule acts only when at least a quarter stays.
    auto b = makeSyntheticBlock();
    for (int staying : {1, 2}) {
        SCOPED_TRACE(staying);
        PointTrackVector v;
        for (int i = 0; i < 8; ++i) {
            v.tracks.push_back(trackIn(b, Eigen::Vector3d(30, 20, 0), {1, 2}));
            v.tracks.back().points[0].p2.x() += i >= staying ? 300.0 : 0.7;
        }
        const double r = InitialProcessing::removeTracksVariance(b.cameras, v);
        if (staying == 1) {
            EXPECT_EQ(r, 0.0);
            EXPECT_EQ(v.tracks.size(), 8u);
        } else {
            EXPECT_DOUBLE_EQ(r, 0.75);
            EXPECT_EQ(v.tracks.size(), 2u);
        }
    }
}

TEST(TrackFilters, ColourBlendingAndIndexSetRemoval)
{
    PointTrack t;
    t.color = 0xFF102030u;
    InitialProcessing::blendTrackColor(t, 0x00FF0000u, 0.5);
    // red 0x10 -> 0x10 + round(0.5 * 0xEF) = 0x88, green 0x20 -> 0x10, blue 0x30 -> 0x18.
    EXPECT_EQ(t.color, 0xFF881018u);
    InitialProcessing::blendTrackColor(t, 0x00FFFFFFu, 3.0);
    EXPECT_EQ(t.color, 0xFFFFFFFFu);

    std::vector<PointTrack> tracks(6);
    for (int i = 0; i < 6; ++i)
        tracks[static_cast<std::size_t>(i)].index = i;
    const std::set<int> gone = {1, 4, 9};
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), zomra::TrackIndexSetPredicate(gone)), tracks.end());
    std::vector<int> left;
    for (const auto& x : tracks)
        left.push_back(x.index);
    EXPECT_EQ(left, (std::vector<int>{0, 2, 3, 5}));
}

TEST(CameraFilters, CamerasSeenByTooFewTracksLoseTheirCalibration)
{
    auto b = makeSyntheticBlock();
    zomra::Param param;
    // Camera 0 is seen by exactly 3 tracks, camera 1 by 4.
    PointTrackVector v;
    for (int i = 0; i < 4; ++i)
        v.tracks.push_back(trackIn(b, Eigen::Vector3d(5, 5, 0), i < 3 ? std::vector<int>{0, 1, 2}
                                                                      : std::vector<int>{1, 2}));
    v.tracks.push_back(trackIn(b, Eigen::Vector3d(5, 5, 0), {0, 2})); // left with one observation
    auto cams = b.cameras;
    std::vector<int> nrVisible(cams.size(), 10);
    nrVisible[0] = 3;
    nrVisible[1] = 4;
    const double r = InitialProcessing::filterCameraTracks(param, cams, v, 3, {}, nrVisible);
    EXPECT_FALSE(cams[0].isCal);
    EXPECT_TRUE(cams[1].isCal);
    EXPECT_DOUBLE_EQ(r, 0.2);
    for (const PointTrack& t : v.tracks)
        for (const CalibratedImagePoint& o : t.points)
            EXPECT_NE(o.cam, 0);

    // Block ids of one entry per camera: -1 leaves the camera alone.
    cams = b.cameras;
    std::vector<int> ids(cams.size(), 0);
    ids[0] = -1;
    InitialProcessing::filterCameraTracks(param, cams, v, 3, ids, nrVisible);
    EXPECT_TRUE(cams[0].isCal);

    // Control points keep a camera that sees more than minVisibleGcp.
    cams = b.cameras;
    PointTrackVector none;
    zomra::PointTrackControlVector gcps;
    gcps.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 0, "G"));
    const int seen = gcps.controlPoints[0].points[0].cam;
    InitialProcessing::filterCameraTracks(param, cams, none, 5, gcps, 0);
    for (std::size_t i = 0; i < cams.size(); ++i)
        EXPECT_EQ(cams[i].isCal, gcps.controlPoints[0].hasCamIndex(static_cast<int>(i))) << i;
    EXPECT_TRUE(cams[static_cast<std::size_t>(seen)].isCal);

    std::vector<bool> flags = {true, false, true};
    PointTrackVector three;
    three.tracks.resize(3);
    three.tracks[1].index = 7;
    zomra::decimateMove(flags, three);
    ASSERT_EQ(three.tracks.size(), 1u);
    EXPECT_EQ(three.tracks[0].index, 7);
}
