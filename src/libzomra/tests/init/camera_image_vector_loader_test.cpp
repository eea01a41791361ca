// The camera set built from the project inputs: cameras, models, geotags and
// orientations, rig instances from capture times, the refresh of a set read
// from results, re-pathing, and whether keypoints are still missing.
#include <velkad/test/CoordFixtures.h>
#include <velkad/test/LogCapture.h>
#include "params/InputsFixtures.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/camera_image_vector_loader.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;
using velkad::test::EigenNear;

namespace loader = zomra::cameraImageVectorLoader;

namespace {

const Eigen::Vector3d kOffset(537000.0, 5238000.0, 400.0);
constexpr double kPi = 3.14159265358979323846;

CameraData cameraData(std::uint64_t id, const QString& name, ShutterModelType shutter = ShutterGlobal)
{
    CameraData d;
    d.id = id;
    d.params.name = name;
    d.params.width = 400;
    d.params.height = 300;
    d.params.ppx = 200;
    d.params.ppy = 150;
    d.params.pixelSize = 2.0;
    d.params.perspective.focalLengthPx = 2000;
    d.params.shutter = shutter;
    d.params.source = CameraSourceExif;
    return d;
}

// Geotags in UTM 32N, which is also the output system (with an offset), so a
// geotag reaches the output system unchanged.
Inputs utmInputs()
{
    Inputs in;
    in.imgCS = velkad::test::utm32n();
    in.outCS = geo::OutCoordSystem(velkad::test::utm32n(), kOffset);
    return in;
}

InputImage geoImage(const QString& path, std::uint64_t cameraId, const Eigen::Vector3d& xyz, double time = 0.0)
{
    InputImage img = velkad::test::image(path, cameraId);
    img.group = QStringLiteral("rgb");
    img.geo.xyz = xyz;
    img.geo.accXY = 5.0;
    img.geo.accZ = 10.0;
    img.geo.time = time;
    return img;
}

// --- building the set --------------------------------------------------------

TEST(CameraLoaderFromInputs, BuildsOneCameraPerImage)
{
    Inputs in = utmInputs();
    in.cameras.add(cameraData(0, "CamA"));
    in.cameras.add(cameraData(1, "CamB"));
    const Eigen::Vector3d p0(537100.0, 5238200.0, 450.0);
    ASSERT_TRUE(in.addImage(geoImage("/data/f/a0.jpg", 0, p0, 12.5)));
    ASSERT_TRUE(in.addImage(geoImage("/data/f/b0.jpg", 1, Eigen::Vector3d::Zero(), 13.0))); // no geotag
    InputImage disabled = geoImage("/data/f/a1.jpg", 0, p0 + Eigen::Vector3d(10, 0, 0));
    disabled.enabled = false;
    ASSERT_TRUE(in.addImage(disabled));
    InputImage calibration = geoImage("/data/f/a2.jpg", 0, Eigen::Vector3d::Zero());
    calibration.enabled = false; // a calibration image stays one, enabled or not
    calibration.exif.calibrationImage = 2;
    ASSERT_TRUE(in.addImage(calibration));

    LogCapture log;
    CameraImageVector cams;
    loader::initFromInputs(cams, in);

    ASSERT_EQ(cams.size(), 4u);
    for (std::size_t i = 0; i < cams.size(); ++i) {
        EXPECT_EQ(cams[i].path, in.images[i].path);
        EXPECT_EQ(cams[i].cameraIndex(), in.images[i].cameraId);
        EXPECT_EQ(cams[i].source, CameraSourceExif);
        EXPECT_EQ(cams[i].rigIndex, -1);
    }
    EXPECT_EQ(cams[0].enabled, 2);
    EXPECT_EQ(cams[1].enabled, 2);
    EXPECT_EQ(cams[2].enabled, 0);
    EXPECT_EQ(cams[3].enabled, 3);

    // The geotag in the output system, the pose in the processing frame.
    EXPECT_TRUE(cams[0].hasGeo);
    EXPECT_THAT(cams[0].xyzPos, EigenNear(p0, 0.0));
    EXPECT_THAT(cams[0].calibCamera->ext().c, EigenNear(p0 - kOffset, 1e-9));
    EXPECT_DOUBLE_EQ(cams[0].time, 12.5);
    EXPECT_FALSE(cams[1].hasGeo);
    EXPECT_THAT(cams[1].calibCamera->ext().c, EigenNear(Eigen::Vector3d::Zero(), 0.0));
    EXPECT_TRUE(cams[2].hasGeo);
    EXPECT_EQ(cams.nrWithGeo, 2u);
    ASSERT_EQ(cams.cameraMap.size(), 2u);
    EXPECT_EQ(cams.cameraMap.at(1)->cameraName(), QStringLiteral("CamB"));

    EXPECT_TRUE(log.has(log::info, "Cameras with 2 different camera model(s)"));
    EXPECT_TRUE(log.has(log::info, "Cameras with 4 different images"));
    EXPECT_TRUE(log.has(log::info, "Cameras created: 2"));
    EXPECT_TRUE(log.has(log::info, "0 rigs:"));
    EXPECT_TRUE(log.has(log::info, "Image 0 </data/f/a0.jpg> camera model <" + cams[0].cameraUniqueName() +
                                       "> group <rgb> GPS tol xy 5 z 10"));
    EXPECT_TRUE(log.has(log::info, "Image 1 </data/f/b0.jpg> camera model <" + cams[1].cameraUniqueName() +
                                       "> group <rgb> no GPS"));
    EXPECT_TRUE(log.has(log::info, "Image </data/f/a1.jpg> disabled"));
    EXPECT_TRUE(log.has(log::info, "Image </data/f/a2.jpg> radiometric calibration image"));
    EXPECT_TRUE(log.has(log::info, "nrImages with GEO 2"));
    EXPECT_TRUE(log.has(log::info, "nrTotal images 4"));
}

TEST(CameraLoaderFromInputs, OrientationOfTheGeotag)
{
    const Eigen::Vector3d p(537100.0, 5238200.0, 450.0);
    const OmegaPhiKappa opkDeg(10.0, -20.0, 30.0, UnitDegrees);
    const YawPitchRoll yprDeg(45.0, 2.0, -3.0, UnitDegrees);
    enum Expect { FromOpk, FromYpr, Default, Unplaced };
    struct Case {
        const char* what;
        bool opkSelected;
        bool opkValid;
        bool yprValid;
        bool geotagged;
        Expect expect;
    } cases[] = {
        {"opk given", true, true, true, true, FromOpk},
        {"opk given but invalid, ypr valid", true, false, true, true, Default},
        {"yaw pitch roll", false, true, true, true, FromYpr},
        {"no orientation", false, false, false, true, Default},
        {"no geotag", true, true, false, false, Unplaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in = utmInputs();
        in.cameras.add(cameraData(0, "Cam"));
        InputImage img = geoImage("/o/a.jpg", 0, c.geotagged ? p : Eigen::Vector3d::Zero());
        img.geo.opkSelected = c.opkSelected;
        img.geo.opk = opkDeg;
        if (!c.opkValid)
            img.geo.opk.reset(10.0, -20.0, 30.0, UnitDegrees, false);
        img.geo.ypr = yprDeg;
        if (!c.yprValid)
            img.geo.ypr.reset(UnitDegrees);
        img.geo.perpCamera = false;
        ASSERT_TRUE(in.addImage(img));

        CameraImageVector cams;
        loader::initFromInputs(cams, in);
        ASSERT_EQ(cams.size(), 1u);
        const CameraImage& cam = cams[0];
        const CameraExternals& ext = cam.calibCamera->ext();
        EXPECT_EQ(cam.opk.unit(), UnitRadians);

        RotationMatrix expected;
        switch (c.expect) {
        case FromOpk:
            expected.setOmegaPhiKappa(opkDeg.omegaRad(), opkDeg.phiRad(), opkDeg.kappaRad());
            EXPECT_TRUE(cam.opk.valid());
            EXPECT_NEAR(cam.opk.omega(), 10.0 * kPi / 180.0, 1e-12);
            EXPECT_NEAR(cam.opk.kappa(), 30.0 * kPi / 180.0, 1e-12);
            break;
        case FromYpr: {
            Eigen::Vector3d e1, e2, e3;
            ASSERT_TRUE(in.getTangentAxes(img.geo, e1, e2, e3));
            expected.setYawPitchRoll(yprDeg.yawRad(), yprDeg.pitchRad(), yprDeg.rollRad(), false, e1, e2, e3);
            EXPECT_TRUE(cam.opk.valid());
            EXPECT_THAT(Eigen::Vector3d(cam.opk.omega(), cam.opk.phi(), cam.opk.kappa()),
                        EigenNear(expected.getOmegaPhiKappa(), 1e-12));
            break;
        }
        case Default:
            EXPECT_FALSE(cam.opk.valid());
            EXPECT_EQ(cam.opk.omega(), 0.0);
            break;
        case Unplaced:
            // Not converted: the pose stays as constructed, the angles are
            // the image's own.
            EXPECT_FALSE(cam.hasGeo);
            EXPECT_THAT(ext.c, EigenNear(Eigen::Vector3d::Zero(), 0.0));
            EXPECT_NEAR(cam.opk.phi(), -20.0 * kPi / 180.0, 1e-12);
            break;
        }
        EXPECT_THAT(ext.R.matrix(), EigenNear(expected.matrix(), 1e-9));
    }
}

TEST(CameraLoaderFromInputs, ImagesFindTheirModelByTheModelsOwnIndex)
{
    // Two records that both describe camera index 5: the later in id order
    // wins; the key 3 reaches no model.
    Inputs in = utmInputs();
    CameraData first = cameraData(5, "First");
    CameraData second = cameraData(5, "Second");
    in.cameras[3] = first;
    in.cameras[5] = second;
    ASSERT_TRUE(in.addImage(velkad::test::image("/m/a.jpg", 5)));
    CameraImageVector cams;
    loader::initFromInputs(cams, in);
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0].calibCamera->model()->cameraName(), QStringLiteral("Second"));

