// The rig bundle adjustment: a block of rigs whose secondary cameras follow
// their primary through the rig's relative poses, the entry points and their
// counting, the stated differences to the rig-less lattice adjustment, and
// the covariance written to the uncertainty files.

#include "libzomra/init/zomra_bundle_rig.h"

#include "libzomra/bundle/zomra_bundle_generic.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle_lattice.h"
#include "libzomra/init/zomra_bundle_lattice_core.h"
#include "libzomra/init/zomra_calibration_covariance_data.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/tests/RigBlock.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/io/BinStreams.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <random>

using namespace zomra;
using velkad::test::kRelR;
using velkad::test::kRelT;
using velkad::test::Extras;
using velkad::test::LogCapture;
using velkad::test::makeRigBlock;
using velkad::test::perturbRigBlock;
using velkad::test::RigBlock;

namespace {

bool adjustRig(RigBlock& b, Extras& x, double weiRigRel, OptimizerType optimizer = OptimizerStandard,
               const std::vector<bool>& mask = {}, OptimIntType intType = OptimIntNone)
{
    return bundle::bundleLatticeGPSGCPRig(b.param, b.tracks, x.raw, x.controls, x.scales, x.oris, b.cameras,
                                          x.converter, intType, OptimExtSix, bundle::RigProcOverrideNone, false, 0,
                                          0.0, 0.01, 0.1, 100.0, 1.0, 1e-8, 0.0, 1e-8, weiRigRel, -1,
                                          QStringLiteral("Optimize"), optimizer, mask);
}

// A 4 x 3 block without rigs, 300 points.
velkad::test::SyntheticBlock smallBlock()
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 3;
    o.points = 300;
    o.relief = 15.0;
    return velkad::test::makeSyntheticBlock(o);
}

RigBlock riglessCopy(const velkad::test::SyntheticBlock& block)
{
    RigBlock b;
    b.cameras = block.cameras;
    b.tracks = block.tracks;
    return b;
}

double angleBetween(const RotationMatrix& a, const RotationMatrix& b)
{
    return Eigen::AngleAxisd(a.matrix().transpose() * b.matrix()).angle();
}

} // namespace

TEST(BundleRigTest, RigBlockConvergesWithTheRigHeld)
{
    const RigBlock truth = makeRigBlock(2, RigOptimizeRotationTranslation);
    RigBlock b = truth;
    perturbRigBlock(b, 5);
    Extras x;
    LogCapture log;
    ASSERT_TRUE(adjustRig(b, x, 0.0)) << log.messages().mid(0, 60).join('\n').toStdString();
    EXPECT_TRUE(log.hasPart(log::info, "20 primary cameras, 40 secondary rig cameras"));
    EXPECT_TRUE(log.hasPart(log::info, "nrRig: 12 nrTotRig: 12 nrMotion: 120"));
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        const CameraExternals& got = b.cameras[i].calibCamera->ext();
        const CameraExternals& want = truth.cameras[i].calibCamera->ext();
        EXPECT_LT((got.c - want.c).norm(), 0.03) << i;
        EXPECT_LT(angleBetween(got.R, want.R), 2e-4) << i;
        if (b.cameras[i].rigCameraIndex != -1) {
            // The secondary sits exactly where its primary and the rig put it.
            const RigCameraPose pose = b.cameras.rigSecondaryCameraPose(i);
            EXPECT_LT((pose.c - got.c).norm(), 1e-9);
            EXPECT_LT(angleBetween(pose.R, got.R), 1e-9);
        }
    }
    for (int s = 0; s < 2; ++s) {
        const RigSecondaryCamera& sec = b.cameras.rigs[0].secondaries[std::size_t(s)];
        EXPECT_LT(angleBetween(sec.R, kRelR[s]), 2e-4) << s;
        EXPECT_LT((sec.t - kRelT[s]).norm(), 0.03) << s;
    }
}

TEST(BundleRigTest, RigPriorHoldsTheTranslationOfEachSlot)
{
    // The first rig camera's images are disabled: only the second rig camera
    // has a slot, and its prior rows use its own record.
    const RigBlock truth = makeRigBlock(2, RigOptimizeRotationTranslation);
    RigBlock b = truth;
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        if (b.cameras[i].rigCameraIndex == 0)
            b.cameras[i].enabled = 0;
    b.cameras.rigs[0].secondaries[1].toleranceT = Eigen::Vector3d::Constant(1e-4);
    b.cameras.rigs[0].secondaries[1].t += Eigen::Vector3d(0.02, 0.0, 0.0); // prior off the truth
    const Eigen::Vector3d prior = b.cameras.rigs[0].secondaries[1].t;
    Extras x;
    LogCapture log;
    ASSERT_TRUE(adjustRig(b, x, 1.0));
    EXPECT_TRUE(log.hasPart(log::info, "nrMeasRig: 3 "));
    EXPECT_TRUE(log.hasPart(log::info, "nrRig: 6 "));
    EXPECT_LT((b.cameras.rigs[0].secondaries[1].t - prior).norm(), 2e-3);
}

