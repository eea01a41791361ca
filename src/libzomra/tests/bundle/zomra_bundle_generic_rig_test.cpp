// The generic adjustment of rig blocks: secondaries imaged through their
// primary's pose and the rig's relative pose, the relatives adjusted as the
// rig's processing mode, the run's override and detachModeFive say, the
// translation priors, and agreement with the rig lattice solver.

#include "libzomra/bundle/zomra_bundle_generic.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_bundle_rig.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/tests/RigBlock.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cstdio>

using namespace zomra;
using velkad::test::kRelR;
using velkad::test::kRelT;
using velkad::test::Extras;
using velkad::test::LogCapture;
using velkad::test::makeRigBlock;
using velkad::test::perturbRigBlock;
using velkad::test::RigBlock;

namespace {

int adjustGeneric(RigBlock& b, double relativeFactor, bundle::RigProcOverride rigOverride = bundle::RigProcOverrideNone,
                  bool detachModeFive = false)
{
    Extras x;
    std::vector<unsigned> all;
    for (unsigned i = 0; i < b.cameras.size(); ++i)
        all.push_back(i);
    return bundle::bundleCERESGeneral(all, 1, 0, true, 1e-4, 1e-3, 0.0, 0.01, 1e-4, OptimExtSix, OptimIntNone, b.param,
                                      rigOverride, detachModeFive, false, -1, QString(), 1.0, 1.0, relativeFactor,
                                      x.converter, b.cameras, x.raw, b.tracks, x.controls, x.scales, x.oris);
}

bool adjustLattice(RigBlock& b, OptimizerType optimizer, double weiRigRel)
{
    Extras x;
    return bundle::bundleLatticeGPSGCPRig(b.param, b.tracks, x.raw, x.controls, x.scales, x.oris, b.cameras,
                                          x.converter, OptimIntNone, OptimExtSix, bundle::RigProcOverrideNone, false,
                                          0, 0.0, 0.01, 0.1, 100.0, 1.0, 1e-8, 0.0, 1e-8, weiRigRel, -1,
                                          QStringLiteral("Optimize"), optimizer, {});
}

double angleBetween(const RotationMatrix& a, const RotationMatrix& b)
{
    return Eigen::AngleAxisd(a.matrix().transpose() * b.matrix()).angle();
}

const RigSecondaryCamera& relative(const RigBlock& b, int s)
{
    return b.cameras.rigs[0].secondaries[std::size_t(s)];
}

// Every rig secondary sits where its primary and the rig put it.
void expectSecondariesOnTheRig(const RigBlock& b)
{
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        if (b.cameras[i].rigCameraIndex == -1)
            continue;
        const RigCameraPose pose = b.cameras.rigSecondaryCameraPose(i);
        const CameraExternals& ext = b.cameras[i].calibCamera->ext();
        EXPECT_LT((pose.c - ext.c).norm(), 1e-9) << i;
        EXPECT_LT(angleBetween(pose.R, ext.R), 1e-9) << i;
    }
}

} // namespace

