// One image of the calibrated camera set: construction from a project input,
// deep copies, setters, refreshing from the input, synchronisation and
// printing.

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/geo/GeoRecords.h>
#include <zomra/model/InputImage.h>

#include <velkad/test/TestSupport.h>

#include <velkad/test/CoordFixtures.h>
#include <velkad/test/LogCapture.h>
#include "params/InputsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace zomra;
using velkad::test::LogCapture;

const double kDeg = M_PI / 180.0;

std::shared_ptr<AbstractCamera> model(std::uint64_t index, const QString& name = QStringLiteral("cam"),
                                      double focal = 1000.0)
{
    auto m = std::make_shared<PerspectiveCamera0>(focal, 1000.0, 750.0, 2000, 1500);
    m->setCameraIndex(index);
    m->setCameraName(name, name + QStringLiteral(" full"));
    return m;
}

// Geotags and output in the same UTM zone: img2out passes positions through.
ProcCoordConverter utmConverter()
{
    ProcCoordConverter conv;
    conv.imgCS = velkad::test::utm32n();
    conv.outCS = geo::OutCoordSystem(velkad::test::utm32n(), Eigen::Vector3d(500000.0, 5000000.0, 0.0));
    return conv;
}

InputImage geotagged(const QString& path, const Eigen::Vector3d& xyz, bool enabled = true)
{
    InputImage in = velkad::test::image(path);
    in.geo.xyz = xyz;
    in.geo.accXY = 2.0;
    in.geo.accZ = 3.0;
    in.geo.time = 1234.5;
    in.enabled = enabled;
    return in;
}

TEST(CameraImage, FromInputImage)
{
    InputImage in = geotagged(QStringLiteral("/data/f/IMG_1.JPG"), Eigen::Vector3d(500010.0, 5000020.0, 300.0));
    in.geo.opk = OmegaPhiKappa(10.0, -20.0, 90.0, UnitDegrees);
    auto m = model(3);
    const CalibCamera cal(m, ShutterGlobal);

    const CameraImage img(in, CameraSourceExif, cal);
    EXPECT_EQ(img.path, QStringLiteral("/data/f/IMG_1.JPG"));
    EXPECT_EQ(img.fileName, QStringLiteral("IMG_1.JPG"));
    EXPECT_EQ(img.source, CameraSourceExif);
    EXPECT_EQ(img.xyzPos, Eigen::Vector3d::Zero()); // not converted here
    EXPECT_FALSE(img.hasGeo);
    EXPECT_EQ(img.xyzAccuracy, Eigen::Vector3d(2.0, 2.0, 3.0));
    EXPECT_EQ(img.time, 1234.5);
    EXPECT_EQ(img.opk.unit(), UnitRadians);
    EXPECT_TRUE(img.opk.valid());
    EXPECT_NEAR(img.opk.omega(), 10.0 * kDeg, 1e-12);
    EXPECT_NEAR(img.opk.phi(), -20.0 * kDeg, 1e-12);
    EXPECT_NEAR(img.opk.kappa(), 90.0 * kDeg, 1e-12);
    EXPECT_EQ(img.opkAccuracy, 5.0);
    EXPECT_EQ(img.enabled, 2);
    EXPECT_FALSE(img.isCal);
    EXPECT_EQ(img.gpsInlierProbability, 1.0);
    EXPECT_EQ(img.block, -1);
    EXPECT_EQ(img.rigIndex, -1);
    EXPECT_EQ(img.rigCameraIndex, -1);
    EXPECT_EQ(img.rigInstance, ~0ul);
    EXPECT_FALSE(img.isFeatureless);
    ASSERT_TRUE(img.calibCamera && img.calibCamera->model());
    EXPECT_NE(img.calibCamera->model(), m); // its own model
    EXPECT_EQ(img.cameraIndex(), 3u);

    in.enabled = false;
    EXPECT_EQ(CameraImage(in, CameraSourceInternalDB, cal).enabled, 0);
}