TEST(BundleRigTest, RiglessBlockMatchesTheLatticeAdjustment)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 4;
    o.spacing = 15.0;
    o.points = 600;
    o.relief = 20.0;
    o.seed = 9;
    const velkad::test::SyntheticBlock truth = velkad::test::makeSyntheticBlock(o);
    velkad::test::SyntheticBlock a = truth;
    std::mt19937 g(2);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i = 0; i < a.cameras.size(); ++i) {
        CameraExternals& ext = a.cameras[i].calibCamera->ext();
        a.cameras[i].setXyzPos(ext.c);
        a.cameras[i].xyzAccuracy = Eigen::Vector3d::Constant(0.02);
        std::vector<double> p = ext.parameters();
        for (int k = 0; k < 3; ++k) {
            p[std::size_t(k)] += 0.002 * n(g);
            p[std::size_t(k + 3)] += 0.3 * n(g);
        }
        ext.setParameters(p.data(), OptimExtSix, true);
    }
    velkad::test::SyntheticBlock b = a;
    Extras xa, xb;
    Param param;
    ASSERT_TRUE(bundle::bundleLatticeGPSGCP(param, a.tracks, xa.raw, xa.controls, xa.scales, xa.oris, a.cameras,
                                            xa.converter, OptimIntLeading, OptimExtSix, 0, 0.0, 0.01, 0.1, 100.0,
                                            1.0, 1e-8, 0.0, 1e-8, -1, QStringLiteral("Optimize"),
                                            OptimizerStandard));
    ASSERT_TRUE(bundle::bundleLatticeGPSGCPRig(param, b.tracks, xb.raw, xb.controls, xb.scales, xb.oris, b.cameras,
                                               xb.converter, OptimIntLeading, OptimExtSix,
                                               bundle::RigProcOverrideNone, false, 0, 0.0, 0.01, 0.1, 100.0, 1.0,
                                               1e-8, 0.0, 1e-8, 1.0, -1, QStringLiteral("Optimize"),
                                               OptimizerStandard, {}));
    for (std::size_t i = 0; i < a.cameras.size(); ++i) {
        EXPECT_LT((a.cameras[i].calibCamera->ext().c - b.cameras[i].calibCamera->ext().c).norm(), 2e-3) << i;
        EXPECT_LT((a.cameras[i].calibCamera->ext().c - truth.cameras[i].calibCamera->ext().c).norm(), 0.03) << i;
    }
    EXPECT_NEAR(a.cameras[0].calibCamera->model()->parameters()[0],
                b.cameras[0].calibCamera->model()->parameters()[0], 0.05);
}

// The stated differences between the rig-less and the rig adjustments.
TEST(BundleRigTest, VariantTableStatesTheDifferences)
{
    using bundle::lattice::Kind;
    struct Row
    {
        Kind kind;
        const char* noTracks;
        bool nothingIsSuccess, noMeasurementsFails;
        double convergedDamping, targetDamping, outerDamping;
        bool byAdjusted, unitConstraints;
        const char* wrongGeotags;
    };
    const double never = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {Kind::Lattice, "Bundle GPS GCP has no tracks.", false, false, 1e-6, never, 1e-10, false, false,
         "Geotags seem to be wrong: "},
        {Kind::Classic, "Bundle GPS GCP has no tracks.", true, false, never, never, -1.0, false, false,
         "Geotags seem to be wrong: "},
        {Kind::Rig, "Bundle GPSGCP: No tracks", false, true, 1.0, 1e-6, 1e-6, true, false,
         "Geotags seem to be wrong: "},
        {Kind::RigCovariance, "Bundle GPSGCP: No tracks", false, true, 1.0, 1e-6, 1e-6, true, true, "Wrong geotags "},
    };
    for (const Row& r : rows) {
        const bundle::lattice::Variant& v = bundle::lattice::variant(r.kind);
        SCOPED_TRACE(static_cast<int>(r.kind));
        EXPECT_EQ(v.kind, r.kind);
        EXPECT_STREQ(v.noTracks, r.noTracks);
        EXPECT_EQ(v.nothingIsSuccess, r.nothingIsSuccess);
        EXPECT_EQ(v.noMeasurementsFails, r.noMeasurementsFails);
        EXPECT_EQ(v.convergedDamping, r.convergedDamping);
        EXPECT_EQ(v.targetDamping, r.targetDamping);
        EXPECT_EQ(v.outerDamping, r.outerDamping);
        EXPECT_EQ(v.weightsByAdjustedCameras, r.byAdjusted);
        EXPECT_EQ(v.unitConstraintWeights, r.unitConstraints);
        EXPECT_STREQ(v.wrongGeotags, r.wrongGeotags);
        EXPECT_EQ(v.wrongGeotagsFactor, 0.01);
    }
}

