#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "SyntheticBlock.h"

#include <velkad/test/TestSupport.h>

using zomra::CalibratedImagePoint;
using zomra::InitialProcessing;
using zomra::PointTrack;
using zomra::PointTrackStruct;
using zomra::PointTrackStructVector;
using zomra::PointTrackVector;
using velkad::test::makeSyntheticBlock;

namespace {

PointTrackStructVector rawOf(const PointTrackVector& tracks)
{
    PointTrackStructVector raw;
    for (const PointTrack& t : tracks.tracks) {
        PointTrackStruct r;
        for (const CalibratedImagePoint& o : t.points)
            r.points.push_back(o);
        raw.push_back(r);
    }
    return raw;
}

// The tracks without their observations in camera `cam`.
PointTrackVector without(const PointTrackVector& tracks, int cam)
{
    PointTrackVector out = tracks;
    for (PointTrack& t : out.tracks)
        t.eraseCamIndex(static_cast<unsigned long>(cam));
    return out;
}

} // namespace

TEST(MatchIntegration, UncalibratedImagesSeeTheCalibratedTracksOfTheirKeypoints)
{
    auto b = makeSyntheticBlock();
    const PointTrackStructVector raw = rawOf(b.tracks);
    b.cameras[5].isCal = false;
    const PointTrackVector calibrated = without(b.tracks, 5);

    std::map<std::uint64_t, CalibratedImagePoint> one;
    InitialProcessing::uncalibImageMatches(b.cameras, 5, calibrated, raw, one);
    std::size_t expected = 0;
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i) {
        CalibratedImagePoint o;
        if (b.tracks.tracks[i].hasCamIndex(5, o) && calibrated.tracks[i].points.size() >= 2) {
            ++expected;
            ASSERT_EQ(one.count(i), 1u) << i;
            EXPECT_EQ(one[i].feat, o.feat);
        }
    }
    EXPECT_EQ(one.size(), expected);
    InitialProcessing::uncalibImageMatches(b.cameras, 4, calibrated, raw, one);
    EXPECT_TRUE(one.empty());
    InitialProcessing::uncalibImageMatches(b.cameras, 99, calibrated, raw, one);
    EXPECT_TRUE(one.empty());

    std::map<std::uint64_t, std::map<std::uint64_t, CalibratedImagePoint>> all;
    all[4][1] = CalibratedImagePoint(); // a calibrated camera's entry stays
    b.cameras[11].isCal = false;
    PointTrackVector noTracks;
    InitialProcessing::uncalibImageMatches(b.cameras, calibrated, raw, all);
    EXPECT_EQ(all.count(5), 1u);
    EXPECT_EQ(all[5].size(), expected);
    EXPECT_EQ(all.count(4), 1u);
    InitialProcessing::uncalibImageMatches(b.cameras, noTracks, raw, all);
    EXPECT_EQ(all.count(5), 0u); // no correspondence: no entry
}

TEST(MatchIntegration, RawMatchesJoinTracksAndMakeNewOnes)
{
    velkad::test::SyntheticBlockOptions opt;
    opt.noisePx = 0.1;
    const auto b = makeSyntheticBlock(opt);
    const PointTrackStructVector raw = rawOf(b.tracks);
    PointTrackVector tracks = without(b.tracks, 5);
    // Drop the last ten tracks altogether: they come back as new tracks.
    const std::size_t kept = tracks.tracks.size() - 10;
    tracks.tracks.resize(kept);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < kept; ++i)
        missing += b.tracks.tracks[i].hasCamIndex(5) && tracks.tracks[i].points.size() >= 2;

    InitialProcessing::addMatches(raw, tracks, b.cameras);
    std::size_t restored = 0;
    for (std::size_t i = 0; i < kept; ++i)
        restored += tracks.tracks[i].hasCamIndex(5) && b.tracks.tracks[i].hasCamIndex(5);
    EXPECT_EQ(restored, missing);
    EXPECT_EQ(tracks.tracks[0].index, 0);
    ASSERT_EQ(tracks.tracks.size(), kept + 10);
    for (std::size_t i = kept; i < tracks.tracks.size(); ++i) {
        const std::size_t r = static_cast<std::size_t>(tracks.tracks[i].index);
        EXPECT_GE(r, kept);
        EXPECT_THAT(tracks.tracks[i].p3, velkad::test::EigenNear(b.truePoints[r], 0.5));
    }
}

TEST(MatchIntegration, CameraBlocksAreTheConnectedGroups)
{
    auto b = makeSyntheticBlock();
    // Tracks of three observations within cameras 0..2 and within 8..10;
    // cameras 3 and 4 share only two-observation tracks.
    PointTrackVector tracks;
    auto track = [&](std::vector<int> cams) {
        PointTrack t;
        for (int c : cams) {
            CalibratedImagePoint o;
            o.cam = c;
            t.points.push_back(o);
        }
        tracks.tracks.push_back(t);
    };
    track({0, 1, 2});
    track({8, 9, 10});
    track({3, 4});
    for (auto& c : b.cameras.cameras)
        c.block = 77;
    zomra::PointTrackControlVector gcps;
    zomra::PointTrackControl g;
    CalibratedImagePoint m;
    m.cam = 2;
    g.points.push_back(m);
    m.cam = 8;
    m.weight = 0.4; // no inlier: does not join 2 and 8
    g.points.push_back(m);
    gcps.controlPoints.push_back(g);
    InitialProcessing::assignCameraBlocks(tracks, gcps, b.cameras);
    EXPECT_EQ(b.cameras[0].block, b.cameras[2].block);
    EXPECT_EQ(b.cameras[8].block, b.cameras[10].block);
    EXPECT_NE(b.cameras[0].block, b.cameras[8].block);
    EXPECT_NE(b.cameras[0].block, 77);
    EXPECT_EQ(b.cameras[3].block, 77);
    EXPECT_EQ(b.cameras[11].block, 77);
}

TEST(MatchIntegration, RayPairsOfTwoCamerasFromRawTracks)
{
    PointTrackStructVector raw(3);
    auto obs = [](int cam, double x) {
        zomra::RawImagePoint o;
        o.cam = cam;
        o.p2h = Eigen::Vector3d(x, 0, 1);
        return o;
    };
    raw[0].points = {obs(1, 0.1), obs(2, 0.2), obs(4, 0.4)};
    raw[0].filter = 1;
    raw[0].weight = 3.0;
    raw[1].points = {obs(2, 0.5), obs(4, 0.6), obs(4, 0.7)}; // weight not set; the last in camera 4 counts
    raw[2].points = {obs(1, 0.8), obs(4, 0.9)};              // not in camera 2
    zomra::PairSamples<zomra::PairSample> samples;
    samples.add(zomra::PairSample()); // emptied first
    std::vector<std::uint64_t> indices = {42};
    InitialProcessing::pointPairsFromTracks(raw, samples, indices, 2, 4);
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1}));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_DOUBLE_EQ(samples.pairs[0].weight, 1.0);
    EXPECT_EQ(samples.pairs[0].second.x(), 0.4);
    EXPECT_EQ(samples.pairs[1].weight, 0.0);
    EXPECT_EQ(samples.pairs[1].second.x(), 0.7);
    EXPECT_EQ(samples.numFiltered, 1u);
}
