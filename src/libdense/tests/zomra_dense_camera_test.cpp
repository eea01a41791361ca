#include <gtest/gtest.h>

#include "libdense/zomra_dense_camera.h"

#include <zomra/camera/CameraModels.h>

#include <memory>
#include <vector>

using zomra::dense::DenseCamera;
using zomra::dense::MaskImage;
using zomra::dense::MaskMap;

namespace {

std::shared_ptr<zomra::CalibCamera> cameraOf(const QString& modelName)
{
    auto model = std::make_shared<zomra::PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    model->setCameraUniqueName(modelName);
    return zomra::makeCalibCamera(model, zomra::ShutterGlobal);
}

} // namespace

TEST(DenseCamera, MasksBelongToCameraModels)
{
    MaskImage maskA(2, 3), maskB(4, 5);
    MaskMap masks{{"modelA", &maskA}, {"modelB", &maskB}};
    const std::vector<DenseCamera> cameras = {
        DenseCamera(masks, 0, cameraOf("modelA"), nullptr, nullptr, "/i/0.jpg", "g1", true),
        DenseCamera(masks, 1, cameraOf("modelA"), nullptr, nullptr, "/i/1.jpg", "g1", false),
        DenseCamera(masks, 2, cameraOf("modelB"), nullptr, nullptr, "/i/2.jpg", "g2", true),
        DenseCamera(masks, 3, cameraOf("modela"), nullptr, nullptr, "/i/3.jpg", "g2", true), // case counts
        DenseCamera(masks, 4, nullptr, nullptr, nullptr, "/i/4.jpg", "g2", false),
    };
    EXPECT_EQ(cameras[0].getMask(), &maskA);
    EXPECT_EQ(cameras[1].getMask(), &maskA); // an image that takes no part keeps its place and mask
    EXPECT_EQ(cameras[2].getMask(), &maskB);
    EXPECT_EQ(cameras[3].getMask(), nullptr);
    EXPECT_EQ(cameras[4].getMask(), nullptr);
    for (std::size_t i = 0; i < cameras.size(); ++i)
        EXPECT_EQ(cameras[i].getCameraIndex(), i);
    EXPECT_FALSE(cameras[1].isValid());
    EXPECT_EQ(cameras[2].getGroup(), "g2");
    EXPECT_EQ(cameras[2].getFilePath(), "/i/2.jpg");

    // A mask added to the map later is seen by the cameras built before.
    MaskImage maskLower(1, 1);
    masks["modela"] = &maskLower;
    EXPECT_EQ(cameras[3].getMask(), &maskLower);
}
