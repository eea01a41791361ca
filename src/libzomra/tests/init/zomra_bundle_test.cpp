#include "libzomra/init/zomra_bundle.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace zomra;
using velkad::test::makeSyntheticBlock;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

// A track at X with exact marks in the given cameras.
PointTrack exactTrack(const SyntheticBlock& b, const Eigen::Vector3d& X, const std::vector<int>& cams)
{
    PointTrack t;
    t.p3 = X;
    for (int c : cams) {
        CalibratedImagePoint o;
        o.cam = c;
        const CalibCamera& cc = *b.cameras[static_cast<std::size_t>(c)].calibCamera;
        o.p2 = projection::project2(*cc.model(), cc.ext(), X);
        t.points.push_back(o);
    }
    return t;
}

SyntheticBlock smallBlock()
{
    SyntheticBlockOptions o;
    o.noisePx = 0.0;
    o.points = 20;
    return makeSyntheticBlock(o);
}

// Mean distance of the refined tracks from the truth over the tracks that
// are not planted outlier tracks.
double meanDistance(const SyntheticBlock& b, const PointTrackVector& tracks)
{
    double sum = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < tracks.tracks.size(); ++i) {
        if (b.outlierTrack[i])
            continue;
        sum += (tracks.tracks[i].p3 - b.truePoints[i]).norm();
        ++n;
    }
    return n ? sum / n : 0.0;
}

} // namespace

TEST(Bundle, TriangulationAndRefinementRecoverTheTruthFromNoisyTracks)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.5;
    o.points = 300;
    const SyntheticBlock b = makeSyntheticBlock(o);

    PointTrackVector linear = b.tracks, refined = b.tracks;
    Bundle bundler(b.cameras);
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i) {
        PointTrack& t = linear.tracks[i];
        t.p3 += Eigen::Vector3d(3.0, -2.0, 5.0);
        ASSERT_TRUE(bundle::compute3DPointLinear(t, b.cameras, false));
        EXPECT_EQ(t.error, -1.0);
        refined.tracks[i] = t;
        ASSERT_TRUE(bundler.bundleStr(refined.tracks[i], 0.0, false));
        // The error is the mean squared residual per component: about the
        // noise variance, less the three degrees of freedom taken.
        EXPECT_LT(refined.tracks[i].error, 1.0);
    }
    const double dLinear = meanDistance(b, linear), dRefined = meanDistance(b, refined);
    // Ground sampling: 0.1 m per pixel at 100 m, so 0.5 px noise is some 5 cm.
    EXPECT_LT(dLinear, 0.2);
    EXPECT_LT(dRefined, 0.1);
    EXPECT_LE(dRefined, dLinear * 1.01);
    double mse = 0.0;
    for (const PointTrack& t : refined.tracks)
        mse += t.error;
    mse /= refined.tracks.size();
    EXPECT_NEAR(mse, 0.25, 0.1);
    RecordProperty("meanDistanceLinear", std::to_string(dLinear));
    RecordProperty("meanDistanceRefined", std::to_string(dRefined));
}

TEST(Bundle, RobustTriangulationAndEMDownWeightOutliers)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.5;
    o.points = 300;
    o.outlierObservationFraction = 0.1;
    o.outlierPx = 40.0;
    const SyntheticBlock b = makeSyntheticBlock(o);

    Bundle bundler(b.cameras);
    int outliers = 0, outliersCaught = 0, inliers = 0, inliersKept = 0;
    double distRobust = 0.0, distEM = 0.0;
    int tracksUsed = 0;
    for (std::size_t i = 0; i < b.tracks.tracks.size(); ++i) {
        PointTrack t = b.tracks.tracks[i];
        if (t.points.size() < 4)
            continue;
        t.p3 += Eigen::Vector3d(4.0, 4.0, -6.0);
        ASSERT_TRUE(bundle::compute3DPointLinearRobust(t, b.cameras));
        for (const CalibratedImagePoint& p : t.points)
            EXPECT_TRUE(p.weight == 0.0 || p.weight == 1.0);
        distRobust += (t.p3 - b.truePoints[i]).norm();
        ASSERT_TRUE(bundler.bundleStrEM(t, 0.25, false));
        distEM += (t.p3 - b.truePoints[i]).norm();
        ++tracksUsed;
        for (std::size_t k = 0; k < t.points.size(); ++k) {
            if (b.outlierObservation[i][k]) {
                ++outliers;
                outliersCaught += t.points[k].weight < 0.5;
            } else {
                ++inliers;
                inliersKept += t.points[k].weight >= 0.5;
            }
        }
    }
    ASSERT_GT(tracksUsed, 50);
    ASSERT_GT(outliers, 50);
    EXPECT_EQ(outliersCaught, outliers);
    EXPECT_GT(inliersKept, 0.97 * inliers);
    EXPECT_LT(distEM / tracksUsed, 0.1);
    EXPECT_LT(distEM, distRobust);
    RecordProperty("outliersCaught", std::to_string(outliersCaught) + "/" + std::to_string(outliers));
    RecordProperty("inliersKept", std::to_string(inliersKept) + "/" + std::to_string(inliers));
    RecordProperty("meanDistanceRobust", std::to_string(distRobust / tracksUsed));
    RecordProperty("meanDistanceEM", std::to_string(distEM / tracksUsed));
}

