#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_generic_entry.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_param.h"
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

SyntheticBlockOptions denseBlock()
{
    SyntheticBlockOptions o;
    o.columns = 6;
    o.rows = 5;
    o.spacing = 15.0;
    o.points = 800;
    o.relief = 25.0; // lets the focal length be told apart from the flying height
    o.noisePx = kNoisePx;
    o.outlierObservationFraction = 0.1;
    o.seed = 11;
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

// Moves every pose and point off the truth and scales the focal length.
void perturb(SyntheticBlock& b, double focalFactor, unsigned seed)
{
    std::mt19937 g(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        CameraExternals& ext = b.cameras[i].calibCamera->ext();
        std::vector<double> p = ext.parameters();
        for (int k = 0; k < 3; ++k) {
            p[std::size_t(k)] += 0.002 * n(g);
            p[std::size_t(k + 3)] += 0.3 * n(g);
        }
        ext.setParameters(p.data(), OptimExtSix, true);
        AbstractCamera& model = *b.cameras[i].calibCamera->model();
        std::vector<double> q = model.parameters();
        q[0] *= focalFactor;
        model.setParameters(q, OptimIntAll, true);
    }
    for (PointTrack& t : b.tracks.tracks)
        t.p3 += 0.2 * Eigen::Vector3d(n(g), n(g), n(g));
}

struct LatticeInputs
{
    PointTrackStructVector raw;
    PointTrackControlVector controls;
    ScaleConstraintVector scales;
    OrientationConstraintVector oris;
    ProcCoordConverter converter;
    Param param;
};

bool adjust(SyntheticBlock& b, LatticeInputs& run, double gpsWeight, double gcpWeight, OptimIntType intType = OptimIntLeading)
{
    const bool ok = bundle::bundleLatticeGPSGCP(run.param, b.tracks, run.raw, run.controls, run.scales, run.oris, b.cameras,
                                       run.converter, intType, OptimExtSix, 0, 0.0, 0.01, 0.1, 100.0, gpsWeight,
                                       1e-8, gcpWeight, 1e-8, -1, QStringLiteral("Optimize"), OptimizerStandard);
    return ok;
}

using velkad::test::centreError;
using velkad::test::residualStats;

void expectConverged(const SyntheticBlock& truth, const SyntheticBlock& b, bool fit)
{
    const double f = b.cameras[0].calibCamera->model()->parameters()[0];
    EXPECT_NEAR(f, 1000.0, 2.0) << "focal"; // 0.2 %
    EXPECT_LT(centreError(truth, b, fit), 0.0005 * blockSize(truth)) << centreError(truth, b, true) << " " << centreError(truth, b, false);
    double rms = 0, down = 0;
    residualStats(b, rms, down);
    EXPECT_NEAR(rms, kNoisePx, 0.1 * kNoisePx);
    EXPECT_GT(down, 0.95);
}

} // namespace

TEST(BundleLatticeTest, FreeBlockConvergesToTheTruth)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(denseBlock());
    SyntheticBlock b = truth;
    perturb(b, 1.01, 3);
    LatticeInputs run;
    LogCapture log;
    ASSERT_TRUE(adjust(b, run, 0.0, 0.0)) << log.messages().mid(0, 80).join('\n').toStdString();
    expectConverged(truth, b, true);

    EXPECT_TRUE(log.hasPart(log::info, "Bundle with GPS GCP: 1 3 div: 0"));
    EXPECT_TRUE(log.hasPart(log::info, "NrMeasGPS: 0 nrMeasGCP: 0"));
    EXPECT_TRUE(log.hasPart(log::info, "Bund: 0/0 E: "));
    EXPECT_TRUE(log.has(log::processing, "Optimize"));
    for (const QString& line : log.messages(log::info))
        EXPECT_FALSE(line.contains("nan") || line.contains("inf")) << line.toStdString();
}

