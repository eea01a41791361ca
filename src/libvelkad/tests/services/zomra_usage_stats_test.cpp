#include "libvelkad/services/zomra_usage_stats.h"

#include "libvelkad/tests/services/usage_settings_fixture.h"

#include "libdense/zomra_dense_params.h"
#include "libzomra/params/zomra_index_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_ortho_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/services/param_service.h"

#include "libvelkad/services/zomra_json.h"

#include <zomra/model/InputImage.h>

#include <QJsonDocument>
#include <QPointF>

#include <cmath>

namespace {

class UsageStatsTest : public velkad::test::UserSettingsTest {
protected:
    void SetUp() override
    {
        UserSettingsTest::SetUp();
        zomra::serviceParam()->param() = zomra::Param("site", velkad::test::tempDir());
    }
    zomra::Param& param() { return zomra::serviceParam()->param(); }

    // One image of camera 0, with the given metadata and camera type.
    void setFirstImage(const zomra::ExifInfo& exif, zomra::CameraType type)
    {
        zomra::InputImage image;
        image.setPath(velkad::test::tempDir() + "/IMG_0001.JPG");
        image.exif = exif;
        image.cameraId = 0;
        zomra::CameraData camera;
        camera.id = 0;
        camera.params.name = "Cam";
        camera.params.width = 4000;
        camera.params.height = 3000;
        camera.params.type = type;
        param().inputs().images = {image};
        param().inputs().cameras.clear();
        param().inputs().cameras.add(camera);
    }
    zomra::CameraParams& firstCamera() { return param().inputs().cameras.at(0).params; }
    velkad::UsageStats::Items cameraItems()
    {
        velkad::UsageStats::Items items;
        velkad::UsageStats().addCameraItems(items);
        return items;
    }
};

QVariantList doubles(std::initializer_list<double> values)
{
    QVariantList list;
    for (double v : values)
        list << v;
    return list;
}

} // namespace

TEST_F(UsageStatsTest, SessionIdAndStatus)
{
    velkad::UsageStats stats;
    EXPECT_EQ(stats.sessionId().size(), 36);
    EXPECT_EQ(stats.sessionId(), stats.sessionId().toLower());
    EXPECT_FALSE(stats.sessionId().contains('{'));
    EXPECT_EQ(velkad::UsageStats::statusToStringHelper(true, true), "success");
    EXPECT_EQ(velkad::UsageStats::statusToStringHelper(false, true), "cancelled");
    EXPECT_EQ(velkad::UsageStats::statusToStringHelper(false, false), "failure");
    EXPECT_FALSE(stats.post()); // no sender
}

TEST_F(UsageStatsTest, ResolutionsAgainstTheGsd)
{
    struct Case {
        double resolution, gsd;
        double res, ratio;
    };
    const Case cases[] = {{-2.0, 1.5, 3.0, 2.0}, {3.0, 1.5, 3.0, 2.0}};
    for (const Case& c : cases) {
        param().ortho().orthoResolution = zomra::OrthoResolution(c.resolution);
        param().ortho().meanResolution = zomra::OrthoResolution(c.gsd);
        velkad::UsageStats::Items items;
        velkad::UsageStats().addEndStep3Items(items);
        EXPECT_DOUBLE_EQ(items.value("option3_inputed_orthodsm_res").toDouble(), c.res);
        EXPECT_DOUBLE_EQ(items.value("option3_computedvsinputed_res_ratio").toDouble(), c.ratio);
    }
}

// A GSD of 0 makes the ratio infinite, which JSON cannot hold: the item is
// left out and the event stays valid JSON.
TEST_F(UsageStatsTest, ZeroGsdLeavesTheRatioOut)
{
    param().ortho().orthoResolution = zomra::OrthoResolution(3.0);
    param().ortho().meanResolution = zomra::OrthoResolution(0.0);
    param().index().indexResolution = zomra::OrthoResolution(5.0);
    velkad::UsageStats stats;
    velkad::UsageStats::Items items;
    stats.addStepItems(items, 3, true, false);
    EXPECT_DOUBLE_EQ(items.value("option3_inputed_orthodsm_res").toDouble(), 3.0);
    EXPECT_FALSE(items.contains("option3_computedvsinputed_res_ratio"));
    EXPECT_FALSE(items.contains("option3_inputed_ag_refl_computedvsinputed_gsd_ratio"));
    stats.convertToJson(items);
    const QString json = stats.getJsonItemString();
    EXPECT_FALSE(QJsonDocument::fromJson(json.toUtf8()).isNull());
    EXPECT_FALSE(json.contains("inf", Qt::CaseInsensitive));
    EXPECT_FALSE(json.contains("nan", Qt::CaseInsensitive));
    EXPECT_FALSE(json.contains("null"));
}

