#include "libzomra/init/zomra_bundle_motion_structure.h"

#include "libzomra/bundle/zomra_bundle_generic.h"
#include "libzomra/init/zomra_bundle_generic_entry.h"
#include "libzomra/init/zomra_bundle.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

constexpr double kNoisePx = 0.5;

SyntheticBlockOptions blockOptions()
{
    SyntheticBlockOptions o;
    o.columns = 6;
    o.rows = 5;
    o.spacing = 15.0;
    o.points = 800;
    o.relief = 25.0;
    o.noisePx = kNoisePx;
    o.outlierObservationFraction = 0.1;
    o.seed = 21;
    return o;
}

Eigen::Vector3d centre(const CameraImageVector& cams, std::size_t i)
{
    return cams[i].calibCamera->ext().c;
}

double blockSize(const SyntheticBlock& b)
{
    Eigen::AlignedBox3d box;
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        box.extend(centre(b.cameras, i));
    return box.diagonal().norm();
}

// Moves the poses of the cameras `which` (all when empty) and every point.
void perturb(SyntheticBlock& b, unsigned seed, const std::vector<std::size_t>& which = {}, double pointSigma = 0.2)
{
    std::mt19937 g(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        if (!which.empty() && std::find(which.begin(), which.end(), i) == which.end())
            continue;
        CameraExternals& ext = b.cameras[i].calibCamera->ext();
        std::vector<double> p = ext.parameters();
        for (int k = 0; k < 3; ++k) {
            p[std::size_t(k)] += 0.002 * n(g);
            p[std::size_t(k + 3)] += 0.3 * n(g);
        }
        ext.setParameters(p.data(), OptimExtSix, true);
    }
    for (PointTrack& t : b.tracks.tracks)
        t.p3 += pointSigma * Eigen::Vector3d(n(g), n(g), n(g));
}

using velkad::test::centreError;
using velkad::test::residualStats;

std::vector<double> internals(const SyntheticBlock& b)
{
    return b.cameras[0].calibCamera->model()->parameters();
}

int adjustAll(SyntheticBlock& b, OptimizerType type, int grid = 1)
{
    return BundleMotStr::bundleMotStrLattice(b.tracks, b.cameras, grid, 0.0, 0.01, 1e-5, 100.0, OptimExtSix, -1,
                                             QStringLiteral("Optimize"), type);
}

} // namespace

TEST(BundleMotStrTest, AllCamerasConvergeToTheTruthWithInternalsUntouched)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(blockOptions());
    SyntheticBlock b = truth;
    perturb(b, 3);
    const double before = centreError(truth, b, true);
    const std::vector<double> intBefore = internals(b);
    LogCapture log;
    EXPECT_EQ(adjustAll(b, OptimizerStandard), 1);

    EXPECT_EQ(internals(b), intBefore);
    EXPECT_LT(centreError(truth, b, true), 0.0005 * blockSize(truth)) << "before " << before;
    double rms = 0, down = 0;
    residualStats(b, rms, down);
    EXPECT_NEAR(rms, kNoisePx, 0.1 * kNoisePx);
    EXPECT_GT(down, 0.95);
    EXPECT_TRUE(log.has(log::debug, "Using CLASSIC bundle adjustment"));
    EXPECT_TRUE(log.hasPart(log::debug, "Bundle mot str use: 30 cameras"));
    EXPECT_TRUE(log.hasPart(log::info, "Bund: 0/"));
    EXPECT_TRUE(log.has(log::debug, "Bundle done."));
}

TEST(BundleMotStrTest, SubsetMovesOnlyItsCameras)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(blockOptions());
    SyntheticBlock b = truth;
    const std::vector<std::size_t> moved = {6, 7, 12};
    perturb(b, 5, moved, 0.0);
    std::vector<int> counts(b.cameras.size(), 0);
    for (std::size_t c : moved)
        counts[c] = 10;
    const SyntheticBlock start = b;

    EXPECT_EQ(BundleMotStr::bundleMotStrLattice(b.tracks, b.cameras, counts, 1, 0.0, 0.01, 1e-5, 100.0, OptimExtSix,
                                                -1, QStringLiteral("t"), OptimizerStandard),
              1);
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        if (std::find(moved.begin(), moved.end(), i) == moved.end())
            EXPECT_EQ(b.cameras[i].calibCamera->ext().parameters(), start.cameras[i].calibCamera->ext().parameters())
                << "camera " << i;
    // The fixed cameras hold the frame: the adjusted ones return to the truth
    // without a fit.
    EXPECT_LT(centreError(truth, b, false, moved), 0.0005 * blockSize(truth)) << centreError(truth, start, false, moved);
    // Only tracks that an adjusted camera sees take part.
    for (const PointTrack& t : b.tracks.tracks) {
        bool seen = false;
        for (const CalibratedImagePoint& o : t.points)
            seen = seen || std::find(moved.begin(), moved.end(), std::size_t(o.cam)) != moved.end();
        EXPECT_EQ(t.useInBundle, seen);
    }
}

