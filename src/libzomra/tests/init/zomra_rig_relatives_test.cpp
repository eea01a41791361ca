#include "libzomra/init/zomra_rig_processing.h"

#include "ImageProjectFixture.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_rig.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zomra;
using velkad::test::ImageProject;
using velkad::test::LogCapture;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

// A rig of a primary camera and two secondaries over flat ground: `captures`
// captures along a line, each giving the images primary, secondary 1,
// secondary 2. The secondaries' poses follow the true relatives exactly
// unless disturbed afterwards; tracks are exact projections of ground points.
struct RigBlock {
    Param param;
    CameraImageVector cameras;
    PointTrackVector tracks;
    std::vector<Eigen::Vector3d> truePoints;
    RotationMatrix trueR[2] = {RotationMatrix(5 * kDeg, -3 * kDeg, 20 * kDeg),
                               RotationMatrix(-4 * kDeg, 6 * kDeg, -10 * kDeg)};
    Eigen::Vector3d trueT[2] = {Eigen::Vector3d(0.5, 0.0, 0.0), Eigen::Vector3d(0.0, -0.4, 0.1)};

    explicit RigBlock(int captures = 8)
    {
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
        CameraRig rig(QStringLiteral("rig"), 0);
        for (int j = 0; j < 2; ++j) {
            RigSecondaryCamera s;
            s.cameraId = std::uint64_t(j + 1);
            rig.secondaries.push_back(s); // relatives start at identity and zero
        }
        cameras.rigs.push_back(rig);
        std::mt19937 g(3);
        std::uniform_real_distribution<double> tilt(-0.05, 0.05);
        for (int k = 0; k < captures; ++k) {
            const unsigned long primary = cameras.size();
            const RotationMatrix Rp = RotationMatrix(tilt(g), tilt(g), tilt(g));
            const Eigen::Vector3d cp(12.0 * k, 2.0 * std::sin(k), 60.0);
            for (int j = -1; j < 2; ++j) {
                CameraImage image(CalibCamera(model, ShutterGlobal));
                image.setPath(QStringLiteral("/rig/img_%1_%2.jpg").arg(k).arg(j + 1));
                RotationMatrix R = Rp;
                Eigen::Vector3d c = cp;
                if (j >= 0) {
                    R = RotationMatrix(Rp.matrix() * trueR[j].matrix());
                    c = cp + Rp.matrix() * trueT[j];
                }
                image.calibCamera->ext().setRotation(R, true);
                image.calibCamera->ext().setTranslation(c, true);
                image.isCal = true;
                image.enabled = 2;
                image.setRig(0, j, primary);
                cameras.cameras.push_back(image);
            }
        }
        std::uniform_real_distribution<double> x(-20.0, 12.0 * captures + 20.0), y(-30.0, 30.0);
        for (int p = 0; p < 150; ++p) {
            const Eigen::Vector3d X(x(g), y(g), 0.0);
            PointTrack t;
            for (std::size_t i = 0; i < cameras.size(); ++i) {
                Eigen::Vector2d px;
                if (!projection::projectCheck(*cameras[i].calibCamera, X, px))
                    continue;
                CalibratedImagePoint o;
                o.cam = int(i);
                o.p2 = px;
                t.addPoint(o);
            }
            if (t.points.size() < 2)
                continue;
            t.p3 = X;
            tracks.tracks.push_back(t);
            truePoints.push_back(X);
        }
    }

    void setPose(std::size_t i, const RotationMatrix& R, const Eigen::Vector3d& c)
    {
        cameras[i].calibCamera->ext().setRotation(R, true);
        cameras[i].calibCamera->ext().setTranslation(c, true);
    }
    const CameraExternals& ext(std::size_t i) const { return cameras[i].calibCamera->ext(); }
};

double angleBetween(const RotationMatrix& a, const RotationMatrix& b)
{
    const Eigen::AngleAxisd d(a.matrix().transpose() * b.matrix());
    return std::abs(d.angle());
}

} // namespace

