#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "SyntheticBlock.h"

#include <velkad/test/TestSupport.h>

#include <algorithm>
#include <set>

using zomra::CalibratedImagePoint;
using zomra::InitialProcessing;
using zomra::PointTrack;
using zomra::PointTrackVector;
using velkad::test::makeSyntheticBlock;

namespace {

// The track's (camera, keypoint) pairs.
std::set<std::pair<int, int>> keys(const PointTrack& t)
{
    std::set<std::pair<int, int>> k;
    for (const CalibratedImagePoint& o : t.points)
        k.insert({o.cam, o.feat});
    return k;
}

} // namespace

TEST(ConsistentTracks, FragmentsMergeAndPlantedOutliersGo)
{
    velkad::test::SyntheticBlockOptions opt;
    opt.points = 120;
    const auto b = makeSyntheticBlock(opt);
    PointTrackVector input;
    std::size_t fragmented = 0, planted = 0;
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i) {
        const PointTrack& t = b.tracks.tracks[i];
        if (t.points.size() >= 4 && i % 2 == 0) {
            // Two fragments sharing one keypoint, as two match chains give.
            PointTrack a = t, c = t;
            const std::size_t k = t.points.size() / 2;
            a.points.assign(t.points.begin(), t.points.begin() + static_cast<std::ptrdiff_t>(k + 1));
            c.points.assign(t.points.begin() + static_cast<std::ptrdiff_t>(k), t.points.end());
            input.tracks.push_back(a);
            input.tracks.push_back(c);
            ++fragmented;
        } else {
            input.tracks.push_back(t);
        }
        if (i % 5 == 1) {
            // A contradicting track: one keypoint of this track and a mark
            // far off in another image.
            PointTrack bad;
            bad.p3 = t.p3 + Eigen::Vector3d(4.0, -3.0, 0.0);
            bad.points.push_back(t.points.back());
            CalibratedImagePoint far = t.points.front();
            far.feat = 100000 + static_cast<int>(i);
            far.p2 += Eigen::Vector2d(60.0, 45.0);
            bad.points.push_back(far);
            input.tracks.push_back(bad);
            ++planted;
        }
        if (i % 7 == 3)
            input.tracks.push_back(t); // an exact duplicate
    }
    ASSERT_GT(fragmented, 10u);
    ASSERT_GT(planted, 10u);

    InitialProcessing::computeConsistentTracks(input, b.cameras, 2.0);

    // One track per true point, with all its observations again.
    ASSERT_EQ(input.tracks.size(), b.tracks.tracks.size());
    std::set<std::set<std::pair<int, int>>> expected, got;
    for (const PointTrack& t : b.tracks.tracks)
        expected.insert(keys(t));
    for (const PointTrack& t : input.tracks)
        got.insert(keys(t));
    EXPECT_EQ(got, expected);
    // Each keypoint in one track only.
    std::set<std::pair<int, int>> used;
    for (const PointTrack& t : input.tracks)
        for (const auto& k : keys(t))
            EXPECT_TRUE(used.insert(k).second);
}

TEST(ConsistentTracks, SharedKeypointGoesToTheTrackOfLeastError)
{
    const auto b = makeSyntheticBlock();
    // Three tracks share camera a's keypoint and use different cameras
    // otherwise, with errors in the order 5, 1, 7 (by their offsets).
    const PointTrack& base = *std::find_if(b.tracks.tracks.begin(), b.tracks.tracks.end(),
                                           [](const PointTrack& t) { return t.points.size() >= 4; });
    PointTrackVector v;
    const double offsets[3] = {5.0, 1.0, 7.0};
    for (int k = 0; k < 3; ++k) {
        PointTrack t;
        t.p3 = base.p3;
        t.points.push_back(base.points[0]);
        CalibratedImagePoint o = base.points[static_cast<std::size_t>(k + 1)];
        o.p2 += Eigen::Vector2d(offsets[k] * 1.5, 0.0); // beyond 9 px for the larger ones: no merge
        o.feat = 5000 + k;
        t.points.push_back(o);
        v.tracks.push_back(t);
    }
    InitialProcessing::computeConsistentTracks(v, b.cameras, 0.01);
    ASSERT_EQ(v.tracks.size(), 1u);
    EXPECT_EQ(v.tracks[0].points[1].feat, 5001);
}
