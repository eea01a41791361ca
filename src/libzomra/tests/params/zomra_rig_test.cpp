#include "libzomra/params/zomra_rig.h"

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace zomra;

namespace {

constexpr std::uint64_t kNone = kNoCameraId;

RigCameraAttr attr(std::uint64_t id, const char* detection = "", bool enabled = true)
{
    RigCameraAttr a;
    a.id = id;
    a.detectionString = QString::fromLatin1(detection);
    a.enabled = enabled;
    return a;
}

SecRigCamera<RigCameraAttr> sec(const RigCameraAttr& a, const rig_relatives_t& rel = rig_relatives_t())
{
    SecRigCamera<RigCameraAttr> c;
    c.attr = a;
    c.relatives = rel;
    return c;
}

// Reference index 2 of four positions: 0 -> id 10, 1 -> id 11 (disabled),
// 2 -> id 20 (reference), 3 -> id 12.
Rig fourPositions()
{
    Rig rig(QStringLiteral("quad"), RigDetectionDirectory);
    rig.refIndex = 2;
    rig.refCamera = attr(20);
    rig.secCameras = {sec(attr(10)), sec(attr(11, "", false)), sec(attr(12))};
    return rig;
}

Rig rigOf(std::uint64_t refId, std::vector<std::uint64_t> secIds, std::uint64_t refIndex = 0)
{
    Rig rig;
    rig.refIndex = refIndex;
    rig.refCamera = attr(refId);
    for (std::uint64_t id : secIds)
        rig.secCameras.push_back(sec(attr(id)));
    return rig;
}

rig_relatives_t relatives(double rx, double ry, double rz, double tx, double ty, double tz, double tol = 2.0)
{
    return rig_relatives_t(rx, ry, rz, Eigen::Vector3d(tx, ty, tz), tol, tol + 0.5, tol + 1.0,
                           Eigen::Vector3d(tol * 2, tol * 3, tol * 4));
}

// Pose of every camera (by id) in the reference camera's frame.
struct Pose {
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
};

std::map<std::uint64_t, Pose> posesById(const Rig& rig)
{
    std::map<std::uint64_t, Pose> poses;
    poses[rig.refCamera.id] = {Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero()};
    for (const auto& c : rig.secCameras) {
        RotationMatrix R;
        Eigen::Vector3d t, tolR, tolT;
        c.relatives.calcRelatives(R, t, tolR, tolT);
        poses[c.attr.id] = {R.matrix(), t};
    }
    return poses;
}

// The geometry of a rig does not depend on the reference camera: the pose
// of every camera relative to every other one must be unchanged.
void expectSameGeometry(const Rig& before, const Rig& after)
{
    const auto a = posesById(before);
    const auto b = posesById(after);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [i, pi] : a) {
        for (const auto& [j, pj] : a) {
            const Pose& qi = b.at(i);
            const Pose& qj = b.at(j);
            const Eigen::Matrix3d Ra = pi.R.transpose() * pj.R;
            const Eigen::Matrix3d Rb = qi.R.transpose() * qj.R;
            const Eigen::Vector3d ta = pi.R.transpose() * (pj.t - pi.t);
            const Eigen::Vector3d tb = qi.R.transpose() * (qj.t - qi.t);
            EXPECT_LT((Ra - Rb).norm(), 1e-9) << "cameras " << i << " -> " << j;
            EXPECT_LT((ta - tb).norm(), 1e-9) << "cameras " << i << " -> " << j;
        }
    }
}

void expectRelativesNear(const rig_relatives_t& a, const rig_relatives_t& b, double eps = 1e-7)
{
    const double av[] = {a.rotX, a.rotY, a.rotZ, a.translX, a.translY, a.translZ,
                         a.tolRotX, a.tolRotY, a.tolRotZ, a.tolTranslX, a.tolTranslY, a.tolTranslZ};
    const double bv[] = {b.rotX, b.rotY, b.rotZ, b.translX, b.translY, b.translZ,
                         b.tolRotX, b.tolRotY, b.tolRotZ, b.tolTranslX, b.tolTranslY, b.tolTranslZ};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(av[i], bv[i], eps) << "value " << i;
}