TEST(BundleRigTest, EntryFailuresAreReported)
{
    RigBlock b = makeRigBlock(1, RigOptimizeRotation);
    Extras x;
    {
        // No camera takes part, yet the internals are unknowns: nothing to
        // weigh the measurements by.
        LogCapture log;
        EXPECT_FALSE(adjustRig(b, x, 0.0, OptimizerStandard, std::vector<bool>(b.cameras.size(), false),
                               OptimIntLeading));
        EXPECT_TRUE(log.has(log::warning, "Bundle: no measurements"));
        for (const QString& line : log.messages())
            EXPECT_FALSE(line.contains("nan") || line.contains("inf")) << line.toStdString();
    }
    EXPECT_FALSE(adjustRig(b, x, 0.0, static_cast<OptimizerType>(7)));
    RigBlock empty = b;
    empty.tracks.tracks.clear();
    LogCapture log;
    EXPECT_FALSE(adjustRig(empty, x, 0.0));
    EXPECT_TRUE(log.has(log::warning, "Bundle GPSGCP: No tracks"));
}

TEST(BundleRigTest, GenericOptimizerRunsTheGenericAdjustment)
{
    bundle::registerGenericBundle();
    const RigBlock truth = makeRigBlock(1, RigOptimizeRotation);
    RigBlock b = truth;
    perturbRigBlock(b, 8);
    Extras x;
    LogCapture log;
    EXPECT_TRUE(adjustRig(b, x, 0.0, OptimizerGeneric));
    EXPECT_TRUE(log.has(log::debug, "Using CERES bundle adjustment"));
}

namespace {

calibrationUncertainties::CovarianceData readCovariance(const QString& path)
{
    calibrationUncertainties::CovarianceData data;
    BinReader reader;
    if (!reader.open(path) || !calibrationUncertainties::implIO::readCovarianceData(data, reader))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return data;
}

// A project whose step-1 results go to a fresh temporary directory.
Param resultsProject(const QString& name, const Inputs& inputs = Inputs())
{
    Param param(name, velkad::test::tempPath(name), inputs);
    QDir().mkpath(QFileInfo(resultsAbsoluteUncertaintiesPath(param)).path());
    QFile::remove(resultsAbsoluteUncertaintiesPath(param));
    QFile::remove(resultsRelativeUncertaintiesPath(param));
    return param;
}

bool covariance(RigBlock& b, Extras& x, double weight, int div = 0)
{
    return bundle::bundleLatticeGPSGCPRigCovariance(b.param, b.tracks, x.raw, x.controls, x.scales, x.oris,
                                                    b.cameras, x.converter, OptimIntLeading, OptimExtSix,
                                                    bundle::RigProcOverrideCalOpt, true, div, 0.1, 0.01, 0.1, 100.0,
                                                    weight, 1e-8, weight, 1e-8, 1.0, -1,
                                                    QStringLiteral("Computing uncertainty"), {});
}

} // namespace

