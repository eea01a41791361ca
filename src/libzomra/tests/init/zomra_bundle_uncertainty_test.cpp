#include "libzomra/init/zomra_bundle.h"

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "SyntheticBlock.h"

#include <zomra/camera/Projection.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <random>
#include <vector>

using namespace zomra;
using velkad::test::makeSyntheticBlock;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

constexpr double kNoisePx = 0.5;
constexpr int kRuns = 1500;

SyntheticBlock exactBlock(int points = 20)
{
    SyntheticBlockOptions o;
    o.noisePx = 0.0;
    o.points = points;
    return makeSyntheticBlock(o);
}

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

Eigen::Matrix3d sampleCovariance(const std::vector<Eigen::Vector3d>& xs)
{
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& x : xs)
        mean += x;
    mean /= xs.size();
    Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
    for (const Eigen::Vector3d& x : xs)
        C += (x - mean) * (x - mean).transpose();
    return C / (xs.size() - 1);
}

} // namespace

// The predicted spread of a refined track position against the spread of
// refinements of many noisy copies of its marks.
TEST(BundleUncertainty, TrackSigmaAndEllipsoidMatchMonteCarlo)
{
    const SyntheticBlock b = exactBlock();
    const Eigen::Vector3d X(12.0, 20.0, 0.5);
    const PointTrack truth = exactTrack(b, X, {0, 1, 5, 6});
    Bundle bundler(b.cameras);

    std::mt19937 g(11);
    std::normal_distribution<double> noise(0.0, kNoisePx);
    std::vector<Eigen::Vector3d> estimates;
    Eigen::Vector3d meanSigma = Eigen::Vector3d::Zero();
    double meanS2 = 0.0;
    for (int run = 0; run < kRuns; ++run) {
        PointTrack t = truth;
        for (CalibratedImagePoint& o : t.points)
            o.p2 += Eigen::Vector2d(noise(g), noise(g));
        ASSERT_TRUE(bundler.bundleStr(t, 0.0, false));
        estimates.push_back(t.p3);
        Eigen::Vector3d sigma;
        double s2 = 0.0;
        ASSERT_TRUE(bundler.computeSigma3D(t, sigma, s2));
        meanSigma += sigma.cwiseAbs2();
        meanS2 += s2;
    }
    meanSigma = (meanSigma / kRuns).cwiseSqrt();
    meanS2 /= kRuns;
    const Eigen::Matrix3d mc = sampleCovariance(estimates);
    // The variance of unit weight estimates the image noise.
    EXPECT_NEAR(meanS2, kNoisePx * kNoisePx, 0.1 * kNoisePx * kNoisePx);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(meanSigma[k], std::sqrt(mc(k, k)), 0.1 * std::sqrt(mc(k, k))) << k;

    // The ellipsoid rows are the semi-axes for unit noise: E^T E = N^-1.
    Eigen::Matrix3d E = Eigen::Matrix3d::Zero();
    ASSERT_TRUE(bundle::computeErrorEllipsoidTrack(b.cameras, truth, E));
    const Eigen::Matrix3d predicted = kNoisePx * kNoisePx * E.transpose() * E;
    EXPECT_TRUE(predicted.isApprox(mc, 0.15)) << predicted << "\n\n" << mc;
    EXPECT_GE(E.row(0).norm(), E.row(1).norm());
    EXPECT_GE(E.row(1).norm(), E.row(2).norm());
    RecordProperty("trackSigmaPredicted", std::to_string(meanSigma.z()));
    RecordProperty("trackSigmaMonteCarlo", std::to_string(std::sqrt(mc(2, 2))));
}