TEST_F(UsageStatsTest, ProcessingAreaOfTheRegion)
{
    const QVector<QPointF> ccw{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    QVector<QPointF> cw(ccw.rbegin(), ccw.rend());
    QVector<QPointF> closed = ccw;
    closed << ccw.first();
    velkad::UsageStats stats;
    EXPECT_EQ(stats.computeProcessingArea(), 0.0); // no region
    ASSERT_DOUBLE_EQ(param().unitFactor(), 1.0);
    for (const QVector<QPointF>& ring : {ccw, cw, closed}) {
        param().setOutputRoi(ring);
        EXPECT_DOUBLE_EQ(stats.computeProcessingArea(), 1.0);
    }
    param().setOutputRoi({{0, 0}, {1000, 0}, {0, 0}});
    EXPECT_EQ(stats.computeProcessingArea(), 0.0);
}

TEST_F(UsageStatsTest, ResultItemsNeedASuccessfulStatus)
{
    velkad::UsageStats stats;
    velkad::UsageStats::Items items;
    stats.addResultItems(items);
    EXPECT_FALSE(items.contains("mean_gsd"));
    EXPECT_FALSE(items.contains("ortho_gsd"));
    EXPECT_TRUE(items.contains("processing_area"));
}

TEST_F(UsageStatsTest, CameraItemsFromTheFirstImageMetadata)
{
    zomra::ExifInfo exif;
    exif.make = "SONY Corp.";
    exif.model = "ILCE-7RM2";
    exif.name = "DSC01234 at home.JPG";
    exif.cameraId = zomra::ExifID("ILCE-7RM2_35.0_4000x3000");
    setFirstImage(exif, zomra::CameraPerspective);
    velkad::UsageStats::Items items = cameraItems();
    EXPECT_EQ(items.value("camera_exif_name").toString(), "ILCE-7RM2");
    EXPECT_EQ(items.value("camera_manufacturer").toString(), "sony");
    // The record's name is the image's file name, not a lens name: it is never sent.
    EXPECT_FALSE(items.contains("camera_lens_name"));
    EXPECT_EQ(items.value("camera_exif_id").toString(), "ILCE-7RM2_35.0_4000x3000");
    EXPECT_EQ(items.value("camera_is_sensefly"), QVariant(false));

    struct Case {
        const char* make;
        const char* manufacturer; // nullptr: no item
    };
    const Case makes[] = {{"senseFly", "sensefly"}, {"  --DJI  ", "dji"}, {"...", nullptr}, {"", nullptr}};
    for (const Case& c : makes) {
        exif.make = c.make;
        setFirstImage(exif, zomra::CameraPerspective);
        items = cameraItems();
        EXPECT_EQ(items.contains("camera_manufacturer"), c.manufacturer != nullptr) << c.make;
        if (c.manufacturer)
            EXPECT_EQ(items.value("camera_manufacturer").toString(), c.manufacturer) << c.make;
    }
    EXPECT_EQ(items.value("camera_is_sensefly"), QVariant(false));
    exif.make = "senseFly";
    setFirstImage(exif, zomra::CameraPerspective);
    EXPECT_EQ(cameraItems().value("camera_is_sensefly"), QVariant(true));

    // Metadata items need an image only; the camera model items need its
    // camera model too.
    param().inputs().cameras.clear();
    items = cameraItems();
    EXPECT_TRUE(items.contains("camera_exif_name"));
    EXPECT_FALSE(items.contains("camera_model_name"));
    EXPECT_FALSE(items.contains("camera_rig"));
    EXPECT_FALSE(items.contains("camera_perspective_kt"));
    param().inputs().images.clear();
    EXPECT_TRUE(cameraItems().isEmpty());
}

TEST_F(UsageStatsTest, CameraModelParametersByType)
{
    setFirstImage(zomra::ExifInfo(), zomra::CameraPerspective);
    zomra::PerspectiveParams& p = firstCamera().perspective;
    p.focalLength = 8.8;
    p.R1 = 0.1, p.R2 = -0.2, p.R3 = 0.3, p.T1 = 0.004, p.T2 = -0.005;
    velkad::UsageStats::Items items = cameraItems();
    EXPECT_EQ(items.value("camera_perspective_kt").toList(), doubles({0.1, -0.2, 0.3, 0.004, -0.005}));
    EXPECT_DOUBLE_EQ(items.value("camera_perspective_focal").toDouble(), 8.8);
    EXPECT_FALSE(items.contains("camera_fisheye_params"));

    setFirstImage(zomra::ExifInfo(), zomra::CameraFisheye);
    zomra::FisheyeParams& f = firstCamera().fisheye;
    f.setDegree(4);
    f.setCoefficients({0.5, 1.0, -0.1, 0.02, -0.003});
    f.setAffine(false, 900.0, 1.5, -2.5, 901.0);
    items = cameraItems();
    EXPECT_EQ(items.value("camera_fisheye_params").toList(),
              doubles({900.0, 1.5, -2.5, 901.0, 0.5, 1.0, -0.1, 0.02, -0.003}));
    EXPECT_EQ(items.value("camera_fisheye_symmetric_affine"), QVariant(false));
    EXPECT_FALSE(items.contains("camera_perspective_kt"));
    EXPECT_FALSE(items.contains("camera_perspective_focal"));

    // A symmetric affine part reports d = e = 0; degree -1 has no polynomial.
    f.setAffine(true, 900.0, 1.5, -2.5, 901.0);
    f.setDegree(-1);
    items = cameraItems();
    EXPECT_EQ(items.value("camera_fisheye_params").toList(), doubles({900.0, 0.0, 0.0, 900.0}));
    EXPECT_EQ(items.value("camera_fisheye_symmetric_affine"), QVariant(true));

    // Other camera types: the general camera items only.
    setFirstImage(zomra::ExifInfo(), zomra::CameraSpherical);
    items = cameraItems();
    EXPECT_TRUE(items.contains("camera_model_name"));
    for (const char* name : {"camera_perspective_kt", "camera_perspective_focal", "camera_fisheye_params",
                             "camera_fisheye_symmetric_affine"})
        EXPECT_FALSE(items.contains(name)) << name;

    // The lists reach the JSON text as arrays of numbers.
    setFirstImage(zomra::ExifInfo(), zomra::CameraPerspective);
    firstCamera().perspective.R1 = 0.25;
    velkad::UsageStats stats;
    stats.convertToJson(cameraItems());
    EXPECT_TRUE(stats.getJsonItemString().contains("\"camera_perspective_kt\":[0.25,0,0,0,0]"))
        << stats.getJsonItemString().toStdString();
}

TEST_F(UsageStatsTest, MeshExportsByName)
{
    zomra::DenseParams& dense = param().dense();
    dense.meshGenerate3dTexturedMesh = true;
    dense.meshExportPLY = dense.meshExportOBJ = dense.meshExportTiledOBJ = dense.meshExportPDF3D = true;
    dense.meshExportFBX = dense.meshExportDXF = false;
    velkad::UsageStats::Items items;
    velkad::UsageStats().addEndStep2Items(items);
    EXPECT_EQ(items.value("option2_mesh_export").toList(), (QVariantList{"ply", "obj", "tiledtexture", "3dpdf"}));

    // Without a mesh output among ".ply", ".obj", ".fbx", ".dxf" the item is left out.
    dense.meshExportPLY = dense.meshExportOBJ = false;
    items.clear();
    velkad::UsageStats().addEndStep2Items(items);
    EXPECT_FALSE(items.contains("option2_mesh_export"));
}
