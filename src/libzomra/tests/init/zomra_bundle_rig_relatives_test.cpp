#include "libzomra/init/zomra_bundle_rig_relatives.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle_generic_entry.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_rig.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CameraRig.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ProgressStatusService.h>

#include <gtest/gtest.h>

#include <random>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

namespace {

constexpr double kNoisePx = 0.3;
const RotationMatrix kRelative(0.04, -0.03, 0.02);
const Eigen::Vector3d kOffset(0.4, 0.1, 0.0);

// A two-camera rig: every image of a synthetic block is the primary of one
// shot, with a secondary image in the rig's relative pose; the tracks are
// the block's true points seen in both.
struct RigBlock
{
    CameraImageVector cameras;
    PointTrackVector tracks;
    Param param;
    std::size_t primaries = 0;
};

RigBlock makeRigBlock(RigSecondaryProcType mode)
{
    SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 3;
    o.points = 300;
    o.relief = 20.0;
    const SyntheticBlock b = velkad::test::makeSyntheticBlock(o);
    RigBlock r;
    r.cameras = b.cameras;
    r.primaries = b.cameras.size();
    CameraRig rig(QStringLiteral("rig"), 0);
    RigSecondaryCamera sc;
    sc.cameraId = 1;
    sc.R = kRelative;
    sc.t = kOffset;
    rig.secondaries.push_back(sc);
    r.cameras.rigs.push_back(rig);
    for (std::size_t i = 0; i < r.primaries; ++i) {
        r.cameras[i].setRig(0, -1, i);
        CameraImage secondary(*r.cameras[i].calibCamera);
        secondary.isCal = true;
        secondary.enabled = 2;
        secondary.setRig(0, 0, i);
        const RigCameraPose pose = rig.secondaryCameraPose(0, r.cameras[i].calibCamera->ext().R,
                                                           r.cameras[i].calibCamera->ext().c);
        secondary.calibCamera->ext().setRotation(pose.R, true);
        secondary.calibCamera->ext().setTranslation(pose.c, true);
        r.cameras.cameras.push_back(secondary);
    }
    Rig inputRig;
    inputRig.mode = mode;
    r.param.inputs().rigs.push_back(inputRig);

    std::mt19937 g(17);
    std::normal_distribution<double> n(0.0, kNoisePx);
    for (const Eigen::Vector3d& X : b.truePoints) {
        PointTrack t;
        for (std::size_t i = 0; i < r.cameras.size(); ++i) {
            Eigen::Vector2d px;
            if (!projection::projectCheck(*r.cameras[i].calibCamera, X, px))
                continue;
            CalibratedImagePoint obs;
            obs.cam = static_cast<int>(i);
            obs.p2 = px + Eigen::Vector2d(n(g), n(g));
            t.points.push_back(obs);
        }
        t.p3 = X;
        t.index = static_cast<int>(r.tracks.tracks.size());
        if (t.points.size() >= 2)
            r.tracks.tracks.push_back(t);
    }
    return r;
}

Eigen::Vector3d angles(const RotationMatrix& R)
{
    return R.eulerAngles().transpose();
}

} // namespace

TEST(BundleRigRelativesTest, RecoversTheRelativeRotation)
{
    struct Case
    {
        const char* name;
        OptimIntType intType;
        bool optPrimary;
        double focalFactor;
        double primaryShift;
        double centreTolerance; // resection of fixed points: a few centimetres
    };
    const Case cases[] = {
        {"relatives only", OptimIntNone, false, 1.0, 0.0, 0.02},
        // The primaries' observations then count for the internals alone.
        {"with internals", OptimIntLeading, false, 1.01, 0.0, 0.02},
        {"with internals and primary poses", OptimIntLeading, true, 1.01, 0.5, 0.06},
    };
    for (const Case& c : cases) {
        RigBlock truth = makeRigBlock(RigOptimizeRotation);
        RigBlock r = truth;
        r.cameras.rigs[0].secondaries[0].R = RotationMatrix(0.05, -0.035, 0.01);
        for (std::size_t i = 0; i < r.cameras.size(); ++i) {
            AbstractCamera& model = *r.cameras[i].calibCamera->model();
            std::vector<double> q = truth.cameras[i].calibCamera->model()->parameters();
            q[0] *= c.focalFactor;
            model.setParameters(q, OptimIntAll, true);
            if (i < r.primaries)
                r.cameras[i].calibCamera->ext().setTranslation(
                    r.cameras[i].calibCamera->ext().c + Eigen::Vector3d(c.primaryShift, -c.primaryShift, 0.0), true);
        }
        const RigBlock start = r;
        LogCapture log;
        ASSERT_TRUE(bundle::bundleRigRelatives(r.param, r.tracks, r.cameras, c.intType, OptimExtSix, c.optPrimary, 0,
                                               100.0))
            << c.name;
        EXPECT_LT((angles(r.cameras.rigs[0].secondaries[0].R) - angles(kRelative)).norm(), 2e-4) << c.name;
        EXPECT_EQ(r.cameras.rigs[0].secondaries[0].t, kOffset) << c.name;
        EXPECT_NEAR(r.cameras[0].calibCamera->model()->parameters()[0], 1000.0, 0.5) << c.name;
        for (std::size_t i = 0; i < r.cameras.size(); ++i) {
            const CameraExternals& got = r.cameras[i].calibCamera->ext();
            const CameraExternals& want = truth.cameras[i].calibCamera->ext();
            EXPECT_LT((got.c - want.c).norm(), c.centreTolerance) << c.name << " image " << i;
            if (!c.optPrimary && i < r.primaries)
                EXPECT_EQ(got.parameters(), start.cameras[i].calibCamera->ext().parameters());
        }
        EXPECT_TRUE(log.hasPart(log::info, " primary cameras, 12 secondary rig cameras")) << c.name;
        EXPECT_TRUE(log.has(log::info, "Rig 'rig'")) << c.name;
    }
}