TEST(BundleLatticeTest, GeotagsPullAMovedBlockIntoPlace)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(denseBlock());
    std::mt19937 g(5);
    std::normal_distribution<double> n(0.0, 0.01);
    // The block starts rotated, shifted and scaled away from its geotags.
    const RigidTransform3D T(RotationMatrix(0.02, -0.01, 0.05), Eigen::Vector3d(4.0, -3.0, 2.0), 1.03);
    SyntheticBlock b = velkad::test::transformedBlock(truth, T);
    perturb(b, 1.005, 4);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        b.cameras[i].setXyzPos(centre(truth.cameras, i) + Eigen::Vector3d(n(g), n(g), n(g)));
        b.cameras[i].xyzAccuracy = Eigen::Vector3d(0.01, 0.01, 0.01);
    }
    LatticeInputs run;
    ASSERT_TRUE(adjust(b, run, 1.0, 0.0));
    expectConverged(truth, b, false);
}

TEST(BundleLatticeTest, ControlPointsPullAMovedBlockIntoPlace)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(denseBlock());
    const RigidTransform3D T(RotationMatrix(-0.01, 0.02, 0.03), Eigen::Vector3d(-2.0, 3.0, 1.0), 0.98);
    SyntheticBlock b = velkad::test::transformedBlock(truth, T);
    perturb(b, 0.995, 6);
    LatticeInputs run;
    // Near the corners and the middle of the block.
    unsigned long id = 1;
    for (const Eigen::Vector2d target : {Eigen::Vector2d(0, 0), Eigen::Vector2d(75, 0), Eigen::Vector2d(0, 60),
                                         Eigen::Vector2d(75, 60), Eigen::Vector2d(37, 30)}) {
        std::size_t k = 0;
        for (std::size_t j = 0; j < truth.truePoints.size(); ++j)
            if ((truth.truePoints[j].head<2>() - target).norm() < (truth.truePoints[k].head<2>() - target).norm())
                k = j;
        PointTrackControl c = velkad::test::syntheticControlPoint(truth, k, QStringLiteral("gcp%1").arg(id));
        c.id = id++;
        c.xyz = c.p3;
        c.accuracy = Eigen::Vector3d(0.01, 0.01, 0.01);
        c.p3 = T.transform(c.p3);
        run.controls.controlPoints.push_back(c);
    }
    ASSERT_TRUE(adjust(b, run, 0.0, 1.0));
    expectConverged(truth, b, false);
    for (const PointTrackControl& c : run.controls.controlPoints) {
        EXPECT_TRUE(c.useInBundle);
        EXPECT_LT(c.xyzError.norm(), 0.02);
    }
}

TEST(BundleLatticeTest, ScaleConstraintFixesTheScale)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(denseBlock());
    const RigidTransform3D T(RotationMatrix(0.0, 0.0, 0.0), Eigen::Vector3d::Zero(), 1.05);
    SyntheticBlock b = velkad::test::transformedBlock(truth, T);
    LatticeInputs run;
    const std::size_t a = 0, z = b.tracks.tracks.size() - 1;
    for (std::size_t k : {a, z}) {
        PointTrackControl c = velkad::test::syntheticControlPoint(truth, k, QStringLiteral("tie%1").arg(k));
        c.type = MANUAL_TIE_POINT;
        c.id = k + 1;
        c.p3 = T.transform(c.p3);
        run.controls.controlPoints.push_back(c);
    }
    ScaleConstraint s;
    s.gcpIds = {a + 1, z + 1};
    s.length = (truth.truePoints[a] - truth.truePoints[z]).norm();
    s.accuracy = 0.001;
    run.scales.constraints.push_back(s);
    ASSERT_TRUE(adjust(b, run, 0.0, 1.0, OptimIntNone));

    const double length = (run.controls.controlPoints[0].p3 - run.controls.controlPoints[1].p3).norm();
    EXPECT_NEAR(length / s.length, 1.0, 1e-3);
    const std::size_t last = b.cameras.size() - 1;
    const double span = (centre(b.cameras, 0) - centre(b.cameras, last)).norm();
    const double trueSpan = (centre(truth.cameras, 0) - centre(truth.cameras, last)).norm();
    EXPECT_NEAR(span / trueSpan, 1.0, 2e-3);
    EXPECT_GT(run.scales.constraints[0].weight, 0.5);
}

