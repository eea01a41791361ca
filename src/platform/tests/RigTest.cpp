#include <zomra/model/Rig.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

rig_camera_filter_t cam(const QString& serial, const QString& model = "M", const QString& detection = QString())
{
    return rig_camera_filter_t(serial, detection, model, bands_t());
}

// A model whose position p carries serial "s<p>" and whose secondary
// cameras have distinct poses.
RigModel threeCameraModel()
{
    RigModel m("Rig", RigDetectionMetadata);
    m.refCamera = RigModelCameraAttr(cam("s0"), "CamA");
    m.secCameras.push_back({RigModelCameraAttr(cam("s1"), "CamB"),
                            rig_relatives_t(10, -20, 30, Eigen::Vector3d(15, -5, 2), 1, 2, 3, Eigen::Vector3d(1, 1, 1))});
    m.secCameras.push_back({RigModelCameraAttr(cam("s2"), "CamC"),
                            rig_relatives_t(-3, 4, 170, Eigen::Vector3d(-40, 0, 8), 1, 1, 1, Eigen::Vector3d(2, 2, 2))});
    return m;
}

rig_filter_t filterOf(std::initializer_list<rig_camera_filter_t> cams)
{
    rig_filter_t f(0, "Rig", RigDetectionMetadata);
    f.cameras = cams;
    return f;
}

} // namespace

TEST(RigRelatives, CalcAndSetAreInverseInTheirUnits)
{
    struct Case {
        double rx, ry, rz;
    } cases[] = {{0, 0, 0}, {10, -20, 30}, {-179, 89, 179}, {45, -89.9, -120}};
    for (const Case& c : cases) {
        const rig_relatives_t r(c.rx, c.ry, c.rz, Eigen::Vector3d(12.5, -3, 0.25), 5, 6, 7, Eigen::Vector3d(5, 1, 2));
        RotationMatrix R;
        Eigen::Vector3d t, tolR, tolT;
        r.calcRelatives(R, t, tolR, tolT);
        EXPECT_THAT(t, EigenNear(Eigen::Vector3d(0.0125, -0.003, 0.00025), 1e-15));
        EXPECT_THAT(tolT, EigenNear(Eigen::Vector3d(0.005, 0.001, 0.002), 1e-15));
        EXPECT_NEAR(tolR[0], 5 * M_PI / 180, 1e-15);
        EXPECT_THAT(R.matrix(), EigenNear(RotationMatrix(c.rx * M_PI / 180, c.ry * M_PI / 180, c.rz * M_PI / 180).matrix(), 1e-15));

        rig_relatives_t back;
        back.setRelatives(R, t, tolR, tolT);
        const double got[] = {back.rotX, back.rotY, back.rotZ, back.translX, back.translY, back.translZ,
                              back.tolRotX, back.tolTranslZ};
        const double want[] = {c.rx, c.ry, c.rz, 12.5, -3, 0.25, 5, 2};
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << "value " << i << " of " << c.rx << "," << c.ry << "," << c.rz;
    }
    const rig_relatives_t d;
    EXPECT_EQ(d.tolRotY, 5);
    EXPECT_EQ(d.tolTranslX, 5);
}

TEST(RigTemplate, PositionsAndAttributeExchange)
{
    RigModel m = threeCameraModel();
    m.secCameras.push_back({RigModelCameraAttr(cam("s3"), "CamD"), rig_relatives_t()});
    m.refIndex = 2; // positions: sec0, sec1, ref, sec2
    EXPECT_EQ(m.cameraAttr(0).keys[0], "s1");
    EXPECT_EQ(m.cameraAttr(2).keys[0], "s0");
    EXPECT_EQ(m.cameraAttr(3).keys[0], "s3");
    EXPECT_THROW(m.cameraAttr(4), std::out_of_range);

    const rig_relatives_t slot0 = m.secCameras[0].relatives;
    ASSERT_TRUE(m.exchangeAttrs(0, 2));
    EXPECT_EQ(m.refCamera.keys[0], "s1");
    EXPECT_EQ(m.secCameras[0].attr.keys[0], "s0");
    EXPECT_EQ(m.secCameras[0].relatives, slot0);
    EXPECT_FALSE(m.exchangeAttrs(1, 1));
    EXPECT_FALSE(m.exchangeAttrs(1, 4));

    m.secCameras[1].attr.enabled = false;
    EXPECT_EQ(m.enabledCameraCount(), 3u);
}

