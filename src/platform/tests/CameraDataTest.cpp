#include <zomra/model/CameraData.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;

namespace {

// A 4000x3000 perspective camera with 1.5 um pixels, given in pixels.
CameraParams pixelCamera()
{
    CameraParams p;
    p.name = "Cam";
    p.width = 4000;
    p.height = 3000;
    p.pixelSize = 1.5;
    p.ppx = 2010.25;
    p.ppy = 1490.5;
    p.perspective.focalLengthPx = 2933.33;
    return p;
}

CameraData validCamera(const QString& name, std::uint64_t w = 4000, std::uint64_t h = 3000)
{
    CameraData c;
    c.params = pixelCamera();
    c.params.name = name;
    c.params.width = w;
    c.params.height = h;
    c.params.ppx = w / 2.0;
    c.params.ppy = h / 2.0;
    return c;
}

} // namespace

TEST(CameraParamsUnits, PixelAndMillimetreRoundTrip)
{
    CameraParams p = pixelCamera();
    p.sensorWidth = 6.0;
    p.sensorHeight = 4.7; // not square: 1.5 um by 1.5667 um
    EXPECT_FALSE(p.hasSquarePixels());
    ASSERT_TRUE(p.pixel2mm());
    EXPECT_TRUE(p.hasSquarePixels());
    EXPECT_DOUBLE_EQ(p.sensorWidth, 6.0);
    EXPECT_DOUBLE_EQ(p.sensorHeight, 4.5);
    EXPECT_DOUBLE_EQ(p.perspective.focalLength, 2933.33 * 0.0015);
    EXPECT_DOUBLE_EQ(p.ppxMm, 2010.25 * 0.0015);

    CameraParams back = p;
    back.ppx = back.ppy = back.perspective.focalLengthPx = 0;
    ASSERT_TRUE(back.mm2pixel());
    EXPECT_NEAR(back.ppx, 2010.25, 1e-9);
    EXPECT_NEAR(back.ppy, 1490.5, 1e-9);
    EXPECT_NEAR(back.perspective.focalLengthPx, 2933.33, 1e-9);

    // Without a pixel size the pitch comes from the sensor width.
    CameraParams fromSensor = pixelCamera();
    fromSensor.pixelSize = 0;
    fromSensor.sensorWidth = 8.0;
    ASSERT_TRUE(fromSensor.pixel2mm());
    EXPECT_DOUBLE_EQ(fromSensor.pixelSize, 2.0);
    EXPECT_DOUBLE_EQ(fromSensor.sensorHeight, 6.0);

    // Nothing to derive from: refused, nothing changed.
    CameraParams noPitch = pixelCamera();
    noPitch.pixelSize = 0;
    const CameraParams before = noPitch;
    EXPECT_FALSE(noPitch.pixel2mm());
    EXPECT_FALSE(noPitch.mm2pixel());
    EXPECT_EQ(noPitch, before);
    CameraParams noSize = pixelCamera();
    noSize.width = 0;
    EXPECT_FALSE(noSize.pixel2mm());
}

TEST(CameraParamsUnits, PitchSettersKeepPixelValues)
{
    CameraParams p = pixelCamera();
    ASSERT_TRUE(p.setSensorWidth(8.0));
    EXPECT_DOUBLE_EQ(p.pixelSize, 2.0);
    EXPECT_DOUBLE_EQ(p.sensorHeight, 6.0);
    EXPECT_DOUBLE_EQ(p.perspective.focalLengthPx, 2933.33);
    EXPECT_DOUBLE_EQ(p.perspective.focalLength, 2933.33 * 0.002);
    ASSERT_TRUE(p.setSensorHeight(3.0));
    EXPECT_DOUBLE_EQ(p.pixelSize, 1.0);
    EXPECT_DOUBLE_EQ(p.sensorWidth, 4.0);

    const CameraParams before = p;
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_FALSE(p.setSensorWidth(bad));
        EXPECT_FALSE(p.setSensorHeight(bad));
        EXPECT_FALSE(p.setPixelSize(bad));
    }
    EXPECT_EQ(p, before);
}