TEST(BundleLatticeTest, WithoutTiePointMeasurementsTheLogStaysFinite)
{
    // Only manual tie points take part: every track is seen by one camera.
    SyntheticBlock truth = velkad::test::makeSyntheticBlock(denseBlock());
    SyntheticBlock b = truth;
    LatticeInputs run;
    for (std::size_t k = 0; k < 12; ++k) {
        PointTrackControl c = velkad::test::syntheticControlPoint(truth, k * 10, QStringLiteral("m%1").arg(k));
        c.type = MANUAL_TIE_POINT;
        c.id = k + 1;
        run.controls.controlPoints.push_back(c);
    }
    for (PointTrack& t : b.tracks.tracks)
        t.points.resize(1);
    LogCapture log;
    ASSERT_TRUE(adjust(b, run, 0.0, 0.0, OptimIntNone));
    EXPECT_TRUE(log.hasPart(log::info, " atp: 0.0000000000 (0.0000000000) mtp: "));
    for (const QString& line : log.messages(log::info))
        EXPECT_FALSE(line.contains("nan") || line.contains("inf")) << line.toStdString();
}

TEST(BundleLatticeTest, RefusalsAndDispatch)
{
    SyntheticBlock b = velkad::test::makeSyntheticBlock();
    LatticeInputs run;
    PointTrackVector none;
    LogCapture log;
    EXPECT_FALSE(bundle::bundleLatticeGPSGCP(run.param, none, run.raw, run.controls, run.scales, run.oris, b.cameras,
                                             run.converter, OptimIntNone, OptimExtSix, 0, 0.1, 0.01, 0.1, 100.0, 1.0,
                                             1e-8, 0.0, 1e-8, -1, QStringLiteral("t"), OptimizerStandard));
    EXPECT_TRUE(log.has(log::warning, "Bundle GPS GCP has no tracks."));

    const Eigen::Vector3d before = b.tracks.tracks[0].p3;
    EXPECT_FALSE(bundle::bundleLatticeGPSGCP(run.param, b.tracks, run.raw, run.controls, run.scales, run.oris,
                                             b.cameras, run.converter, OptimIntNone, OptimExtSix, 0, 0.1, 0.01, 0.1,
                                             100.0, 1.0, 1e-8, 0.0, 1e-8, -1, QStringLiteral("t"),
                                             static_cast<OptimizerType>(2)));
    // Without the generic adjustment in the program, type 1 fails untouched.
    const bundle::GenericBundleFn installed = bundle::genericBundle();
    bundle::setGenericBundle(nullptr);
    EXPECT_FALSE(bundle::bundleLatticeGPSGCP(run.param, b.tracks, run.raw, run.controls, run.scales, run.oris,
                                             b.cameras, run.converter, OptimIntNone, OptimExtSix, 0, 0.1, 0.01, 0.1,
                                             100.0, 1.0, 1e-8, 0.0, 1e-8, -1, QStringLiteral("t"), OptimizerGeneric));
    bundle::setGenericBundle(installed);
    EXPECT_EQ(b.tracks.tracks[0].p3, before);
}

TEST(BundleLatticeClassicTest, ConvergesToTheTruth)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(denseBlock());
    SyntheticBlock b = truth;
    perturb(b, 1.01, 8);
    PointTrackStructVector raw;
    LogCapture log;
    ASSERT_TRUE(bundle::bundleLattice(b.tracks, raw, b.cameras, 0, 0.0, 0.01, OptimIntLeading, OptimExtSix, -1,
                                      QStringLiteral("Optimize"), OptimizerStandard));
    expectConverged(truth, b, true);
    EXPECT_TRUE(log.hasPart(log::info, "Bundle optInt: 1 optExt: 3 div: 0"));
    EXPECT_TRUE(log.has(log::debug, "Bundle done"));
}

TEST(BundleLatticeClassicTest, NothingToAdjustAndStopRequests)
{
    SyntheticBlock b = velkad::test::makeSyntheticBlock();
    PointTrackStructVector raw;
    LogCapture log;
    EXPECT_TRUE(bundle::bundleLattice(b.tracks, raw, b.cameras, 0, 0.1, 0.01, OptimIntNone, OptimExtNone, 5,
                                      QStringLiteral("t"), OptimizerStandard));
    EXPECT_TRUE(log.has(log::warning, "Nothing to optimize"));

    // A stop request is honoured before the first linearisation; the block
    // keeps its values.
    const Eigen::Vector3d before = b.tracks.tracks[0].p3;
    serviceProgress()->stop();
    const bool result = bundle::bundleLattice(b.tracks, raw, b.cameras, 0, 0.1, 0.01, OptimIntNone, OptimExtSix, 5,
                                              QStringLiteral("t"), OptimizerStandard);
    serviceProgress()->start();
    EXPECT_FALSE(result);
    EXPECT_EQ(b.tracks.tracks[0].p3, before);
}

