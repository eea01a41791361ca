// The rig stage of step 1 on a synthetic rig block: secondary images placed
// from their primaries, relatives adjusted or estimated back to the truth,
// and the stage's failures.

#include "libzomra/init/zomra_rig_processing.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/report/zomra_failure_message.h"
#include "libzomra/tests/RigBlock.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <random>

using namespace zomra;
using velkad::test::kRelR;
using velkad::test::kRelT;
using velkad::test::LogCapture;
using velkad::test::makeRigBlock;
using velkad::test::perturbRigBlock;
using velkad::test::RigBlock;

namespace {

double angleBetween(const RotationMatrix& a, const RotationMatrix& b)
{
    const double c = ((a.matrix().transpose() * b.matrix()).trace() - 1.0) / 2.0;
    return std::acos(std::clamp(c, -1.0, 1.0));
}

bool isSecondary(const CameraImage& image) { return image.rigIndex >= 0 && image.rigCameraIndex >= 0; }

// Every secondary image is calibrated and sits where its primary and the
// rig's relatives put it.
void expectConsistentPoses(const RigBlock& b, const char* name)
{
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        if (!isSecondary(b.cameras[i]))
            continue;
        ASSERT_TRUE(b.cameras[i].isCal) << name << " image " << i;
        const RigCameraPose pose = b.cameras.rigSecondaryCameraPose(i);
        const CameraExternals& ext = b.cameras[i].calibCamera->ext();
        EXPECT_LT(angleBetween(pose.R, ext.R), 1e-6) << name << " image " << i;
        EXPECT_LT((pose.c - ext.c).norm(), 1e-6) << name << " image " << i;
    }
}

} // namespace

TEST(RigProcessingTest, StagePlacesTheSecondariesAndKeepsTheRelativesNearTheTruth)
{
    enum class Start { Uncalibrated, NoisyPoses };
    struct Case
    {
        const char* name;
        RigSecondaryProcType mode;
        Start start;
        bool adjusted;             // the rig-aware adjustment and the track cleaning ran
        const char* placedLine;    // nullptr: nothing placed
        double rotationTolerance;  // radians
        double translationTolerance;
    };
    const Case cases[] = {
        // Placed from the stored (perturbed) relatives, nothing adjusted.
        {"rely on relatives", RigRelyOnRelatives, Start::Uncalibrated, false, "Calibrated 40 secondary rig cameras",
         0.05, 0.2},
        // Placed, rematched (no keypoint files here) and adjusted with the rig.
        // The stored translations' tolerances hold them near their start.
        {"optimised", RigOptimizeRotationTranslation, Start::Uncalibrated, true, "Calibrated 40 secondary rig cameras",
         2e-3, 0.2},
        // Left to the relatives route: estimated from the calibrated images.
        {"calibrate rig", RigCalibrate, Start::NoisyPoses, true, nullptr, 2e-3, 0.05},
    };
    for (const Case& c : cases) {
        RigBlock b = makeRigBlock(2, c.mode);
        perturbRigBlock(b, 11);
        // Each observation its own keypoint, as matching gives them.
        for (std::size_t t = 0; t < b.tracks.tracks.size(); ++t)
            for (CalibratedImagePoint& obs : b.tracks.tracks[t].points)
                obs.feat = static_cast<int>(t);
        std::mt19937 g(5);
        std::normal_distribution<double> n(0.0, 1.0);
        for (std::size_t i = 0; i < b.cameras.size(); ++i) {
            if (!isSecondary(b.cameras[i]))
                continue;
            if (c.start == Start::Uncalibrated) {
                b.cameras[i].isCal = false;
                continue;
            }
            // Posed by the calibration: the truth through the perturbed
            // primary, with some scatter, under relatives far off.
            const std::size_t slot = std::size_t(b.cameras[i].rigCameraIndex);
            const CameraExternals& primary = b.cameras[b.cameras[i].rigInstance].calibCamera->ext();
            const RotationMatrix R(Eigen::Matrix3d(primary.R.matrix() * kRelR[slot].matrix()));
            const Eigen::RowVector3d a = R.eulerAngles();
            CameraExternals& ext = b.cameras[i].calibCamera->ext();
            ext.setRotation(RotationMatrix(a[0] + 5e-4 * n(g), a[1] + 5e-4 * n(g), a[2] + 5e-4 * n(g)), true);
            ext.setTranslation(primary.c + primary.R.matrix() * kRelT[slot] + 0.01 * Eigen::Vector3d(n(g), n(g), n(g)),
                               true);
        }
        if (c.start == Start::NoisyPoses)
            for (RigSecondaryCamera& sec : b.cameras.rigs[0].secondaries) {
                sec.R = RotationMatrix(0.3, 0.2, -0.1);
                sec.t = Eigen::Vector3d(3.0, -2.0, 1.0);
            }
        ProcCoordConverter converter;
        PointTrackControlVector controls;
        LogCapture log;
        ASSERT_TRUE(processRigs(b.param, converter, b.cameras, b.tracks, controls)) << c.name;

        EXPECT_TRUE(log.has(log::info, "******** rig processing ********")) << c.name;
        EXPECT_TRUE(log.hasPart(log::info, "Rig 0 <rig processing ")) << c.name;
        if (c.placedLine)
            EXPECT_TRUE(log.has(log::info, c.placedLine)) << c.name;
        else
            EXPECT_FALSE(log.hasPart(log::info, "Calibrated ")) << c.name;
        EXPECT_EQ(log.hasPart(log::info, "After removing measurments weight"), c.adjusted) << c.name;
        expectConsistentPoses(b, c.name);
        for (std::size_t s = 0; s < 2; ++s) {
            const RigSecondaryCamera& sec = b.cameras.rigs[0].secondaries[s];
            EXPECT_LT(angleBetween(sec.R, kRelR[s]), c.rotationTolerance) << c.name << " slot " << s;
            EXPECT_LT((sec.t - kRelT[s]).norm(), c.translationTolerance) << c.name << " slot " << s;
        }
        if (c.adjusted)
            EXPECT_GT(b.tracks.tracks.size(), 500u) << c.name;
    }
}