TEST(CameraParamsValidate, ZeroesUnusedCoefficients)
{
    struct Case {
        std::uint64_t count;
        bool r1, r23, t12;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {3, true, true, false}, {5, true, true, true}};
    for (const Case& c : cases) {
        CameraParams p;
        PerspectiveParams& q = p.perspective;
        q.R1 = q.R2 = q.R3 = q.T1 = q.T2 = 0.1;
        q.distortionCount = c.count;
        p.validate();
        EXPECT_EQ(q.R1 != 0, c.r1) << c.count;
        EXPECT_EQ(q.R2 != 0 && q.R3 != 0, c.r23) << c.count;
        EXPECT_EQ(q.T1 != 0 && q.T2 != 0, c.t12) << c.count;
    }

    CameraParams f;
    f.type = CameraFisheye;
    f.fisheye.setCoefficients({0.3, 0.9, 0.1});
    f.fisheye.setDegree(4);
    f.fisheye.setP0zero(true);
    f.fisheye.setc(2.0);
    f.fisheye.setf(5.0);
    f.fisheye.setSymAffine(true);
    f.validate();
    EXPECT_EQ(f.fisheye.coefficients(), (std::vector<double>{0.0, 1.0, 0.1, 0.0, 0.0}));
    EXPECT_EQ(f.fisheye.f(), 2.0);
    EXPECT_EQ(f.fisheye.d(), 0.0);
    f.fisheye.setDegree(-1);
    f.validate();
    EXPECT_TRUE(f.fisheye.coefficients().empty());

    CameraParams s = pixelCamera();
    s.type = CameraSpherical;
    s.shutter = ShutterRollingLinear;
    s.sensorWidth = 6;
    s.sensorHeight = 4.5;
    s.validate();
    EXPECT_EQ(s.ppx, 2000);
    EXPECT_EQ(s.ppy, 1500);
    EXPECT_EQ(s.ppyMm, 2.25);
    EXPECT_EQ(s.shutter, ShutterGlobal);
}

TEST(CameraParamsRecord, ClearCompareAndRanges)
{
    CameraParams p = pixelCamera();
    p.source = CameraSourceUserDB;
    p.pixelRanges.push_back({DUInt16, 0, 4095});
    p.setUsesDynamicHistogramStreching(DFloat32, true);

    CameraParams renamed = p;
    renamed.name = "Other";
    renamed.source = CameraSourceExif;
    EXPECT_TRUE(p.equalInternals(renamed));
    renamed.perspective.R1 = 1e-6;
    EXPECT_FALSE(p.equalInternals(renamed));

    double lo = -1, hi = -1;
    EXPECT_TRUE(p.pixelValue(DUInt16, lo, hi));
    EXPECT_EQ(hi, 4095);
    lo = hi = -1;
    EXPECT_FALSE(p.pixelValue(DByte, lo, hi));
    EXPECT_EQ(lo, -1);
    EXPECT_TRUE(p.usesDynamicHistogramStreching(DFloat32));
    EXPECT_FALSE(p.usesDynamicHistogramStreching(DFloat64));
    EXPECT_FALSE(p.usesDynamicHistogramStreching(static_cast<DataType>(-3)));

    p.clearParams();
    EXPECT_EQ(p.name, "Cam");
    EXPECT_EQ(p.width, 4000u);
    EXPECT_EQ(p.perspective.focalLengthPx, 0);
    EXPECT_EQ(p.pixelSize, 0);
    EXPECT_EQ(p.source, CameraSourceUserDB);
    EXPECT_EQ(p.pixelRanges.size(), 1u);
}

TEST(CameraParamsRecord, MoveTakesVectorsAndCopiesTheRest)
{
    CameraParams p = pixelCamera();
    p.pixelRanges.push_back({DUInt16, 0, 4095});
    p.fisheye.setCoefficients({0, 1, 0.5, 0.25});
    const CameraParams original = p;

    CameraParams moved(std::move(p));
    EXPECT_EQ(moved, original);
    EXPECT_EQ(p.name, "Cam"); // NOLINT(bugprone-use-after-move): the documented state
    EXPECT_EQ(p.width, 4000u);
    EXPECT_TRUE(p.pixelRanges.empty());
    EXPECT_TRUE(p.fisheye.coefficients().empty());

    CameraParams target;
    target = std::move(moved);
    EXPECT_EQ(target, original);
    EXPECT_EQ(moved.name, "Cam"); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.pixelRanges.empty());
}

TEST(CameraDataRecord, Validity)
{
    CameraData noName = validCamera("");
    CameraData noSize = validCamera("A", 0, 3000);
    CameraData ppOutside = validCamera("A");
    ppOutside.params.ppx = 4000.5;
    CameraData noFocal = validCamera("A");
    noFocal.params.perspective.focalLengthPx = 0;
    CameraData nanDistortion = validCamera("A");
    nanDistortion.params.perspective.R2 = NAN;
    CameraData fisheye = validCamera("F");
    fisheye.params.type = CameraFisheye;
    CameraData singularFisheye = fisheye;
    singularFisheye.params.fisheye.setAffine(false, 1, 2, 1, 2);

    struct Case {
        const char* name;
        CameraData cam;
        bool nameOnly, internalsOnly, both;
    } cases[] = {
        {"complete", validCamera("A"), true, true, true},
        {"no name", noName, false, true, false},
        {"no size", noSize, false, false, false},
        {"principal point outside", ppOutside, true, false, false},
        {"no focal length", noFocal, true, false, false},
        {"distortion not a number", nanDistortion, true, false, false},
        {"default fisheye", fisheye, true, true, true},
        {"fisheye with singular affine map", singularFisheye, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cam.valid(true, false), c.nameOnly) << c.name;
        EXPECT_EQ(c.cam.valid(false, true), c.internalsOnly) << c.name;
        EXPECT_EQ(c.cam.valid(true, true), c.both) << c.name;
    }
    EXPECT_TRUE(CameraData().empty());
    EXPECT_FALSE(validCamera("A").empty());
}

