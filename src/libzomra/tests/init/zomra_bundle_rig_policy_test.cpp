// The rig policy: how each rig processing mode, run override and
// detachModeFive flag classify a secondary image (primary, rig-bound
// secondary or neither), how its relatives are adjusted and whether its pose
// is re-derived from the rig.

#include "libzomra/init/zomra_bundle_rig_policy.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/CameraModels.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace zomra;
using namespace zomra::bundle;

namespace {

// Images 0 (camera 0, the rig's reference) and 1 (camera 1, its secondary)
// of one capture, and image 2 (camera 2) outside the rig.
struct RigProject
{
    Param param;
    CameraImageVector cameras;

    explicit RigProject(RigSecondaryProcType mode, bool withRig = true)
    {
        Inputs in;
        for (int i = 0; i < 3; ++i) {
            InputImage img;
            img.setPath(QStringLiteral("/rig/img_%1.jpg").arg(i));
            img.cameraId = std::uint64_t(i);
            in.addImage(img);
        }
        if (withRig) {
            Rig rig(QStringLiteral("rig"), RigDetectionMetadata);
            rig.mode = mode;
            rig.refCamera.id = 0;
            SecRigCamera<RigCameraAttr> sec;
            sec.attr.id = 1;
            rig.secCameras.push_back(sec);
            in.addCameraRig(rig);
        }
        param = Param(QString(), QString(), in);
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
        for (int i = 0; i < 3; ++i)
            cameras.cameras.push_back(CameraImage(CalibCamera(model, ShutterGlobal)));
        cameras[0].setRig(0, -1, 0);
        cameras[1].setRig(0, 0, 0);
    }
};

std::vector<unsigned> all()
{
    return {0, 1, 2};
}

} // namespace

// The decisions for a secondary that is not featureless, per override and
// mode 0..7: classification (P primary, S rig-bound secondary, - neither),
// relative policy and update flag.
TEST(RigPolicy, DecisionTablesForEveryOverrideAndMode)
{
    struct Row
    {
        bool detach;
        RigProcOverride o;
        const char* classes;
        const char* policy;
        const char* update;
    };
    const Row rows[] = {
        {false, RigProcOverrideNone, "PSSSSSPP", "00112100", "11111100"},
        {false, RigProcOverrideStatic, "PSSSSSPP", "00000100", "11111100"},
        {false, RigProcOverrideCalOpt, "PSSSSSSS", "00112121", "11111111"},
        {false, RigProcOverrideIgnore, "PPPPP-PP", "00112100", "00000000"},
        {true, RigProcOverrideNone, "PSSSSPPP", "00112000", "11111000"},
        {true, RigProcOverrideStatic, "PSSSSPPP", "00000000", "11111000"},
        {true, RigProcOverrideCalOpt, "PSSSSPSS", "00112021", "11111011"},
        {true, RigProcOverrideIgnore, "PPPPPPPP", "00112000", "00000000"},
    };
    for (const Row& r : rows)
        for (int m = 0; m < 8; ++m) {
            SCOPED_TRACE("override " + std::to_string(int(r.o)) + " detach " + std::to_string(r.detach) + " mode " +
                         std::to_string(m));
            const auto mode = static_cast<RigSecondaryProcType>(m);
            RigProject p(mode);
            std::vector<unsigned> primaries{99}, secondaries;
            rigs::filterPrimariesSecondaries(all(), p.cameras, p.param, r.o, r.detach, primaries, secondaries);
            const bool isPrimary = std::find(primaries.begin(), primaries.end(), 1u) != primaries.end();
            const bool isSecondary = secondaries == std::vector<unsigned>{1};
            const char expected = r.classes[m];
            EXPECT_EQ(isPrimary, expected == 'P');
            EXPECT_EQ(isSecondary, expected == 'S');
            EXPECT_EQ(primaries.front(), 99u); // appended to, not cleared
            EXPECT_EQ(int(rigs::getRigAdjustementPolicy(p.cameras, all(), p.param, r.o, r.detach)[1]),
                      r.policy[m] - '0');
            EXPECT_EQ(rigs::getRigSecondaryUpdate(p.cameras, p.param, r.o, r.detach)[1], r.update[m] == '1');
            // The reference image of the capture and the image outside the rig stay primaries.
            EXPECT_NE(std::find(primaries.begin(), primaries.end(), 0u), primaries.end());
            EXPECT_NE(std::find(primaries.begin(), primaries.end(), 2u), primaries.end());
            EXPECT_FALSE(rigs::getRigSecondaryUpdate(p.cameras, p.param, r.o, r.detach)[0]);
        }
}

TEST(RigPolicy, FeaturelessImagesProjectsWithoutRigsAndTexts)
{
    RigProject p(RigOptimizeRotation);
    p.cameras[1].isFeatureless = true;
    p.cameras[2].isFeatureless = true;
    std::vector<unsigned> primaries, secondaries;
    rigs::filterPrimariesSecondaries(all(), p.cameras, p.param, RigProcOverrideNone, false, primaries, secondaries);
    EXPECT_EQ(primaries, std::vector<unsigned>{0});
    EXPECT_TRUE(secondaries.empty());
    EXPECT_TRUE(rigs::treatSecondaryAsPrimary(p.param, RigProcOverrideNone, p.param.inputs().rigs[0], p.cameras[2],
                                              false));

    RigProject none(RigOptimizeRotation, false);
    primaries.clear();
    rigs::filterPrimariesSecondaries(all(), none.cameras, none.param, RigProcOverrideNone, false, primaries,
                                     secondaries);
    EXPECT_EQ(primaries, all());
    EXPECT_TRUE(secondaries.empty());
    for (OptimRigType t : rigs::getRigAdjustementPolicy(none.cameras, all(), none.param, RigProcOverrideNone, false))
        EXPECT_EQ(t, OptimRigNone);
    for (bool u : rigs::getRigSecondaryUpdate(none.cameras, none.param, RigProcOverrideNone, false))
        EXPECT_FALSE(u);

    EXPECT_TRUE(rigs::hasPrior(RigOptimizeRotationTranslation, OptimRigRotationTranslation));
    EXPECT_FALSE(rigs::hasPrior(RigCalibrate, OptimRigRotationTranslation));
    EXPECT_TRUE(rigs::areRelativesEstimated(RigProcOverrideCalOpt));
    EXPECT_FALSE(rigs::areRelativesEstimated(RigProcOverrideStatic));
    EXPECT_EQ(text::toString(RigProcOverrideNone), QString());
    EXPECT_EQ(text::toString(RigProcOverrideStatic), QStringLiteral("rig_static"));
    EXPECT_EQ(text::toString(RigProcOverrideCalOpt), QStringLiteral("cal_opt"));
    EXPECT_EQ(text::toString(RigProcOverrideIgnore), QStringLiteral("rig_ignore"));
    EXPECT_EQ(text::toString(static_cast<RigProcOverride>(7)), QString());
}

TEST(RigPolicy, SecondaryOnNoProjectRigThrows)
{
    RigProject p(RigOptimizeRotation);
    p.cameras[2].setRig(0, 0, 0); // camera 2 belongs to no rig
    EXPECT_THROW(rigs::treatAsPrimary(p.cameras[2], 2, p.param, RigProcOverrideNone, false), std::runtime_error);
}
