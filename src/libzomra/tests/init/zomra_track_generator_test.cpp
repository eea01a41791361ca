#include "libzomra/init/zomra_track_generator.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <zomra/camera/Projection.h>

#include <gtest/gtest.h>

#include <map>

namespace zomra {
namespace {

// n images of 2000 x 1500 px, enabled, not calibrated.
CameraImageVector images(std::size_t n)
{
    auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    CameraImageVector cams;
    for (std::size_t i = 0; i < n; ++i) {
        CameraImage c(CalibCamera(model, ShutterGlobal));
        c.setPath(QStringLiteral("/img/%1.jpg").arg(i));
        cams.cameras.push_back(c);
    }
    return cams;
}

// count keypoints per image on a grid, shifted by `shift` pixels in image k.
TrackKeypoints keypoints(std::size_t n, std::size_t count, float shift = 10.0f)
{
    TrackKeypoints kp(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < count; ++k)
            kp[i].emplace_back(float(k % 40) * 40.0f + shift * float(i), float(k / 40) * 20.0f, 1.5f);
    return kp;
}

std::vector<DMatch> straight(std::uint32_t n, std::uint32_t offsetA = 0, std::uint32_t offsetB = 0)
{
    std::vector<DMatch> m;
    for (std::uint32_t k = 0; k < n; ++k)
        m.emplace_back(k + offsetA, k + offsetB, 1.0f);
    return m;
}

TEST(TrackGenerator, NoPairsGiveNoTracks)
{
    CameraImageVector cams = images(2);
    velkad::test::LogCapture log;
    EXPECT_TRUE(TrackGenerator::buildTracks(cams, {}, {}, keypoints(2, 5), 0.9).empty());
    EXPECT_TRUE(log.has(log::info, QStringLiteral("Build tracks maxTotMatches: 0")));
}

TEST(TrackGenerator, JoinsMatchesWithStrengthWeightsAndNeverMerges)
{
    CameraImageVector cams = images(4);
    const TrackKeypoints kp = keypoints(4, 10);
    // Pair 0: keypoints 0..3 of image 0 with 0..3 of image 2, and keypoint 0
    // of image 0 once more, with keypoint 5 of image 2.
    // Pair 1: image 2's 0 and 5 with image 3's 0 and 1 (two tracks; 5 is in
    // track 0 only through the map, which keeps its first track).
    // Pair 2: image 1's keypoint 7 with image 3's keypoint 1, which is in a
    // track already: image 1 joins it.
    const TrackPairs pairs{{0, 2}, {2, 3}, {1, 3}};
    std::vector<DMatch> first = straight(4);
    first.emplace_back(0, 5, 1.0f);
    const TrackMatches matches{first, {DMatch(0, 0, 1.f), DMatch(5, 1, 1.f)}, {DMatch(7, 1, 1.f)}};
    const PointTrackStructVector tracks = TrackGenerator::buildTracks(cams, pairs, matches, kp, 1.0);
    ASSERT_EQ(tracks.size(), 5u);
    // Track 0: (0,0), (2,0), then (3,0) from pair 1; the repeated keypoint 0
    // of image 0 cannot add a second observation of image 2.
    ASSERT_EQ(tracks[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(tracks[0].weight, 2.0 + 1.0);
    EXPECT_EQ(tracks[0].points[2].cam, 3);
    EXPECT_EQ(tracks[0].points[2].p2h, Eigen::Vector3d::Zero());
    EXPECT_DOUBLE_EQ(tracks[3].weight, 2.0 * 2.0 / 5.0); // match 3 of 5
    // Track 4: (2,5) and (3,1) from match 1 of 2, then (1,7).
    ASSERT_EQ(tracks[4].points.size(), 3u);
    EXPECT_DOUBLE_EQ(tracks[4].weight, 2.0 * 0.5 + 1.0);
    EXPECT_EQ(tracks[4].points[2].cam, 1);
    EXPECT_EQ(tracks[4].points[2].feat, 7);
    EXPECT_FLOAT_EQ(float(tracks[4].points[2].p2.x()), kp[1][7].x());
    EXPECT_EQ(tracks[4].points[2].scale, 1.5);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(cams[std::size_t(c)].enabled, 2);
}

// Every (image, keypoint) appears in at most one raw track: a match whose
// two keypoints are already in two different tracks joins nothing, so no
// keypoint chains two tracks together.
TEST(TrackGenerator, AMatchBetweenTwoTracksLeavesBothAsTheyAre)
{
    CameraImageVector cams = images(3);
    const TrackKeypoints kp = keypoints(3, 10);
    // Track 0 from pair (0,1), track 1 from pair (0,2); pair (1,2) then
    // matches image 1's keypoint of track 0 with image 2's of track 1.
    const TrackPairs pairs{{0, 1}, {0, 2}, {1, 2}};
    const TrackMatches matches{{DMatch(0, 0, 1.f)}, {DMatch(1, 0, 1.f)}, {DMatch(0, 0, 1.f)}};
    const PointTrackStructVector tracks = TrackGenerator::buildTracks(cams, pairs, matches, kp, 1.0);
    ASSERT_EQ(tracks.size(), 2u);
    for (const PointTrackStruct& t : tracks) {
        EXPECT_EQ(t.points.size(), 2u);
        EXPECT_DOUBLE_EQ(t.weight, 2.0);
    }
    EXPECT_FALSE(tracks[0].hasCamIndex(2));
    EXPECT_FALSE(tracks[1].hasCamIndex(1));
}

TEST(TrackGenerator, UseFactorAndRatioChooseTheMatchesOfLargeProjects)
{
    CameraImageVector cams = images(4);
    const TrackKeypoints kp = keypoints(4, 600);
    // Best counts: 300 in images 0 and 2, 240 in image 3. Pair (2,3) has
    // 80 % of its L = 300 and uses floor(0.72 * 240) = 172 matches; pair (0,3)
    // has 5 % and none.
    const TrackPairs pairs{{0, 2}, {2, 3}, {0, 3}, {5, 1}};
    const TrackMatches matches{straight(300), straight(240, 300, 0), straight(15, 400, 400), straight(20)};
    velkad::test::LogCapture log;
    EXPECT_EQ(TrackGenerator::buildTracks(cams, pairs, matches, kp, 0.9).size(), 270u + 172u);
    EXPECT_TRUE(log.has(log::warning, QStringLiteral("Pair index mismatch 5 4")));
    // At most 250 matches per pair: every match counts (12 of 250 stay below
    // the 5 % limit).
    const TrackMatches small{straight(250), straight(200, 300, 0), straight(12, 400, 400), {}};
    EXPECT_EQ(TrackGenerator::buildTracks(cams, pairs, small, kp, 0.9).size(), 250u + 200u);
    const TrackMatches above{straight(250), straight(200, 300, 0), straight(13, 400, 400), {}};
    EXPECT_EQ(TrackGenerator::buildTracks(cams, pairs, above, kp, 0.9).size(), 250u + 200u + 13u);
}

TEST(TrackGenerator, NearlyRepeatedImagesAreDisabled)
{
    // Images 0, 1, 2 repeat each other (shift 1 px); image 3 moved on.
    CameraImageVector cams = images(5);
    TrackKeypoints kp = keypoints(5, 20, 1.0f);
    for (auto& k : kp[3])
        k.x() += 50.0f;
    const TrackPairs pairs{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 2}};
    const TrackMatches matches{straight(10), straight(10), straight(10), straight(9), straight(10)};
    for (auto& k : kp[4])
        k.x() = kp[3][&k - &kp[4][0]].x();
    const PointTrackStructVector tracks = TrackGenerator::buildTracks(cams, pairs, matches, kp, 1.0);
    EXPECT_EQ(cams[0].enabled, 0);
    EXPECT_EQ(cams[1].enabled, 0);
    EXPECT_EQ(cams[2].enabled, 2);
    EXPECT_EQ(cams[3].enabled, 2); // 9 matches: no test
    for (const PointTrackStruct& t : tracks)
        for (const RawImagePoint& o : t.points)
            EXPECT_GE(o.cam, 2);
    EXPECT_EQ(tracks.size(), 10u);
}

TEST(TrackGenerator, InitCheckerUsesTheListedPairsAndTheirShare)
{
    const TrackPairs pairs{{0, 1}, {1, 2}, {0, 2}};
    const TrackMatches matches{straight(100), straight(50), {}};
    const std::vector<std::uint64_t> listed{1, 0};
    const InitTrackChecker c9(listed, 0.9, 3, pairs, matches);
    EXPECT_EQ(c9.noPairs(), 2u);
    EXPECT_EQ(c9.pairAt(0), 1u);
    EXPECT_EQ(c9.noMatches(0), 90u);
    EXPECT_EQ(c9.noMatches(1), 36u); // n / L = 0.5: floor(0.72 * 50)
    EXPECT_EQ(c9.noMatches(2), 0u);
    const InitTrackChecker c1(listed, 1.0, 3, pairs, matches);
    EXPECT_EQ(c1.noMatches(1), 50u);

    // Pair 1 first, with 36 matches; pair 0 then extends those tracks with
    // image 0 and makes 54 new ones. Uncalibrated images take no part.
    CameraImageVector cams = images(3);
    for (std::size_t i = 0; i < 3; ++i)
        cams[i].isCal = true;
    PointTrackStructVector tracks;
    TrackGenerator::addTracks(cams, pairs, matches, keypoints(3, 200), listed, tracks, 0.9);
    ASSERT_EQ(tracks.size(), 90u);
    EXPECT_EQ(tracks[0].points.size(), 3u);
    EXPECT_EQ(tracks[35].points.size(), 3u);
    EXPECT_EQ(tracks[36].points.size(), 2u);
    EXPECT_EQ(tracks[36].points[0].cam, 0);
    EXPECT_EQ(tracks[0].weight, 0.0);
    cams[0].isCal = false;
    PointTrackStructVector none;
    TrackGenerator::addTracks(cams, pairs, matches, keypoints(3, 200), {0}, none, 1.0);
    EXPECT_TRUE(none.empty());
}

// Calibrated block; keypoint k of image i is the projection of track k.
struct Calibrated {
    velkad::test::SyntheticBlock block;
    TrackKeypoints kp;

    Calibrated()
    {
        velkad::test::SyntheticBlockOptions o;
        o.columns = 3;
        o.rows = 1;
        o.points = 100;
        o.noisePx = 0.0;
        block = velkad::test::makeSyntheticBlock(o);
        kp.assign(3, std::vector<Eigen::Vector3f>(block.truePoints.size(), Eigen::Vector3f(-50.f, -50.f, 1.f)));
        for (std::size_t t = 0; t < block.truePoints.size(); ++t)
            for (std::size_t i = 0; i < 3; ++i) {
                Eigen::Vector2d px;
                if (projection::projectCheck(*block.cameras[i].calibCamera, block.truePoints[t], px))
                    kp[i][t] = Eigen::Vector3f(float(px.x()), float(px.y()), 1.f);
            }
    }

    // The tracks seen by all three images.
    std::vector<std::uint32_t> common() const
    {
        std::vector<std::uint32_t> out;
        for (std::size_t t = 0; t < block.truePoints.size(); ++t)
            if (kp[0][t].x() >= 0 && kp[1][t].x() >= 0 && kp[2][t].x() >= 0)
                out.push_back(std::uint32_t(t));
        return out;
    }
};

TEST(TrackGenerator, ReprojectionCheckerTakesConsistentMatchesOnly)
{
    Calibrated c;
    const std::vector<std::uint32_t> common = c.common();
    ASSERT_GT(common.size(), 10u);
    std::vector<DMatch> m01, m12;
    for (std::uint32_t t : common) {
        m01.emplace_back(t, t, 1.f);
        m12.emplace_back(t, t, 1.f);
    }
    // Outliers: a wrong partner in pair (0,1), and in pair (1,2) a keypoint
    // joining a track it does not belong to.
    m01.emplace_back(common[0], common[5], 1.f);
    m12.front() = DMatch(common[0], common[3], 1.f);
    // A keypoint outside the image drops its match.
    c.kp[0].push_back(Eigen::Vector3f(-5.f, 10.f, 1.f));
    c.kp[1].push_back(Eigen::Vector3f(10.f, 10.f, 1.f));
    m01.emplace_back(std::uint32_t(c.kp[0].size() - 1), std::uint32_t(c.kp[1].size() - 1), 1.f);

    PointTrackVector tracks;
    TrackGenerator::addTracks(c.block.cameras, {{0, 1}, {1, 2}}, {m01, m12}, c.kp, 2.5, tracks);
    ASSERT_EQ(tracks.tracks.size(), common.size());
    for (std::size_t k = 0; k < common.size(); ++k) {
        const PointTrack& t = tracks.tracks[k];
        EXPECT_LT((t.p3 - c.block.truePoints[common[k]]).norm(), 0.05) << k;
        EXPECT_LT(t.error, 2.5);
        EXPECT_EQ(t.points.size(), k == 0 ? 2u : 3u) << k;
    }

    // An observation in an image the track has is refused before any work.
    const TrackCheckerReprojectionThreshold checker(0, {}, 2.5);
    PointTrack t = tracks.tracks[1];
    CalibratedImagePoint again = t.points[0];
    EXPECT_FALSE(checker.takeAddedPoint(t, again, 2, c.block.cameras));
    EXPECT_EQ(t.points.size(), 3u);
    // A threshold equal to the error refuses.
    PointTrack pair(2);
    pair.points[0] = tracks.tracks[1].points[0];
    pair.points[1] = tracks.tracks[1].points[1];
    pair.points[1].p2.x() += 3.0;
    PointTrack probe = pair;
    ASSERT_TRUE(TrackCheckerReprojectionThreshold(0, {}, 100.0).takeNewTrack(probe, c.block.cameras));
    EXPECT_FALSE(TrackCheckerReprojectionThreshold(0, {}, probe.error).takeNewTrack(pair, c.block.cameras));
    // A disabled image leaves too few rays to triangulate.
    CameraImageVector cams = c.block.cameras;
    cams[1].enabled = 0;
    PointTrack lone = tracks.tracks[1];
    lone.points.resize(2);
    EXPECT_FALSE(TrackCheckerReprojectionThreshold(0, {}, 100.0).takeNewTrack(lone, cams));
}

// The same for calibrated tracks: two tracks of one scene point (a keypoint
// detected twice in image 1) stay apart when a match of image 0 and image 2
// links them, even though the added observation would fit.
TEST(TrackGenerator, CalibratedTracksShareNoKeypoint)
{
    Calibrated c;
    const std::vector<std::uint32_t> common = c.common();
    ASSERT_GT(common.size(), 10u);
    const std::uint32_t twin = std::uint32_t(c.kp[1].size());
    std::vector<DMatch> m01, m12, m02;
    for (std::uint32_t t : common) {
        m01.emplace_back(t, t, 1.f);
        c.kp[1].push_back(c.kp[1][t]); // the second detection of t in image 1
        m12.emplace_back(twin + std::uint32_t(m12.size()), t, 1.f);
        m02.emplace_back(t, t, 1.f);
    }
    PointTrackVector tracks;
    TrackGenerator::addTracks(c.block.cameras, {{0, 1}, {1, 2}, {0, 2}}, {m01, m12, m02}, c.kp, 2.5, tracks);
    ASSERT_EQ(tracks.tracks.size(), 2 * common.size());
    std::map<std::pair<int, int>, int> uses;
    for (const PointTrack& t : tracks.tracks) {
        EXPECT_EQ(t.points.size(), 2u);
        for (const CalibratedImagePoint& o : t.points)
            EXPECT_EQ(++uses[std::make_pair(o.cam, o.feat)], 1) << o.cam << " " << o.feat;
    }
}

TEST(TrackGenerator, RigCheckerJoinsSecondaryObservationsThroughRelationsOrTheirInlierError)
{
    Calibrated c;
    c.block.cameras[2].setRig(0, 0, 1); // image 2: a secondary rig image
    const std::vector<std::uint32_t> common = c.common();
    ASSERT_GT(common.size(), 10u);
    std::vector<DMatch> m01, m12, m02;
    for (std::uint32_t t : common) {
        m01.emplace_back(t, t, 1.f);
        m12.emplace_back(t, t, 1.f);
        m02.emplace_back(t, t, 1.f);
    }
    m12.front() = DMatch(common[0], common[3], 1.f); // joins a track it does not belong to

    // A secondary rig image never starts a track.
    TwoImageRelationMatrix none;
    PointTrackVector fresh;
    TrackGenerator::addTracksRig(c.block.cameras, {{0, 2}}, {m02}, c.kp, 2.5, 10.0, none, fresh);
    EXPECT_TRUE(fresh.tracks.empty());

    // Without a relation the inlier error decides: the wrong keypoint stays out.
    PointTrackVector tested;
    TrackGenerator::addTracksRig(c.block.cameras, {{0, 1}, {1, 2}}, {m01, m12}, c.kp, 2.5, 10.0, none, tested);
    ASSERT_EQ(tested.tracks.size(), common.size());
    EXPECT_EQ(tested.tracks[0].points.size(), 2u);
    for (std::size_t k = 1; k < common.size(); ++k) {
        ASSERT_EQ(tested.tracks[k].points.size(), 3u) << k;
        EXPECT_EQ(tested.tracks[k].points[2].weight, 1.0); // marked -2 during the run only
    }

    // With a relation between the images every observation joins untested.
    TwoImageRelationMatrix related;
    related.setPairs({{1, 2}}, {});
    related.setRelation(0, std::make_shared<TwoImageRelationEssentialMatrix>());
    PointTrackVector joined;
    TrackGenerator::addTracksRig(c.block.cameras, {{0, 1}, {1, 2}}, {m01, m12}, c.kp, 2.5, 10.0, related, joined);
    ASSERT_EQ(joined.tracks.size(), common.size());
    EXPECT_EQ(joined.tracks[0].points.size(), 3u);
    EXPECT_EQ(joined.tracks[0].points[2].weight, 1.0);
}

} // namespace
} // namespace zomra
