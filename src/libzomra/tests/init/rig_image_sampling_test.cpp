#include "libzomra/init/rig_image_sampling.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <gtest/gtest.h>

namespace {

using namespace zomra;

// One rig of n instances, each a primary camera followed by one secondary;
// returns the set and the indices of the secondaries.
CameraImageVector rigSet(int n, int disabledSecondary = -1)
{
    CameraImageVector cams;
    cams.rigs.resize(1);
    for (int i = 0; i < n; ++i) {
        CameraImage primary{CalibCamera(nullptr, ShutterGlobal)};
        primary.rigIndex = 0;
        primary.rigCameraIndex = -1;
        primary.rigInstance = cams.cameras.size();
        CameraImage secondary = primary;
        secondary.rigCameraIndex = 0;
        if (i == disabledSecondary)
            secondary.enabled = 0;
        cams.cameras.push_back(primary);
        cams.cameras.push_back(secondary);
    }
    return cams;
}

int featurelessInstances(const CameraImageVector& cams)
{
    int n = 0;
    for (const CameraImage& c : cams.cameras)
        n += c.isFeatureless ? 1 : 0;
    return n;
}

TEST(RigSampling, HowManyInstancesLoseTheirSecondaries)
{
    struct Case {
        int instances;
        std::int32_t pairMode;
        float fraction;
        int marked;
    } cases[] = {
        {8, 1, 0.1f, 0},   {8, 0, 0.1f, 0},   {9, 0, 0.1f, 1},   {20, 1, 0.1f, 12},
        {21, 1, 0.1f, 12}, {20, 1, 1.5f, 0},  {20, 1, -1.0f, 12}, {20, 0, -1.0f, 12},
    };
    for (const Case& c : cases) {
        CameraImageVector cams = rigSet(c.instances);
        rig::subSample(cams, {0}, {c.pairMode, c.fraction});
        EXPECT_EQ(featurelessInstances(cams), c.marked) << c.instances << " " << c.pairMode << " " << c.fraction;
        for (std::size_t i = 0; i < cams.size(); i += 2)
            EXPECT_FALSE(cams[i].isFeatureless); // primaries are never marked
        if (c.instances == 21) { // the odd one out is in no pair
            EXPECT_FALSE(cams[41].isFeatureless);
        }
    }
}

TEST(RigSampling, SameSetSameChoiceAndOnlyEnabledSecondaries)
{
    CameraImageVector a = rigSet(30, 5);
    CameraImageVector b = rigSet(30, 5);
    rig::subSample(a, {0}, {0, 0.1f});
    rig::subSample(b, {0}, {0, 0.1f});
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].isFeatureless, b[i].isFeatureless) << i;
    EXPECT_FALSE(a[11].isFeatureless); // disabled secondary left alone
    // A rig not asked for is not sampled.
    CameraImageVector c = rigSet(30);
    rig::subSample(c, {}, {0, 0.1f});
    EXPECT_EQ(featurelessInstances(c), 0);
}

TEST(RigSampling, QueriesOverTheRigList)
{
    auto rigsOf = [](std::initializer_list<RigSecondaryProcType> modes) {
        std::vector<Rig> rigs;
        for (RigSecondaryProcType m : modes) {
            Rig r;
            r.mode = m;
            r.adjustRefCamera = false;
            rigs.push_back(r);
        }
        return rigs;
    };
    for (RigSecondaryProcType m : {RigOptimizeRotationSubset, RigOptimizeRotation, RigOptimizeIndependently})
        EXPECT_TRUE(rig::anyOptimized(rigsOf({RigCalibrate, m})));
    for (RigSecondaryProcType m : {RigRelyOnRelatives, RigCalibrate, RigDisabled})
        EXPECT_FALSE(rig::anyOptimized(rigsOf({m})));
    EXPECT_TRUE(rig::anyStandard(rigsOf({RigDisabled, RigRelyOnRelatives})));
    EXPECT_FALSE(rig::anyStandard(rigsOf({RigCalibrate, RigDisabled})));
    EXPECT_FALSE(rig::anyStandard({}));
    std::vector<Rig> rigs = rigsOf({RigOptimizeRotationSubset, RigOptimizeRotation, RigOptimizeRotationSubset});
    EXPECT_EQ(rig::getOptimizeWithsubsetIndices(rigs), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_FALSE(rig::hasAdjustedRefCam(rigs));
    rigs[1].adjustRefCamera = true;
    EXPECT_TRUE(rig::hasAdjustedRefCam(rigs));
}

} // namespace