TEST(CameraImage, CopiesOwnTheirCameraAndModel)
{
    CameraImage original(CalibCamera(model(1), ShutterGlobal));
    original.calibCamera->ext().setTranslation(Eigen::Vector3d(1.0, 2.0, 3.0), true);

    CameraImage copy = original;
    ASSERT_NE(copy.calibCamera, original.calibCamera);
    ASSERT_NE(copy.calibCamera->model(), original.calibCamera->model());
    copy.calibCamera->ext().setTranslation(Eigen::Vector3d(7.0, 8.0, 9.0), true);
    copy.setCameraModel(model(2, QStringLiteral("other")));
    copy.calibCamera->model()->setCameraIndex(5);

    EXPECT_EQ(original.xyzOutputPos(), Eigen::Vector3d(1.0, 2.0, 3.0));
    EXPECT_EQ(copy.xyzOutputPos(), Eigen::Vector3d(7.0, 8.0, 9.0));
    EXPECT_EQ(original.cameraIndex(), 1u);
    EXPECT_EQ(original.cameraName(), QStringLiteral("cam"));

    CameraImage assigned(CalibCamera(nullptr, ShutterGlobal));
    assigned = original;
    assigned.calibCamera->ext().setTranslation(Eigen::Vector3d::Zero(), true);
    EXPECT_EQ(original.xyzOutputPos(), Eigen::Vector3d(1.0, 2.0, 3.0));
}

TEST(CameraImage, SetCameraModelCopiesAndLogs)
{
    CameraImage img(CalibCamera(model(1), ShutterGlobal));
    img.setPath(QStringLiteral("/p/./x/IMG_9.JPG"));
    EXPECT_EQ(img.path, QStringLiteral("/p/x/IMG_9.JPG"));
    EXPECT_EQ(img.fileName, QStringLiteral("IMG_9.JPG"));
    img.setRig(0, 1, 4);
    img.setXyzPos(1.0, 2.0, 3.0);

    LogCapture log(log::debug);
    auto given = model(7, QStringLiteral("given"));
    img.setCameraModel(given);
    ASSERT_TRUE(img.calibCamera->model());
    EXPECT_NE(img.calibCamera->model(), given);
    EXPECT_EQ(img.cameraIndex(), 7u);
    img.setCameraIndex(8);
    img.setCameraName(QStringLiteral("n"), QStringLiteral("full n"));
    EXPECT_EQ(given->cameraIndex(), 7u); // the caller's model is not shared
    EXPECT_EQ(img.cameraFullName(), QStringLiteral("full n"));

    img.setCameraModel(nullptr);
    EXPECT_FALSE(img.calibCamera->model());
    EXPECT_EQ(img.cameraIndex(), ~0ul);
    img.setCameraIndex(3); // nothing to forward to
    // Nothing else moved.
    EXPECT_EQ(img.rigIndex, 0);
    EXPECT_EQ(img.rigCameraIndex, 1);
    EXPECT_EQ(img.rigInstance, 4u);
    EXPECT_TRUE(img.hasGeo);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, QStringLiteral("CameraImage::setCamera: IMG_9.JPG given"));
    EXPECT_EQ(lines[1].message, QStringLiteral("CameraImage::setCamera: IMG_9.JPG "));
    EXPECT_NE(lines[1].where.line, -1);
}