// Outlying secondary poses get low weights: the relatives come out at the
// truth, with both spreads, every secondary image is re-posed from its
// primary (the disturbed ones back onto the truth) and the tracks are
// triangulated again.
TEST(RigRelatives, RobustEstimateRePosesSecondariesAndTracks)
{
    RigBlock b(20);
    const Eigen::Vector3d trueC4 = b.ext(4).c; // capture 1, secondary 1
    const RotationMatrix trueR4 = b.ext(4).R;
    std::mt19937 g(11);
    std::normal_distribution<double> n(0.0, 1.0);
    // Small noise on every secondary, two gross outliers of secondary 1.
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        if (b.cameras[i].rigCameraIndex < 0)
            continue;
        const CameraExternals& e = b.ext(i);
        b.setPose(i, RotationMatrix(e.R.matrix() * RotationMatrix(0.05 * kDeg * n(g), 0.05 * kDeg * n(g), 0.05 * kDeg * n(g)).matrix()),
                  e.c + 0.02 * Eigen::Vector3d(n(g), n(g), n(g)));
    }
    b.setPose(4, RotationMatrix(trueR4.matrix() * RotationMatrix(15 * kDeg, 0, 0).matrix()), trueC4 + Eigen::Vector3d(3, 0, 0));
    b.setPose(13, RotationMatrix(b.ext(13).R.matrix() * RotationMatrix(0, -12 * kDeg, 0).matrix()),
              b.ext(13).c + Eigen::Vector3d(0, 0.5, 0.3));
    for (PointTrack& t : b.tracks.tracks)
        t.p3 += Eigen::Vector3d(0.3, -0.2, 0.5);

    LogCapture log;
    ASSERT_TRUE(CameraRigProcessing::estimateRelatives(b.param, b.cameras, b.tracks, OptimRigRotationTranslation));
    for (int j = 0; j < 2; ++j) {
        const RigSecondaryCamera& s = b.cameras.rigs[0].secondaries[std::size_t(j)];
        EXPECT_LT(angleBetween(s.R, b.trueR[j]), 0.1 * kDeg) << "secondary " << j;
        EXPECT_LT((s.t - b.trueT[j]).norm(), 0.02) << "secondary " << j;
        EXPECT_TRUE(s.toleranceR.allFinite());
        EXPECT_GT(s.toleranceR.maxCoeff(), 0.0);
        EXPECT_LT(s.toleranceR.maxCoeff(), 0.5 * kDeg) << "outliers leave the spread";
        EXPECT_TRUE(s.toleranceT.allFinite());
        EXPECT_GT(s.toleranceT.maxCoeff(), 0.0);
    }
    // The outlying image is back on its capture's rig pose.
    EXPECT_LT(angleBetween(b.ext(4).R, trueR4), 0.1 * kDeg);
    EXPECT_LT((b.ext(4).c - trueC4).norm(), 0.05);
    const RigCameraPose derived = b.cameras.rigSecondaryCameraPose(13);
    EXPECT_LT(angleBetween(b.ext(13).R, derived.R), 1e-9);
    EXPECT_LT((b.ext(13).c - derived.c).norm(), 1e-9);
    double worst = 0.0;
    for (std::size_t t = 0; t < b.tracks.tracks.size(); ++t)
        worst = std::max(worst, (b.tracks.tracks[t].p3 - b.truePoints[t]).norm());
    EXPECT_LT(worst, 0.1);
    EXPECT_TRUE(log.has(log::info, QStringLiteral("Estimating rig relatives")));
    EXPECT_TRUE(log.hasPart(log::debug, QStringLiteral("iEM 5 N 40 outlier R 2 t 2")));
}

// The type from the project's rig modes: none estimated gives false and
// changes nothing; mode 7 stores the rotation and its tolerance only.
TEST(RigRelatives, TypeFromTheProjectModes)
{
    RigBlock b(4);
    Rig definition;
    definition.mode = RigOptimizeRotation;
    b.param.inputs().rigs.push_back(definition);
    const CameraImageVector before = b.cameras;
    {
        LogCapture log;
        EXPECT_FALSE(CameraRigProcessing::estimateRelatives(b.param, b.cameras, b.tracks, OptimRigNone));
        EXPECT_TRUE(log.has(log::debug, QStringLiteral("Not estimating relatives for rig 0: proc mode ") +
                                            text::toString(RigOptimizeRotation)));
        EXPECT_TRUE(log.has(log::debug, QStringLiteral("No relatives to estimate")));
        EXPECT_EQ(b.cameras.rigs[0], before.rigs[0]);
    }

    b.param.inputs().rigs[0].mode = RigCalibrateRotation;
    const Eigen::Vector3d keptT(7, 8, 9);
    b.cameras.rigs[0].secondaries[0].t = keptT;
    LogCapture log;
    ASSERT_TRUE(CameraRigProcessing::estimateRelatives(b.param, b.cameras, b.tracks, OptimRigNone));
    const RigSecondaryCamera& s = b.cameras.rigs[0].secondaries[0];
    EXPECT_LT(angleBetween(s.R, b.trueR[0]), 1e-6);
    EXPECT_EQ(s.t, keptT);
    EXPECT_EQ(s.toleranceT, Eigen::Vector3d::Zero());
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral(" est t ")));
}

