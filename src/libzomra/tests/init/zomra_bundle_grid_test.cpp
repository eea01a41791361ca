#include "libzomra/init/zomra_bundle.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "SyntheticBlock.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <set>
#include <vector>

using namespace zomra;
using velkad::test::makeSyntheticBlock;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

const QString kText = QStringLiteral("Filter");

CalibratedImagePoint mark(int cam, double x, double y)
{
    CalibratedImagePoint o;
    o.cam = cam;
    o.p2 = Eigen::Vector2d(x, y);
    return o;
}

PointTrack track(std::vector<CalibratedImagePoint> marks)
{
    PointTrack t;
    t.points = std::move(marks);
    return t;
}

} // namespace

// Every camera's occupied cells keep a track, the kept tracks spread over the
// whole image, and far fewer tracks take part than exist.
TEST(BundleGrid, KeepsAnEvenSpreadOfWellObservedTracks)
{
    SyntheticBlockOptions o;
    o.points = 3000;
    o.noisePx = 0.3;
    SyntheticBlock b = makeSyntheticBlock(o);
    std::vector<int> counts;
    int progress = -1;
    const double division = 5.0;
    Bundle::filterTracksGrid(counts, b.cameras, b.tracks, division, progress, kText);
    ASSERT_EQ(counts.size(), b.cameras.size());

    std::size_t kept = 0;
    std::vector<int> expectedCounts(b.cameras.size(), 0);
    for (const PointTrack& t : b.tracks.tracks)
        if (t.useInBundle) {
            ++kept;
            for (const CalibratedImagePoint& p : t.points)
                ++expectedCounts[static_cast<std::size_t>(p.cam)];
        }
    EXPECT_EQ(counts, expectedCounts);
    EXPECT_LT(kept, b.tracks.tracks.size() / 3);
    EXPECT_GT(kept, 20u);

    // Cells are 400 px; every cell of a camera that sees any track sees a
    // kept one, and the kept one has the most observations there.
    const double cell = 2000.0 / division;
    for (std::size_t c = 0; c < b.cameras.size(); ++c) {
        std::vector<std::size_t> best(static_cast<std::size_t>(division * division), 0);
        std::vector<std::size_t> keptBest(best.size(), 0);
        for (const PointTrack& t : b.tracks.tracks)
            for (const CalibratedImagePoint& p : t.points) {
                if (p.cam != static_cast<int>(c))
                    continue;
                const std::size_t i = static_cast<std::size_t>(static_cast<int>(p.p2.y() / cell) * division
                                                               + static_cast<int>(p.p2.x() / cell));
                if (i >= best.size())
                    continue;
                best[i] = std::max(best[i], t.points.size());
                if (t.useInBundle)
                    keptBest[i] = std::max(keptBest[i], t.points.size());
            }
        for (std::size_t i = 0; i < best.size(); ++i)
            EXPECT_EQ(keptBest[i], best[i]) << "camera " << c << " cell " << i;
    }
}

TEST(BundleGrid, SmallCases)
{
    SyntheticBlockOptions o;
    o.columns = 3;
    o.rows = 1;
    o.points = 0;
    SyntheticBlock b = makeSyntheticBlock(o);
    b.cameras[2].enabled = 0;
    int progress = 50;

    // Cell (0, 0) of camera 0: a two-mark track and a later one of equal
    // length (the earlier wins); a single-mark track never counts; a track
    // kept in two cameras is counted once; camera 2 is disabled.
    PointTrackVector tracks;
    tracks.tracks = {track({mark(0, 10, 10), mark(1, 1500, 1000)}),
                     track({mark(0, 20, 20), mark(1, 1600, 1100)}),
                     track({mark(0, 900, 900)}),
                     track({mark(0, 1900, 1400), mark(1, 1900, 1400), mark(2, 1900, 1400)}),
                     track({mark(2, 10, 10), mark(1, 10, 10)})};
    std::vector<int> counts;
    Bundle::filterTracksGrid(counts, b.cameras, tracks, 2.0, progress, kText);
    std::vector<bool> flags;
    for (const PointTrack& t : tracks.tracks)
        flags.push_back(t.useInBundle);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false, true, false}));
    // In camera 1, track 3 (three marks) beats tracks 0 and 1 in cell (1, 1).
    // Track 4, kept in cell (0, 0) of camera 1, has one usable mark only: that
    // mark is counted, the track stays unflagged.
    EXPECT_EQ(counts, (std::vector<int>{2, 3, 0}));

    // A division of 1 or less flags everything and leaves the counts.
    for (PointTrack& t : tracks.tracks)
        t.useInBundle = false;
    std::vector<int> untouched{7, 7};
    Bundle::filterTracksGrid(untouched, b.cameras, tracks, 1.0, progress, kText);
    EXPECT_EQ(untouched, (std::vector<int>{7, 7}));
    for (const PointTrack& t : tracks.tracks)
        EXPECT_TRUE(t.useInBundle);
}