TEST(CameraImage, GeotagAndOrientationSetters)
{
    CameraImage img(CalibCamera(nullptr, ShutterGlobal));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Eigen::Vector3d p;
        bool valid;
    } cases[] = {{{1.0, 2.0, 3.0}, true}, {{0.0, 0.0, 0.0}, false}, {{0.0, 0.0, 5.0}, true}, {{nan, 1.0, 1.0}, false}};
    for (const Case& c : cases) {
        img.setXyzPos(c.p);
        EXPECT_EQ(img.hasGeo, c.valid) << c.p.transpose();
        img.setXyzPos(c.p.x(), c.p.y(), c.p.z());
        EXPECT_EQ(img.hasGeo, c.valid) << c.p.transpose();
    }

    img.setOPK(OmegaPhiKappa(180.0, 90.0, -45.0, UnitDegrees, false));
    EXPECT_EQ(img.opk.unit(), UnitRadians);
    EXPECT_FALSE(img.opk.valid());
    EXPECT_NEAR(img.opk.omega(), M_PI, 1e-12);
    EXPECT_NEAR(img.opk.phi(), M_PI / 2, 1e-12);
    EXPECT_NEAR(img.opk.kappa(), -M_PI / 4, 1e-12);
}

TEST(CameraImage, UpdateEnabledStateAndInlierProbability)
{
    const ProcCoordConverter conv = utmConverter();
    const Eigen::Vector3d p(500010.0, 5000020.0, 300.0);
    const Eigen::Vector3d moved = p + Eigen::Vector3d(0.0, 0.0, 1e-9);
    struct Case {
        const char* what;
        int enabledBefore;
        bool geoBefore;
        Eigen::Vector3d input;
        bool inputEnabled;
        int enabledAfter;
        double probAfter;
    } cases[] = {
        {"unchanged geotag keeps the estimate", 2, true, p, true, 2, 0.3},
        {"moved geotag resets", 2, true, moved, true, 2, 1.0},
        {"first geotag resets", 2, false, p, true, 2, 1.0},
        {"disabled input", 2, true, p, false, 0, 0.0},
        {"re-enabled input", 0, true, p, true, 2, 1.0},
        {"sorted out stays", 1, true, p, true, 1, 0.0},
        {"calibration image stays", 3, true, p, true, 3, 0.0},
        {"calibration image disabled", 3, true, p, false, 0, 0.0},
        {"geotag lost", 2, true, Eigen::Vector3d::Zero(), true, 2, 0.0},
    };
    for (const Case& c : cases) {
        CameraImage img(CalibCamera(model(1), ShutterGlobal));
        img.setPath(QStringLiteral("/d/a.jpg"));
        img.enabled = c.enabledBefore;
        if (c.geoBefore)
            img.setXyzPos(p);
        img.gpsInlierProbability = 0.3;
        img.isCal = true;
        img.block = 4;
        img.setRig(1, 0, 7);
        img.isFeatureless = true;
        img.opkAccuracy = 2.5;

        img.update(geotagged(QStringLiteral("/elsewhere/b.jpg"), c.input, c.inputEnabled), conv);
        EXPECT_EQ(img.enabled, c.enabledAfter) << c.what;
        EXPECT_EQ(img.gpsInlierProbability, c.probAfter) << c.what;
        EXPECT_EQ(img.hasGeo, c.input != Eigen::Vector3d::Zero()) << c.what;
        EXPECT_EQ(img.xyzPos, c.input) << c.what;
        EXPECT_EQ(img.xyzAccuracy, Eigen::Vector3d(2.0, 2.0, 3.0)) << c.what;
        EXPECT_EQ(img.time, 1234.5) << c.what;
        // What the input does not own stays.
        EXPECT_EQ(img.path, QStringLiteral("/d/a.jpg")) << c.what;
        EXPECT_TRUE(img.isCal && img.isFeatureless) << c.what;
        EXPECT_EQ(img.block, 4) << c.what;
        EXPECT_EQ(img.rigInstance, 7u) << c.what;
        EXPECT_EQ(img.opkAccuracy, 2.5) << c.what;
        EXPECT_EQ(img.cameraIndex(), 1u) << c.what;
    }
}

