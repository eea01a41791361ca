// The calibrated camera set: counters, look-ups, camera maps, rig relatives,
// rig membership and rig replacement, pose conversion.

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/geo/CoordSystemConverter.h>
#include <zomra/math/RigidTransform3D.h>

#include <velkad/test/TestSupport.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::EigenNear;

constexpr unsigned long kNone = ~0ul;

std::shared_ptr<AbstractCamera> model(std::uint64_t index, const QString& fullName = QStringLiteral("cam full"),
                                      double focal = 1000.0)
{
    auto m = std::make_shared<PerspectiveCamera0>(focal, 1000.0, 750.0, 2000, 1500);
    m->setCameraIndex(index);
    m->setCameraName(QStringLiteral("cam"), fullName);
    m->setCameraUniqueName(fullName + QStringLiteral(" #") + QString::number(index));
    return m;
}

CameraImage image(std::uint64_t cameraIndex, int enabled = 2, bool isCal = true)
{
    CameraImage img(CalibCamera(model(cameraIndex), ShutterGlobal));
    img.enabled = enabled;
    img.isCal = isCal;
    return img;
}

// One rig "R" of cameras 10 (reference), 11 and 12, in two captures: images
// 0..2 (primary 0) and 4..6 (primary 4); image 3 is outside the rig.
CameraImageVector rigSet()
{
    CameraImageVector cams;
    CameraRig rig(QStringLiteral("R"), 10);
    rig.secondaries.resize(2);
    rig.secondaries[0].cameraId = 11;
    rig.secondaries[1].cameraId = 12;
    cams.rigs.push_back(rig);
    for (unsigned long start : {0ul, 4ul}) {
        if (start == 4)
            cams.cameras.push_back(image(1));
        for (int k = 0; k < 3; ++k) {
            CameraImage img = image(10 + k);
            img.setRig(0, k - 1, start);
            cams.cameras.push_back(img);
        }
    }
    return cams;
}

TEST(CameraImageVector, DefaultsAndConstruction)
{
    const CameraImageVector empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.nrWithGeo, 0u);
    EXPECT_EQ(empty.georeferenced, 2);
    EXPECT_EQ(empty.gpsBias.bias.type(), BiasTransform3D::None);
    EXPECT_EQ(empty.gpsOutlierProbability(), 0.0);
    EXPECT_FALSE(empty.hasAnyRollingShutter());
    EXPECT_EQ(empty.hasCalibratedWithGeo(), 0);

    std::vector<CameraImage> images{image(1), image(2), image(3)};
    images[0].setXyzPos(1.0, 2.0, 3.0);
    images[2].setXyzPos(4.0, 5.0, 6.0);
    const CameraImageVector set(images);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.nrWithGeo, 2u);
    EXPECT_TRUE(set.cameraMap.empty());
    EXPECT_EQ(set.georeferenced, 2);
}

TEST(CameraImageVector, Counters)
{
    struct Img {
        int enabled;
        bool isCal;
        bool geo;
        double prob;
        int rigIndex;
        int rigCameraIndex;
    } images[] = {
        {2, true, true, 1.0, -1, -1}, // calibrated, enabled, inlier geotag, no rig
        {2, true, true, 0.1, 0, -1},  // inlier probability 0.1 does not count
        {2, true, false, 1.0, 0, 0},  // secondary
        {2, false, true, 1.0, 0, 1},  // secondary, not calibrated
        {0, true, true, 0.9, -1, -1}, // disabled but calibrated with geotag
        {1, false, false, 1.0, 0, -1},
        {3, true, false, 1.0, -1, 0}, // rig camera index without a rig: primary
    };
    CameraImageVector cams;
    cams.rigs.resize(2);
    for (const Img& d : images) {
        CameraImage img = image(1, d.enabled, d.isCal);
        if (d.geo)
            img.setXyzPos(1.0, 1.0, 1.0);
        img.gpsInlierProbability = d.prob;
        img.rigIndex = d.rigIndex;
        img.rigCameraIndex = d.rigCameraIndex;
        cams.cameras.push_back(img);
    }
    cams.computeNrWithGeo();
    EXPECT_EQ(cams.nrWithGeo, 4u);
    EXPECT_EQ(cams.nrEnabled(), 4u);
    EXPECT_EQ(cams.nrEnabledPrimary(), 2u);
    EXPECT_EQ(cams.nrEnabledSecondary(), 2u);
    EXPECT_EQ(cams.nrCalibrated(), 5u);
    EXPECT_EQ(cams.nrCalibratedAndEnabled(), 3u);
    EXPECT_EQ(cams.nrValid(), 3u);
    EXPECT_EQ(cams.nrCalibratedAndEnabledPrimary(), 2u);
    EXPECT_EQ(cams.nrCalibratedWithGeo(), 3u);
    EXPECT_EQ(cams.nrCalibratedWithInlierGeo(), 2u);
    EXPECT_EQ(cams.hasCalibratedWithGeo(), 3);
    EXPECT_EQ(cams.hasCalibratedWithInlierGeo(), 2);
    EXPECT_EQ(cams.rigsImageCount(), (std::vector<unsigned long>{4, 0}));
}