TEST(BundleLatticeClassicTest, GenericBranchLeavesMissingRaysZero)
{
    SyntheticBlock b = velkad::test::makeSyntheticBlock();
    PointTrackStructVector raw(1);
    RawImagePoint good, bad;
    good.cam = bad.cam = 0;
    good.p2 = Eigen::Vector2d(1000, 750);
    bad.p2 = Eigen::Vector2d(std::nan(""), 1.0);
    bad.p2h = Eigen::Vector3d(5, 5, 5);
    raw[0].points = {good, bad};
    const bundle::GenericBundleFn installed = bundle::genericBundle();
    bundle::setGenericBundle(nullptr);
    EXPECT_FALSE(bundle::bundleLattice(b.tracks, raw, b.cameras, 0, 0.1, 0.01, OptimIntNone, OptimExtSix, -1,
                                       QStringLiteral("t"), OptimizerGeneric));
    bundle::setGenericBundle(installed);
    EXPECT_NEAR(raw[0].points[0].p2h.norm(), 1.0, 1e-9);
    EXPECT_EQ(raw[0].points[1].p2h, Eigen::Vector3d::Zero());
}

TEST(EstimateErrorsTest, UndeterminedInputsFailWithALogLine)
{
    const SyntheticBlock b0 = velkad::test::makeSyntheticBlock();
    struct Case { const char* name; bool sameCamera; int marks; const char* warning; };
    const Case cases[] = {
        {"one mark", false, 1, "estimateErrors: no control point is seen in two usable images"},
        {"two marks in one image", true, 2, "is undetermined by its marks"},
    };
    for (const Case& c : cases) {
        SyntheticBlock b = b0;
        LatticeInputs run;
        PointTrackControl p = velkad::test::syntheticControlPoint(b, 0, QStringLiteral("p"));
        p.points.resize(std::size_t(c.marks));
        if (c.sameCamera)
            p.points[1] = p.points[0];
        run.controls.controlPoints.push_back(p);
        LogCapture log;
        EXPECT_FALSE(bundle::estimateErrors(b.tracks, run.controls, run.scales, run.oris, b.cameras, run.converter, 0,
                                            -1, QString()))
            << c.name;
        EXPECT_TRUE(log.hasPart(log::warning, c.warning)) << c.name;
    }
}

TEST(BundleLatticeTest, AnImprovingStepThatReachesTheTargetIsKept)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock();
    SyntheticBlock b = truth;
    perturb(b, 1.0, 9);
    const double before = centreError(truth, b, true);
    LatticeInputs run;
    ASSERT_TRUE(bundle::bundleLatticeGPSGCP(run.param, b.tracks, run.raw, run.controls, run.scales, run.oris,
                                            b.cameras, run.converter, OptimIntNone, OptimExtSix, 0, 1e9, 0.01, 0.1,
                                            100.0, 0.0, 1e-8, 0.0, 1e-8, -1, QStringLiteral("t"), OptimizerStandard));
    EXPECT_LT(centreError(truth, b, true), 0.5 * before);
}

TEST(BundleLatticeTest, GeotagsFarOffAreDistrusted)
{
    SyntheticBlock b = velkad::test::makeSyntheticBlock();
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        // Ten accuracies and ten metres off on every axis, in alternating directions.
        const double sign = i % 2 ? 1.0 : -1.0;
        b.cameras[i].setXyzPos(centre(b.cameras, i) + sign * Eigen::Vector3d(10, 10, 10));
        b.cameras[i].xyzAccuracy = Eigen::Vector3d(1, 1, 1);
    }
    LatticeInputs run;
    LogCapture log;
    ASSERT_TRUE(adjust(b, run, 1.0, 0.0, OptimIntNone));
    int warnings = 0;
    for (const QString& line : log.messages(log::warning))
        warnings += line.startsWith("Geotags seem to be wrong: ");
    EXPECT_EQ(warnings, 1);
}
