#pragma once
// A synthetic block of camera rigs for the step-1 tests: stations on a grid,
// each with a nadir primary image (camera model 0) and secondary images
// (models 1, 2, ...) at known relative poses, a project whose inputs define
// the rig and the images, and tracks of true points with Gaussian image
// noise. Drawn from a seeded generator: the same on every run.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_rig.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/CameraRig.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace velkad::test {

using namespace zomra;

// Stations on a grid, each with a rig of a nadir primary camera (model 0) and
// secondary cameras (models 1, 2, ...) at known relative poses.
struct RigBlock
{
    CameraImageVector cameras;
    PointTrackVector tracks;
    Param param;
    std::vector<std::size_t> primaries;
};

// What the rig adjustments take besides the block; empty unless a test
// fills it.
struct Extras
{
    zomra::PointTrackStructVector raw;
    zomra::PointTrackControlVector controls;
    zomra::ScaleConstraintVector scales;
    zomra::OrientationConstraintVector oris;
    zomra::ProcCoordConverter converter;
};

inline const RotationMatrix kRelR[] = {RotationMatrix(0.06, -0.04, 0.03), RotationMatrix(-0.05, 0.02, -0.04)};
inline const Eigen::Vector3d kRelT[] = {Eigen::Vector3d(1.0, 0.2, 0.0), Eigen::Vector3d(-0.8, 0.3, 0.1)};

inline RigBlock makeRigBlock(int secondaries, RigSecondaryProcType mode, double noisePx = 0.3, unsigned seed = 3)
{
    std::mt19937 g(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0), tilt(-0.03, 0.03);
    RigBlock b;
    Inputs in;
    std::vector<std::shared_ptr<PerspectiveCamera0>> models;
    for (int m = 0; m <= secondaries; ++m) {
        models.push_back(std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500));
        models.back()->setCameraIndex(std::size_t(m));
    }
    CameraRig rig(QStringLiteral("rig"), 0);
    Rig projectRig(QStringLiteral("rig"), RigDetectionMetadata);
    projectRig.mode = mode;
    projectRig.refCamera.id = 0;
    for (int s = 0; s < secondaries; ++s) {
        RigSecondaryCamera sec;
        sec.cameraId = std::uint64_t(s + 1);
        sec.R = kRelR[s];
        sec.t = kRelT[s];
        sec.toleranceR = Eigen::Vector3d::Constant(0.01);
        sec.toleranceT = Eigen::Vector3d::Constant(0.01);
        rig.secondaries.push_back(sec);
        SecRigCamera<RigCameraAttr> attr;
        attr.attr.id = std::uint64_t(s + 1);
        projectRig.secCameras.push_back(attr);
    }
    b.cameras.rigs.push_back(rig);
    in.addCameraRig(projectRig);
    const int columns = 5, rows = 4;
    const double spacing = 15.0, height = 100.0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::size_t primary = b.cameras.size();
            RotationMatrix R;
            R.setOmegaPhiKappa(tilt(g), tilt(g), tilt(g));
            const Eigen::Vector3d centre(spacing * c, spacing * r, height);
            for (int s = 0; s <= secondaries; ++s) {
                CameraImage image(CalibCamera(models[std::size_t(s)], ShutterGlobal));
                image.setPath(QStringLiteral("/rig/img_%1.jpg").arg(b.cameras.size()));
                if (s == 0) {
                    image.calibCamera->ext().setRotation(R, true);
                    image.calibCamera->ext().setTranslation(centre, true);
                    image.setRig(0, -1, primary);
                } else {
                    image.calibCamera->ext().setRotation(
                        RotationMatrix(Eigen::Matrix3d(R.matrix() * kRelR[s - 1].matrix())), true);
                    image.calibCamera->ext().setTranslation(centre + R.matrix() * kRelT[s - 1], true);
                    image.setRig(0, s - 1, primary);
                }
                image.isCal = true;
                image.enabled = 2;
                InputImage input;
                input.setPath(image.filePath());
                input.cameraId = std::uint64_t(s);
                in.addImage(input);
                b.cameras.cameras.push_back(image);
            }
            b.primaries.push_back(primary);
        }
    b.param = Param(QString(), QString(), in);
    for (int p = 0; p < 900; ++p) {
        const double x = -10.0 + (spacing * (columns - 1) + 20.0) * unit(g);
        const double y = -10.0 + (spacing * (rows - 1) + 20.0) * unit(g);
        const Eigen::Vector3d X(x, y, 20.0 * std::sin(x / 17.0) * std::cos(y / 23.0));
        PointTrack t;
        for (std::size_t i = 0; i < b.cameras.size(); ++i) {
            Eigen::Vector2d px;
            if (!projection::projectCheck(*b.cameras[i].calibCamera, X, px))
                continue;
            CalibratedImagePoint obs;
            obs.cam = static_cast<int>(i);
            obs.scale = 1.0;
            obs.weight = 1.0;
            obs.p2 = px + noisePx * Eigen::Vector2d(noise(g), noise(g));
            t.points.push_back(obs);
        }
        if (t.points.size() < 2)
            continue;
        t.p3 = X;
        t.useInBundle = true;
        b.tracks.tracks.push_back(t);
    }
    return b;
}

// Moves the primaries, the rig relatives and the points off the truth; the
// secondaries follow through the rig. Geotags at the true primary centres.
inline void perturbRigBlock(RigBlock& b, unsigned seed)
{
    std::mt19937 g(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i : b.primaries) {
        CameraExternals& ext = b.cameras[i].calibCamera->ext();
        b.cameras[i].setXyzPos(ext.c);
        b.cameras[i].xyzAccuracy = Eigen::Vector3d::Constant(0.02);
        std::vector<double> p = ext.parameters();
        for (int k = 0; k < 3; ++k) {
            p[std::size_t(k)] += 0.002 * n(g);
            p[std::size_t(k + 3)] += 0.3 * n(g);
        }
        ext.setParameters(p.data(), OptimExtSix, true);
    }
    for (RigSecondaryCamera& sec : b.cameras.rigs[0].secondaries) {
        const Eigen::RowVector3d a = sec.R.eulerAngles();
        sec.R = RotationMatrix(a[0] + 0.01 * n(g), a[1] + 0.01 * n(g), a[2] + 0.01 * n(g));
        sec.t += 0.05 * Eigen::Vector3d(n(g), n(g), n(g));
    }
    for (std::size_t i = 0; i < b.cameras.size(); ++i)
        if (b.cameras[i].rigCameraIndex != -1) {
            const RigCameraPose pose = b.cameras.rigSecondaryCameraPose(i);
            b.cameras[i].calibCamera->ext().setRotation(pose.R, true);
            b.cameras[i].calibCamera->ext().setTranslation(pose.c, true);
        }
    for (PointTrack& t : b.tracks.tracks)
        t.p3 += 0.2 * Eigen::Vector3d(n(g), n(g), n(g));
}

} // namespace velkad::test