TEST(Bundle, NoiseWeightedRefinementGivesInlierProbabilities)
{
    SyntheticBlock b = smallBlock();
    const Eigen::Vector3d X(20.0, 20.0, 1.0);
    PointTrack t = exactTrack(b, X, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    t.points[2].p2 += Eigen::Vector2d(100.0, 0.0); // outlier
    t.points[3].weight = -1.0;                      // excluded: not refined, weight kept
    t.points[3].p2 += Eigen::Vector2d(0.0, 80.0);
    b.cameras[5].enabled = 0;                       // unusable camera
    t.p3 = X + Eigen::Vector3d(0.3, -0.2, 0.5);

    GaussNoise<double, 2> noise;
    noise.covariance = Eigen::Matrix2d::Identity() * 16.0;
    noise.minVariance = 0.01;
    noise.inverse();
    ASSERT_TRUE(bundle::bundleStructure(t, b.cameras, noise, 0.0));
    EXPECT_EQ(t.points[5].weight, 0.0);
    EXPECT_EQ(t.points[3].weight, -1.0);
    EXPECT_LT(t.points[2].weight, 1e-6);
    for (std::size_t k : {0, 1, 4, 6, 7, 8, 9, 10, 11}) {
        EXPECT_GT(t.points[k].weight, 0.3) << k; // pulled a little by the outlier
        EXPECT_LT(t.points[k].weight, 1.0) << k;
    }
}

TEST(Bundle, TakesOverAnImprovingStepThatMeetsTheTarget)
{
    const SyntheticBlock b = smallBlock();
    const Eigen::Vector3d X(25.0, 10.0, 0.5);
    PointTrack t = exactTrack(b, X, {0, 1, 4, 5});
    const Eigen::Vector3d start = X + Eigen::Vector3d(0.5, 0.5, 1.0);
    t.p3 = start;
    double startError = 0.0;
    for (const CalibratedImagePoint& o : t.points) {
        double ex = 0.0, ey = 0.0;
        compErr(*b.cameras[static_cast<std::size_t>(o.cam)].calibCamera, start, o.p2.x(), o.p2.y(), 1.0, ex, ey);
        startError += (ex * ex + ey * ey) / (2.0 * t.points.size());
    }

    // The first step already meets a huge target; the improved position and
    // its error are kept, not the start.
    PointTrack first = t;
    ASSERT_TRUE(bundle::bundleStructure(first, b.cameras, 1e9));
    EXPECT_LT((first.p3 - X).norm(), (start - X).norm());
    EXPECT_LT(first.error, startError);

    PointTrack full = t;
    ASSERT_TRUE(bundle::bundleStructure(full, b.cameras, 0.0));
    EXPECT_LT((full.p3 - X).norm(), 1e-6);
    EXPECT_LT(full.error, 1e-10);
}

TEST(Bundle, ObservationSelection)
{
    SyntheticBlock b = smallBlock();
    const Eigen::Vector3d X(15.0, 30.0, -0.5);
    const Eigen::Vector3d start = X + Eigen::Vector3d(0.2, 0.1, -0.4);

    // Nothing to refine: no observations, or a single usable one.
    PointTrack empty;
    EXPECT_FALSE(bundle::bundleStructure(empty, b.cameras, 0.0));
    EXPECT_EQ(empty.error, -1.0);
    EXPECT_FALSE(bundle::compute3DPointLinear(empty, b.cameras, false));
    EXPECT_FALSE(bundle::compute3DPointLinearRobust(empty, b.cameras));
    Bundle bundler(b.cameras);
    empty.error = 3.0;
    EXPECT_FALSE(bundler.bundleStrEM(empty, 1.0, false));
    EXPECT_EQ(empty.error, 3.0);

    b.cameras[1].isCal = false;
    PointTrack single = exactTrack(b, X, {0, 1});
    EXPECT_FALSE(bundle::bundleStructure(single, b.cameras, 0.0));
    EXPECT_EQ(single.error, -1.0);

    // An outlier of weight 0.49 is left out on inliers only, one of 0.5 is
    // used; a negative weight is left out always.
    b.cameras[1].isCal = true;
    struct Case
    {
        double weight;
        bool inliersOnly;
        bool exact; // the refinement lands on X (the outlier was left out)
    };
    for (const Case c : {Case{0.49, true, true}, Case{0.5, true, false}, Case{0.0, false, false},
                         Case{-1.0, false, true}, Case{-1.0, true, true}}) {
        SCOPED_TRACE(c.weight);
        SCOPED_TRACE(c.inliersOnly);
        PointTrack t = exactTrack(b, X, {0, 1, 4, 5});
        t.points[3].p2 += Eigen::Vector2d(15.0, -10.0);
        t.points[3].weight = c.weight;
        t.p3 = start;
        const bool ok = c.inliersOnly ? bundle::bundleStructureInlier(t, b.cameras, 0.0)
                                      : bundle::bundleStructure(t, b.cameras, 0.0);
        ASSERT_TRUE(ok);
        EXPECT_EQ((t.p3 - X).norm() < 1e-6, c.exact) << (t.p3 - X).norm();
        PointTrack lin = exactTrack(b, X, {0, 1, 4, 5});
        lin.points[3].p2 += Eigen::Vector2d(15.0, -10.0);
        lin.points[3].weight = c.weight;
        ASSERT_TRUE(bundle::compute3DPointLinear(lin, b.cameras, c.inliersOnly));
        EXPECT_EQ((lin.p3 - X).norm() < 1e-6, c.exact) << (lin.p3 - X).norm();
    }
}

TEST(Bundle, LinearTriangulationOfTwoRaysIsTheirMidpoint)
{
    const SyntheticBlock b = smallBlock();
    const Eigen::Vector3d X(10.0, 10.0, 0.0);
    PointTrack t = exactTrack(b, X, {0, 5});
    // Move one mark so the rays no longer meet: the result is the midpoint
    // of their closest points.
    t.points[1].p2 += Eigen::Vector2d(0.0, 5.0);
    ASSERT_TRUE(bundle::compute3DPointLinear(t, b.cameras, false));
    Eigen::Vector3d o[2], d[2];
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(projection::get3DRayFromOrigin2ImagePoint(
            *b.cameras[static_cast<std::size_t>(t.points[static_cast<std::size_t>(k)].cam)].calibCamera,
            t.points[static_cast<std::size_t>(k)].p2, d[k], o[k]));
    // Closest points of the two lines.
    const Eigen::Vector3d w = o[0] - o[1];
    const double a = d[0].dot(d[0]), bb = d[0].dot(d[1]), c = d[1].dot(d[1]), dd = d[0].dot(w), e = d[1].dot(w);
    const double s = (bb * e - c * dd) / (a * c - bb * bb), u = (a * e - bb * dd) / (a * c - bb * bb);
    const Eigen::Vector3d mid = 0.5 * ((o[0] + s * d[0]) + (o[1] + u * d[1]));
    EXPECT_LT((t.p3 - mid).norm(), 1e-6);
    EXPECT_EQ(t.error, -1.0);
    // Rays were stored on the way.
    EXPECT_FALSE(t.points[0].p2h.isZero());
}

TEST(Bundle, RobustTriangulationWeights)
{
    SyntheticBlock b = smallBlock();
    const Eigen::Vector3d X(20.0, 25.0, 1.0);
    PointTrack t = exactTrack(b, X, {0, 1, 4, 5, 6});
    t.points[4].p2 += Eigen::Vector2d(50.0, 0.0); // outlier
    b.cameras[5].enabled = 0; // counts for agreement, ends with weight 0
    ASSERT_TRUE(bundle::compute3DPointLinearRobust(t, b.cameras));
    EXPECT_LT((t.p3 - X).norm(), 1e-6);
    const std::vector<double> expected{1, 1, 1, 0, 0};
    for (std::size_t k = 0; k < t.points.size(); ++k)
        EXPECT_EQ(t.points[k].weight, expected[k]) << k;

    // With a noise model the weights become inlier probabilities, 0 for
    // the point that does not project into camera 1.
    GaussNoise<double, 2> noise;
    noise.covariance = Eigen::Matrix2d::Identity();
    noise.minVariance = 0.01;
    noise.inverse();
    PointTrack w = exactTrack(b, X, {0, 1, 4, 6});
    w.points[3].p2 += Eigen::Vector2d(50.0, 0.0);
    ASSERT_TRUE(bundle::compute3DPointLinearRobust(w, b.cameras, noise, 1e-5));
    EXPECT_GT(w.points[0].weight, 0.99);
    EXPECT_LT(w.points[3].weight, 1e-6);
}

TEST(Bundle, BundleOverAVectorGivesTheLargestError)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.5;
    o.points = 30;
    const SyntheticBlock b = makeSyntheticBlock(o);
    Bundle bundler(b.cameras);
    PointTrackVector none;
    EXPECT_EQ(bundler.bundleStr(none, 0.0, false), 0.0);
    PointTrackVector tracks = b.tracks;
    tracks.tracks.push_back(PointTrack()); // fails, is left out
    const double largest = bundler.bundleStr(tracks, 0.0, false);
    double expected = 0.0;
    for (std::size_t i = 0; i + 1 < tracks.tracks.size(); ++i)
        expected = std::max(expected, tracks.tracks[i].error);
    EXPECT_EQ(largest, expected);
    EXPECT_GT(largest, 0.0);
    EXPECT_EQ(bundler.nrInliers(tracks.tracks[0]), static_cast<int>(tracks.tracks[0].points.size()));
}

