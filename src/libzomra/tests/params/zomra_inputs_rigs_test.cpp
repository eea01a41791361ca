// Rigs of the project inputs: which rig an image or camera belongs to,
// changing and cleaning rigs, rig models, the check of the camera models
// against their images, and the Sequoia RGB patch.

#include "libzomra/params/zomra_inputs.h"
#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

const std::uint64_t kNone = kNoCameraId;

InputImage imageOf(const QString& path, std::uint64_t cameraId)
{
    InputImage img;
    img.setPath(path);
    img.cameraId = cameraId;
    return img;
}

Rig rigOf(const QString& name, std::uint64_t ref, const std::vector<std::uint64_t>& secondaries,
          RigSecondaryProcType mode = RigOptimizeRotation)
{
    Rig rig(name, RigDetectionMetadata);
    rig.mode = mode;
    rig.refCamera.id = ref;
    for (const std::uint64_t id : secondaries) {
        SecRigCamera<RigCameraAttr> sec;
        sec.attr.id = id;
        rig.secCameras.push_back(sec);
    }
    return rig;
}

// Adds a named model under a chosen id.
void addModel(Inputs& in, std::uint64_t id, const QString& name = QString())
{
    CameraData cam;
    cam.id = id;
    cam.setName(name.isEmpty() ? QString("M%1").arg(id) : name);
    ASSERT_EQ(in.addCamera(cam), id);
}

// A model that passes valid(true, true).
CameraData validModel(const QString& name, std::uint64_t width, std::uint64_t height)
{
    CameraData cam;
    cam.setName(name);
    cam.params.width = width;
    cam.params.height = height;
    cam.params.pixelSize = 2.0;
    cam.params.ppx = width / 2.0;
    cam.params.ppy = height / 2.0;
    cam.params.perspective.focalLengthPx = 1000.0;
    cam.bands = band::makeRGBBands();
    return cam;
}

} // namespace

// --- queries ------------------------------------------------------------------------

TEST(InputsRigs, ImagesAndCamerasFindTheirRig)
{
    Inputs in;
    Rig first = rigOf("first", 1, {2, 3}, RigOptimizeIndependently);
    first.secCameras[1].attr.enabled = false; // camera 3
    in.addCameraRig(first);
    in.addCameraRig(rigOf("second", 4, {3, 1}, RigCalibrate));
    for (const std::uint64_t id : {1, 2, 3, 4, 9})
        in.addImage(imageOf(QString("/d/%1.jpg").arg(id), id));

    EXPECT_EQ(in.rig(0).name, "first");  // reference camera
    EXPECT_EQ(in.rig(1).name, "first");  // enabled secondary
    EXPECT_EQ(in.rig(2).name, "second"); // disabled in the first rig
    EXPECT_EQ(in.rig(3).name, "second");
    try {
        in.rig(4);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The image: 4 is not on a rig");
    }
    EXPECT_THROW(in.rig(5), std::out_of_range);

    EXPECT_TRUE(in.isRigStd(0));  // mode 5
    EXPECT_FALSE(in.isRigStd(2)); // mode 6
    EXPECT_FALSE(in.isRigStd(4)); // on no rig
    EXPECT_THROW(in.isRigStd(5), std::out_of_range);

    EXPECT_TRUE(in.isRigSecondary(0)); // reference of the first rig, secondary of the second
    in.rigs[1].secCameras[1].attr.enabled = false;
    EXPECT_FALSE(in.isRigSecondary(0)); // reference cameras do not count
    EXPECT_TRUE(in.isRigSecondary(1));
    EXPECT_TRUE(in.isRigSecondary(2)); // enabled secondary of the second rig
    EXPECT_FALSE(in.isRigSecondary(3));
    EXPECT_THROW(in.isRigSecondary(5), std::out_of_range);

    std::uint64_t rigIndex = 77;
    std::int64_t position = 77;
    EXPECT_TRUE(in.rigCamera(3, rigIndex, position));
    EXPECT_EQ(rigIndex, 1u);
    EXPECT_EQ(position, 1);
    EXPECT_TRUE(in.rigCamera(4, rigIndex, position));
    EXPECT_EQ(rigIndex, 1u);
    EXPECT_EQ(position, 0);
    rigIndex = 77;
    EXPECT_FALSE(in.rigCamera(9, rigIndex, position));
    EXPECT_EQ(position, -1);
    EXPECT_EQ(rigIndex, 77u);
    EXPECT_TRUE(in.rigCamera(2, rigIndex));
    EXPECT_EQ(rigIndex, 0u);
    EXPECT_FALSE(in.rigCamera(9, rigIndex));
    EXPECT_EQ(rigIndex, 0u);
    EXPECT_TRUE(in.rigCamera(4));
    EXPECT_FALSE(in.rigCamera(kNone));
}