TEST(BundleMotStrTest, OneCameraMovesOnlyThatCamera)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(blockOptions());
    SyntheticBlock b = truth;
    perturb(b, 6, {7}, 0.0);
    const SyntheticBlock start = b;
    LogCapture log;
    EXPECT_EQ(BundleMotStr::bundleMotStrOne(b.tracks, b.cameras, 7, 0.0, 0.01, 100.0, OptimExtSix, -1,
                                            QStringLiteral("t"), OptimizerStandard),
              1);
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        if (i != 7)
            EXPECT_EQ(b.cameras[i].calibCamera->ext().parameters(), start.cameras[i].calibCamera->ext().parameters());
    EXPECT_LT(centreError(truth, b, false, {7}), 0.0005 * blockSize(truth)) << centreError(truth, start, false, {7});
    for (const PointTrack& t : b.tracks.tracks) {
        EXPECT_EQ(t.useInBundle, t.hasCamIndex(7));
        if (t.useInBundle)
            EXPECT_EQ(t.error, -1.0);
    }
    EXPECT_TRUE(log.hasPart(log::info, "Bundle camera: 7 tracks: "));
    EXPECT_TRUE(log.has(log::debug, "Bundle pair done."));
}

// A re-triangulation in the EM step is what the later steps start from: a
// point far off, which the heavily damped steps cannot move, ends where the
// re-triangulation put it, not back at its old position.
TEST(BundleMotStrTest, ReTriangulatedPointIsKept)
{
    SyntheticBlockOptions o = blockOptions();
    o.outlierObservationFraction = 0.0;
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(o);
    SyntheticBlock b = truth;
    std::size_t k = 0;
    while (!(b.tracks.tracks[k].hasCamIndex(7) && b.tracks.tracks[k].points.size() >= 3))
        ++k;
    b.tracks.tracks[k].p3 += Eigen::Vector3d(4.0, -3.0, 2.0);
    EXPECT_EQ(BundleMotStr::bundleMotStrOne(b.tracks, b.cameras, 7, 0.0, 0.01, 1e10, OptimExtSix, -1,
                                            QStringLiteral("t"), OptimizerStandard),
              1);
    // Off by 5.4 m before; a triangulation of two of its rays is within
    // a few decimetres.
    EXPECT_LT((b.tracks.tracks[k].p3 - truth.truePoints[k]).norm(), 1.0);
}

TEST(BundleMotStrTest, GridThinningReTriangulatesTheTracksLeftOut)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(blockOptions());
    SyntheticBlock b = truth;
    perturb(b, 9);
    EXPECT_EQ(adjustAll(b, OptimizerStandard, 4), 1);
    long out = 0;
    double rms = 0;
    long n = 0;
    for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k) {
        const PointTrack& t = b.tracks.tracks[k];
        // Tracks with planted outliers are refined on all their
        // observations and pulled off by them; leave those out.
        bool planted = false;
        for (bool moved : truth.outlierObservation[k])
            planted = planted || moved;
        if (t.useInBundle || planted)
            continue;
        ++out;
        for (std::size_t j = 0; j < t.points.size(); ++j) {
            rms += projection::projectionError(*b.cameras[std::size_t(t.points[j].cam)].calibCamera, t.p3,
                                               t.points[j].p2)
                       .squaredNorm();
            n += 2;
        }
    }
    ASSERT_GT(out, 0);
    EXPECT_LT(std::sqrt(rms / double(n)), 2.0 * kNoisePx);
}

TEST(BundleMotStrTest, ClassicAndGenericAgree)
{
    bundle::registerGenericBundle();
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(blockOptions());
    SyntheticBlock a = truth;
    perturb(a, 4);
    SyntheticBlock g = a;
    EXPECT_EQ(adjustAll(a, OptimizerStandard), 1);
    EXPECT_EQ(adjustAll(g, OptimizerGeneric), 1);
    // Both recover the truth up to a similarity, and each other.
    const double tol = 0.0005 * blockSize(truth);
    EXPECT_LT(centreError(truth, a, true), tol);
    EXPECT_LT(centreError(truth, g, true), tol);
    EXPECT_LT(centreError(a, g, true), tol);
}

TEST(BundleMotStrTest, UnsupportedOptimizerChangesNothing)
{
    SyntheticBlock b = velkad::test::makeSyntheticBlock(blockOptions());
    perturb(b, 2);
    const SyntheticBlock start = b;
    const std::vector<int> counts(b.cameras.size(), 5);
    const auto bad = static_cast<OptimizerType>(2);
    struct Case
    {
        const char* name;
        log::level level;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"dispatcher", log::debug,
         [&] {
             return BundleMotStr::bundleMotStrLattice(b.tracks, b.cameras, counts, 1, 0.0, 0.01, 1e-5, 100.0,
                                                      OptimExtSix, false, -1, QStringLiteral("t"), bad);
         }},
        {"one camera", log::error,
         [&] {
             return BundleMotStr::bundleMotStrOne(b.tracks, b.cameras, 3, 0.0, 0.01, 100.0, OptimExtSix, -1,
                                                  QStringLiteral("t"), bad);
         }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_TRUE(log.has(c.level, "Unsupported BundleOptimizerType 2")) << c.name;
        for (std::size_t i = 0; i < b.cameras.size(); ++i)
            EXPECT_EQ(b.cameras[i].calibCamera->ext().parameters(), start.cameras[i].calibCamera->ext().parameters());
        for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k)
            EXPECT_EQ(b.tracks.tracks[k].p3, start.tracks.tracks[k].p3);
    }
    // A camera index outside the block is refused.
    EXPECT_EQ(BundleMotStr::bundleMotStrOne(b.tracks, b.cameras, 1000, 0.0, 0.01, 100.0, OptimExtSix, -1,
                                            QStringLiteral("t"), OptimizerStandard),
              0);
}