TEST(CameraDataRecord, NamesAndWeights)
{
    CameraData ms = validCamera("Sequoia", 1280, 960);
    ms.serial = "PI040";
    bands_t b = band::makeBands("Green", 550, 40, 2);
    ms.setBands(b, true);
    EXPECT_TRUE(ms.bandsFromUser);
    EXPECT_EQ(ms.uniqueName(), "Sequoia_Green_1280x960");
    EXPECT_EQ(ms.fullName(), "Sequoia (PI040)");
    EXPECT_EQ(ms.bandWeights(), (std::vector<double>{1.0, 0.0}));

    CameraData rgb = validCamera("FC300", 4000, 3000);
    EXPECT_EQ(rgb.uniqueName(), "FC300_4000x3000");
    EXPECT_EQ(rgb.fullName(), "FC300");
    EXPECT_EQ(rgb.bandWeights().size(), 3u);
    rgb.setBands(band::makeRGBBands(), false);
    EXPECT_EQ(rgb.uniqueName(), "FC300_4000x3000");

    CameraData unnamedBands = validCamera("X", 10, 10);
    unnamedBands.setBands(band::makeUnknownBands(2, true), false);
    EXPECT_EQ(unnamedBands.uniqueName(), "X_10x10");

    CameraData copy = ms;
    copy.id = 99;
    EXPECT_TRUE(copy.equal(ms, true));
    copy.bands[0].weight = 0.5;
    EXPECT_FALSE(copy.equal(ms, true));
    EXPECT_TRUE(copy.equal(ms, false));
    EXPECT_FALSE(copy == ms);
}

TEST(CamerasDataCollection, IdsNamesAndLookups)
{
    CamerasData cams;
    EXPECT_EQ(cams.add(validCamera("A")), 0u);
    CameraData keepsId = validCamera("B");
    keepsId.id = 7;
    EXPECT_EQ(cams.add(keepsId), 7u);
    CameraData clash = validCamera("A");
    clash.id = 7;
    EXPECT_EQ(cams.add(clash), 8u);
    EXPECT_EQ(cams.at(8).id, 8u);
    EXPECT_EQ(cams.add(validCamera("C", 640, 480)), 9u);

    // Two cameras share "A_4000x3000": ranked by id.
    EXPECT_EQ(cams.cameraUniqueName(0), "A_4000x3000_1");
    EXPECT_EQ(cams.cameraUniqueName(8), "A_4000x3000_2");
    EXPECT_EQ(cams.cameraUniqueName(7), "B_4000x3000");
    EXPECT_EQ(cams.cameraUniqueName(42), "");

    EXPECT_EQ(cams.findFirst("A"), 0u);
    EXPECT_EQ(cams.findAll("A"), (std::vector<std::uint64_t>{0, 8}));
    EXPECT_EQ(cams.findFirst("Z"), kNoCameraId);

    EXPECT_TRUE(cams.update(7, validCamera("B2")));
    EXPECT_EQ(cams.at(7).id, 7u);
    EXPECT_FALSE(cams.update(3, validCamera("X")));
    EXPECT_TRUE(cams.erase(std::uint64_t(0)));
    EXPECT_FALSE(cams.erase(std::uint64_t(0)));
    EXPECT_EQ(cams.cameraUniqueName(8), "A_4000x3000");

    EXPECT_TRUE(cams.validCameras());
    EXPECT_TRUE(cams.hasOnlyProjectionType(CameraPerspective));
    cams.at(9).params.type = CameraSpherical;
    EXPECT_FALSE(cams.hasOnlyProjectionType(CameraPerspective));
    cams.at(9).params.width = 0;
    EXPECT_FALSE(cams.validCameras());
    EXPECT_FALSE(CamerasData().validCameras());
    EXPECT_FALSE(CamerasData().hasOnlyProjectionType(CameraSpherical));

    // The largest id in use is the one before "no camera": the first gap.
    CamerasData full;
    CameraData high = validCamera("H");
    high.id = kNoCameraId - 1;
    full.add(high);
    EXPECT_EQ(full.add(validCamera("I")), 0u);
    EXPECT_EQ(full.add(validCamera("J")), 1u);
}