// Camera position error from few observations: with the n - 3 divisor the
// mean predicted covariance matches the spread of the estimated centre.
TEST(BundleUncertainty, CameraPositionEllipsoidMatchesMonteCarlo)
{
    const SyntheticBlock b = exactBlock(400);
    const int cam = 5;
    // Five points seen by the camera: ten residuals.
    PointTrackVector tracks;
    for (const PointTrack& t : b.tracks.tracks) {
        if (tracks.tracks.size() == 5)
            break;
        for (const CalibratedImagePoint& o : t.points)
            if (o.cam == cam) {
                PointTrack one;
                one.p3 = t.p3;
                one.points.push_back(o);
                tracks.tracks.push_back(one);
            }
    }
    ASSERT_EQ(tracks.tracks.size(), 5u);

    std::mt19937 g(5);
    std::normal_distribution<double> noise(0.0, kNoisePx);
    std::vector<Eigen::Vector3d> centres;
    Eigen::Matrix3d meanPredicted = Eigen::Matrix3d::Zero();
    for (int run = 0; run < kRuns; ++run) {
        PointTrackVector noisy = tracks;
        for (PointTrack& t : noisy.tracks)
            t.points[0].p2 += Eigen::Vector2d(noise(g), noise(g));
        // Gauss-Newton on the camera centre alone.
        CameraImageVector cams = b.cameras;
        CalibCamera& c = *cams[cam].calibCamera;
        for (int it = 0; it < 5; ++it) {
            Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
            Eigen::Vector3d r = Eigen::Vector3d::Zero();
            for (const PointTrack& t : noisy.tracks) {
                Eigen::RowVector3d jx, jy;
                double ex = 0.0, ey = 0.0;
                compJacPos(c, t.p3, t.points[0].p2.x(), t.points[0].p2.y(), 1.0, jx.data(), jy.data(), ex, ey);
                H += jx.transpose() * jx + jy.transpose() * jy;
                r += jx.transpose() * ex + jy.transpose() * ey;
            }
            c.ext().setTranslation(c.ext().c - H.ldlt().solve(r), true);
        }
        centres.push_back(c.ext().c);
        std::vector<Eigen::Matrix3d> E;
        bundle::computeErrorEllipsoidCameraPos(noisy, cams, E);
        ASSERT_EQ(E.size(), cams.size());
        meanPredicted += E[cam].transpose() * E[cam];
    }
    meanPredicted /= kRuns;
    const Eigen::Matrix3d mc = sampleCovariance(centres);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(std::sqrt(meanPredicted(k, k)), std::sqrt(mc(k, k)), 0.1 * std::sqrt(mc(k, k))) << k;
    EXPECT_TRUE(meanPredicted.isApprox(mc, 0.2)) << meanPredicted << "\n\n" << mc;
    RecordProperty("centreSigmaPredicted", std::to_string(std::sqrt(meanPredicted.trace())));
    RecordProperty("centreSigmaMonteCarlo", std::to_string(std::sqrt(mc.trace())));
}

// Focal length error with poses and points fixed, against the spread of
// focal lengths fitted to noisy marks.
TEST(BundleUncertainty, FocalSigmaMatchesMonteCarlo)
{
    const SyntheticBlock b = exactBlock(60);
    std::mt19937 g(8);
    std::normal_distribution<double> noise(0.0, kNoisePx);
    std::vector<double> focals;
    double meanVar = 0.0, meanCov = 0.0;
    for (int run = 0; run < 400; ++run) {
        PointTrackVector noisy = b.tracks;
        for (PointTrack& t : noisy.tracks)
            for (CalibratedImagePoint& o : t.points)
                o.p2 += Eigen::Vector2d(noise(g), noise(g));
        // One-parameter least squares on the focal length (linear in f).
        CameraImageVector cams = b.cameras;
        double num = 0.0, den = 0.0;
        for (const PointTrack& t : noisy.tracks)
            for (const CalibratedImagePoint& o : t.points) {
                std::vector<double> jx(3), jy(3);
                double ex = 0.0, ey = 0.0;
                compJacInt(*cams[static_cast<std::size_t>(o.cam)].calibCamera, t.p3, o.p2.x(), o.p2.y(), 1.0,
                           jx.data(), jy.data(), ex, ey, OptimIntAll);
                num += jx[0] * ex + jy[0] * ey;
                den += jx[0] * jx[0] + jy[0] * jy[0];
            }
        focals.push_back(1000.0 - num / den);
        Bundle bundler(cams);
        Eigen::VectorXd sigma = Eigen::VectorXd::Constant(1, -1.0);
        bundler.computeErrorCameraInternals(noisy, 0, sigma);
        meanVar += sigma[0] * sigma[0];
        Eigen::MatrixXd C(1, 1);
        bundler.computeErrorEllipsoidCameraInternals(noisy, 0, C);
        meanCov += C(0, 0);
    }
    meanVar /= focals.size();
    meanCov /= focals.size();
    double mean = 0.0, var = 0.0;
    for (double f : focals)
        mean += f / focals.size();
    for (double f : focals)
        var += (f - mean) * (f - mean) / (focals.size() - 1);
    EXPECT_NEAR(mean, 1000.0, 0.05);
    EXPECT_NEAR(meanVar, var, 0.15 * var);
    EXPECT_NEAR(meanCov, meanVar, 1e-9 * meanVar);
    RecordProperty("focalSigmaPredicted", std::to_string(std::sqrt(meanVar)));
    RecordProperty("focalSigmaMonteCarlo", std::to_string(std::sqrt(var)));
}

