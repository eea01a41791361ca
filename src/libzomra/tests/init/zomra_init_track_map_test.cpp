#include "libzomra/init/zomra_init_track_map.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "SyntheticBlock.h"

#include <velkad/test/TestSupport.h>

using zomra::IdGenerator;
using zomra::InitTrackToCaliTrack;
using zomra::RawImagePoint;

TEST(IdGenerator, IssuesTakesBackTheLastAndRaises)
{
    IdGenerator g(5);
    EXPECT_EQ(g.newId(), 5u);
    EXPECT_EQ(g.newId(), 6u);
    EXPECT_EQ(g.newId(), 7u);
    g.freeId(7);
    g.freeId(5); // not the last issued: nothing
    EXPECT_EQ(g.newId(), 7u);
    g.setMinId(3);
    EXPECT_EQ(g.newId(), 8u);
    g.setMinId(12);
    EXPECT_EQ(g.newId(), 12u);
    IdGenerator zero(0);
    zero.freeId(static_cast<unsigned long>(-1));
    EXPECT_EQ(zero.newId(), 0u);
    g.reset(2);
    EXPECT_EQ(g.newId(), 2u);
}

TEST(InitTrackToCaliTrack, KeypointsMapToTheirCalibratedTracks)
{
    auto b = velkad::test::makeSyntheticBlock();
    // A track of one observation is not mapped.
    zomra::PointTrack lone;
    lone.points.push_back(b.tracks.tracks[0].points[0]);
    lone.points[0].feat = 999999;
    b.tracks.tracks.push_back(lone);
    b.cameras[1].isCal = false;
    const InitTrackToCaliTrack map(b.cameras, b.tracks);

    const auto& t3 = b.tracks.tracks[3];
    RawImagePoint p = t3.points[0];
    if (p.cam == 1)
        p = t3.points[1];
    EXPECT_EQ(map.caliTrackIndex(p), 3);
    RawImagePoint unknown = p;
    unknown.feat = 123456;
    EXPECT_EQ(map.caliTrackIndex(unknown), -1);
    EXPECT_EQ(map.caliTrackIndex(static_cast<RawImagePoint>(lone.points[0])), -1);
    // Uncalibrated camera: -1 even for a calibrated track's keypoint.
    for (const auto& t : b.tracks.tracks)
        for (const auto& o : t.points)
            if (o.cam == 1)
                EXPECT_EQ(map.caliTrackIndex(static_cast<RawImagePoint>(o)), -1);

    // Votes 2, 2 and 1 for tracks 4, 9 and 1: 9 wins the tie.
    zomra::PointTrackStruct raw;
    auto pick = [&](int track, std::size_t k) {
        for (const auto& o : b.tracks.tracks[static_cast<std::size_t>(track)].points)
            if (o.cam != 1 && k-- == 0)
                return static_cast<RawImagePoint>(o);
        return RawImagePoint();
    };
    for (std::size_t k = 0; k < 2; ++k) {
        raw.points.push_back(pick(4, k));
        raw.points.push_back(pick(9, k));
    }
    raw.points.push_back(pick(1, 0));
    EXPECT_EQ(map.caliTrackIndex(raw), 9);
    zomra::PointTrackStruct one;
    one.points.push_back(pick(4, 0));
    EXPECT_EQ(map.caliTrackIndex(one), -1);
}
