#include "libzomra/dense/zomra_sgm_processing.h"

#include "libdense/zomra_dense_params.h"
#include "libzomra/common/zomra_las.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/report/zomra_failure_message.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraExternals.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/framework/ApplicationStateService.h>
#include <zomra/io/ZRBStreamer.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

constexpr std::uint64_t kNoPart = ~std::uint64_t(0);

Param project() { return Param("site", velkad::test::tempPath("ws")); }

void writeCloud(const QString& path, const std::vector<Eigen::Vector3d>& pts, double ox, double oy, double oz)
{
    QDir().mkpath(QFileInfo(path).path());
    std::vector<color::rgb_t> colors(pts.size(), color::rgb_t{10, 20, 30});
    ASSERT_TRUE(io::writeLAS(path, pts, colors, QString(), ox, oy, oz, {}, io::LASNone));
}

} // namespace

TEST(SGMProcessingTest, TheRouteFailsWithItsCodedMessageWithoutAnEngine)
{
    const Param param = project();
    CameraImageVector images;
    SGMProcessing sgm(param, images);
    LogCapture log(log::error);
    EXPECT_FALSE(sgm.process());
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 1);
    EXPECT_EQ(failure_message::message(), "Semi-global matching is not available in this build.");
    EXPECT_EQ(log.count(log::error, "SGM init failed!"), 1);
}

TEST(SGMProcessingTest, ConvertsTheEngineCloudsAndFailsWhenNoneConverts)
{
    Param param = project();
    param.dense().addOnSGMOptimizeForDSM = false;
    CameraImageVector images;
    const QString work = denseSGMTempDir(param);
    QDir().mkpath(denseDataDir(param));

    {
        SGMProcessing sgm(param, images);
        LogCapture log(log::error);
        EXPECT_FALSE(sgm.convertResults("g"));
        EXPECT_EQ(log.count(log::error, "SGM : no pointcloud found in " + work + "Cloud_Filtered/"), 1);
    }
    {
        // Clouds that all fail to load leave the group without a result.
        velkad::test::putFile(work + "Cloud_Filtered/a.las", "not a cloud");
        velkad::test::putFile(work + "Cloud_Filtered/b/c.las", "not either");
        SGMProcessing sgm(param, images);
        LogCapture log(log::warning);
        EXPECT_FALSE(sgm.convertResults("g"));
        EXPECT_EQ(log.count(log::warning, "Skipped file <" + work + "Cloud_Filtered/a.las>"), 1);
        EXPECT_EQ(sgm.totalPoints(), 0u);

        // With one readable cloud beside them the group has a result, under
        // the part number of that cloud's place in the search.
        writeCloud(work + "Cloud_Filtered/d.las", {{1.0, 1.0, 1.0}}, 0.0, 0.0, 0.0);
        SGMProcessing again(param, images);
        EXPECT_TRUE(again.convertResults("g"));
        EXPECT_EQ(again.totalPoints(), 1u);
        int parts = 0;
        for (std::uint64_t k = 0; k < 3; ++k)
            parts += QFileInfo::exists(denseRawPath(param, "g", k, ".zrb")) ? 1 : 0;
        EXPECT_EQ(parts, 1);
        EXPECT_FALSE(QFileInfo::exists(denseRawPath(param, "g", kNoPart, ".zrb")));
        QDir(work).removeRecursively();
        for (std::uint64_t k = 0; k < 3; ++k)
            QFile::remove(denseRawPath(param, "g", k, ".zrb"));
    }
    {
        // One cloud: the raw dense file without a part number, in the
        // system's units after adding the cloud's offset.
        writeCloud(work + "Cloud_Filtered/sub/cloud.las", {{1.5, 2.25, 3.0}, {-4.0, 5.0, 6.5}}, 1000.0, 2000.0, 0.0);
        SGMProcessing sgm(param, images);
        ASSERT_TRUE(sgm.convertResults("g"));
        EXPECT_EQ(sgm.totalPoints(), 2u);
        io::ZRBStreamer s;
        ASSERT_TRUE(s.openRead(denseRawPath(param, "g", kNoPart, ".zrb")));
        std::vector<Eigen::Vector3f> pts;
        std::vector<color::rgb_t> colors;
        ASSERT_TRUE(s.readPoints(pts) && s.readColors(colors));
        ASSERT_EQ(pts.size(), 2u);
        const double u = param.unitFactor();
        EXPECT_NEAR(pts[0].x(), 1001.5 / u, 1e-2);
        EXPECT_NEAR(pts[1].y(), 2005.0 / u, 1e-2);
        EXPECT_EQ(colors[1], (color::rgb_t{10, 20, 30}));
        QDir(work).removeRecursively();
    }
    {
        // Optimised for the surface model: the refined cloud is read and the
        // DSM folder is copied with its layout.
        param.dense().addOnSGMOptimizeForDSM = true;
        writeCloud(work + "DSM/Cloud_Refined/r.las", {{0.0, 0.0, 0.0}}, 0.0, 0.0, 0.0);
        velkad::test::putFile(work + "DSM/a/dsm.tif", "raster");
        SGMProcessing sgm(param, images);
        ASSERT_TRUE(sgm.convertResults("g"));
        EXPECT_EQ(velkad::test::fileBytes(denseSGMDir(param) + "g/a/dsm.tif"), QByteArray("raster"));
        EXPECT_TRUE(QFileInfo::exists(denseSGMDir(param) + "g/Cloud_Refined/r.las"));
    }
}