    ASSERT_TRUE(in.addImage(velkad::test::image("/m/b.jpg", 3)));
    LogCapture log;
    loader::initFromInputs(cams, in);
    EXPECT_TRUE(cams.empty());
    EXPECT_TRUE(log.has(log::error, "Camera model not found: " + first.uniqueName()));
    EXPECT_FALSE(log.hasPart(log::info, "nrTotal images"));
}

TEST(CameraLoaderFromInputs, AModelThatCannotBeBuiltEmptiesTheSet)
{
    Inputs in = utmInputs();
    CameraData broken = cameraData(0, "Broken");
    broken.params.perspective.focalLengthPx = 0.0;
    in.cameras.add(broken);
    in.cameras.add(cameraData(1, "Good"));
    Rig rig(QStringLiteral("R"), RigDetectionDirectory);
    rig.refCamera.id = 1;
    in.addCameraRig(rig);
    ASSERT_TRUE(in.addImage(velkad::test::image("/m/good.jpg", 1)));
    ASSERT_TRUE(in.addImage(velkad::test::image("/m/broken.jpg", 0)));

    LogCapture log;
    CameraImageVector cams;
    loader::initFromInputs(cams, in);
    EXPECT_TRUE(cams.empty());
    EXPECT_TRUE(cams.rigs.empty());
    EXPECT_TRUE(log.has(log::error, "Domain error while creating an abstract camera from " + broken.uniqueName()));
    EXPECT_TRUE(log.has(log::error, "Camera model not found: " + broken.uniqueName()));
    EXPECT_TRUE(log.has(log::info, "Cameras created: 1"));
}