TEST(InputsRigs, ReplaceRemoveAndModes)
{
    Inputs in;
    for (const std::uint64_t id : {1, 2, 3, 4, 5})
        addModel(in, id);
    Rig withMissing = rigOf("a", 1, {2, kNone, 42});
    withMissing.secCameras[0].attr.enabled = false;
    EXPECT_FALSE(in.rigContainsAllCameraIds(withMissing));
    EXPECT_TRUE(in.rigContainsAllCameraIds(rigOf("b", 1, {2})));
    EXPECT_FALSE(in.rigContainsAllCameraIds(rigOf("c", kNone, {2})));

    in.addCameraRig(withMissing);
    in.addCameraRig(rigOf("b", 4, {5}));
    EXPECT_FALSE(in.replaceCameraRig(2, rigOf("x", 3, {})));
    EXPECT_TRUE(in.replaceCameraRig(1, rigOf("b2", 4, {5}, RigCalibrate)));
    EXPECT_EQ(in.rigs[1].name, "b2");
    EXPECT_EQ(in.rigs[1].mode, RigCalibrate);

    in.setRigProcessingMode(1, RigRelyOnRelatives);
    EXPECT_EQ(in.rigs[1].mode, RigRelyOnRelatives);
    EXPECT_THROW(in.setRigProcessingMode(2, RigDisabled), std::out_of_range);

    // Models of every camera go, disabled ones too; -1 and missing ids are
    // passed over.
    EXPECT_FALSE(in.removeCameraRig(2));
    EXPECT_TRUE(in.removeCameraRig(0));
    ASSERT_EQ(in.rigs.size(), 1u);
    EXPECT_EQ(in.rigs[0].name, "b2");
    EXPECT_EQ(in.cameras.size(), 3u);
    EXPECT_FALSE(in.cameras.contains(1));
    EXPECT_FALSE(in.cameras.contains(2));
}

TEST(InputsRigs, RigsWhoseCamerasNoImageUsesAreRemoved)
{
    Inputs in;
    for (const std::uint64_t id : {1, 2, 3, 4, 5, 6})
        addModel(in, id);
    for (const std::uint64_t id : {1, 5, 6})
        in.addImage(imageOf(QString("/d/%1.jpg").arg(id), id));
    in.addCameraRig(rigOf("unused secondary", 1, {2}));
    in.addCameraRig(rigOf("nothing used", 3, {4}));
    in.addCameraRig(rigOf("no secondaries", 1, {}));
    in.addCameraRig(rigOf("all used", 5, {6}));
    in.addCameraRig(rigOf("empty secondary slot", 5, {kNone}));
    in.removeUnassignedRigCameras();

    ASSERT_EQ(in.rigs.size(), 2u);
    EXPECT_EQ(in.rigs[0].name, "all used");
    EXPECT_EQ(in.rigs[1].name, "empty secondary slot");
    std::vector<std::uint64_t> ids;
    for (const auto& entry : in.cameras)
        ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 5, 6}));
}

// --- rig models -----------------------------------------------------------------------

