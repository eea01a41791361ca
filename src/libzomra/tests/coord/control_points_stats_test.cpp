// Which control points count in the error statistics, and how
// computeStats sorts and accumulates them.

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/coord/control_points_stats.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_initial_processing.h"
#include <velkad/test/LogCapture.h>
#include "SyntheticCameras.h"

#include <velkad/test/TestSupport.h>

#include <zomra/log/Log.h>

#include <gtest/gtest.h>

using namespace zomra;

namespace {

PointTrackControl marked(const char* label, GCPType type, int observations, int inliers, int calibrated)
{
    PointTrackControl p;
    p.label = QString::fromLatin1(label);
    p.type = type;
    for (int i = 0; i < observations; ++i) {
        CalibratedImagePoint o;
        o.cam = i;
        p.points.push_back(o);
    }
    p.nrInliers = inliers;
    p.nrCalibratedMarks = calibrated;
    p.xyzError = Eigen::Vector3d(1.0, 2.0, 3.0);
    p.error = 0.5;
    return p;
}

} // namespace

TEST(StatsControlPoints, CountingRule)
{
    struct Case {
        int observations, inliers, calibrated;
        bool counts;
    };
    const Case cases[] = {
        {3, 2, 3, true}, {4, 3, 4, true}, {4, 2, 4, false}, {1, 1, 1, false}, {2, 0, 0, false}, {2, 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inliers << " of " << c.calibrated << ", " << c.observations << " obs");
        EXPECT_EQ(StatsControlPoints::counts(marked("p", GCP_3D, c.observations, c.inliers, c.calibrated)),
                  c.counts);
    }
}

TEST(StatsControlPoints, ComputeStatsSortsAndAccumulates)
{
    PointTrackControlVector v;
    v.controlPoints = {marked("g3", GCP_3D, 3, 3, 3),  marked("g2", GCP_2D, 2, 2, 2),
                       marked("one", GCP_3D, 1, 1, 1), marked("tie", MANUAL_TIE_POINT, 2, 2, 2),
                       marked("chk", CHECK_POINT, 4, 2, 4), marked("mtp", MTP_CHECK_POINT, 2, 2, 2)};
    StatsControlPoints stats;
    velkad::test::LogCapture capture;
    stats.computeStats(v, true);
    EXPECT_EQ(stats.gcpError[0].count(), 2u);
    EXPECT_EQ(stats.gcpError[1].count(), 2u);
    EXPECT_EQ(stats.gcpError[2].count(), 1u);
    EXPECT_EQ(stats.checkPointError[0].count(), 0u);
    EXPECT_EQ(stats.mtpCheckPoints.reprojectionErrorStats().count(), 1u);
    EXPECT_EQ(stats.inliers[GCP_3D].size(), 1u);
    EXPECT_EQ(stats.inliers[MANUAL_TIE_POINT].size(), 1u);
    EXPECT_EQ(stats.outliers[GCP_3D].size(), 1u);
    EXPECT_EQ(stats.outliers[GCP_3D][0].label, QStringLiteral("one"));
    EXPECT_EQ(stats.outliers[CHECK_POINT].size(), 1u);
    EXPECT_EQ(capture.messages(log::info).count(QStringLiteral("-------")), 4);

    // Without reset a second set adds to the first; with reset it replaces it.
    stats.computeStats(v, false);
    EXPECT_EQ(stats.gcpError[0].count(), 4u);
    EXPECT_EQ(stats.outliers[GCP_3D].size(), 2u);
    stats.computeStats(v, true);
    EXPECT_EQ(stats.gcpError[0].count(), 2u);
    EXPECT_EQ(stats.outliers[GCP_3D].size(), 1u);
}

// ---- re-triangulation from the marks ---------------------------------------------

namespace {

const Eigen::Vector3d kGround(5.0, 3.0, 0.0);

// A point of `type` seen by cameras 0..n-1 of `cams` at its exact marks,
// each mark moved by `offsets[i]` when given.
PointTrackControl seenPoint(const CameraImageVector& cams, const char* label, GCPType type, int n,
                            const std::vector<Eigen::Vector2d>& offsets = {})
{
    PointTrackControl p;
    p.label = QString::fromLatin1(label);
    p.type = type;
    for (int i = 0; i < n; ++i)
        p.points.push_back(velkad::test::markOf(cams, i, kGround,
                                        static_cast<size_t>(i) < offsets.size() ? offsets[static_cast<size_t>(i)]
                                                                                : Eigen::Vector2d::Zero()));
    return p;
}

} // namespace