TEST(RigTemplate, ChangeOfReferenceKeepsTheGeometry)
{
    const RigModel start = threeCameraModel();
    RigModel m = start;
    EXPECT_FALSE(m.changeRefCamera(0));
    EXPECT_FALSE(m.changeRefCamera(3));
    EXPECT_TRUE(m.equal(start));

    ASSERT_TRUE(m.changeRefCamera(2));
    EXPECT_EQ(m.refIndex, 2u);
    EXPECT_EQ(m.refCamera.cameraName, "CamC");
    EXPECT_EQ(m.secCameras[0].attr.cameraName, "CamA");
    EXPECT_EQ(m.secCameras[1].attr.cameraName, "CamB");
    // The former reference camera holds the inverse pose of the new one.
    RotationMatrix R2, R0;
    Eigen::Vector3d t2, t0, tolR, tolT;
    start.secCameras[1].relatives.calcRelatives(R2, t2, tolR, tolT);
    m.secCameras[0].relatives.calcRelatives(R0, t0, tolR, tolT);
    EXPECT_THAT(R0.matrix(), EigenNear(R2.matrix().transpose(), 1e-12));
    EXPECT_THAT(t0, EigenNear(Eigen::Vector3d(-(R2.matrix().transpose() * t2)), 1e-12));
    EXPECT_NEAR(m.secCameras[1].relatives.tolRotZ, 5.0, 1e-12);
    EXPECT_NEAR(m.secCameras[1].relatives.tolTranslX, 5.0, 1e-12);

    ASSERT_TRUE(m.changeRefCamera(0));
    ASSERT_EQ(m.refIndex, 0u);
    for (std::size_t k = 0; k < 2; ++k) {
        const rig_relatives_t& a = m.secCameras[k].relatives;
        const rig_relatives_t& b = start.secCameras[k].relatives;
        EXPECT_EQ(m.secCameras[k].attr, start.secCameras[k].attr);
        const double got[] = {a.rotX, a.rotY, a.rotZ, a.translX, a.translY, a.translZ};
        const double want[] = {b.rotX, b.rotY, b.rotZ, b.translX, b.translY, b.translZ};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << "camera " << k << " value " << i;
        EXPECT_NEAR(a.tolRotX, 5.0, 1e-12);
    }
}

TEST(RigFilter, FlagsStayOnAssignmentAndKeysClear)
{
    rig_filter_t a(2, "A", RigDetectionDirectory);
    a.sameCount = false;
    a.tetracam = true;
    rig_filter_t b = filterOf({cam("1", "X", "dir1"), cam("", "Y")});
    b.cameras[1].bands = band::makeRGBBands();
    a = b;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.sameCount);
    EXPECT_TRUE(a.tetracam);
    EXPECT_TRUE(rig_filter_t(b).sameCount); // a copy takes everything

    EXPECT_TRUE(a.serialNumberAvail());
    EXPECT_TRUE(a.bandsAvail());
    a.cameras[0].enabled = false;
    EXPECT_FALSE(a.serialNumberAvail());
    a.clearExcept(RigKeyCameraModel);
    EXPECT_EQ(a.cameras[0].keys, (std::array<QString, 3>{"", "", "X"}));
    EXPECT_FALSE(a.bandsAvail());
    EXPECT_THROW(a.clearExcept(static_cast<RigKey>(5)), std::out_of_range);
    EXPECT_TRUE(rig_filter_t(3, "", RigDetectionMetadata).empty());

    std::ostringstream os;
    os << filterOf({cam("7", "X")});
    EXPECT_EQ(os.str(), "Rig \"Rig\" detection TaggedOrMultipage cameras [on serial=\"7\" string=\"\" model=\"X\" bands=\"\"]");
}