TEST(BundleUncertainty, TooFewObservationsAndFloors)
{
    SyntheticBlock b = exactBlock();
    const Eigen::Vector3d X(12.0, 20.0, 0.5);
    Bundle bundler(b.cameras);

    // Exact marks: the position lies on every ray.
    PointTrack t = exactTrack(b, X, {0, 1, 5});
    Eigen::Vector3d sigma, axis;
    double s2 = -1.0;
    EXPECT_TRUE(bundler.computeSigma3D(t, sigma, axis, s2));
    EXPECT_LT(axis.norm(), 1e-9);
    EXPECT_LT(s2, 1e-12);
    // Off the rays: the axis reaches the farthest ray.
    t.p3 = X + Eigen::Vector3d(0.3, 0.0, 0.0);
    EXPECT_TRUE(bundler.computeSigma3D(t, sigma, axis, s2));
    EXPECT_GT(axis.norm(), 0.1);
    EXPECT_LT(axis.norm(), 0.31);

    // A disabled camera does not count.
    b.cameras[1].enabled = 0;
    Bundle partial(b.cameras);
    PointTrack two = exactTrack(b, X, {0, 1});
    EXPECT_FALSE(partial.computeSigma3D(two, sigma, s2));
    EXPECT_EQ(sigma, Eigen::Vector3d::Zero());
    Eigen::Matrix3d E = Eigen::Matrix3d::Constant(7.0);
    EXPECT_FALSE(bundle::computeErrorEllipsoidTrack(b.cameras, two, E));
    EXPECT_EQ(E, Eigen::Matrix3d::Constant(7.0));

    // Two observations: n = 4, the variance is the sum of squared residuals.
    b.cameras[1].enabled = 2;
    PointTrack pair = exactTrack(b, X, {0, 5});
    pair.points[0].p2 += Eigen::Vector2d(0.6, 0.0);
    double sse = 0.0;
    for (const CalibratedImagePoint& o : pair.points) {
        double ex = 0.0, ey = 0.0;
        compErr(*b.cameras[static_cast<std::size_t>(o.cam)].calibCamera, X, o.p2.x(), o.p2.y(), 1.0, ex, ey);
        sse += ex * ex + ey * ey;
    }
    EXPECT_TRUE(bundler.computeSigma3D(pair, sigma, s2));
    EXPECT_NEAR(s2, sse, 1e-12);

    // Control point accuracy: marks of weight 0.5 or less are left out; the
    // result never drops below the minimum.
    PointTrackControl p;
    static_cast<PointTrack&>(p) = exactTrack(b, X, {0, 1, 5});
    p.points[1].weight = 0.3;
    p.points[2].weight = 0.5;
    EXPECT_FALSE(bundle::setSigma3D(b.cameras, 0.001, p)) << "too few with weight above 0.5";
    EXPECT_EQ(p.xyzError, Eigen::Vector3d::Ones());
    p.points[2].weight = 0.51;
    EXPECT_TRUE(bundle::setSigma3D(b.cameras, 0.001, p));
    EXPECT_EQ(p.xyzError, Eigen::Vector3d::Constant(0.001)); // exact marks: zero variance
}