TEST(CameraImage, UpdateGeotagThatDoesNotConvert)
{
    ProcCoordConverter conv = utmConverter();
    conv.imgCS = velkad::test::wgs84();
    InputImage in = geotagged(QStringLiteral("/d/a.jpg"), Eigen::Vector3d(1.0, 2.0, 3.0));
    in.geo.gps = Eigen::Vector3d(100.0, 95.0, 10.0); // latitude out of range

    CameraImage img(CalibCamera(model(1), ShutterGlobal));
    img.setXyzPos(5.0, 5.0, 5.0);
    img.update(in, conv);
    EXPECT_EQ(img.xyzPos, Eigen::Vector3d::Zero());
    EXPECT_FALSE(img.hasGeo);
    EXPECT_EQ(img.gpsInlierProbability, 0.0);
}

TEST(CameraImage, UpdateOrientation)
{
    const ProcCoordConverter conv = utmConverter();
    const Eigen::Vector3d p(500000.0, 5000000.0, 300.0);
    const YawPitchRoll ypr(30.0, 0.0, 0.0, UnitDegrees);
    const OmegaPhiKappa given(1.0, 2.0, 3.0, UnitDegrees);

    OmegaPhiKappa expected(UnitDegrees);
    ASSERT_TRUE(geo::computeOPK(conv.outCS, p, ypr, expected, true));

    struct Case {
        const char* what;
        bool opkSelected;
        Eigen::Vector3d position;
        bool computed;
    } cases[] = {
        {"yaw/pitch/roll at the geotag", false, p, true},
        {"omega/phi/kappa selected", true, p, false},
        {"no geotag: the input's angles as they are", false, Eigen::Vector3d::Zero(), false},
    };
    for (const Case& c : cases) {
        InputImage in = geotagged(QStringLiteral("/d/a.jpg"), c.position);
        in.geo.ypr = ypr;
        in.geo.opk = given;
        in.geo.opkSelected = c.opkSelected;
        CameraImage img(CalibCamera(nullptr, ShutterGlobal));
        img.update(in, conv);
        EXPECT_EQ(img.opk.unit(), UnitRadians) << c.what;
        const OmegaPhiKappa& want = c.computed ? expected : given;
        EXPECT_NEAR(img.opk.omega(), want.omegaRad(), 1e-12) << c.what;
        EXPECT_NEAR(img.opk.phi(), want.phiRad(), 1e-12) << c.what;
        EXPECT_NEAR(img.opk.kappa(), want.kappaRad(), 1e-12) << c.what;
    }
    // Yaw 30 degrees on the zone's central meridian: a pure kappa turn.
    EXPECT_NEAR(std::abs(expected.kappaDeg()), 30.0, 1e-6);
    EXPECT_NEAR(expected.omegaDeg(), 0.0, 1e-6);
}

TEST(CameraImage, SamePathIsEqualButNotSynchronized)
{
    const QString dir = velkad::test::tempDir();
    CameraImage a(CalibCamera(model(1), ShutterGlobal));
    CameraImage b = a;
    a.setPath(dir + QStringLiteral("/img.jpg"));
    b.path = dir + QStringLiteral("/sub/../img.jpg");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == b.path);
    EXPECT_FALSE(a == dir + QStringLiteral("/IMG.jpg"));
    EXPECT_FALSE(a.isSynchronized(b, utmConverter()));
}

