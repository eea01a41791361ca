#include "libzomra/init/zomra_overlap_estimator.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "SyntheticBlock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zomra {
namespace {

velkad::test::SyntheticBlock line(int columns, double spacing, int points = 1500)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = columns;
    o.rows = 1;
    o.spacing = spacing;
    o.points = points;
    o.noisePx = 0.0;
    return velkad::test::makeSyntheticBlock(o);
}

bool noSkip(unsigned long, unsigned long) { return false; }

TEST(OverlapEstimator, NeighboursOverlapAndDistantImagesDoNot)
{
    // Footprints are 200 m wide; cameras 0 and 7 are 280 m apart.
    const auto b = line(8, 40.0);
    OverlapEstimator e(b.cameras, b.tracks);
    for (float v : e.m_overlap)
        EXPECT_EQ(v, -1.0f);
    e.compute(noSkip, false);
    for (unsigned long i = 0; i < 8; ++i)
        EXPECT_GT(e.overlap(i, i), 0.03f) << i; // the ground strip is 20 m wide
    EXPECT_GT(e.overlap(0, 1), 0.5f);
    EXPECT_GT(e.overlap(1, 0), 0.5f);
    EXPECT_EQ(e.overlap(0, 7), 0.0f);
    EXPECT_EQ(e.overlap(7, 0), 0.0f);
    // Nearer images see more of image 3's surface.
    EXPECT_GT(e.overlap(3, 4), e.overlap(3, 5));
    EXPECT_GT(e.overlap(3, 5), e.overlap(3, 6));
}

TEST(OverlapEstimator, AnImageAtTheSamePoseSeesTheWholeSurface)
{
    auto b = line(2, 40.0);
    b.cameras.cameras[1] = b.cameras.cameras[0];
    for (PointTrack& t : b.tracks.tracks)
        for (CalibratedImagePoint& o : t.points)
            o.cam = 0;
    // Observations in three images are needed; the camera of an observation
    // only decides which image the track belongs to.
    for (PointTrack& t : b.tracks.tracks)
        while (t.points.size() < 3)
            t.points.push_back(t.points.front());
    OverlapEstimator e(b.cameras, b.tracks);
    e.compute(noSkip, false);
    EXPECT_GT(e.overlap(0, 0), 0.01f);
    EXPECT_NEAR(e.overlap(0, 1), 1.0f, 1e-6);
    EXPECT_EQ(e.overlap(1, 1), 0.0f); // no track is observed in image 1
}

TEST(OverlapEstimator, TracksOfTwoObservationsBuildNoSurface)
{
    auto b = line(3, 40.0);
    for (PointTrack& t : b.tracks.tracks)
        t.points.resize(std::min<std::size_t>(t.points.size(), 2));
    OverlapEstimator e(b.cameras, b.tracks);
    e.compute(noSkip, false);
    for (unsigned long i = 0; i < 3; ++i)
        for (unsigned long k = 0; k < 3; ++k)
            EXPECT_EQ(e.overlap(i, k), i == k ? 0.0f : -1.0f) << i << "," << k;
}

TEST(OverlapEstimator, SteepTrianglesDoNotCount)
{
    // Camera 0 looks straight down from (0, 0, 100) (within 2 degrees).
    const auto b = line(1, 10.0, 0);
    OverlapEstimator e(b.cameras, b.tracks);
    const std::vector<Eigen::Vector3d> points{{-20, 0, 0}, {20, 0, 0}, {0, 20, 0}, {0, 5, 40}};
    const float flat = e.computeOverlap(0, 0, points, {geom3d::TTriangle<int>(0, 1, 2)});
    EXPECT_NEAR(flat, 400.0f * 100.0f / (2000.0f * 1500.0f), 2e-3f);
    // Seen about 80 degrees off its normal.
    EXPECT_EQ(e.computeOverlap(0, 0, points, {geom3d::TTriangle<int>(0, 1, 3)}), 0.0f);
}

TEST(OverlapEstimator, KeepsEarlierEntriesAndSkipsRigCapturesAndSkippedPairs)
{
    auto b = line(4, 40.0);
    // Images 2 and 3 are one rig capture (3 is the secondary of 2).
    b.cameras[2].setRig(0, -1, 2);
    b.cameras[3].setRig(0, 0, 2);
    OverlapEstimator e(b.cameras, b.tracks);
    e.compute([](unsigned long i, unsigned long k) { return i == 0 && k == 1; }, false);
    EXPECT_EQ(e.overlap(0, 1), -1.0f);
    EXPECT_GT(e.overlap(1, 0), 0.0f);
    EXPECT_EQ(e.overlap(2, 3), -1.0f);
    EXPECT_EQ(e.overlap(3, 2), -1.0f);

    const float kept = e.overlap(1, 0);
    e.m_overlap[1 * 4 + 2] = 0.125f; // a value from an earlier call
    e.compute(noSkip, false);
    EXPECT_GT(e.overlap(0, 1), 0.0f);
    EXPECT_EQ(e.overlap(1, 0), kept);
    EXPECT_EQ(e.overlap(1, 2), 0.125f);
    EXPECT_EQ(e.overlap(2, 3), -1.0f);
}

TEST(OverlapEstimator, UncalibratedOrDisabledImagesKeepTheirRow)
{
    auto b = line(3, 40.0);
    b.cameras[1].isCal = false;
    b.cameras[2].enabled = 0;
    OverlapEstimator e(b.cameras, b.tracks);
    e.compute(noSkip, false);
    EXPECT_GT(e.overlap(0, 0), 0.0f);
    for (unsigned long k = 0; k < 3; ++k) {
        EXPECT_EQ(e.overlap(1, k), -1.0f);
        EXPECT_EQ(e.overlap(2, k), -1.0f);
    }
    EXPECT_EQ(e.overlap(0, 1), -1.0f);
    EXPECT_EQ(e.overlap(0, 2), -1.0f);
}

} // namespace
} // namespace zomra