geo::OutCoordSystem metricSystem() { return geo::OutCoordSystem(geo::CoordSystem(33, true), Eigen::Vector3d::Zero()); }

geo::OutCoordSystem footSystem()
{
    return geo::OutCoordSystem(
        QStringLiteral("LOCAL_CS[\"site\",LOCAL_DATUM[\"Arbitrary\",0],UNIT[\"US survey foot\",0.304800609601219],"
                       "AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]"),
        geo::VerticalDef(), Eigen::Vector3d::Zero());
}


// Four cameras with the reference at position 1; camera 13 at the end.
Rig quadRig(bool lastEnabled)
{
    Rig rig(QStringLiteral("quad"), RigDetectionDirectory);
    rig.refIndex = 1;
    rig.refCamera = attr(20);
    rig.secCameras = {sec(attr(10), relatives(10, -20, 30, 100, -50, 25, 1.0)),
                      sec(attr(12), relatives(-35, 15, 170, -80, 60, 10, 2.0)),
                      sec(attr(13, "", lastEnabled), relatives(0, 89, 5, 5, 5, 500, 3.0))};
    return rig;
}

} // namespace

TEST(RigTest, QueriesFollowThePositionMapping)
{
    const Rig rig = fourPositions();
    struct Case {
        const char* what;
        std::uint64_t id;
        std::int64_t cameraIndex;
        std::int32_t secIndex;
        bool contains;
    };
    const Case cases[] = {
        {"secondary before the reference", 10, 0, 0, true},
        {"disabled secondary is invisible", 11, -1, -1, false},
        {"reference camera", 20, 2, -1, true},
        {"secondary after the reference", 12, 3, 2, true},
        {"unknown id", 99, -1, -1, false},
        {"no camera", kNone, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rig.cameraIndex(c.id), c.cameraIndex);
        EXPECT_EQ(rig.secCameraIndexOf(c.id), c.secIndex);
        EXPECT_EQ(rig.contains(c.id), c.contains);
    }
    const std::uint64_t idAt[] = {10, 11, 20, 12, kNone, kNone};
    for (std::uint64_t p = 0; p < 6; ++p)
        EXPECT_EQ(rig.cameraId(p), idAt[p]) << "position " << p;

    const Rig single = rigOf(7, {});
    EXPECT_EQ(single.cameraId(0), 7u);
    EXPECT_EQ(single.cameraId(1), kNone);
    EXPECT_FALSE(single.duplicatedCameraIds());
}

TEST(RigTest, IdComparisonsBetweenRigs)
{
    Rig disabledDup = rigOf(1, {2, 1});
    disabledDup.secCameras[1].attr.enabled = false;
    struct DupCase {
        const char* what;
        Rig rig;
        bool duplicated;
    };
    const DupCase dups[] = {
        {"distinct", rigOf(1, {2, 3}), false},
        {"secondary repeats the reference", rigOf(1, {2, 1}), true},
        {"two secondaries", rigOf(1, {2, 2}), true},
        {"disabled camera still counts", disabledDup, true},
        {"repeated no-camera ids", rigOf(1, {kNone, kNone}), false},
    };
    for (const DupCase& c : dups)
        EXPECT_EQ(c.rig.duplicatedCameraIds(), c.duplicated) << c.what;

    const Rig base = rigOf(1, {2, 3});
    Rig withDisabled = rigOf(1, {2, 3});
    withDisabled.secCameras[1].attr.enabled = false;
    struct PairCase {
        const char* what;
        Rig self;
        Rig other;
        bool same;
        bool overlapping;
    };
    const PairCase pairs[] = {
        {"same order", base, rigOf(1, {2, 3}), true, true},
        {"other order", base, rigOf(3, {1, 2}, 1), true, true},
        {"no-camera ids in other ignored", base, rigOf(kNone, {2, 3}), true, true},
        {"different size", base, rigOf(1, {2}), false, true},
        {"one shared id", base, rigOf(9, {8, 3}), false, true},
        {"disjoint", base, rigOf(7, {8, 9}), false, false},
        {"disabled camera not contained", withDisabled, rigOf(3, {kNone, kNone}), false, false},
    };
    for (const PairCase& c : pairs) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.self.sameCameraIds(c.other), c.same);
        EXPECT_EQ(c.self.overlappingCameras(c.other), c.overlapping);
    }
}