TEST(Bundle, EMOnAControlPointSetsItsProjectedFlag)
{
    const SyntheticBlock b = smallBlock();
    PointTrackControl p = velkad::test::syntheticControlPoint(b, 0, QStringLiteral("g1"));
    p.projected3dPosition = false;
    p.p3 += Eigen::Vector3d(0.2, 0.2, 0.2);
    Bundle bundler(b.cameras);
    velkad::test::LogCapture logs;
    EXPECT_TRUE(bundler.bundleStrEM(p, 16.0, true));
    EXPECT_TRUE(p.projected3dPosition);
    EXPECT_LT((p.p3 - b.truePoints[0]).norm(), 1e-4);
    EXPECT_TRUE(logs.hasPart(log::info, QStringLiteral("Init error ")));
    EXPECT_TRUE(logs.hasPart(log::info, QStringLiteral(" sumWei ")));

    PointTrackControl lone = p;
    lone.points.resize(1);
    EXPECT_FALSE(bundler.bundleStrEM(lone, 16.0, false));
    EXPECT_FALSE(lone.projected3dPosition);
}

TEST(Bundle, AMarkWithoutARayIsDisabledForGood)
{
    SyntheticBlock b = smallBlock();
    // A fisheye whose image circle (some 940 px) leaves the image corners
    // without a ray.
    const double coefficients[3] = {0.0, 0.0, 0.0};
    b.cameras[1].calibCamera->setModel(
        std::make_shared<FisheyeCamera3>(coefficients, 300.0, 0.0, 0.0, 300.0, 1000.0, 750.0, 2000, 1500));
    const Eigen::Vector3d X(20.0, 20.0, 1.0);
    PointTrack t = exactTrack(b, X, {0});
    CalibratedImagePoint corner;
    corner.cam = 1;
    corner.p2 = Eigen::Vector2d(1995.0, 1495.0);
    t.points.push_back(corner);

    velkad::test::LogCapture logs;
    EXPECT_FALSE(bundle::bundleStructure(t, b.cameras, 0.0));
    EXPECT_EQ(t.error, -1.0);
    EXPECT_TRUE(t.points[1].p2h.isZero());
    EXPECT_EQ(t.points[1].weight, 0.0);
    EXPECT_TRUE(logs.has(log::debug, QStringLiteral("could not inverse trans 1995 1495")));
    EXPECT_FALSE(t.points[0].p2h.isZero());
}
