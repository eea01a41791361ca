#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <cmath>

using zomra::CalibratedImagePoint;
using zomra::InitialProcessing;
using zomra::PointTrack;
using zomra::PointTrackControlVector;
using zomra::PointTrackVector;
using velkad::test::makeSyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

// A track seen exactly (no noise) by cameras 0 and 1 of the block, with the
// given pixel offsets on its two observations.
PointTrack exactTrack(const velkad::test::SyntheticBlock& b, std::size_t i, double dx0, double dx1)
{
    PointTrack t = b.tracks.tracks[i];
    t.p3 = b.truePoints[i];
    t.points.resize(2);
    for (int k = 0; k < 2; ++k) {
        const auto& cam = *b.cameras[static_cast<std::size_t>(t.points[k].cam)].calibCamera;
        t.points[k].p2 = zomra::projection::project2(*cam.model(), cam.ext(), t.p3) +
                         Eigen::Vector2d(k == 0 ? dx0 : dx1, 0.0);
        t.points[k].weight = 1.0;
        t.points[k].scale = 1.0;
    }
    return t;
}

} // namespace

TEST(SyntheticBlock, CamerasSeeTheirTracks)
{
    const auto b = makeSyntheticBlock();
    EXPECT_EQ(b.cameras.size(), 12u);
    ASSERT_GT(b.tracks.tracks.size(), 150u);
    std::size_t observations = 0;
    for (const auto& t : b.tracks.tracks)
        observations += t.points.size();
    EXPECT_GT(static_cast<double>(observations) / b.tracks.tracks.size(), 3.0);
    // The same seed gives the same block.
    const auto again = makeSyntheticBlock();
    EXPECT_EQ(again.tracks.tracks[5].points[1].p2, b.tracks.tracks[5].points[1].p2);
}

TEST(InitialProcessingProjection, ErrorsMeasureTheImageNoiseAndFlagOutlierTracks)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.5;
    o.outlierTrackFraction = 0.1;
    auto b = makeSyntheticBlock(o);

    InitialProcessing::computeProjectionError(b.cameras, b.tracks);
    double cleanMax = 0.0, outlierMin = 1e9;
    double sum = 0.0;
    int clean = 0;
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i) {
        const double e = b.tracks.tracks[i].error;
        if (b.outlierTrack[i]) {
            outlierMin = std::min(outlierMin, e);
        } else {
            cleanMax = std::max(cleanMax, e);
            sum += e * e;
            ++clean;
        }
    }
    EXPECT_NEAR(std::sqrt(sum / clean), 0.5, 0.1);
    EXPECT_LT(cleanMax, 2.0);
    EXPECT_GT(outlierMin, 20.0);

    // The scale-normalised forms agree with the plain one at scale 1, and a
    // keypoint scale of 2 halves the error.
    PointTrackVector cleanTracks;
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i)
        if (!b.outlierTrack[i])
            cleanTracks.tracks.push_back(b.tracks.tracks[i]);
    const double scaled = InitialProcessing::computeProjectionErrorScale(b.cameras, cleanTracks);
    EXPECT_NEAR(scaled, 0.5, 0.1);
    std::vector<int> values(b.cameras.size(), 1);
    EXPECT_DOUBLE_EQ(InitialProcessing::computeProjectionErrorScale(b.cameras, cleanTracks, values, 1), scaled);
    EXPECT_DOUBLE_EQ(InitialProcessing::computeProjectionErrorScale(b.cameras, cleanTracks, values, 2), 0.0);
    {
        velkad::test::LogCapture log(zomra::log::info);
        EXPECT_NEAR(InitialProcessing::printProjectionStatistics(b.cameras, cleanTracks, "clean"), scaled, 1e-12);
        EXPECT_TRUE(log.hasPart(zomra::log::info, "clean error: "));
    }
    for (auto& t : cleanTracks.tracks)
        for (auto& p : t.points)
            p.scale = 2.0;
    EXPECT_NEAR(InitialProcessing::computeProjectionErrorScale(b.cameras, cleanTracks), scaled / 2, 1e-9);
}