TEST(CameraImageVector, CalibratedWithGeoIsCappedAtThree)
{
    for (int n : {0, 1, 2, 3, 5}) {
        CameraImageVector cams;
        for (int i = 0; i < n; ++i) {
            cams.cameras.push_back(image(1));
            cams.cameras.back().setXyzPos(1.0, 2.0, 3.0 + i);
        }
        cams.cameras.push_back(image(1)); // without geotag
        EXPECT_EQ(cams.hasCalibratedWithGeo(), std::min(n, 3)) << n;
        EXPECT_EQ(cams.hasCalibratedWithInlierGeo(), std::min(n, 3)) << n;
    }
}

TEST(CameraImageVector, BlocksAndRollingShutter)
{
    CameraImageVector cams;
    for (int block : {0, 0, 1, -1}) {
        cams.cameras.push_back(image(1));
        cams.cameras.back().block = block;
    }
    cams.cameras.push_back(image(1, 0)); // disabled: its block does not count
    cams.cameras.back().block = 7;
    cams.cameras.push_back(image(1, 2, false)); // not calibrated
    cams.cameras.back().block = 8;
    EXPECT_EQ(cams.computeNrBlocks(), 3u);

    EXPECT_FALSE(cams.hasAnyRollingShutter());
    cams.cameras[4].calibCamera->setExt(ShutterRollingLinear); // any state counts
    EXPECT_TRUE(cams.hasAnyRollingShutter());
}

TEST(CameraImageVector, LookUps)
{
    CameraImageVector cams = rigSet();
    cams.cameras[2].path = QStringLiteral("/d/IMG_2.JPG");
    cams.cameras[5].path = QStringLiteral("/d/IMG_2.JPG");
    cams.rigs.push_back(CameraRig(QStringLiteral("R"), 1));
    cams.rigs.push_back(CameraRig(QStringLiteral("S"), 1));

    EXPECT_EQ(cams.indexOf(11), 1);
    EXPECT_EQ(cams.indexOf(1), 3);
    EXPECT_EQ(cams.indexOf(99), -1);
    EXPECT_EQ(cams.indexOfFileNameInTracks(QStringLiteral("/d/IMG_2.JPG")), 2);
    EXPECT_EQ(cams.indexOfFileNameInTracks(QStringLiteral("/d/img_2.jpg")), -1);
    EXPECT_EQ(cams.indexOfFileNameInTracks(QStringLiteral("/d/./IMG_2.JPG")), -1);
    EXPECT_EQ(cams.indexOfRig(QStringLiteral("R")), 0);
    EXPECT_EQ(cams.indexOfRig(QStringLiteral("S")), 2);
    EXPECT_EQ(cams.indexOfRig(QStringLiteral("r")), -1);
    EXPECT_EQ(cams.indexOfRig(QString()), -1);
    cams.rigs.push_back(CameraRig(QString(), 1));
    EXPECT_EQ(cams.indexOfRig(QString()), -1);
}

TEST(CameraImageVector, ModelsByCameraIndex)
{
    CameraImageVector cams;
    cams.cameras.push_back(image(4));             // calibrated and enabled
    cams.cameras.push_back(image(4, 2, false));   // not calibrated
    cams.cameras.back().setCameraModel(model(4, QStringLiteral("cam full"), 1200.0));
    cams.cameras.push_back(image(5, 0));          // calibrated, disabled
    cams.cameras.push_back(image(6, 2, false));
    cams.cameras.back().setCameraModel(nullptr); // no model at all

    EXPECT_EQ(cams.calibratedCamera(4), cams.cameras[0].calibCamera->model());
    EXPECT_EQ(cams.calibratedCamera(5), cams.cameras[2].calibCamera->model());
    EXPECT_FALSE(cams.calibratedCamera(7));
    EXPECT_FALSE(cams.calibratedCamera(kNone)); // the image without a model has that index

    LogCapture log(log::info);
    cams.computeCameraMap();
    ASSERT_EQ(cams.cameraMap.size(), 2u);
    EXPECT_EQ(cams.cameraMap.at(4), cams.cameras[1].calibCamera->model()); // the last image wins, shared
    EXPECT_EQ(cams.cameraMap.at(5), cams.cameras[2].calibCamera->model());
    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("PerspectiveCamera0")) && lines[0].contains(QStringLiteral("id 4")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("id 5")));

    LogCapture quiet;
    const auto active = createActiveCameraMap(cams);
    EXPECT_TRUE(quiet.messages().isEmpty());
    ASSERT_EQ(active.size(), 1u);
    const auto& first = active.at(4);
    EXPECT_NE(first, cams.cameras[0].calibCamera->model()); // a copy
    EXPECT_TRUE(*first == *cams.cameras[0].calibCamera->model());
    first->setCameraIndex(40);
    EXPECT_EQ(cams.cameras[0].cameraIndex(), 4u);
}