// --- rig instances -------------------------------------------------------------

Rig makeRig(const QString& name, std::uint64_t refId, std::vector<std::uint64_t> secondaryIds,
            RigSecondaryProcType mode = RigOptimizeRotation)
{
    Rig rig(name, RigDetectionDirectory);
    rig.mode = mode;
    rig.refIndex = 0;
    rig.refCamera.id = refId;
    for (std::uint64_t id : secondaryIds) {
        SecRigCamera<RigCameraAttr> sec;
        sec.attr.id = id;
        rig.secCameras.push_back(sec);
    }
    return rig;
}

struct Shot {
    std::uint64_t cameraId;
    double time;
};

// Membership as (rig, camera, instance); instance -1 for none.
struct Member {
    int rig;
    int camera;
    std::int64_t instance;
    bool operator==(const Member& o) const { return rig == o.rig && camera == o.camera && instance == o.instance; }
};
constexpr Member kNoRig{-1, -1, -1};

std::ostream& operator<<(std::ostream& os, const Member& m)
{
    return os << "(" << m.rig << ", " << m.camera << ", " << m.instance << ")";
}

Inputs rigInputs(const std::vector<Rig>& rigs, const std::vector<Shot>& shots)
{
    Inputs in = utmInputs();
    for (std::uint64_t id = 0; id < 5; ++id)
        in.cameras.add(cameraData(id, QStringLiteral("Cam%1").arg(id)));
    for (const Rig& r : rigs)
        in.addCameraRig(r);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        InputImage img = velkad::test::image(QStringLiteral("/rig/c%1_%2.jpg").arg(shots[i].cameraId).arg(i),
                                     shots[i].cameraId);
        img.geo.time = shots[i].time;
        EXPECT_TRUE(in.addImage(img));
    }
    return in;
}