TEST(BundleRigCovarianceTest, WritesInternalsRigRelativesAndExternals)
{
    RigBlock b = makeRigBlock(2, RigOptimizeRotationTranslation);
    for (std::size_t i : b.primaries) {
        b.cameras[i].setXyzPos(b.cameras[i].calibCamera->ext().c);
        b.cameras[i].xyzAccuracy = Eigen::Vector3d::Constant(0.02);
        b.cameras[i].gpsInlierProbability = 1.0;
    }
    b.param = resultsProject(QStringLiteral("rigcov"), b.param.inputs());
    Extras x;
    {
        LogCapture log;
        ASSERT_TRUE(covariance(b, x, 1.0)) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.has(log::info, "Starting covariance computation"));
    }
    EXPECT_FALSE(QFile::exists(resultsRelativeUncertaintiesPath(b.param)));
    const auto data = readCovariance(resultsAbsoluteUncertaintiesPath(b.param));
    ASSERT_EQ(data.internals.size(), 3u); // one group per rig camera model
    EXPECT_EQ(data.internals.at(0).rows(), 3); // the leading internals of the model
    EXPECT_GT(data.internals.at(0)(0, 0), 0.0);
    ASSERT_EQ(data.rigRelatives.size(), 2u);
    EXPECT_EQ(data.rigRelatives.at({0, 1}).rows(), 6);
    ASSERT_EQ(data.externals.size(), b.cameras.size());
    for (const auto& [i, M] : data.externals) {
        ASSERT_EQ(M.rows(), 6);
        for (int k = 0; k < 6; ++k)
            EXPECT_GT(M(k, k), 0.0);
        EXPECT_EQ(M(0, 2), 0.0); // only the band is computed
    }
    // A bound secondary carries its primary's block.
    EXPECT_EQ(data.externals.at(1), data.externals.at(0));

    // The relative run writes the other file.
    ASSERT_TRUE(covariance(b, x, 0.0));
    EXPECT_TRUE(QFile::exists(resultsRelativeUncertaintiesPath(b.param)));
}

TEST(BundleRigCovarianceTest, ScaleConstraintsAndControlPointsAreEliminatedWithTheCameras)
{
    const velkad::test::SyntheticBlock block = smallBlock();
    RigBlock b = riglessCopy(block);
    b.param = resultsProject(QStringLiteral("constrained"));
    Extras x;
    for (std::size_t k : {std::size_t(0), std::size_t(5), std::size_t(9)}) {
        PointTrackControl c = velkad::test::syntheticControlPoint(block, k, QStringLiteral("p%1").arg(k));
        c.type = MANUAL_TIE_POINT;
        c.id = k + 1;
        x.controls.controlPoints.push_back(c);
    }
    ScaleConstraint s;
    s.gcpIds = {1, 6};
    s.length = (block.truePoints[0] - block.truePoints[5]).norm();
    s.name = QStringLiteral("s");
    x.scales.constraints.push_back(s);
    LogCapture log;
    ASSERT_TRUE(covariance(b, x, 0.0)) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.hasPart(log::info, "nrMeasScale: 1"));
    const auto data = readCovariance(resultsRelativeUncertaintiesPath(b.param));
    EXPECT_EQ(data.externals.size(), b.cameras.size());
}

// The predicted sigmas of the camera rotations against the spread of the
// adjusted rotations over repeated noisy observations of one block.
TEST(BundleRigCovarianceTest, SigmasMatchAMonteCarloSpread)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 3;
    o.rows = 3;
    o.points = 250;
    o.relief = 15.0;
    o.noisePx = 0.0;
    const velkad::test::SyntheticBlock truth = velkad::test::makeSyntheticBlock(o);
    const double sigmaPx = 0.5;
    const auto withGeotags = [&](RigBlock& b) {
        for (std::size_t i = 0; i < b.cameras.size(); ++i) {
            b.cameras[i].setXyzPos(b.cameras[i].calibCamera->ext().c);
            // Exact geotags that pin the centres: the rotations are left to the images.
            b.cameras[i].xyzAccuracy = Eigen::Vector3d::Constant(1e-4);
            b.cameras[i].gpsInlierProbability = 1.0;
        }
    };
    RigBlock b;
    b.cameras = truth.cameras;
    b.tracks = truth.tracks;
    withGeotags(b);
    b.param = resultsProject(QStringLiteral("montecarlo"));
    Extras x;
    ASSERT_TRUE(bundle::bundleLatticeGPSGCPRigCovariance(
        b.param, b.tracks, x.raw, x.controls, x.scales, x.oris, b.cameras, x.converter, OptimIntNone, OptimExtSix,
        bundle::RigProcOverrideCalOpt, true, 0, 0.1, 0.01, 0.1, 100.0, 1.0, 1e-8, 0.0, 1e-8, 1.0, -1,
        QStringLiteral("Computing uncertainty"), {}));
    const auto data = readCovariance(resultsAbsoluteUncertaintiesPath(b.param));

    const int trials = 12;
    const std::size_t n = truth.cameras.size();
    std::vector<Eigen::Vector3d> sum(n, Eigen::Vector3d::Zero()), sum2(n, Eigen::Vector3d::Zero());
    std::mt19937 g(17);
    std::normal_distribution<double> noise(0.0, sigmaPx);
    for (int t = 0; t < trials; ++t) {
        RigBlock run;
        run.cameras = truth.cameras;
        run.tracks = truth.tracks;
        withGeotags(run);
        for (PointTrack& track : run.tracks.tracks)
            for (CalibratedImagePoint& obs : track.points)
                obs.p2 += Eigen::Vector2d(noise(g), noise(g));
        Extras rx;
        ASSERT_TRUE(bundle::bundleLatticeGPSGCPRig(run.param, run.tracks, rx.raw, rx.controls, rx.scales, rx.oris,
                                                   run.cameras, rx.converter, OptimIntNone, OptimExtSix,
                                                   bundle::RigProcOverrideNone, false, 0, 0.0, 0.01, 0.1, 100.0, 1.0,
                                                   1e-8, 0.0, 1e-8, 0.0, -1, QStringLiteral("Optimize"),
                                                   OptimizerStandard, {}));
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<double> p = run.cameras[i].calibCamera->ext().parameters();
            const Eigen::Vector3d a(p[0], p[1], p[2]);
            sum[i] += a;
            sum2[i] += a.cwiseProduct(a);
        }
    }
    double predicted = 0, observed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Eigen::Vector3d mean = sum[i] / trials;
        const Eigen::Vector3d var = (sum2[i] / trials - mean.cwiseProduct(mean)) * trials / (trials - 1.0);
        const Eigen::MatrixXd& M = data.externals.at(i);
        for (int k = 0; k < 3; ++k) {
            predicted += sigmaPx * std::sqrt(M(k, k));
            observed += std::sqrt(std::max(var[k], 0.0));
        }
    }
    EXPECT_GT(observed / predicted, 0.6) << observed << " " << predicted;
    EXPECT_LT(observed / predicted, 1.6) << observed << " " << predicted;
}