TEST(CameraImageVector, CameraUniqueName)
{
    CameraImageVector cams;
    cams.cameras.push_back(image(1));
    cams.cameras.push_back(image(1)); // same index, same full name
    cams.cameras.push_back(image(2));
    cams.cameras.back().setCameraModel(model(2, QStringLiteral("other full")));
    EXPECT_EQ(cams.cameraUniqueName(0), QStringLiteral("cam full"));
    EXPECT_EQ(cams.cameraUniqueName(2), QStringLiteral("other full"));

    cams.cameras.push_back(image(3)); // another index with "cam full"
    EXPECT_EQ(cams.cameraUniqueName(0), QStringLiteral("cam full #1"));
    EXPECT_EQ(cams.cameraUniqueName(3), QStringLiteral("cam full #3"));
    EXPECT_EQ(cams.cameraUniqueName(2), QStringLiteral("other full"));
}

TEST(CameraImageVector, CopyClearAndAssign)
{
    CameraImageVector cams = rigSet();
    cams.cameras[0].setXyzPos(1.0, 2.0, 3.0);
    cams.computeNrWithGeo();
    cams.georeferenced = 1;
    cams.gpsBias.outlierProbability = 0.25;
    cams.gpsBias.bias.setShift(Eigen::Vector3d(1.0, 0.0, 0.0));

    CameraImageVector copy(cams);
    EXPECT_EQ(copy.size(), cams.size());
    EXPECT_EQ(copy.rigs, cams.rigs);
    EXPECT_EQ(copy.nrWithGeo, 1u);
    EXPECT_EQ(copy.georeferenced, 1);
    EXPECT_TRUE(copy.gpsBias == cams.gpsBias);
    ASSERT_EQ(copy.cameraMap.size(), 4u);
    EXPECT_EQ(copy.cameraMap.at(1), copy.cameras[3].calibCamera->model());
    EXPECT_NE(copy.cameras[0].calibCamera->model(), cams.cameras[0].calibCamera->model());

    CameraImageVector assigned;
    assigned = cams;
    EXPECT_EQ(assigned.cameraMap.at(1), assigned.cameras[3].calibCamera->model());
    const auto before = assigned.cameraMap;
    const CameraImageVector& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.cameraMap, before);
    EXPECT_EQ(assigned.size(), cams.size());

    cams.clear();
    EXPECT_TRUE(cams.empty());
    EXPECT_TRUE(cams.cameraMap.empty());
    EXPECT_EQ(cams.nrWithGeo, 0u);
    EXPECT_EQ(cams.rigs.size(), 1u);
    EXPECT_EQ(cams.georeferenced, 1);
    EXPECT_EQ(cams.gpsOutlierProbability(), 0.25);
    cams.cameras.push_back(image(10));
    EXPECT_EQ(cams.indexOfRig(QStringLiteral("R")), 0);
}