TEST(BundleMotStrTest, StopRequests)
{
    SyntheticBlock b = velkad::test::makeSyntheticBlock(blockOptions());
    perturb(b, 12);
    const SyntheticBlock start = b;
    const std::vector<int> counts(b.cameras.size(), 5);
    serviceProgress()->stop();
    // Before the adjustment: 0 and nothing moved.
    const int all = adjustAll(b, OptimizerStandard);
    const int subset = BundleMotStr::bundleMotStrLattice(b.tracks, b.cameras, counts, 1, 0.0, 0.01, 1e-5, 100.0,
                                                         OptimExtSix, -1, QStringLiteral("t"), OptimizerStandard);
    bool unchanged = true;
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        unchanged = unchanged &&
                    b.cameras[i].calibCamera->ext().parameters() == start.cameras[i].calibCamera->ext().parameters();
    for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k)
        unchanged = unchanged && b.tracks.tracks[k].p3 == start.tracks.tracks[k].p3;
    // During the iterations: the round in progress ends with its EM step,
    // and the adjustment is written as it stands.
    LogCapture log;
    const int classic = bundleMotStrLatticeClassic(b.tracks, b.cameras, counts, 1, 0.0, 0.01, 1e-5, 100.0, OptimExtSix,
                                                   false, -1, QStringLiteral("t"));
    serviceProgress()->start();
    EXPECT_EQ(all, 0);
    EXPECT_EQ(subset, 0);
    EXPECT_TRUE(unchanged);
    EXPECT_EQ(classic, 1);
    EXPECT_TRUE(log.hasPart(log::info, "Bund: 0/50 "));
    EXPECT_TRUE(log.hasPart(log::debug, "iEM 0 "));
    EXPECT_FALSE(log.hasPart(log::debug, "iEM 1 "));
    EXPECT_TRUE(log.has(log::debug, "Bundle done."));
    EXPECT_NE(b.cameras[0].calibCamera->ext().parameters(), start.cameras[0].calibCamera->ext().parameters());
}

// A pair seen from close range through a focal length 39 % too long, with
// 10 % outliers: no pose fits every observation, and moving points behind
// a camera, where an observation has no error to measure, must not count as
// a better fit. Every observation kept as an inlier still sees its point.
TEST(BundleMotStrTest, PointsDoNotEscapeBehindTheCamerasWhenTheFocalIsWrong)
{
    SyntheticBlockOptions o;
    o.columns = 2;
    o.rows = 1;
    o.spacing = 15.0;
    o.height = 30.0;
    o.points = 400;
    o.relief = 25.0;
    o.noisePx = 0.5;
    o.outlierObservationFraction = 0.1;
    o.seed = 5;
    SyntheticBlock b = velkad::test::makeSyntheticBlock(o);
    std::vector<double> p = b.cameras[0].calibCamera->model()->parameters();
    p[0] *= 1.39; // the model is shared by both cameras
    b.cameras[0].calibCamera->model()->setParameters(p, OptimIntAll, true);
    // The points as the wrong focal length triangulates them.
    for (PointTrack& t : b.tracks.tracks) {
        for (CalibratedImagePoint& q : t.points)
            ASSERT_TRUE(inverseTransform(*b.cameras[std::size_t(q.cam)].calibCamera, q.p2, q.p2h));
        bundle::compute3DPointLinear(t, b.cameras, false);
    }
    const auto notImaged = [&](bool inliersOnly) {
        long n = 0;
        for (const PointTrack& t : b.tracks.tracks)
            for (const CalibratedImagePoint& q : t.points) {
                Eigen::Vector2d px;
                if ((!inliersOnly || q.weight >= 0.5) &&
                    !projection::projectCheck(*b.cameras[std::size_t(q.cam)].calibCamera, t.p3, px))
                    ++n;
            }
        return n;
    };
    const long before = notImaged(false);
    EXPECT_EQ(BundleMotStr::bundleMotStrOne(b.tracks, b.cameras, 1, 0.1, 0.05, 1.0, OptimExtSix, -1,
                                            QStringLiteral("t"), OptimizerStandard),
              1);
    EXPECT_EQ(notImaged(true), 0) << "not imaged before: " << before << ", after: " << notImaged(false);
    long inliers = 0, observations = 0;
    for (const PointTrack& t : b.tracks.tracks)
        for (const CalibratedImagePoint& q : t.points) {
            ++observations;
            inliers += q.weight >= 0.5 ? 1 : 0;
        }
    EXPECT_GT(inliers, observations / 2);
}