TEST(RigTest, RemoveAndSetCameraKeepPositionsValid)
{
    struct Case {
        const char* what;
        std::uint64_t remove;
        bool removed;
        std::vector<std::uint64_t> secIds;
        std::uint64_t refIndex;
    };
    const Case cases[] = {
        {"before the reference", 10, true, {11, 12}, 2},
        {"after the reference", 12, true, {10, 11}, 2},
        {"disabled is not removed", 11, false, {10, 11, 12}, 2},
        {"reference is never removed", 20, false, {10, 11, 12}, 2},
        {"unknown", 99, false, {10, 11, 12}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig = fourPositions();
        EXPECT_EQ(rig.removeCamera(c.remove), c.removed);
        std::vector<std::uint64_t> ids;
        for (const auto& s : rig.secCameras)
            ids.push_back(s.attr.id);
        EXPECT_EQ(ids, c.secIds);
        EXPECT_EQ(rig.refIndex, c.refIndex);
        EXPECT_EQ(rig.refCamera.id, 20u);
    }

    // The reference camera at the last position must stay reachable after a
    // removal shortens the rig.
    Rig last = rigOf(20, {10, 12}, 2);
    ASSERT_TRUE(last.removeCamera(10));
    EXPECT_EQ(last.refIndex, 1u);
    EXPECT_EQ(last.cameraId(last.refIndex), 20u);
    EXPECT_EQ(last.cameraIndex(20), 1);
    EXPECT_EQ(last.cameraId(0), 12u);

    Rig rig = fourPositions();
    EXPECT_TRUE(rig.setCameraId(1, 31)); // disabled cameras are addressed too
    EXPECT_TRUE(rig.setCameraId(2, 32));
    EXPECT_TRUE(rig.setCameraId(3, 33));
    EXPECT_FALSE(rig.setCameraId(4, 34));
    EXPECT_EQ(rig.secCameras[1].attr.id, 31u);
    EXPECT_EQ(rig.refCamera.id, 32u);
    EXPECT_EQ(rig.secCameras[2].attr.id, 33u);
}

namespace {

// A model of three cameras told apart by directory, the reference camera
// in the middle: "b", "C", "a".
RigModel threeCameraModel()
{
    RigModel model(QStringLiteral("Tri"), RigDetectionDirectory);
    model.mode = RigRelyOnRelatives;
    model.adjustRefCamera = false;
    model.cameraModelSource = CameraSourceUserDB;
    model.refIndex = 1;
    model.refCamera = RigModelCameraAttr(rig_camera_filter_t("", "C", "", bands_t()), "cam C");
    SecRigCamera<RigModelCameraAttr> b, a;
    b.attr = RigModelCameraAttr(rig_camera_filter_t("", "b", "", bands_t()), "cam B");
    b.relatives = relatives(1, 2, 3, 40, 50, 60);
    a.attr = RigModelCameraAttr(rig_camera_filter_t("", "a", "", bands_t()), "cam A");
    a.relatives = relatives(-4, 5, -6, -70, 80, 90, 3.0);
    model.secCameras = {b, a};
    return model;
}

// The filter describing the rig's cameras in its position order.
rig_filter_t filterOf(const Rig& rig)
{
    rig_filter_t filter(0, QStringLiteral("some name"), rig.cameraDetection);
    for (std::size_t p = 0; p < rig.cameraCount(); ++p)
        filter.cameras.emplace_back("", rig.cameraAttr(p).detectionString, "", bands_t());
    return filter;
}

} // namespace

TEST(RigTest, CopyDataReordersCamerasToTheModel)
{
    Rig rig(QStringLiteral("mine"), RigDetectionDirectory);
    rig.refCamera = attr(100, "A");
    rig.secCameras = {sec(attr(101, "B", false)), sec(attr(102, "C"))};
    const RigModel model = threeCameraModel();

    ASSERT_TRUE(rig.copyData(model, filterOf(rig)));
    EXPECT_EQ(rig.name, QStringLiteral("mine"));
    EXPECT_EQ(rig.refIndex, 1u);
    // Model positions b, C, a take the rig cameras B, C, A with their ids
    // and enabled flags, and the model's spelling of the detection string.
    EXPECT_EQ(rig.secCameras[0].attr, attr(101, "b", false));
    EXPECT_EQ(rig.refCamera, attr(102, "C"));
    EXPECT_EQ(rig.secCameras[1].attr, attr(100, "a"));
    EXPECT_EQ(rig.secCameras[0].relatives, model.secCameras[0].relatives);
    EXPECT_EQ(rig.secCameras[1].relatives, model.secCameras[1].relatives);
    EXPECT_EQ(rig.mode, RigRelyOnRelatives);
    EXPECT_FALSE(rig.adjustRefCamera);
    EXPECT_EQ(rig.cameraDetection, RigDetectionDirectory);
    EXPECT_EQ(rig.cameraModelSource, CameraSourceUserDB);
}

TEST(RigTest, CopyDataRefusesWhatDoesNotFit)
{
    Rig base(QStringLiteral("mine"), RigDetectionDirectory);
    base.refCamera = attr(100, "A");
    base.secCameras = {sec(attr(101, "B")), sec(attr(102, "C"))};

    RigModel smaller = threeCameraModel();
    smaller.secCameras.pop_back();
    rig_filter_t metadataFilter = filterOf(base);
    metadataFilter.detection = RigDetectionMetadata;
    rig_filter_t foreignFilter = filterOf(base);
    foreignFilter.cameras[2][RigKeyDetectionString] = QStringLiteral("Z");
    RigModel damaged = threeCameraModel();
    damaged.refIndex = 7;

    struct Case {
        const char* what;
        RigModel model;
        rig_filter_t filter;
    };
    const Case cases[] = {
        {"model of another size", smaller, filterOf(base)},
        {"detection kinds differ", threeCameraModel(), metadataFilter},
        {"a camera the model does not have", threeCameraModel(), foreignFilter},
        {"model reference index out of range", damaged, filterOf(base)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig = base;
        EXPECT_FALSE(rig.copyData(c.model, c.filter));
        EXPECT_TRUE(rig.equal(base));
        EXPECT_EQ(rig.cameraModelSource, base.cameraModelSource);
    }
}

TEST(RigTest, ChangeRefCameraKeepsTheGeometry)
{
    Rig rig = quadRig(false);
    const Rig original = rig;
    ASSERT_NEAR(footSystem().linearUnitFactor(), 0.304800609601219, 1e-12);

    for (const geo::OutCoordSystem& cs : {metricSystem(), footSystem()}) {
        SCOPED_TRACE(cs.linearUnitFactor());
        for (std::size_t a = 0; a < rig.cameraCount(); ++a) {
            SCOPED_TRACE(a);
            Rig changed = original;
            if (a == original.refIndex) {
                EXPECT_FALSE(changed.changeRefCamera(a, cs));
                EXPECT_TRUE(changed.equal(original));
                continue;
            }
            ASSERT_TRUE(changed.changeRefCamera(a, cs));
            EXPECT_EQ(changed.refIndex, a);
            // Attributes stay at their positions.
            for (std::size_t p = 0; p < rig.cameraCount(); ++p)
                EXPECT_EQ(changed.cameraAttr(p), original.cameraAttr(p)) << "position " << p;
            expectSameGeometry(original, changed);

            // Every camera keeps its tolerances; the former reference camera
            // gets 5 degrees and 5 mm.
            const rig_relatives_t& former = changed.secCameras[original.refIndex < a ? original.refIndex
                                                                                    : original.refIndex - 1]
                                                .relatives;
            EXPECT_NEAR(former.tolRotX, 5.0, 1e-9);
            EXPECT_NEAR(former.tolRotZ, 5.0, 1e-9);
            EXPECT_NEAR(former.tolTranslX, 5.0, 1e-9);
            EXPECT_NEAR(former.tolTranslZ, 5.0, 1e-9);
            const std::int32_t k12 = changed.secCameraIndexOf(12);
            if (k12 >= 0) {
                EXPECT_NEAR(changed.secCameras[k12].relatives.tolRotY, 2.5, 1e-9);
                EXPECT_NEAR(changed.secCameras[k12].relatives.tolTranslZ, 8.0, 1e-9);
            }

            // And back: the relatives return up to rounding.
            ASSERT_TRUE(changed.changeRefCamera(original.refIndex, cs));
            EXPECT_EQ(changed.refCamera, original.refCamera);
            for (std::size_t k = 0; k < original.secCameras.size(); ++k) {
                SCOPED_TRACE(k);
                EXPECT_EQ(changed.secCameras[k].attr, original.secCameras[k].attr);
                rig_relatives_t expected = original.secCameras[k].relatives;
                // The tolerances of the camera that was the reference camera
                // in between were dropped for the defaults.
                if (k == (a < original.refIndex ? a : a - 1)) {
                    expected.tolRotX = expected.tolRotY = expected.tolRotZ = 5.0;
                    expected.tolTranslX = expected.tolTranslY = expected.tolTranslZ = 5.0;
                }
                expectRelativesNear(changed.secCameras[k].relatives, expected);
            }
        }
    }

    Rig single = rigOf(7, {});
    EXPECT_FALSE(single.changeRefCamera(0, metricSystem()));
    EXPECT_FALSE(single.changeRefCamera(1, metricSystem()));
    Rig damaged = rigOf(1, {2}, 5);
    EXPECT_FALSE(damaged.changeRefCamera(0, metricSystem()));
    EXPECT_EQ(damaged.refIndex, 5u);
}

TEST(RigTest, LoadOptimizedRelativesTakesTheCalibratedGeometry)
{
    const Rig truth = quadRig(true);
    Rig start = truth;
    for (auto& c : start.secCameras)
        c.relatives = relatives(0, 0, 0, 0, 0, 0, 1.0);

    // The calibration reports its relatives against camera 10.
    auto calibrated = [](const Rig& rig, std::uint64_t referenceId) {
        CameraRig out(QStringLiteral("calibrated"), referenceId);
        for (const auto& c : rig.secCameras) {
            RigSecondaryCamera s;
            s.cameraId = c.attr.id;
            c.relatives.calcRelatives(s.R, s.t, s.toleranceR, s.toleranceT);
            out.secondaries.push_back(s);
        }
        return out;
    };
    Rig truthOn10 = truth;
    ASSERT_TRUE(truthOn10.changeRefCamera(0, metricSystem()));
    start.loadOptimizedRelatives(calibrated(truthOn10, 10), metricSystem());
    EXPECT_EQ(start.refIndex, 1u);
    EXPECT_EQ(start.refCamera.id, 20u);
    expectSameGeometry(truth, start);

    // Translations are taken into the output system's unit.
    Rig feet = truth;
    const CameraRig metres = calibrated(truth, 20);
    feet.loadOptimizedRelatives(metres, footSystem());
    RotationMatrix R;
    Eigen::Vector3d t, tolR, tolT;
    feet.secCameras[1].relatives.calcRelatives(R, t, tolR, tolT);
    EXPECT_LT((t - metres.secondaries[1].t * footSystem().linearUnitFactor()).norm(), 1e-9);

    // A calibrated rig of another size changes nothing.
    Rig unchanged = start;
    CameraRig small = calibrated(truth, 20);
    small.secondaries.pop_back();
    unchanged.loadOptimizedRelatives(small, metricSystem());
    EXPECT_TRUE(unchanged.equal(start));
}
