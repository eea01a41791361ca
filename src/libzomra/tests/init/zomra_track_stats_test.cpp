#include "libzomra/init/zomra_track_stats.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "ImageProjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;

namespace {

// Tracks that give image 0 and image i (i = 1..) counts[i - 1] shared tracks.
PointTrackVector sharedTracks(const std::vector<int>& counts)
{
    PointTrackVector v;
    for (std::size_t i = 0; i < counts.size(); ++i)
        for (int k = 0; k < counts[i]; ++k) {
            PointTrack t;
            CalibratedImagePoint a, b;
            a.cam = 0;
            b.cam = int(i + 1);
            t.points = {b, a};
            v.tracks.push_back(t);
        }
    return v;
}

velkad::test::ImageProject projectOf(std::size_t images)
{
    velkad::test::ImageProject p;
    const auto cam = p.addCamera("c", 4, 4);
    for (std::size_t i = 0; i < images; ++i) {
        p.addImage(QStringLiteral("i%1.tif").arg(i), cam, DNone, 1);
        p.cameras[i].isCal = true;
    }
    return p;
}

} // namespace

TEST(TrackStats, PairDistributionsOfOneModel)
{
    constexpr auto NA = TrackStats::kNotAvailable;
    struct Case {
        std::vector<int> shared;
        std::uint64_t median, quartile, max;
    };
    const Case cases[] = {
        {{4}, NA, NA, 4},
        {{5, 9, 7}, 7, NA, 9},
        {{5, 9, 7, 2}, 7, 9, 9},
    };
    for (const Case& c : cases) {
        auto p = projectOf(c.shared.size() + 1);
        TrackStats s;
        s.compute(p.param, p.cameras, sharedTracks(c.shared));
        ASSERT_EQ(s.ids.size(), 1u);
        EXPECT_EQ(s.median(0, 0), c.median);
        EXPECT_EQ(s.upperQuartile(0, 0), c.quartile);
        EXPECT_EQ(s.maximum(0, 0), c.max);
    }
}

TEST(TrackStats, SummariesCountTheRightImagesAndStayFiniteWhenNone)
{
    auto p = projectOf(3);
    p.cameras[2].isCal = false;
    const PointTrackVector tracks = sharedTracks({2, 3});
    TrackStats calibrated;
    calibrated.compute(p.param, p.cameras, tracks);
    EXPECT_EQ(calibrated.overall.max, 5.0); // image 0 is in every track; image 2 is not calibrated
    EXPECT_EQ(calibrated.overall.min, 2.0);

    PointTrackStructVector raw(tracks.tracks.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        for (const auto& o : tracks.tracks[i].points)
            raw[i].points.push_back(o);
    TrackStats rawStats;
    rawStats.compute(p.param, p.cameras, raw);
    EXPECT_EQ(rawStats.overall.min, 2.0);
    EXPECT_EQ(rawStats.overall.max, 5.0);
    EXPECT_DOUBLE_EQ(rawStats.overall.mean, 10.0 / 3.0); // the uncalibrated image counts here

    for (auto& c : p.cameras.cameras)
        c.enabled = 0;
    TrackStats none;
    none.compute(p.param, p.cameras, tracks);
    EXPECT_EQ(none.overall.median, 0.0);
    EXPECT_EQ(none.overall.mean, 0.0);
    EXPECT_EQ(none.overall.min, 0.0);
    EXPECT_EQ(none.overall.max, 0.0);
    EXPECT_TRUE(none.perCamera.empty());
}