TEST(CameraImage, IsSynchronized)
{
    const ProcCoordConverter conv = utmConverter();
    CameraImage base(CalibCamera(model(1), ShutterGlobal));
    base.setPath(QStringLiteral("/d/a.jpg"));
    base.setXyzPos(500010.0, 5000020.0, 300.0);

    struct Case {
        const char* what;
        std::function<void(CameraImage&, CameraImage&)> change;
        bool synchronized;
    };
    const Case cases[] = {
        {"identical", [](CameraImage&, CameraImage&) {}, true},
        {"path case", [](CameraImage&, CameraImage& o) { o.path = QStringLiteral("/d/A.jpg"); }, false},
        {"enabled state", [](CameraImage&, CameraImage& o) { o.enabled = 1; }, false},
        {"both disabled, all else differs",
         [](CameraImage& s, CameraImage& o) {
             s.enabled = o.enabled = 0;
             o.setXyzPos(1.0, 1.0, 1.0);
             o.setCameraModel(model(9, QStringLiteral("x"), 500.0));
             o.calibCamera->setExt(ShutterRollingLinear);
         },
         true},
        {"geotag presence", [](CameraImage&, CameraImage& o) { o.setXyzPos(0.0, 0.0, 0.0); }, false},
        {"geotag within 1 cm", [](CameraImage&, CameraImage& o) { o.xyzPos.x() += 0.005; }, true},
        {"geotag moved 5 cm", [](CameraImage&, CameraImage& o) { o.xyzPos.x() += 0.05; }, false},
        {"height moved 5 cm", [](CameraImage&, CameraImage& o) { o.xyzPos.z() += 0.05; }, false},
        {"no geotags, different positions",
         [](CameraImage& s, CameraImage& o) {
             s.setXyzPos(0.0, 0.0, 0.0);
             o.setXyzPos(0.0, 0.0, 0.0);
         },
         true},
        {"model index", [](CameraImage&, CameraImage& o) { o.setCameraIndex(2); }, false},
        {"model name",
         [](CameraImage&, CameraImage& o) { o.setCameraName(QStringLiteral("cam2"), QStringLiteral("cam full")); },
         false},
        {"model parameters", [](CameraImage&, CameraImage& o) { o.setCameraModel(model(1, QStringLiteral("cam"), 1001.0)); }, false},
        {"model missing", [](CameraImage&, CameraImage& o) { o.setCameraModel(nullptr); }, false},
        {"pose kind", [](CameraImage&, CameraImage& o) { o.calibCamera->setExt(ShutterRollingLinear); }, false},
        {"pose values only",
         [](CameraImage&, CameraImage& o) { o.calibCamera->ext().setTranslation(Eigen::Vector3d(1, 2, 3), true); },
         true},
        {"flags outside the comparison",
         [](CameraImage&, CameraImage& o) {
             o.isCal = true;
             o.block = 3;
             o.gpsInlierProbability = 0.2;
         },
         true},
    };
    for (const Case& c : cases) {
        CameraImage self = base;
        CameraImage other = base;
        c.change(self, other);
        EXPECT_EQ(self.isSynchronized(other, conv), c.synchronized) << c.what;
        EXPECT_EQ(other.isSynchronized(self, conv), c.synchronized) << c.what;
    }
}

TEST(CameraImage, PrintWritesFourDebugLines)
{
    CameraImage img(CalibCamera(model(1), ShutterGlobal));
    img.setPath(QStringLiteral("/d/a.jpg"));
    img.setXyzPos(10.5, 20.0, 30.0);
    img.xyzAccuracy = Eigen::Vector3d(1.0, 2.0, 3.0);
    img.setOPK(OmegaPhiKappa(90.0, 0.0, 180.0, UnitDegrees));
    img.isCal = true;
    img.gpsInlierProbability = 0.25;
    img.time = 12.0;

    LogCapture log(log::debug);
    img.print();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].message, QStringLiteral("CameraImage /d/a.jpg cam isCal: 1 enabled: 2 outLierProb:0.25 "
                                               "hasGeo:1 time 12 isFeatureless: 0"));
    EXPECT_EQ(lines[1].message, QStringLiteral("GPS pos 10.5(1) 20(2) 30(3)"));
    EXPECT_EQ(lines[2].message, QStringLiteral("ori 1.5708 0 3.14159(5)"));
    EXPECT_TRUE(lines[3].message.contains(QStringLiteral("PerspectiveCamera0")));
    for (const auto& l : lines)
        EXPECT_EQ(l.where.line, -1);
}

} // namespace