TEST(InputsRigs, RigModelDescribesTheCamerasThroughTheirImages)
{
    Inputs in;
    addModel(in, 1, "REF_4.0_100x80");
    addModel(in, 2, "SEC_4.0_100x80");
    in.cameras.at(2).setBands(band::makeBands("NIR", 790.0, 40.0, 1), true);
    addModel(in, 3, "UNUSED_4.0_100x80");
    in.cameras.at(3).setBands(band::makeBands("Red", 660.0, 40.0, 1), true);

    InputImage ref = imageOf("/d/ref.jpg", 1);
    ref.exif.model = "  Ref   Cam ";
    ref.exif.serialNumber = " SN1 ";
    ref.exif.cameraId = ExifID("REF_4.0_100x80");
    in.addImage(ref);
    InputImage sec = imageOf("/d/sec.jpg", 2);
    sec.exif.make = "Maker";
    sec.exif.cameraId = ExifID("OTHER_4.0_100x80");
    in.addImage(sec);

    Rig rig = rigOf("R", 1, {2, 3, kNone}, RigOptimizeIndependently);
    rig.adjustRefCamera = false;
    rig.cameraDetection = RigDetectionDirectory;
    rig.refIndex = 1;
    rig.cameraModelSource = CameraSourceUserDB;
    rig.refCamera.detectionString = "dirR";
    rig.secCameras[0].attr.detectionString = "dirS";
    rig.secCameras[0].attr.enabled = false; // not carried over
    rig.secCameras[0].relatives.rotX = 12.0;
    rig.secCameras[0].relatives.translY = -30.0;
    rig.secCameras[1].attr.detectionString = "dirU";

    const RigModel model = in.rig2RigModel(rig);
    EXPECT_EQ(model.name, "R");
    EXPECT_EQ(model.mode, RigOptimizeIndependently);
    EXPECT_FALSE(model.adjustRefCamera);
    EXPECT_EQ(model.cameraDetection, RigDetectionDirectory);
    EXPECT_EQ(model.refIndex, 1u);
    EXPECT_EQ(model.cameraModelSource, CameraSourceProjectFile);

    const RigModelCameraAttr& r = model.refCamera;
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r[RigKeySerialNumber], "SN1");
    EXPECT_EQ(r[RigKeyDetectionString], "dirR");
    EXPECT_EQ(r[RigKeyCameraModel], "Ref Cam");
    EXPECT_EQ(r.cameraName, ""); // the metadata camera id is the model's name
    EXPECT_TRUE(r.bands.empty());

    ASSERT_EQ(model.secCameras.size(), 3u);
    const RigModelCameraAttr& s = model.secCameras[0].attr;
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s[RigKeySerialNumber], "");
    EXPECT_EQ(s[RigKeyDetectionString], "dirS");
    EXPECT_EQ(s[RigKeyCameraModel], "Maker");
    EXPECT_EQ(s.cameraName, "SEC_4.0_100x80");
    EXPECT_EQ(s.bands.bandsNames(), (QStringList{"NIR"}));
    EXPECT_EQ(model.secCameras[0].relatives, rig.secCameras[0].relatives);

    for (std::size_t j : {1, 2}) {
        SCOPED_TRACE(j);
        const RigModelCameraAttr& u = model.secCameras[j].attr;
        EXPECT_FALSE(u.enabled);
        EXPECT_EQ(u[RigKeySerialNumber], "");
        EXPECT_EQ(u[RigKeyCameraModel], "");
        EXPECT_EQ(u.cameraName, "");
        EXPECT_TRUE(u.bands.empty());
    }
    EXPECT_EQ(model.secCameras[1].attr[RigKeyDetectionString], "dirU");

    // No image at all: every camera disabled.
    Inputs bare;
    addModel(bare, 1);
    const RigModel none = bare.rig2RigModel(rigOf("R", 1, {2}));
    EXPECT_FALSE(none.refCamera.enabled);
    EXPECT_FALSE(none.secCameras[0].attr.enabled);
    EXPECT_EQ(none.refCamera[RigKeySerialNumber], "");
    EXPECT_EQ(none.refCamera[RigKeyCameraModel], "");
}

// --- compatibility of the camera models ----------------------------------------------