// Angles near +-180 degrees average on the circle; a camera whose samples
// agree exactly has zero spreads (no NaN from a variance rounded below 0);
// a secondary whose primary is not calibrated is no sample but is re-posed.
TEST(RigRelatives, CircularMeanAndDegenerateSpreads)
{
    RigBlock b(5);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        if (b.cameras[i].rigCameraIndex != 0)
            continue;
        const CameraExternals& p = b.ext(std::size_t(b.cameras[i].rigInstance));
        const double z = (i % 2 ? 179.5 : -179.5) * kDeg; // +-179.5: circular mean 180
        b.setPose(i, RotationMatrix(p.R.matrix() * RotationMatrix(0.0, 0.0, z).matrix()), p.c + p.R.matrix() * b.trueT[0]);
    }
    b.cameras[12].isCal = false; // primary of the last capture
    const Eigen::Vector3d oldC14 = b.ext(14).c;
    ASSERT_TRUE(CameraRigProcessing::estimateRelatives(b.param, b.cameras, b.tracks, OptimRigRotationTranslation));
    const RigSecondaryCamera& s0 = b.cameras.rigs[0].secondaries[0];
    EXPECT_LT(angleBetween(s0.R, RotationMatrix(0.0, 0.0, 180.0 * kDeg)), 1e-6);
    EXPECT_NEAR(s0.toleranceR(2), 0.5 * kDeg, 1e-6);
    const RigSecondaryCamera& s1 = b.cameras.rigs[0].secondaries[1];
    EXPECT_TRUE(s1.toleranceR.allFinite());
    EXPECT_TRUE(s1.toleranceT.allFinite());
    EXPECT_LT(s1.toleranceR.maxCoeff(), 1e-6);
    EXPECT_LT(s1.toleranceT.maxCoeff(), 1e-6);
    // Image 14 (secondary 2 of the last capture) follows the relative it now has.
    const RigCameraPose derived = b.cameras.rigSecondaryCameraPose(14);
    EXPECT_LT((b.ext(14).c - derived.c).norm(), 1e-9);
    EXPECT_LT((oldC14 - derived.c).norm(), 1e-6);
}