TEST(InitialProcessingProjection, EdgeCasesOfSingleTracks)
{
    auto b = makeSyntheticBlock();
    // One observation: computeProjectionError keeps the error, the others
    // set -1.
    PointTrack single = exactTrack(b, 0, 0, 0);
    single.points.resize(1);
    single.error = 7.0;
    InitialProcessing::computeProjectionError(b.cameras, single);
    EXPECT_EQ(single.error, 7.0);
    InitialProcessing::computeProjectionErrorInlier(b.cameras, single);
    EXPECT_EQ(single.error, -1.0);

    // Offsets 3 and 4 px: RMS per coordinate sqrt(25/4), mean length 3.5.
    PointTrack t = exactTrack(b, 0, 3.0, 4.0);
    InitialProcessing::computeProjectionError(b.cameras, t);
    EXPECT_NEAR(t.error, 2.5, 1e-6);
    InitialProcessing::computeProjectionErrorInlier(b.cameras, t);
    EXPECT_NEAR(t.error, 3.5, 1e-6);
    // A weight of exactly 0.5 is no inlier.
    t.points[1].weight = 0.5;
    InitialProcessing::computeProjectionErrorInlier(b.cameras, t);
    EXPECT_NEAR(t.error, 3.0, 1e-6);

    // Uncalibrated cameras: no eligible observation, error NaN.
    auto uncal = b.cameras;
    for (auto& c : uncal.cameras)
        c.isCal = false;
    InitialProcessing::computeProjectionError(uncal, t);
    EXPECT_TRUE(std::isnan(t.error));

    // A point behind a camera fails the projection check: weight 0.
    PointTrack behind = exactTrack(b, 0, 0, 0);
    behind.p3.z() = 500.0;
    InitialProcessing::computeProjectionErrorInlier(b.cameras, behind);
    EXPECT_EQ(behind.error, -1.0);
    EXPECT_EQ(behind.points[0].weight, 0.0);

    // Empty vectors: 0 and a line of zeros.
    PointTrackVector empty;
    EXPECT_EQ(InitialProcessing::computeProjectionErrorScale(b.cameras, empty), 0.0);
    velkad::test::LogCapture log(zomra::log::info);
    EXPECT_EQ(InitialProcessing::printProjectionStatistics(b.cameras, empty, "none"), 0.0);
    EXPECT_TRUE(log.has(zomra::log::info, "none error: 0 nrProjections: 0 nrTracks: 0 trackSize: 0 s0(0) s1(0) "
                                          "s2(0) s3(0) s4(0) s5(0)"));
}

TEST(InitialProcessingProjection, InlierSelections)
{
    auto b = makeSyntheticBlock();
    PointTrackControlVector gcps;
    gcps.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 0, "A"));
    gcps.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 1, "B"));
    gcps.controlPoints[1].p3.x() += 5.0; // far off in every image
    const int cam = gcps.controlPoints[0].points[0].cam;
    std::vector<int> idx;
    InitialProcessing::projectionErrorInlier(cam, b.cameras, gcps, 1.0, idx);
    EXPECT_EQ(idx, std::vector<int>{0});
    // A camera that does not see the point never reports it.
    int other = 0;
    while (gcps.controlPoints[0].hasCamIndex(other))
        ++other;
    InitialProcessing::projectionErrorInlier(other, b.cameras, gcps, 1e9, idx);
    for (int i : idx)
        EXPECT_TRUE(gcps.controlPoints[static_cast<std::size_t>(i)].hasCamIndex(other));

    // Tracks against one camera: the ratio of entries that agree.
    std::map<int, CalibratedImagePoint> entries;
    const auto& camera = b.cameras[static_cast<std::size_t>(cam)];
    int added = 0;
    for (std::size_t i = 0; i < b.tracks.tracks.size() && added < 4; ++i) {
        CalibratedImagePoint o;
        if (!b.tracks.tracks[i].hasCamIndex(cam, o))
            continue;
        b.tracks.tracks[i].p3 = b.truePoints[i];
        o.p2 = zomra::projection::project2(*camera.calibCamera->model(), camera.calibCamera->ext(),
                                           b.truePoints[i]) + Eigen::Vector2d(added == 3 ? 10.0 : 0.0, 0.0);
        entries[static_cast<int>(i)] = o;
        ++added;
    }
    entries[100000] = CalibratedImagePoint(); // names no track: not tested
    std::vector<int> good;
    EXPECT_DOUBLE_EQ(InitialProcessing::projectionErrorInlier(-7, camera, b.tracks, entries, 2.0, &good), 0.75);
    EXPECT_EQ(good.size(), 3u);
    EXPECT_TRUE(std::isnan(InitialProcessing::projectionErrorInlier(0, camera, b.tracks, {}, 2.0)));

    std::vector<int> in, out;
    InitialProcessing::inlierOutlierTrackIndicesFromErr({10, 11, 12, 13, 14}, {0, 3}, in, out);
    EXPECT_EQ(in, (std::vector<int>{10, 13}));
    EXPECT_EQ(out, (std::vector<int>{11, 12, 14}));
}