std::vector<Member> members(const CameraImageVector& cams)
{
    std::vector<Member> out;
    for (const CameraImage& c : cams.cameras)
        out.push_back({c.rigIndex, c.rigCameraIndex, std::int64_t(c.rigInstance)});
    return out;
}

TEST(CameraLoaderRigInstances, InstancesFromCaptureTimes)
{
    const std::vector<Rig> pair{makeRig("P", 0, {1})};
    const std::vector<Rig> triple{makeRig("T", 0, {1, 2})};
    Rig withDisabled = makeRig("D", 0, {1, 2});
    withDisabled.secCameras[1].attr.enabled = false;
    const std::vector<Rig> twoRigs{makeRig("A", 0, {1}), makeRig("B", 2, {3})};
    struct Case {
        const char* what;
        std::vector<Rig> rigs;
        std::vector<Shot> shots;
        std::vector<Member> expected;
    } cases[] = {
        {"reference first", pair, {{0, 100}, {1, 100.2}, {0, 110}, {1, 110.2}},
         {{0, -1, 0}, {0, 0, 0}, {0, -1, 2}, {0, 0, 2}}},
        {"secondary first", pair, {{1, 100}, {0, 100.2}, {1, 110}, {0, 110.2}},
         {{0, 0, 1}, {0, -1, 1}, {0, 0, 3}, {0, -1, 3}}},
        {"secondary 5 s late", pair, {{0, 100}, {1, 105}}, {kNoRig, kNoRig}},
        {"secondary 5 s early", pair, {{1, 95}, {0, 100}}, {kNoRig, kNoRig}},
        {"secondary 4.9 s late", pair, {{0, 100}, {1, 104.9}}, {{0, -1, 0}, {0, 0, 0}}},
        {"no capture time on the reference", pair, {{0, 0}, {1, 104.9}, {1, 300}},
         {{0, -1, 0}, {0, 0, 0}, kNoRig}},
        {"after beats before when closer", pair, {{1, 9.5}, {0, 10}, {1, 10.25}},
         {kNoRig, {0, -1, 1}, {0, 0, 1}}},
        {"a tie keeps the one before", pair, {{1, 9.75}, {0, 10}, {1, 10.25}},
         {{0, 0, 1}, {0, -1, 1}, kNoRig}},
        {"one camera missing", triple, {{0, 10}, {1, 10.1}, {0, 20}, {1, 20.1}, {2, 20.2}},
         {kNoRig, kNoRig, {0, -1, 2}, {0, 0, 2}, {0, 1, 2}}},
        {"disabled secondary camera", {withDisabled}, {{0, 10}, {1, 10.1}, {2, 10.2}},
         {{0, -1, 0}, {0, 0, 0}, kNoRig}},
        {"two rigs taking turns", twoRigs,
         {{0, 10}, {1, 10.1}, {2, 10.2}, {3, 10.3}, {0, 20}, {1, 20.1}, {2, 20.2}, {3, 20.3}},
         {{0, -1, 0}, {0, 0, 0}, {1, -1, 2}, {1, 0, 2}, {0, -1, 4}, {0, 0, 4}, {1, -1, 6}, {1, 0, 6}}},
        {"interleaved rigs break their instances", twoRigs, {{0, 10}, {2, 10.1}, {1, 10.2}, {3, 10.3}},
         {kNoRig, kNoRig, kNoRig, kNoRig}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Inputs in = rigInputs(c.rigs, c.shots);
        CameraImageVector cams;
        loader::initFromInputs(cams, in);
        ASSERT_EQ(cams.size(), c.shots.size());
        EXPECT_EQ(cams.rigs.size(), c.rigs.size());
        EXPECT_EQ(members(cams), c.expected);
    }
}

TEST(CameraLoaderRigInstances, RigsWithoutImagesAreKeptAndLogged)
{
    const Inputs in = rigInputs({makeRig("A", 0, {1}), makeRig("B", 2, {3})}, {{4, 10}, {4, 11}});
    LogCapture log;
    CameraImageVector cams;
    loader::initFromInputs(cams, in);
    ASSERT_EQ(cams.rigs.size(), 2u);
    EXPECT_EQ(cams.rigs[1].name, QStringLiteral("B"));
    EXPECT_EQ(cams.rigs[1].referenceCameraId, 2u);
    EXPECT_TRUE(log.has(log::info, "2 rigs:"));
    EXPECT_TRUE(log.has(log::info, "Rig 0 with 0 images:"));
    EXPECT_TRUE(log.has(log::info, "Rig 1 with 0 images:"));
}

TEST(CameraLoaderRigInstances, ProcessingModeDecidesFeaturelessSecondaries)
{
    // 20 captures of a reference and one secondary camera, 10 s apart.
    std::vector<Shot> shots;
    for (int k = 0; k < 20; ++k) {
        shots.push_back({0, 100.0 + 10 * k});
        shots.push_back({1, 100.2 + 10 * k});
    }
    struct Case {
        RigSecondaryProcType mode;
        int featureless;
    } cases[] = {
        {RigRelyOnRelatives, 20},
        {RigOptimizeRotation, 0},
        // Pairs of captures, a tenth kept but at least 4 pairs: 6 of the 10
        // pairs lose their secondaries.
        {RigOptimizeRotationSubset, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        const Inputs in = rigInputs({makeRig("R", 0, {1}, c.mode)}, shots);
        LogCapture log;
        CameraImageVector cams;
        loader::initFromInputs(cams, in);
        ASSERT_EQ(cams.size(), 40u);
        int featureless = 0;
        for (std::size_t i = 0; i < cams.size(); ++i) {
            EXPECT_EQ(cams[i].rigIndex, 0);
            if (i % 2 == 0) {
                EXPECT_FALSE(cams[i].isFeatureless) << i;
            }
            featureless += cams[i].isFeatureless ? 1 : 0;
        }
        EXPECT_EQ(featureless, c.featureless);
        EXPECT_TRUE(log.has(log::info, "Rig 0 with 40 images:"));
        EXPECT_TRUE(log.has(log::info, "Rig 0 c0_0 (0) is ref image "));
        EXPECT_TRUE(log.has(log::info, "Image 1 </rig/c1_1.jpg> camera model <" + cams[1].cameraUniqueName() +
                                           "> group <> no GPS rig 0 secondary cam with ref 0"));
        EXPECT_TRUE(log.hasPart(log::info, "no GPS rig 0 primary cam"));
    }
}

// --- keypoints still missing ---------------------------------------------------

TEST(CameraLoaderFromInputs, WhichImagesStillNeedKeypoints)
{
    auto camera = [](int enabled, bool featureless) {
        CameraImage c{CalibCamera(nullptr, ShutterGlobal)};
        c.enabled = enabled;
        c.isFeatureless = featureless;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<CameraImage> cameras;
        std::vector<int> keypoints; // per image of the keypoint set
        bool needed;
    } cases[] = {
        {"all have keypoints", {camera(2, false), camera(2, false)}, {5, 1}, false},
        {"an enabled image without", {camera(2, false), camera(2, false)}, {5, 0}, true},
        {"only featureless, sorted out, disabled or calibration images without",
         {camera(2, true), camera(1, false), camera(0, false), camera(3, false), camera(2, false)},
         {0, 0, 0, 0, 7},
         false},
        {"an image the keypoint set does not reach", {camera(2, false), camera(2, false)}, {5}, true},
        {"no cameras", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraImageVector cams(c.cameras);
        FeatureSet features;
        for (int n : c.keypoints) {
            features.paths() << QStringLiteral("img");
            features.points2().emplace_back(std::size_t(n), Eigen::Vector3f(1.0f, 2.0f, 1.5f));
        }
        EXPECT_EQ(doAnyImagesNeedProcessing(cams, features), c.needed);
    }
}

// --- refreshing a set read from results -------------------------------------

TEST(CameraLoaderUpdate, KeepsCalibratedModelsAndFollowsTheInputs)
{
    Inputs in = utmInputs();
    in.cameras.add(cameraData(0, "CamA"));
    in.cameras.add(cameraData(1, "CamB"));
    const Eigen::Vector3d p(537100.0, 5238200.0, 450.0);
    ASSERT_TRUE(in.addImage(geoImage("/u/a0.jpg", 0, p, 1.0)));
    ASSERT_TRUE(in.addImage(geoImage("/u/a1.jpg", 0, p + Eigen::Vector3d(5, 0, 0), 2.0)));
    ASSERT_TRUE(in.addImage(geoImage("/u/b0.jpg", 1, p + Eigen::Vector3d(0, 5, 0), 3.0)));
    CameraImageVector cams;
    loader::initFromInputs(cams, in);
    ASSERT_EQ(cams.size(), 3u);

    // Step 1 calibrated the first image: its model carries a new focal length.
    std::vector<double> params = cams[0].calibCamera->model()->parameters();
    params[0] = 2100.0;
    cams[0].calibCamera->model()->setParameters(params, OptimIntAll, true);
    for (std::size_t i = 0; i < 3; ++i)
        cams[i].isCal = true;

    // The project changed since: image 2 disabled and moved, camera B renamed
    // and now a rolling shutter.
    in.images[2].enabled = false;
    in.images[1].geo.xyz = p + Eigen::Vector3d(7, 0, 0);
    CameraData renamed = cameraData(1, "CamB2", ShutterRollingLinear);
    in.cameras[1] = renamed;

    LogCapture log;
    loader::updateFromInputs(cams, in);
    EXPECT_EQ(cams[1].calibCamera->model()->parameters()[0], 2100.0); // the calibrated model of id 0
    EXPECT_EQ(cams[2].calibCamera->model()->cameraName(), QStringLiteral("CamB2"));
    EXPECT_EQ(cams[2].calibCamera->ext().typeName(), QStringLiteral("RollingShutterLinear"));
    EXPECT_EQ(cams[0].calibCamera->ext().typeName(), QStringLiteral("CameraExternals"));
    EXPECT_TRUE(cams[0].isCal);
    EXPECT_FALSE(cams[2].isCal);
    EXPECT_EQ(cams[2].enabled, 0);
    EXPECT_THAT(cams[1].xyzPos, EigenNear(p + Eigen::Vector3d(7, 0, 0), 0.0));
    EXPECT_EQ(cams.nrWithGeo, 3u);
    EXPECT_TRUE(log.has(log::info, "Project: Cameras updated"));
    EXPECT_FALSE(log.hasPart(log::warning, "Inconsistent rigs"));
}

TEST(CameraLoaderUpdate, RigsOfTheInputsReachASetWithoutRigs)
{
    Inputs in = rigInputs({makeRig("P", 0, {1})}, {{0, 100}, {1, 100.2}, {4, 101}});
    CameraImageVector built;
    loader::initFromInputs(built, in);
    ASSERT_EQ(built.size(), 3u);

    CameraImageVector cams(built.cameras); // as read from results of a project without rigs
    for (CameraImage& c : cams.cameras)
        c.setRig(-1, -1, ~std::uint64_t(0));
    LogCapture log;
    loader::updateFromInputs(cams, in);
    EXPECT_TRUE(log.has(log::info, "Param contains rigs not found in the camera vector. Create rig from param."));
    ASSERT_EQ(cams.rigs.size(), 1u);
    EXPECT_EQ(members(cams), (std::vector<Member>{{0, -1, 0}, {0, 0, 0}, kNoRig}));

    // A set whose rig count differs from the inputs' is left alone.
    in.addCameraRig(makeRig("Q", 2, {3}));
    LogCapture log2;
    loader::updateFromInputs(cams, in);
    EXPECT_TRUE(log2.has(log::warning, "Inconsistent rigs in param and camera vector"));
    EXPECT_EQ(cams.rigs.size(), 1u);
}

TEST(CameraLoaderUpdate, AFailedRebuildOfTheRigsCopiesNoMembership)
{
    // The results know the camera model of every image, but the project now
    // has an image whose camera id names no model: building the rigs anew
    // gives an empty set, shorter than the one being refreshed.
    Inputs in = rigInputs({makeRig("P", 0, {1})}, {{0, 100}, {1, 100.2}});
    CameraImageVector built;
    loader::initFromInputs(built, in);
    ASSERT_EQ(built.size(), 2u);
    CameraImageVector cams(built.cameras);
    for (CameraImage& c : cams.cameras)
        c.setRig(-1, -1, ~std::uint64_t(0));
    in.images[0].cameraId = 42;

    LogCapture log;
    loader::updateFromInputs(cams, in);
    EXPECT_TRUE(log.has(log::error, "Camera model not found: " + in.camera(0).uniqueName()));
    EXPECT_TRUE(cams.rigs.empty());
    EXPECT_EQ(members(cams), (std::vector<Member>{kNoRig, kNoRig}));
    EXPECT_EQ(cams[0].cameraIndex(), 0u); // no model for id 42: the camera keeps its own
    EXPECT_TRUE(log.has(log::info, "Project: Cameras updated"));
}

TEST(CameraLoaderUpdate, GeotagsFollowTheConverter)
{
    Inputs in = utmInputs();
    in.cameras.add(cameraData(0, "Cam"));
    const Eigen::Vector3d p(537100.0, 5238200.0, 450.0);
    ASSERT_TRUE(in.addImage(geoImage("/x/a.jpg", 0, p)));
    ASSERT_TRUE(in.addImage(geoImage("/x/b.jpg", 0, p + Eigen::Vector3d(1, 0, 0))));
    ASSERT_TRUE(in.addImage(geoImage("/x/c.jpg", 0, p + Eigen::Vector3d(2, 0, 0))));
    ASSERT_TRUE(in.addImage(geoImage("/x/d.jpg", 0, Eigen::Vector3d::Zero())));
    CameraImageVector cams;
    loader::initFromInputs(cams, in);
    ASSERT_EQ(cams.size(), 4u);
    std::swap(cams.cameras[0], cams.cameras[1]); // found by path, not by position
    cams[2].setPath("/elsewhere/c.jpg");         // no such input image

    // Another converter: the images' system is now an arbitrary one in feet.
    ProcCoordConverter feet = in;
    feet.imgCS.setArbitraryCS(geo::UnitFootUS);
    Eigen::Vector3d pa, pb;
    ASSERT_TRUE(feet.img2out(in.images[0].geo, pa));
    ASSERT_TRUE(feet.img2out(in.images[1].geo, pb));

    loader::updateXYZPosFromInputs(cams, in, feet);
    EXPECT_THAT(cams[0].xyzPos, EigenNear(pb, 1e-9));
    EXPECT_THAT(cams[1].xyzPos, EigenNear(pa, 1e-9));
    EXPECT_THAT(cams[2].xyzPos, EigenNear(Eigen::Vector3d::Zero(), 0.0));
    EXPECT_FALSE(cams[2].hasGeo);
    EXPECT_FALSE(cams[3].hasGeo);
}

// --- re-pathing ------------------------------------------------------------------

TEST(CameraLoaderFixPaths, MatchesMovedImages)
{
    auto inputsAt = [](const QStringList& paths) {
        Inputs in = utmInputs();
        in.cameras.add(cameraData(0, "Cam"));
        for (const QString& p : paths)
            EXPECT_TRUE(in.addImage(velkad::test::image(p, 0)));
        return in;
    };
    const QStringList old{"/old/flight/a.jpg", "/old/flight/sub/b.jpg"};
    struct Case {
        const char* what;
        QStringList now;
        int result;
        std::map<QString, QString> moved;
        std::size_t cameras;
    } cases[] = {
        {"same files", old, 1, {}, 2},
        {"moved to another base", {"/new/x/a.jpg", "/new/x/sub/b.jpg"}, 2,
         {{"/old/flight/a.jpg", "/new/x/a.jpg"}, {"/old/flight/sub/b.jpg", "/new/x/sub/b.jpg"}}, 2},
        {"one moved up", {"/old/flight/a.jpg", "/old/flight/b.jpg"}, 2,
         {{"/old/flight/sub/b.jpg", "/old/flight/b.jpg"}}, 2},
        {"a moved directory that is no longer part of the path", {"/old/flight/a.jpg", "/old/flight/sub2/b.jpg"},
         0, {}, 0},
        {"another file", {"/new/x/a.jpg", "/new/x/sub/c.jpg"}, 0, {{"/old/flight/a.jpg", "/new/x/a.jpg"}}, 0},
        {"a directory that only ends alike", {"/new/ight/a.jpg", "/new/sub/b.jpg"}, 0, {}, 0},
        {"another image count", {"/old/flight/a.jpg"}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraImageVector cams;
        loader::initFromInputs(cams, inputsAt(old));
        ASSERT_EQ(cams.size(), 2u);
        const Inputs now = inputsAt(c.now);
        std::map<QString, QString> moved{{"stale", "entry"}};
        LogCapture log;
        EXPECT_EQ(loader::fixCameraPaths(cams, now, moved), c.result);
        EXPECT_EQ(moved, c.moved);
        ASSERT_EQ(cams.size(), c.cameras);
        for (std::size_t i = 0; i < cams.size(); ++i) {
            EXPECT_EQ(cams[i].path, now.images[i].path);
            EXPECT_EQ(cams[i].fileName, now.images[i].fileName);
        }
        if (c.result == 0 && c.now.size() == old.size()) {
            EXPECT_TRUE(log.hasPart(log::warning, "> in the zrd file. Discarding."));
        }
    }
    // The log names both counts of a count mismatch.
    CameraImageVector cams;
    loader::initFromInputs(cams, inputsAt(old));
    std::map<QString, QString> moved;
    LogCapture log;
    loader::fixCameraPaths(cams, inputsAt({"/old/flight/a.jpg"}), moved);
    EXPECT_TRUE(log.has(log::warning, "Different number of images in the project and results, discarding 2 1"));
}

} // namespace