TEST(RigModelMatching, CameraOrderFromFilters)
{
    const RigModel m = threeCameraModel();
    using Order = std::vector<std::size_t>;
    const std::size_t none = RigModel::kNoCamera;
    struct Case {
        const char* name;
        rig_filter_t filter;
        bool sameCount;
        Order expected;
    } cases[] = {
        {"same order", filterOf({cam("s0"), cam("s1"), cam("s2")}), true, {0, 1, 2}},
        {"permuted by serial", filterOf({cam("s2"), cam("s0"), cam("s1")}), true, {1, 2, 0}},
        {"no keys: identity", filterOf({cam(""), cam(""), cam("")}), true, {0, 1, 2}},
        {"model string ignores case", filterOf({cam("", "m"), cam("s2", "M"), cam("")}), true, {0, 2, 1}},
        {"contradicting serial", filterOf({cam("s0"), cam("s1"), cam("zz")}), true, {}},
        {"contradicting model", filterOf({cam("s0", "N"), cam("s1"), cam("s2")}), true, {}},
        {"too few for sameCount", filterOf({cam("s0"), cam("s2")}), true, {}},
        {"subset allowed", filterOf({cam("s2"), cam("s0")}), false, {1, none, 0}},
        {"more cameras than positions", filterOf({cam(""), cam(""), cam(""), cam("")}), false, {}},
        {"empty filter", filterOf({}), false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.bestCameraOrder(c.filter, c.sameCount), c.expected) << c.name;

    EXPECT_TRUE(m.matchedExactOrder(filterOf({cam("s0"), cam(""), cam("s2")}), true));
    EXPECT_FALSE(m.matchedExactOrder(filterOf({cam("s2"), cam("s0"), cam("s1")}), true));
    std::size_t matched = 99;
    EXPECT_TRUE(m.matchedAnyOrder(filterOf({cam("s1")}), false, matched));
    EXPECT_EQ(matched, 1u);
    EXPECT_TRUE(m.matchedAnyOrder(threeCameraModel(), true, matched));
    EXPECT_EQ(matched, 3u);

    // Bands contradict only when both sides have them.
    rig_filter_t withBands = filterOf({cam(""), cam(""), cam("")});
    withBands.cameras[1].bands = band::makeStdBands({"NIR"});
    RigModel banded = m;
    banded.secCameras[1].attr.bands = band::makeStdBands({"nir"});
    EXPECT_EQ(banded.bestCameraOrder(withBands, true), (Order{0, 2, 1}));
}

TEST(RigModelOps, FiltersModelsAndMerging)
{
    RigModel m = threeCameraModel();
    m.secCameras[0].attr.bands = band::makeRGBBands();
    const rig_filter_t f = m.makeRigFilter(true);
    ASSERT_EQ(f.cameras.size(), 3u);
    EXPECT_EQ(f.cameras[1].bands.size(), 3u);
    EXPECT_TRUE(m.makeRigFilter(false).cameras[1].bands.empty());
    EXPECT_EQ(m.makeRigFilter(RigKeySerialNumber).cameras[2].keys, (std::array<QString, 3>{"s2", "", ""}));
    EXPECT_TRUE(m.serialNumberAvail());

    const RigModel fromFilter = RigModel::makeRigModel(f);
    EXPECT_EQ(fromFilter.cameraCount(), 3u);
    EXPECT_EQ(fromFilter.secCameras[1].attr.keys[0], "s2");
    EXPECT_EQ(fromFilter.secCameras[1].relatives, rig_relatives_t());
    EXPECT_TRUE(fromFilter.valid());
    EXPECT_FALSE(RigModel::makeRigModel(filterOf({cam("a")})).valid());

    RigModel broken = m;
    broken.secCameras[0].relatives.tolRotX = -1;
    EXPECT_FALSE(broken.validData());
    broken = m;
    broken.refIndex = 3;
    EXPECT_FALSE(broken.validData());

    // The images show cameras s2 and s0 only.
    rig_filter_t seen = filterOf({cam("s2"), cam("s0")});
    m.enableCameras(seen);
    EXPECT_TRUE(m.refCamera.enabled);
    EXPECT_FALSE(m.secCameras[0].attr.enabled);
    EXPECT_TRUE(m.secCameras[1].attr.enabled);
}

TEST(RigModelOps, ReorderAndReplaceFollowsTheCameras)
{
    RigModel db = threeCameraModel();
    // The same rig edited elsewhere, its positions in the order s2, s1, s0,
    // with s1 as reference camera and new relatives.
    const rig_relatives_t rel2(1, 2, 3, Eigen::Vector3d(4, 5, 6), 1, 1, 1, Eigen::Vector3d(1, 1, 1));
    const rig_relatives_t rel0(-7, 8, -9, Eigen::Vector3d(10, 11, 12), 2, 2, 2, Eigen::Vector3d(3, 3, 3));
    RigModel edited("Rig", RigDetectionMetadata);
    edited.mode = RigCalibrate;
    edited.adjustRefCamera = false;
    edited.refIndex = 1;
    edited.refCamera = RigModelCameraAttr(cam("s1"), "");
    edited.secCameras = {{RigModelCameraAttr(cam("s2"), ""), rel2}, {RigModelCameraAttr(cam("s0"), ""), rel0}};
    const rig_filter_t editedOrder = filterOf({cam("s2"), cam("s1"), cam("s0")});

    ASSERT_TRUE(db.reorderAndReplace(editedOrder, edited));
    EXPECT_EQ(db.refIndex, 1u);
    EXPECT_EQ(db.refCamera.cameraName, "CamB"); // the database's attributes stay
    EXPECT_EQ(db.cameraAttr(0).cameraName, "CamA");
    EXPECT_EQ(db.secCameras[0].relatives, rel0);
    EXPECT_EQ(db.secCameras[1].relatives, rel2);
    EXPECT_EQ(db.mode, RigCalibrate);
    EXPECT_FALSE(db.adjustRefCamera);

    const RigModel before = db;
    EXPECT_FALSE(db.reorderAndReplace(filterOf({cam("s9"), cam("s1"), cam("s0")}), edited));
    EXPECT_FALSE(db.reorderAndReplace(filterOf({cam("s1"), cam("s0")}), edited));
    EXPECT_TRUE(db.equal(before));
}