TEST(CameraImageVector, RigRelatives)
{
    CameraImageVector cams = rigSet();
    const RotationMatrix R(0.1, 0.2, 0.3);
    cams.setRigRelatives(0, 1, R, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(cams.rigs[0].secondaries[1].R, R);
    EXPECT_EQ(cams.rigs[0].secondaries[1].t, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(cams.rigs[0].secondaries[1].toleranceR, Eigen::Vector3d::Zero());

    cams.setRigRelatives(0, 0, R, Eigen::Vector3d(4, 5, 6), Eigen::Vector3d(0.1, 0.1, 0.1), Eigen::Vector3d(1, 1, 1));
    EXPECT_EQ(cams.rigs[0].secondaries[0].toleranceR, Eigen::Vector3d(0.1, 0.1, 0.1));
    EXPECT_EQ(cams.rigs[0].secondaries[0].toleranceT, Eigen::Vector3d(1, 1, 1));

    const RotationMatrix R2(-0.1, 0.0, 0.5);
    cams.setRigRelativesRot(0, 0, R2);
    cams.setRigRelativesToleranceRot(0, 0, Eigen::Vector3d(0.2, 0.3, 0.4));
    cams.setRigRelativesToleranceTrans(0, 0, Eigen::Vector3d(2, 3, 4));
    const RigSecondaryCamera& s = cams.rigs[0].secondaries[0];
    EXPECT_EQ(s.R, R2);
    EXPECT_EQ(s.t, Eigen::Vector3d(4, 5, 6));
    EXPECT_EQ(s.toleranceR, Eigen::Vector3d(0.2, 0.3, 0.4));
    EXPECT_EQ(s.toleranceT, Eigen::Vector3d(2, 3, 4));
    EXPECT_EQ(cams.rigs[0].secondaries[1].t, Eigen::Vector3d(1, 2, 3)); // the other one untouched
}

TEST(CameraImageVector, RigMembership)
{
    const CameraImageVector cams = rigSet(); // captures {0,1,2} and {4,5,6}; 3 outside
    struct Case {
        unsigned long i, j;
        bool same;
    } cases[] = {
        {0, 1, true},  {1, 0, true},  {1, 2, true},  {2, 2, true}, // a secondary with itself
        {0, 0, false},                                              // a primary never with itself
        {0, 4, false}, {1, 5, false}, {0, 5, false}, {5, 0, false}, {0, 3, false}, {3, 0, false},
        {3, 3, false}, {4, 6, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cams.sameRigInstance(c.i, c.j), c.same) << c.i << " " << c.j;

    EXPECT_EQ(cams.findSecondaryRigCamera(0, 0), 1u);
    EXPECT_EQ(cams.findSecondaryRigCamera(4, 1), 6u);
    EXPECT_EQ(cams.findSecondaryRigCamera(4, 2), kNone);
    EXPECT_EQ(cams.findSecondaryRigCamera(3, 0), kNone);
    EXPECT_EQ(cams.findSecondaryRigCameras(0), (std::vector<unsigned long>{1, 2}));
    EXPECT_EQ(cams.findSecondaryRigCameras(4), (std::vector<unsigned long>{5, 6}));
    EXPECT_TRUE(cams.findSecondaryRigCameras(3).empty());
    EXPECT_EQ(cams.rigsImageCount(), (std::vector<unsigned long>{6}));
}

TEST(CameraImageVector, SecondaryPoseFromPrimary)
{
    CameraImageVector cams = rigSet();
    const RotationMatrix M(0.0, 0.0, M_PI / 2);
    cams.setRigRelatives(0, 1, M, Eigen::Vector3d(0.5, 0.0, 0.0));
    RotationMatrix Rp;
    Rp.setOmegaPhiKappa(0.0, 0.0, 0.0); // nadir: camera x east, y south, z down
    cams.cameras[4].calibCamera->ext().setRotation(Rp, true);
    cams.cameras[4].calibCamera->ext().setTranslation(Eigen::Vector3d(10.0, 20.0, 100.0), true);

    const RigCameraPose pose = cams.rigSecondaryCameraPose(6);
    // 0.5 along the primary's x axis, which points east.
    EXPECT_THAT(pose.c, EigenNear(Eigen::Vector3d(10.5, 20.0, 100.0), 1e-12));
    EXPECT_THAT(pose.R.matrix(), EigenNear((Rp.matrix() * M.matrix()).eval(), 1e-12));
    // The secondary still looks down.
    EXPECT_THAT(Eigen::Vector3d(pose.R.matrix().col(2)), EigenNear(Eigen::Vector3d(0, 0, -1), 1e-12));

    // Broken rig members throw instead of reading outside the lists.
    cams.cameras[5].rigInstance = kNone;
    EXPECT_THROW(cams.rigSecondaryCameraPose(5), std::out_of_range);
    cams.cameras[6].rigCameraIndex = 2;
    EXPECT_THROW(cams.rigSecondaryCameraPose(6), std::out_of_range);
    cams.cameras[6].setRig(3, 0, 4);
    EXPECT_THROW(cams.rigSecondaryCameraPose(6), std::out_of_range);
}

TEST(CameraImageVector, UpdateRigMakesTheNewReferenceThePrimary)
{
    CameraImageVector cams = rigSet();
    // A third capture whose images lack the new reference camera (12).
    for (int k = 0; k < 2; ++k) {
        CameraImage img = image(10 + k);
        img.setRig(0, k - 1, 7);
        cams.cameras.push_back(img);
    }
    // An image of another rig with the same cameras: untouched.
    cams.rigs.push_back(cams.rigs[0]);
    CameraImage foreign = image(12);
    foreign.setRig(1, 1, 3);
    cams.cameras.push_back(foreign);

    CameraRig newRig(QStringLiteral("R2"), 12);
    newRig.secondaries.resize(2);
    newRig.secondaries[0].cameraId = 10;
    newRig.secondaries[0].t = Eigen::Vector3d(1, 0, 0);
    newRig.secondaries[1].cameraId = 11;
    cams.updateRig(0, newRig);

    struct Want {
        unsigned long image;
        int rigCameraIndex;
        unsigned long rigInstance;
    } wants[] = {
        {0, 0, 2}, {1, 1, 2}, {2, -1, 2}, // capture 1, primary now image 2
        {4, 0, 6}, {5, 1, 6}, {6, -1, 6}, // capture 2, primary now image 6
        {7, -1, 7}, {8, 0, 7},            // capture 3 has no camera 12: unchanged
    };
    for (const Want& w : wants) {
        EXPECT_EQ(cams[w.image].rigIndex, 0) << w.image;
        EXPECT_EQ(cams[w.image].rigCameraIndex, w.rigCameraIndex) << w.image;
        EXPECT_EQ(cams[w.image].rigInstance, w.rigInstance) << w.image;
    }
    EXPECT_EQ(cams[3].rigIndex, -1);
    EXPECT_EQ(cams[9].rigIndex, 1);
    EXPECT_EQ(cams[9].rigCameraIndex, 1);
    EXPECT_EQ(cams[9].rigInstance, 3u);
    EXPECT_EQ(cams.rigs[0], newRig);
    EXPECT_EQ(cams.rigs[1].name, QStringLiteral("R"));
    EXPECT_EQ(cams.findSecondaryRigCameras(2), (std::vector<unsigned long>{0, 1}));
}

TEST(CameraImageVector, ConvertProcCoordsMovesCalibratedPoses)
{
    const geo::OutCoordSystem a(velkad::test::arbitrary(), Eigen::Vector3d(100.0, 200.0, 0.0));
    const geo::OutCoordSystem b(velkad::test::arbitrary(), Eigen::Vector3d(10.0, 20.0, 5.0));
    geo::OutCoordSystemConverter conv(a, b);
    const RigidTransform3D T = RigidTransform3D::fromParameters(0.0, 0.0, M_PI / 2, 1.0, 2.0, 3.0, 1.0);
    conv.setLocalTransf(T);

    CameraImageVector cams;
    cams.cameras.push_back(image(1));
    cams.cameras.push_back(image(1, 0, false)); // not calibrated: untouched
    cams.cameras.push_back(image(1, 0));        // calibrated but disabled: converted
    cams.cameras[2].calibCamera->setExt(ShutterRollingLinear);
    const RotationMatrix R(0.1, -0.2, 0.3);
    const Eigen::Vector3d p(5.0, 6.0, 7.0);
    for (CameraImage& c : cams.cameras) {
        c.calibCamera->ext().setRotation(R, true);
        c.calibCamera->ext().setTranslation(p, true);
    }
    cams.cameras[2].calibCamera->ext().ownParameters()[9] = 0.5; // a motion rate survives

    const CameraImageVector& constSet = cams;
    constSet.convertProcCoords(conv);

    const Eigen::Vector3d pb = T.transform(p + a.offset) - b.offset;
    const Eigen::Matrix3d Rb = T.R.matrix() * R.matrix();
    for (unsigned long i : {0ul, 2ul}) {
        const CameraExternals& ext = cams[i].calibCamera->ext();
        EXPECT_THAT(ext.c, EigenNear(pb, 1e-9)) << i;
        EXPECT_THAT(ext.R.matrix(), EigenNear(Rb, 1e-12)) << i;
        EXPECT_THAT(Eigen::Vector3d(ext.ownParameters()[3], ext.ownParameters()[4], ext.ownParameters()[5]),
                    EigenNear(pb, 1e-9));
    }
    EXPECT_EQ(cams[2].calibCamera->ext().ownParameters()[9], 0.5);
    EXPECT_EQ(cams[1].calibCamera->ext().c, p);
    EXPECT_EQ(cams[1].calibCamera->ext().R, R);
}

TEST(CameraImageVector, PrintEveryImage)
{
    CameraImageVector cams = rigSet();
    LogCapture log(log::debug);
    cams.print();
    EXPECT_EQ(log.messages().size(), 4 * 7);
}

} // namespace