TEST(BundleRigTest, CoincidentConstraintPointsAddNothing)
{
    const velkad::test::SyntheticBlock block = smallBlock();
    RigBlock b = riglessCopy(block);
    Extras x;
    for (std::uint64_t id : {1u, 2u}) {
        PointTrackControl c = velkad::test::syntheticControlPoint(block, 4, QStringLiteral("p%1").arg(id));
        c.type = MANUAL_TIE_POINT;
        c.id = id;
        x.controls.controlPoints.push_back(c);
    }
    ScaleConstraint s;
    s.gcpIds = {1, 2};
    s.length = 1.0;
    s.name = QStringLiteral("s");
    x.scales.constraints.push_back(s);
    OrientationConstraint oc;
    oc.gcpIds = {1, 2};
    oc.axis = AXIS_Z;
    oc.name = QStringLiteral("o");
    x.oris.constraints.push_back(oc);
    LogCapture log;
    ASSERT_TRUE(adjustRig(b, x, 0.0));
    EXPECT_TRUE(log.hasPart(log::debug, "Scale constraint s joins coincident points"));
    EXPECT_TRUE(log.hasPart(log::debug, "Orientation constraint o joins coincident points"));
    for (const QString& line : log.messages(log::info))
        EXPECT_FALSE(line.contains("nan")) << line.toStdString();
    EXPECT_TRUE(b.cameras[0].calibCamera->ext().c.allFinite());
}

TEST(BundleRigTest, ClassicWrapperCountsObservationsAndAppliesTheMask)
{
    const velkad::test::SyntheticBlock block = smallBlock();
    RigBlock b = riglessCopy(block);
    // A further image seen by one observation only: with div below 2 its
    // count starts at -1 and stays at 0, so it takes no part.
    b.cameras.cameras.push_back(block.cameras[0]);
    CalibratedImagePoint extra = b.tracks.tracks[0].points[0];
    extra.cam = static_cast<int>(b.cameras.size() - 1);
    b.tracks.tracks[0].points.push_back(extra);
    Extras x;
    {
        LogCapture log;
        ASSERT_TRUE(adjustRig(b, x, 0.0, OptimizerStandard, std::vector<bool>(3, false))); // wrong length: ignored
        EXPECT_TRUE(log.hasPart(log::info, "12 primary cameras, 0 secondary rig cameras"));
    }
    std::vector<bool> mask(b.cameras.size(), true);
    mask[5] = false;
    LogCapture log;
    ASSERT_TRUE(adjustRig(b, x, 0.0, OptimizerStandard, mask));
    EXPECT_TRUE(log.hasPart(log::info, "11 primary cameras, 0 secondary rig cameras"));
}