TEST(SGMProcessingTest, WritesTheEngineInputs)
{
    const Param param = project();
    QDir().mkpath(denseSGMTempDir(param));
    auto image = [](std::shared_ptr<AbstractCamera> model, const QString& path) {
        auto calib = makeCalibCamera(std::move(model), ShutterGlobal);
        calib->ext().c = Eigen::Vector3d(10.0, 20.5, 0.25);
        Eigen::Matrix3d r;
        r << 0, 1, 0, -1, 0, 0, 0, 0, 1;
        calib->ext().R = RotationMatrix(r);
        CameraImage ci(*calib);
        ci.calibCamera = calib;
        ci.setPath(path);
        return ci;
    };
    CameraImageVector images(
        {image(std::make_shared<PerspectiveCamera5>(1000.0, 320.0, 240.0, 0.01, -0.002, 0.0, 0.0001, 0.0, 640, 480),
               "/img/a.jpg"),
         image(std::make_shared<PerspectiveCamera0>(900.0, 300.0, 200.0, 600, 400), "/img/b.jpg")});
    SGMProcessing sgm(param, images);
    ASSERT_TRUE(sgm.writeImagePaths({0, 1}));
    EXPECT_EQ(velkad::test::fileText(denseSGMImgPath(param)), "/img/a.jpg\n/img/b.jpg\n");

    ASSERT_TRUE(sgm.writeCalibrationResults({0, 1}));
    const double u = param.unitFactor();
    const QString position = QString("%1 %2 %3\n").arg(10.0 * u, 0, 'g', 6).arg(20.5 * u, 0, 'g', 6).arg(0.25 * u, 0, 'g', 6);
    const QString rotation = "0 1 0\n-1 0 0\n0 0 1\n";
    EXPECT_EQ(velkad::test::fileText(denseSGMOriPath(param)),
              "fileName imageWidth imageHeight\ncamera matrix K [3x3]\nradial distortion [3x1]\n"
              "tangential distortion [2x1]\ncamera position T [3x1]\ncamera rotation R [3x3]\n"
              "camera model m = K [R|-Rt] X\n\n"
              "a.jpg 640 480\n1000 0 320\n0 1000 240\n0 0 1\n0.01 -0.002 0\n0.0001 0\n" +
                  position + rotation + "b.jpg 600 400\n" + position + rotation);
}