TEST(BundleGenericRig, RecoversPerturbedRelativesAndAgreesWithTheLatticeSolver)
{
    bundle::registerGenericBundle();
    const RigBlock truth = makeRigBlock(2, RigOptimizeRotationTranslation);
    RigBlock start = truth;
    perturbRigBlock(start, 5);
    // Geotags on the secondaries too: only the primaries own a position.
    for (std::size_t i = 0; i < start.cameras.size(); ++i)
        if (start.cameras[i].rigCameraIndex != -1) {
            start.cameras[i].setXyzPos(truth.cameras[i].calibCamera->ext().c);
            start.cameras[i].xyzAccuracy = Eigen::Vector3d::Constant(0.02);
        }
    // A zero tolerance is widened before the relatives are collected.
    start.cameras.rigs[0].secondaries[1].toleranceT = Eigen::Vector3d(0.01, 0.0, 0.02);

    RigBlock generic = start;
    {
        LogCapture log;
        ASSERT_EQ(adjustGeneric(generic, 0.0), 1);
        EXPECT_TRUE(log.hasPart(log::info, "\t# relatives=12\t"));
        EXPECT_TRUE(log.hasPart(log::info, "\t# motion=120\t"));
        EXPECT_TRUE(log.hasPart(log::info, "\t# GPS=20\t# priors=0\t"));
        EXPECT_FALSE(log.hasPart(log::info, "setting scale gauge"));
    }
    EXPECT_EQ(relative(generic, 1).toleranceT, Eigen::Vector3d::Constant(0.005));
    RigBlock lattice = start, latticeGeneric = start;
    ASSERT_TRUE(adjustLattice(lattice, OptimizerStandard, 0.0));
    ASSERT_TRUE(adjustLattice(latticeGeneric, OptimizerGeneric, 0.0));

    // The cameras end on the truth within the noise and where the lattice
    // solver puts them.
    double maxCentre = 0.0, maxAngle = 0.0, maxCentreDiff = 0.0, maxAngleDiff = 0.0;
    for (const RigBlock* b : {&generic, &latticeGeneric}) {
        expectSecondariesOnTheRig(*b);
        for (std::size_t i = 0; i < b->cameras.size(); ++i) {
            const CameraExternals& got = b->cameras[i].calibCamera->ext();
            const CameraExternals& want = truth.cameras[i].calibCamera->ext();
            const CameraExternals& classic = lattice.cameras[i].calibCamera->ext();
            maxCentre = std::max(maxCentre, (got.c - want.c).norm());
            maxAngle = std::max(maxAngle, angleBetween(got.R, want.R));
            maxCentreDiff = std::max(maxCentreDiff, (got.c - classic.c).norm());
            maxAngleDiff = std::max(maxAngleDiff, angleBetween(got.R, classic.R));
        }
    }
    std::printf("rig block cameras: max centre error %.4f m, max angle error %.6f rad; against the lattice solver "
                "%.2e m, %.2e rad\n",
                maxCentre, maxAngle, maxCentreDiff, maxAngleDiff);
    EXPECT_LT(maxCentre, 0.03);
    EXPECT_LT(maxAngle, 3e-4);
    // The two weigh the geotags differently: the block sits a few
    // millimetres apart, well inside the geotag accuracy of 2 cm.
    EXPECT_LT(maxCentreDiff, 0.01);
    EXPECT_LT(maxAngleDiff, 1e-4);
    for (int s = 0; s < 2; ++s) {
        const double r0 = angleBetween(relative(start, s).R, kRelR[s]), t0 = (relative(start, s).t - kRelT[s]).norm();
        for (const RigBlock* b : {&generic, &latticeGeneric, &lattice}) {
            EXPECT_LT(angleBetween(relative(*b, s).R, kRelR[s]), 2e-4) << s;
            EXPECT_LT((relative(*b, s).t - kRelT[s]).norm(), 0.03) << s;
        }
        const double rg = angleBetween(relative(generic, s).R, kRelR[s]), tg = (relative(generic, s).t - kRelT[s]).norm();
        const double rl = angleBetween(relative(lattice, s).R, kRelR[s]), tl = (relative(lattice, s).t - kRelT[s]).norm();
        const double dr = angleBetween(relative(generic, s).R, relative(lattice, s).R);
        const double dt = (relative(generic, s).t - relative(lattice, s).t).norm();
        std::printf("rig slot %d: start %.5f rad %.4f m; generic %.6f rad %.4f m; lattice %.6f rad %.4f m; "
                    "generic - lattice %.2e rad %.2e m\n",
                    s, r0, t0, rg, tg, rl, tl, dr, dt);
        EXPECT_LT(dr, 1e-5) << s;
        EXPECT_LT(dt, 1e-4) << s;
    }
}

namespace {

enum class Relative { Fixed, RotationOnly, Adjusted };

struct PolicyCase
{
    const char* name;
    RigSecondaryProcType mode;
    bundle::RigProcOverride rigOverride;
    bool detachModeFive;
    int relatives;          // the logged count of rig-relative values
    Relative expected;      // what becomes of the relatives
    bool secondariesOnRig;  // secondaries re-derived from the rig, else adjusted on their own
};

} // namespace