TEST(RigProcessingTest, NothingToDoLeavesTheBlock)
{
    // Every secondary disabled: only the notice, nothing moves.
    RigBlock b = makeRigBlock(1, RigOptimizeRotation);
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        if (isSecondary(b.cameras[i]))
            b.cameras[i].enabled = 0;
    const RigBlock start = b;
    ProcCoordConverter converter;
    PointTrackControlVector controls;
    LogCapture log;
    ASSERT_TRUE(processRigs(b.param, converter, b.cameras, b.tracks, controls));
    EXPECT_TRUE(log.has(log::info, "No secondary rig cameras"));
    EXPECT_FALSE(log.has(log::info, "******** rig processing ********"));
    EXPECT_EQ(b.tracks.tracks.size(), start.tracks.tracks.size());
    EXPECT_EQ(b.cameras.rigs[0], start.cameras.rigs[0]);
}

TEST(RigProcessingTest, IterationCountIsClamped)
{
    EXPECT_EQ(CameraRigProcessing::iterations(199), 30);
    EXPECT_EQ(CameraRigProcessing::iterations(50), 60);
    EXPECT_EQ(CameraRigProcessing::iterations(80), 49);
}

TEST(RigProcessingTest, RigsWithoutTheirDefinitionsFail)
{
    RigBlock b = makeRigBlock(1, RigOptimizeRotation);
    b.param.inputs().rigs.clear();
    const RigBlock start = b;
    ProcCoordConverter converter;
    PointTrackControlVector controls;
    LogCapture log;
    EXPECT_FALSE(processRigs(b.param, converter, b.cameras, b.tracks, controls));
    const QString text = QStringLiteral("Rig processing: the cameras have 1 rigs but the project defines 0.");
    EXPECT_EQ(failure_message::message(), text);
    EXPECT_TRUE(log.has(log::error, text));
    EXPECT_EQ(b.cameras.rigs[0], start.cameras.rigs[0]);
}