// Reference camera choice by track medians and by relations.
TEST(RigPrimaryCamera, MostMatchesAndMostRelations)
{
    ImageProject p;
    const auto ref = p.addCamera(QStringLiteral("ref"), 100, 100);
    const auto a = p.addCamera(QStringLiteral("a"), 100, 100);
    const auto c = p.addCamera(QStringLiteral("c"), 100, 100);
    // Six captures of three images: ref, a, c.
    const int captures = 6;
    for (int k = 0; k < captures; ++k)
        for (auto id : {ref, a, c})
            p.addImage(QStringLiteral("i%1_%2.tif").arg(k).arg(id), id, DByte, 3);
    for (auto& image : p.cameras.cameras)
        image.isCal = true;
    CameraRig rig(QStringLiteral("R"), ref);
    for (auto id : {a, c}) {
        RigSecondaryCamera s;
        s.cameraId = id;
        rig.secondaries.push_back(s);
    }
    p.cameras.rigs.push_back(rig);
    for (unsigned long i = 0; i < 3 * captures; ++i) {
        p.cameras[i].setCameraIndex(p.param.inputs().image(i).cameraId);
        p.cameras[i].setRig(0, int(i % 3) - 1, i - i % 3);
    }
    Rig definition;
    definition.mode = RigOptimizeRotation;
    definition.adjustRefCamera = true;
    p.param.inputs().rigs.push_back(definition);

    // Tracks per image: ref 2, a 4, c 4 (equal medians above the reference's).
    PointTrackStructVector tracks;
    const auto addTrack = [&tracks](std::initializer_list<int> cams) {
        PointTrackStruct t;
        for (int cam : cams) {
            RawImagePoint o;
            o.cam = cam;
            t.points.push_back(o);
        }
        tracks.push_back(t);
    };
    for (int k = 0; k < captures; ++k) {
        addTrack({3 * k, 3 * k + 1, 3 * k + 2});
        addTrack({3 * k, 3 * k + 1, 3 * k + 2});
        addTrack({3 * k + 1, 3 * k + 2});
        addTrack({3 * k + 1, 3 * k + 2});
    }

    // Not asked for by the definition: unchanged, silent.
    for (auto mode : {RigRelyOnRelatives, RigCalibrate, RigDisabled}) {
        p.param.inputs().rigs[0].mode = mode;
        LogCapture log;
        CameraRigProcessing::setMostMatchesAsPrimary(p.param, p.cameras, tracks);
        EXPECT_EQ(p.cameras.rigs[0].referenceCameraId, ref);
        EXPECT_FALSE(log.hasPart(log::debug, QStringLiteral("rig 0")));
    }
    p.param.inputs().rigs[0].mode = RigOptimizeRotation;
    p.param.inputs().rigs[0].adjustRefCamera = false;
    CameraRigProcessing::setMostMatchesAsPrimary(p.param, p.cameras, tracks);
    EXPECT_EQ(p.cameras.rigs[0].referenceCameraId, ref);

    p.param.inputs().rigs[0].adjustRefCamera = true;
    {
        LogCapture log;
        CameraRigProcessing::setMostMatchesAsPrimary(p.param, p.cameras, tracks);
        EXPECT_EQ(p.cameras.rigs[0].referenceCameraId, a) << "the first of two equal best cameras";
        EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Rig <R>: changing reference camera to ID %1 ").arg(a)));
        EXPECT_EQ(p.cameras[1].rigCameraIndex, -1) << "the images follow the new reference";
        EXPECT_EQ(p.cameras[0].rigCameraIndex, 0);
    }

    // Relations: two valid relations between images of camera c, one between
    // images of camera a that failed, one across cameras.
    TwoImageRelationMatrix relations;
    const auto relation = [&relations](std::uint64_t i, std::uint64_t j, bool valid) {
        auto r = std::make_shared<TwoImageRelationEssentialMatrix>();
        r->firstImage = i;
        r->secondImage = j;
        r->status = valid ? RelationComputed : RelationFitFailed;
        relations.relations.push_back(r);
    };
    relation(2, 5, true);
    relation(5, 2, true);
    relation(1, 4, false);
    relation(0, 4, true);
    CameraRigProcessing::setMostTirAsPrimary(p.param, p.cameras, relations);
    EXPECT_EQ(p.cameras.rigs[0].referenceCameraId, c);

    TwoImageRelationMatrix none;
    CameraRigProcessing::setMostTirAsPrimary(p.param, p.cameras, none);
    EXPECT_EQ(p.cameras.rigs[0].referenceCameraId, c);
}

// A secondary camera whose every sample gets the weight 0 keeps the mean of
// the round before (no NaN) and gets rotation spreads of 1 radian.
TEST(RigRelatives, VanishedWeightsKeepTheLastMean)
{
    RigBlock b(16);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        if (b.cameras[i].rigCameraIndex != 1)
            continue;
        const std::size_t capture = i / 3;
        if (capture > 1) {
            b.cameras[i].enabled = 0;
            continue;
        }
        const CameraExternals& p = b.ext(std::size_t(b.cameras[i].rigInstance));
        const RotationMatrix off(capture == 0 ? 40 * kDeg : -40 * kDeg, 0.0, 0.0);
        b.setPose(i, RotationMatrix(p.R.matrix() * b.trueR[1].matrix() * off.matrix()),
                  p.c + p.R.matrix() * b.trueT[1]);
    }
    ASSERT_TRUE(CameraRigProcessing::estimateRelatives(b.param, b.cameras, b.tracks, OptimRigRotationTranslation));
    const RigSecondaryCamera& s = b.cameras.rigs[0].secondaries[1];
    EXPECT_TRUE(s.R.matrix().allFinite());
    EXPECT_LT(angleBetween(s.R, b.trueR[1]), 2 * kDeg);
    EXPECT_EQ(s.toleranceR, Eigen::Vector3d::Ones());
    EXPECT_TRUE(s.t.allFinite());
    for (const CameraImage& image : b.cameras.cameras)
        EXPECT_TRUE(image.calibCamera->ext().c.allFinite());
}