TEST(BundleRigRelativesTest, NothingToDoAndRefusals)
{
    // No rig at all: true at once, without a line.
    {
        const SyntheticBlock b = velkad::test::makeSyntheticBlock();
        CameraImageVector cams = b.cameras;
        PointTrackVector tracks = b.tracks;
        Param param;
        LogCapture log;
        EXPECT_TRUE(bundle::bundleRigRelatives(param, tracks, cams, OptimIntNone, OptimExtSix, false, 0, 100.0));
        EXPECT_EQ(log.atLeast(log::debug), 0);
    }
    // A rig whose mode relies on its relatives.
    {
        RigBlock r = makeRigBlock(RigRelyOnRelatives);
        LogCapture log;
        EXPECT_TRUE(bundle::bundleRigRelatives(r.param, r.tracks, r.cameras, OptimIntNone, OptimExtSix, false, 0, 100.0));
        EXPECT_TRUE(log.has(log::info, "No rig cameras."));
    }
    // Stopped processing: false, the relatives and secondaries unchanged.
    {
        RigBlock r = makeRigBlock(RigOptimizeRotation);
        r.cameras.rigs[0].secondaries[0].R = RotationMatrix(0.05, -0.035, 0.01);
        const RigBlock start = r;
        serviceProgress()->stop();
        const bool ok = bundle::bundleRigRelatives(r.param, r.tracks, r.cameras, OptimIntNone, OptimExtSix, false, 0,
                                                   100.0);
        serviceProgress()->start();
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.cameras.rigs[0].secondaries[0].R.matrix(), start.cameras.rigs[0].secondaries[0].R.matrix());
        for (std::size_t i = 0; i < r.cameras.size(); ++i)
            EXPECT_EQ(r.cameras[i].calibCamera->ext().parameters(), start.cameras[i].calibCamera->ext().parameters());
    }
    // An unknown optimizer: 0, nothing changed.
    {
        RigBlock r = makeRigBlock(RigOptimizeRotation);
        const RotationMatrix before = r.cameras.rigs[0].secondaries[0].R;
        EXPECT_EQ(bundle::bundleRigRelatives(r.param, r.tracks, r.cameras, OptimIntNone, OptimExtSix, false, 0, 100.0,
                                             static_cast<OptimizerType>(2)),
                  0);
        EXPECT_EQ(r.cameras.rigs[0].secondaries[0].R.matrix(), before.matrix());
    }
}

namespace {

struct GenericCall
{
    int calls = 0;
    std::size_t images = 0;
    int div = 0;
    bool adjustStructure = true;
    OptimExtType extType = OptimExtNone;
    OptimIntType intType = OptimIntNone;
    bundle::RigProcOverride rigOverride = bundle::RigProcOverrideIgnore;
};
GenericCall g_call;

int recordGeneric(const std::vector<unsigned>& images, int div, int, bool adjustStructure, double, double, double,
                  double, double, OptimExtType extType, OptimIntType intType, const Param&,
                  bundle::RigProcOverride rigOverride, bool, bool, int, const QString&, double, double, double,
                  const ProcCoordConverter&, CameraImageVector&, PointTrackStructVector&, PointTrackVector&,
                  PointTrackControlVector&, ScaleConstraintVector&, OrientationConstraintVector&)
{
    ++g_call.calls;
    g_call.images = images.size();
    g_call.div = div;
    g_call.adjustStructure = adjustStructure;
    g_call.extType = extType;
    g_call.intType = intType;
    g_call.rigOverride = rigOverride;
    return 1;
}

} // namespace

// Optimizer 1 hands every image to the generic adjustment, without the
// structure, with the primary poses only when asked for.
TEST(BundleRigRelativesTest, GenericRouteArguments)
{
    const bundle::GenericBundleFn installed = bundle::genericBundle();
    bundle::setGenericBundle(&recordGeneric);
    RigBlock r = makeRigBlock(RigOptimizeRotation);
    for (bool optPrimary : {false, true}) {
        g_call = GenericCall();
        EXPECT_EQ(bundle::bundleRigRelatives(r.param, r.tracks, r.cameras, OptimIntLeading, OptimExtSix, optPrimary, 3,
                                             100.0, OptimizerGeneric),
                  1);
        EXPECT_EQ(g_call.calls, 1);
        EXPECT_EQ(g_call.images, r.cameras.size());
        EXPECT_EQ(g_call.div, 3);
        EXPECT_FALSE(g_call.adjustStructure);
        EXPECT_EQ(g_call.extType, optPrimary ? OptimExtSix : OptimExtNone);
        EXPECT_EQ(g_call.intType, OptimIntLeading);
        EXPECT_EQ(g_call.rigOverride, bundle::RigProcOverrideNone);
    }
    bundle::setGenericBundle(installed);
}