TEST(ControlPointProjection, ErrorWeightAndCounters)
{
    CameraImageVector cams = velkad::test::nadirCameras(4);
    cams[3].enabled = 0; // not usable
    PointTrackControl p = seenPoint(cams, "g", GCP_3D, 4, {{0, 0}, {3, 4}, {0, 0}, {0, 0}});
    p.p3 = kGround;
    p.points[2].weight = 0.4; // not an inlier
    InitialProcessing::computeProjectionErrorWeight(cams, p, false);
    EXPECT_EQ(p.nrCalibratedMarks, 3);
    EXPECT_EQ(p.nrInliers, 2);
    EXPECT_NEAR(p.error, 2.5, 1e-9); // (0 + 5) / 2
    EXPECT_EQ(InitialProcessing::gcpNoVisibleCams(p, cams), 3u);

    // A point behind the cameras cannot be seen: its marks get weight 0.
    p.p3 = Eigen::Vector3d(5.0, 3.0, 200.0);
    InitialProcessing::computeProjectionErrorWeight(cams, p, false);
    EXPECT_EQ(p.nrInliers, 0);
    EXPECT_EQ(p.error, -1.0);
    EXPECT_EQ(p.points[0].weight, 0.0);

    PointTrackControl single = seenPoint(cams, "s", GCP_3D, 1);
    InitialProcessing::computeProjectionErrorWeight(cams, single, false);
    EXPECT_EQ(single.error, -1.0);
    EXPECT_EQ(single.nrCalibratedMarks, 0);
}

TEST(StatsControlPoints, ReWeightedStatsRetriangulateFromTheMarks)
{
    const CameraImageVector cams = velkad::test::nadirCameras(5);
    ProcCoordConverter conv; // offset 0: the processing frame is the output system
    PointTrackControlVector v;
    // A 3D GCP whose last mark is 60 px off, surveyed 0.1 m east of where
    // its marks put it.
    PointTrackControl g = seenPoint(cams, "g3", GCP_3D, 5, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {60, -40}});
    g.xyz = kGround + Eigen::Vector3d(0.1, 0.0, 0.0);
    PointTrackControl flat = seenPoint(cams, "g2", GCP_2D, 3);
    flat.xyz = kGround + Eigen::Vector3d(0.0, -0.2, 7.0);
    PointTrackControl check = seenPoint(cams, "mtp", MTP_CHECK_POINT, 3);
    for (PointTrackControl* p : {&g, &flat, &check}) {
        p->p3 = Eigen::Vector3d(40.0, -30.0, 12.0); // far from the truth
        for (CalibratedImagePoint& o : p->points)
            o.weight = 0.0; // reset before re-triangulating
        v.controlPoints.push_back(*p);
    }

    StatsControlPoints stats;
    stats.computeReWeightedStats(cams, conv, v);

    const PointTrackControl& a = v.controlPoints[0];
    EXPECT_THAT(a.p3, velkad::test::EigenNear(kGround, 1e-4));
    EXPECT_THAT(a.xyzError, velkad::test::EigenNear(Eigen::Vector3d(0.1, 0.0, 0.0), 1e-4));
    EXPECT_EQ(a.nrCalibratedMarks, 5);
    EXPECT_EQ(a.nrInliers, 4);
    EXPECT_LT(a.points[4].weight, 0.5);
    EXPECT_TRUE(a.projected3dPosition);
    EXPECT_NEAR(a.error, 0.0, 1e-3);

    const PointTrackControl& b = v.controlPoints[1];
    EXPECT_THAT(b.xyzError, velkad::test::EigenNear(Eigen::Vector3d(0.0, -0.2, 0.0), 1e-4));
    EXPECT_EQ(stats.gcpError[0].count(), 2u);
    EXPECT_EQ(stats.gcpError[2].count(), 1u);
    EXPECT_NEAR(stats.gcpError[0].avg(), 0.05, 1e-4);

    const PointTrackControl& c = v.controlPoints[2];
    EXPECT_EQ(c.xyzError, Eigen::Vector3d::Zero());
    for (int cam = 0; cam < 3; ++cam)
        EXPECT_NEAR(stats.mtpCheckPoints.getObservationError(QStringLiteral("mtp"), cam), 0.0, 1e-3);
    EXPECT_EQ(stats.mtpCheckPoints.reprojectionErrorStats().count(), 1u);
    EXPECT_EQ(stats.inliers[MTP_CHECK_POINT].size(), 1u);
}