TEST(InputsRigs, CompatibleCamerasExplainsTheFirstMisfit)
{
    const bands_t modelBands({band_t("Red", 660.0, 10.0, 1.0), band_t("Green", 560.0, 10.0, 1.0),
                              band_t("Blue", 470.0, 10.0, 1.0)},
                             "RGB");
    struct Case {
        const char* what;
        std::uint64_t width, height, bandCount;
        bands_t exifBands;
        QStringList expected; // error lines; empty: compatible
    };
    const Case cases[] = {
        {"fits", 100, 80, 3, modelBands, {}},
        {"other names alone do not make a misfit", 100, 80, 3,
         bands_t({band_t("NIR", 800.0, 10.0, 1.0), band_t("Green", 560.0, 10.0, 1.0),
                  band_t("Blue", 470.0, 10.0, 1.0)},
                 "x"),
         {}},
        {"size and band names", 120, 80, 3,
         bands_t({band_t("NIR", 800.0, 10.0, 1.0), band_t("Green", 560.0, 10.0, 1.0),
                  band_t("Blue", 470.0, 10.0, 1.0)},
                 "x"),
         {"Different image size for /d/a.tif and camera model M!",
          "Different names of bands for /d/a.tif: image = [ NIR Green Blue ], camera model = [ Red Green Blue ]!"}},
        {"size and wavelengths", 100, 81, 3,
         bands_t({band_t("Red", 650.5, 10.0, 1.0), band_t("Green", 560.0, 10.0, 1.0),
                  band_t("Blue", 470.0, 10.0, 1.0)},
                 "RGB"),
         {"Different image size for /d/a.tif and camera model M!",
          "Different central wave lengths of the bands for /d/a.tif: image = [ 650.5 560 470 ], camera model = [ "
          "660 560 470 ]!"}},
        {"band count", 100, 80, 4, bands_t(), {"Different number of bands for /d/a.tif: image = 4, camera model = 3!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        CameraData model = validModel("M", 100, 80);
        model.bands = modelBands;
        const std::uint64_t id = in.addCamera(model);
        InputImage img = imageOf("/d/a.tif", id);
        img.exif.model = "Cam";
        img.exif.width = c.width;
        img.exif.height = c.height;
        img.exif.bandCount = c.bandCount;
        img.exif.bands = c.exifBands;
        in.addImage(img);
        // A second misfit: the check ends at the first.
        InputImage second = img;
        second.setPath("/d/b.tif");
        second.exif.width = 1;
        in.addImage(second);
        if (c.expected.isEmpty())
            in.removeImage(1);

        LogCapture quiet;
        EXPECT_EQ(in.compatibleCameras(false), c.expected.isEmpty());
        EXPECT_TRUE(quiet.messages(log::error).isEmpty());
        LogCapture log;
        EXPECT_EQ(in.compatibleCameras(true), c.expected.isEmpty());
        EXPECT_EQ(log.messages(log::error), c.expected);
    }
}

TEST(InputsRigs, InvalidModelsFailOnlyWhenUsed)
{
    Inputs in;
    CameraData broken = validModel("bad", 100, 80);
    broken.params.ppx = 500.0; // outside the image
    const std::uint64_t bad = in.addCamera(broken);
    const std::uint64_t good = in.addCamera(validModel("good", 100, 80));
    in.addImage(imageOf("/d/1.jpg", good));
    EXPECT_TRUE(in.compatibleCameras(true));
    in.addImage(imageOf("/d/2.jpg", bad));
    in.addImage(imageOf("/d/3.jpg", bad));
    LogCapture log;
    EXPECT_FALSE(in.compatibleCameras(true));
    EXPECT_EQ(log.messages(log::error), (QStringList{"Invalid camera model bad for image /d/2.jpg!"}));
}

// --- Sequoia ---------------------------------------------------------------------------

TEST(InputsRigs, SequoiaRgbJoinsTheRigOfFourBandImages)
{
    auto bandImage = [](const QString& path, const QString& band, const QString& id) {
        InputImage img = imageOf(path, kNone);
        img.exif.rigName = "SEQUOIA";
        img.exif.cameraId = ExifID(id);
        img.exif.bands = band::makeBands(band, 550.0, 40.0, 1);
        return img;
    };
    auto rgbImage = [](const QString& path, const QString& id) {
        InputImage img = imageOf(path, kNone);
        img.exif.cameraId = ExifID(id);
        return img;
    };
    struct Case {
        const char* what;
        QStringList bands;
        bool patched;
    };
    const Case cases[] = {
        {"three band images", {"Green", "Red", "NIR"}, false},
        {"four band images", {"Green", "Red", "RedEdge", "NIR"}, true},
        {"four, one of them no sensor band", {"Green", "Red", "Blue", "NIR"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        for (int k = 0; k < c.bands.size(); ++k)
            in.addImage(bandImage(QString("/d/b%1.tif").arg(k), c.bands[k],
                                  k % 2 ? "Sequoia_4.0_1280x960" : "SEQUOIA_4.0_1280x964"));
        in.addImage(rgbImage("/d/rgb.jpg", "sequoia_4.9_4608x3456"));
        in.addImage(rgbImage("/d/other.jpg", "Other_4.9_4608x3456"));
        in.patchExifSequoiaRGBforRig();
        const ExifInfo& rgb = in.images[in.images.size() - 2].exif;
        EXPECT_EQ(rgb.rigName, c.patched ? "Sequoia" : "");
        EXPECT_EQ(rgb.rigCameraIndex, c.patched ? 4u : kNone);
        const ExifInfo& other = in.images.back().exif;
        EXPECT_EQ(other.rigName, "");
        EXPECT_EQ(other.rigCameraIndex, kNone);
    }
}

// --- calibrated rigs --------------------------------------------------------------------

TEST(InputsRigs, CalibratedRigInOutputUnits)
{
    // Stored: 1000 mm along x, 10 mm tolerances, 90 degrees about z, 2 degree
    // rotation tolerances.
    Rig rig = rigOf("R", 7, {8, 9, 10});
    rig.secCameras[0].relatives = rig_relatives_t(0.0, 0.0, 90.0, Eigen::Vector3d(1000.0, 0.0, -500.0), 2.0, 2.0,
                                                  2.0, Eigen::Vector3d(10.0, 20.0, 30.0));
    rig.secCameras[1].attr.enabled = false; // camera 9 is left out
    Inputs in;
    in.addCameraRig(rig);

    struct Case {
        const char* what;
        geo::OutCoordSystem outCS;
        double divisor;
    };
    geo::OutCoordSystem twoMetres(
        "LOCAL_CS[\"Two\",LOCAL_DATUM[\"Arbitrary datum\"],UNIT[\"double metre\",2.0]]",
        geo::VerticalDef(geo::AltGeoidHeight, 0.0), Eigen::Vector3d::Zero());
    ASSERT_DOUBLE_EQ(twoMetres.linearUnitFactor(), 2.0);
    geo::OutCoordSystem metres;
    metres.setArbitraryCS(geo::UnitMeter);
    const Case cases[] = {{"unit factor 2", twoMetres, 2.0}, {"metres", metres, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in.outCS = c.outCS;
        const CameraRig out = in.cameraRig(0);
        EXPECT_EQ(out.name, "R");
        EXPECT_EQ(out.referenceCameraId, 7u);
        ASSERT_EQ(out.secondaries.size(), 2u);
        EXPECT_EQ(out.secondaries[0].cameraId, 8u);
        EXPECT_EQ(out.secondaries[1].cameraId, 10u);
        const RigSecondaryCamera& s = out.secondaries[0];
        EXPECT_NEAR((s.t - Eigen::Vector3d(1.0, 0.0, -0.5) / c.divisor).norm(), 0.0, 1e-12);
        EXPECT_NEAR((s.toleranceT - Eigen::Vector3d(0.01, 0.02, 0.03) / c.divisor).norm(), 0.0, 1e-12);
        EXPECT_NEAR((s.toleranceR - Eigen::Vector3d::Constant(2.0 * M_PI / 180.0)).norm(), 0.0, 1e-12);
        // 90 degrees about z: x goes to the y axis.
        EXPECT_NEAR(std::abs((s.R.matrix() * Eigen::Vector3d::UnitX()).dot(Eigen::Vector3d::UnitY())), 1.0, 1e-9);
    }

    EXPECT_THROW(in.cameraRig(1), std::out_of_range);
}