TEST(BundleGenericRig, RigPolicyDecidesWhatIsAdjusted)
{
    const PolicyCase cases[] = {
        {"rotation", RigOptimizeRotation, bundle::RigProcOverrideNone, false, 12, Relative::RotationOnly, true},
        {"rotation and translation", RigOptimizeRotationTranslation, bundle::RigProcOverrideNone, false, 12,
         Relative::Adjusted, true},
        {"rig_static", RigOptimizeRotationTranslation, bundle::RigProcOverrideStatic, false, 12, Relative::Fixed, true},
        {"rig_ignore", RigOptimizeRotationTranslation, bundle::RigProcOverrideIgnore, false, 0, Relative::Fixed, false},
        {"mode five bound", RigOptimizeIndependently, bundle::RigProcOverrideNone, false, 12, Relative::RotationOnly,
         true},
        {"mode five detached", RigOptimizeIndependently, bundle::RigProcOverrideNone, true, 12, Relative::Fixed, false},
        {"cal_opt calibrates", RigCalibrate, bundle::RigProcOverrideCalOpt, false, 12, Relative::Adjusted, true},
        {"calibrate without cal_opt", RigCalibrate, bundle::RigProcOverrideNone, false, 12, Relative::Fixed, false},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RigBlock truth = makeRigBlock(2, c.mode);
        RigBlock b = truth;
        perturbRigBlock(b, 7);
        const RigBlock start = b;
        LogCapture log;
        ASSERT_EQ(adjustGeneric(b, 0.0, c.rigOverride, c.detachModeFive), 1);
        EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("\t# relatives=%1\t").arg(c.relatives)));
        for (int s = 0; s < 2; ++s) {
            const double r0 = angleBetween(relative(start, s).R, kRelR[s]);
            const double r = angleBetween(relative(b, s).R, kRelR[s]);
            const double t = (relative(b, s).t - kRelT[s]).norm();
            switch (c.expected) {
            case Relative::Fixed:
                EXPECT_LT(angleBetween(relative(b, s).R, relative(start, s).R), 1e-12) << s;
                EXPECT_EQ(relative(b, s).t, relative(start, s).t) << s;
                break;
            case Relative::RotationOnly:
                // The translation stays off by its start error, which the
                // rotation absorbs only in part.
                EXPECT_EQ(relative(b, s).t, relative(start, s).t) << s;
                EXPECT_LT(r, 0.2 * r0) << s;
                break;
            case Relative::Adjusted:
                EXPECT_LT(r, 2e-4) << s;
                EXPECT_LT(t, 0.03) << s;
                break;
            }
        }
        if (c.secondariesOnRig) {
            expectSecondariesOnTheRig(b);
        } else {
            // Adjusted as images of their own: on the truth, off the
            // (perturbed) rig.
            for (std::size_t i = 0; i < b.cameras.size(); ++i) {
                if (b.cameras[i].rigCameraIndex == -1)
                    continue;
                const CameraExternals& got = b.cameras[i].calibCamera->ext();
                EXPECT_LT((got.c - truth.cameras[i].calibCamera->ext().c).norm(), 0.05) << i;
                EXPECT_GT((b.cameras.rigSecondaryCameraPose(i).c - got.c).norm(), 1e-3) << i;
            }
        }
    }
}

TEST(BundleGenericRig, TranslationPriorPullsTowardTheRecordWhenTheDataAreWeak)
{
    // Noisy images and only four captures that hold the secondary: the
    // image data fix the relative translation only loosely.
    const RigBlock truth = makeRigBlock(1, RigOptimizeRotationTranslation, 1.0, 4);
    RigBlock start = truth;
    int kept = 0;
    for (std::size_t i = 0; i < start.cameras.size(); ++i) {
        CameraImage& image = start.cameras[i];
        if (image.rigCameraIndex == -1) {
            image.setXyzPos(image.calibCamera->ext().c);
            image.xyzAccuracy = Eigen::Vector3d::Constant(0.02);
        } else if (kept++ >= 4) {
            image.enabled = 0;
        }
    }
    const Eigen::Vector3d prior = kRelT[0] + Eigen::Vector3d(0.08, -0.05, 0.04);
    start.cameras.rigs[0].secondaries[0].t = prior;
    start.cameras.rigs[0].secondaries[0].toleranceT = Eigen::Vector3d::Constant(0.01);

    RigBlock withPrior = start, withoutPrior = start;
    {
        LogCapture log;
        ASSERT_EQ(adjustGeneric(withPrior, 1.0), 1);
        EXPECT_TRUE(log.hasPart(log::info, "\t# priors=3\t"));
    }
    {
        LogCapture log;
        ASSERT_EQ(adjustGeneric(withoutPrior, 0.0), 1);
        EXPECT_TRUE(log.hasPart(log::info, "\t# priors=0\t"));
    }
    const double pulled = (relative(withPrior, 0).t - prior).norm();
    const double free = (relative(withoutPrior, 0).t - prior).norm();
    std::printf("weak rig data: prior %.4f m off the truth; with the prior %.4f m from it (%.4f m from the truth), "
                "without %.4f m from it (%.4f m from the truth)\n",
                (prior - kRelT[0]).norm(), pulled, (relative(withPrior, 0).t - kRelT[0]).norm(), free,
                (relative(withoutPrior, 0).t - kRelT[0]).norm());
    EXPECT_LT(pulled, 0.5 * free);
    EXPECT_LT((relative(withoutPrior, 0).t - kRelT[0]).norm(), 0.5 * (prior - kRelT[0]).norm());
}

TEST(BundleGenericRig, NoScaleGaugeWhileRigRelativesAreAdjusted)
{
    // Without geotags the scale is free; the rig relatives tie it, so the
    // gauge between two primaries is set only when the rigs are ignored (and
    // the first secondary is a primary of its own).
    for (const bundle::RigProcOverride rigOverride : {bundle::RigProcOverrideNone, bundle::RigProcOverrideIgnore}) {
        RigBlock b = makeRigBlock(1, RigOptimizeRotationTranslation);
        LogCapture log;
        ASSERT_EQ(adjustGeneric(b, 0.0, rigOverride), 1);
        EXPECT_EQ(log.hasPart(log::info, "setting scale gauge with cameras 0 and 1"),
                  rigOverride == bundle::RigProcOverrideIgnore)
            << rigOverride;
    }
}
