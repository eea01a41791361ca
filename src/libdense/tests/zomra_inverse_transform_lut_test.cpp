#include <gtest/gtest.h>

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_inverse_transform_lut.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>

#include <cmath>

using namespace zomra::dense;
using velkad::test::LogCapture;

namespace {

std::shared_ptr<zomra::CalibCamera> perspective(std::uint32_t w, std::uint32_t h, std::uint64_t index = 0,
                                                const QString& name = "model")
{
    auto model = std::make_shared<zomra::PerspectiveCamera5>(0.8 * w, 0.5 * w + 3.0, 0.5 * h - 2.0, 0.05, -0.02,
                                                             0.0, 0.001, -0.0005, w, h);
    model->setCameraIndex(index);
    model->setCameraUniqueName(name);
    return zomra::makeCalibCamera(model, zomra::ShutterGlobal);
}

Eigen::Vector3d blend(const InverseTransformLut& t, int r, int c, double a, double b)
{
    return (1 - a) * (1 - b) * t.ray(r, c) + a * (1 - b) * t.ray(r, c + 1) + b * (1 - a) * t.ray(r + 1, c) +
           a * b * t.ray(r + 1, c + 1);
}

} // namespace

TEST(InverseTransformLut, GridAndCells)
{
    const auto camera = perspective(4000, 3000);
    const InverseTransformLut t(camera, 1000, 1000);
    ASSERT_TRUE(t.isUsable());
    EXPECT_EQ(t.columns(), 1000);
    EXPECT_EQ(t.rows(), 750);
    EXPECT_EQ(t.getSize(), 750000u);
    EXPECT_DOUBLE_EQ(t.columnScale(), 0.25);
    EXPECT_DOUBLE_EQ(t.rowScale(), 0.25);
    EXPECT_FALSE(t.hasInvalidPixels());
    // Grid point (r, c) holds the model's ray of pixel (c / 0.25, r / 0.25).
    Eigen::Vector3d expected;
    ASSERT_TRUE(zomra::inverseTransform(*camera->model(), Eigen::Vector2d(4 * 250, 4 * 500), expected));
    EXPECT_TRUE(t.ray(500, 250).isApprox(expected, 1e-12));

    struct Case {
        Eigen::Vector2d point;
        int r, c;
        double a, b;
    };
    const std::vector<Case> cases = {
        {{1000.5, 2000.25}, 500, 250, 0.125, 0.0625},
        {{-10, -10}, 0, 0, -2.5, -2.5},          // extrapolated before the first grid point
        {{3999, 2999}, 748, 998, 1.75, 1.75},    // and beyond the last one
    };
    for (const Case& k : cases) {
        Eigen::Vector3d ray;
        ASSERT_TRUE(t.inverseTransform(k.point, ray)) << k.point.transpose();
        EXPECT_TRUE(ray.isApprox(blend(t, k.r, k.c, k.a, k.b), 1e-12)) << k.point.transpose();
        EXPECT_TRUE(t.isValid(k.point));
    }

    // Interpolated rays agree closely with the model's own inverse.
    for (const Eigen::Vector2d& px : {Eigen::Vector2d(17.3, 29.9), Eigen::Vector2d(2001.7, 1499.2),
                                      Eigen::Vector2d(3900.1, 2950.6)}) {
        Eigen::Vector3d ray, exact;
        ASSERT_TRUE(t.inverseTransform(px, ray));
        ASSERT_TRUE(zomra::inverseTransform(*camera->model(), px, exact));
        EXPECT_LT(std::acos(std::min(1.0, ray.normalized().dot(exact))), 1e-5) << px.transpose();
    }
}

TEST(InverseTransformLut, SmallImagesGetOneGridPointPerPixel)
{
    const auto camera = perspective(800, 600);
    const InverseTransformLut t(camera, 1000, 1000);
    EXPECT_EQ(t.columns(), 800);
    EXPECT_EQ(t.rows(), 600);
    EXPECT_DOUBLE_EQ(t.columnScale(), 1.0);
    Eigen::Vector3d ray, exact;
    ASSERT_TRUE(t.inverseTransform(Eigen::Vector2d(123, 456), ray));
    ASSERT_TRUE(zomra::inverseTransform(*camera->model(), Eigen::Vector2d(123, 456), exact));
    EXPECT_EQ(ray, exact);
    // A portrait image keeps its aspect ratio.
    EXPECT_EQ(InverseTransformLut(perspective(3000, 4000), 1000, 1000).rows(), 1333);
}

TEST(InverseTransformLut, GridsBelowTwoByTwoAreRejected)
{
    // Each of these would leave the lookup cell without a start index.
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {1, 500}, {4000, 3}, {3000, 1}}) {
        const InverseTransformLut t(perspective(w, h), 1000, 1000);
        EXPECT_FALSE(t.isUsable()) << w << "x" << h;
        Eigen::Vector3d ray(7, 8, 9), origin, direction;
        EXPECT_FALSE(t.inverseTransform(Eigen::Vector2d(0, 0), ray));
        EXPECT_EQ(ray, Eigen::Vector3d(7, 8, 9));
        EXPECT_FALSE(t.isValid(Eigen::Vector2d(0, 0)));
        EXPECT_FALSE(t.get3DRayFromOrigin2ImagePoint(*perspective(w, h), Eigen::Vector2d(0, 0), origin, direction));
    }
    // A table without a camera has only its requested size.
    const InverseTransformLut empty(nullptr, 20, 30);
    EXPECT_EQ(empty.getSize(), 600u);
    EXPECT_FALSE(empty.isUsable());
    EXPECT_FALSE(empty.hasInvalidPixels());
    Eigen::Vector3d ray;
    EXPECT_FALSE(empty.inverseTransform(Eigen::Vector2d(1, 1), ray));
    // Non-finite points have no cell.
    const InverseTransformLut t(perspective(800, 600), 1000, 1000);
    EXPECT_FALSE(t.inverseTransform(Eigen::Vector2d(std::nan(""), 1), ray));
    EXPECT_FALSE(t.isValid(Eigen::Vector2d(1, std::numeric_limits<double>::infinity())));

    // The generator refuses such a camera model with an error.
    MaskMap masks;
    const std::vector<DenseCamera> cameras = {
        DenseCamera(masks, 0, perspective(800, 600, 0), nullptr, nullptr, "", "g", true),
        DenseCamera(masks, 1, perspective(4000, 1, 1, "strip"), nullptr, nullptr, "", "g", true),
    };
    const DenseProcParams params{zomra::DenseParams()};
    InverseTransformLutGenerator gen(params, cameras);
    LogCapture log(zomra::log::error);
    EXPECT_FALSE(zomra::Worker::manage(gen, "luts", 1));
    EXPECT_TRUE(log.hasPart(zomra::log::error, "strip"));
    EXPECT_EQ(gen.getInverseTransformLuts().count(1), 0u);
}

TEST(InverseTransformLut, FisheyeGridPointsOutsideTheFieldOfViewAreInvalid)
{
    // A wide fisheye whose corners lie beyond what the model images.
    const double p[3] = {0.0, 0.1, -0.05};
    auto model = std::make_shared<zomra::FisheyeCamera3>(p, 120.0, 0.0, 0.0, 120.0, 320.0, 240.0, 640, 480);
    const auto camera = zomra::makeCalibCamera(model, zomra::ShutterGlobal);
    const InverseTransformLut t(camera, 1000, 1000);
    ASSERT_TRUE(t.isUsable());
    int invalid = 0;
    for (int r = 0; r < t.rows(); ++r)
        for (int c = 0; c < t.columns(); ++c) {
            Eigen::Vector3d ray;
            const bool ok = zomra::inverseTransform(*model, Eigen::Vector2d(c, r), ray) &&
                            zomra::projection::isInFieldOfView(*camera, ray, 0.32);
            ASSERT_EQ(t.isInvalid(r, c), !ok) << r << " " << c;
            invalid += ok ? 0 : 1;
        }
    ASSERT_GT(invalid, 0);
    EXPECT_TRUE(t.hasInvalidPixels());
    // Lookups touching an invalid grid point fail; the centre works.
    int r0 = -1, c0 = -1;
    for (int r = 0; r < t.rows() && r0 < 0; ++r)
        for (int c = 0; c < t.columns(); ++c)
            if (t.isInvalid(r, c)) {
                r0 = r;
                c0 = c;
                break;
            }
    Eigen::Vector3d ray;
    EXPECT_FALSE(t.inverseTransform(Eigen::Vector2d(c0 + 0.5, r0 + 0.5), ray));
    EXPECT_FALSE(t.isValid(Eigen::Vector2d(c0 + 0.5, r0 + 0.5)));
    EXPECT_TRUE(t.inverseTransform(Eigen::Vector2d(320.5, 240.5), ray));
}

TEST(InverseTransformLut, WorldRays)
{
    const auto camera = perspective(800, 600);
    zomra::RotationMatrix R;
    R.setOmegaPhiKappa(0.1, -0.2, 0.3);
    camera->ext().setRotation(R, true);
    camera->ext().setTranslation(Eigen::Vector3d(10, 20, 30), true);
    const InverseTransformLut t(camera, 1000, 1000);
    const Eigen::Vector2d px(100.25, 200.75);
    Eigen::Vector3d ray, origin, direction;
    ASSERT_TRUE(t.inverseTransform(px, ray));
    ASSERT_TRUE(t.get3DRayFromOrigin2ImagePoint(*camera, px, origin, direction));
    EXPECT_EQ(origin, Eigen::Vector3d(10, 20, 30));
    EXPECT_TRUE(direction.isApprox(R.matrix() * ray, 1e-12));

    // A pose that moves during the exposure: the pose of the point's row.
    auto moving = std::make_shared<zomra::CalibCamera>(*camera);
    moving->setExt(zomra::ShutterRollingLinear);
    double* q = moving->ext().ownParameters();
    q[6] = 0.01;
    q[9] = 0.5;
    q[10] = -0.25;
    moving->ext().initMotion();
    ASSERT_TRUE(t.get3DRayFromOrigin2ImagePoint(*moving, px, origin, direction));
    const double time = 2.0 * px.y() / 599.0 - 1.0;
    EXPECT_TRUE(origin.isApprox(moving->ext().c + moving->ext().translationRow(time), 1e-12));
    EXPECT_TRUE(direction.isApprox(moving->ext().rotationRow(time) * ray, 1e-12));
}

TEST(InverseTransformLut, GeneratorBuildsOneTablePerModelOfValidCameras)
{
    MaskMap masks;
    const std::vector<DenseCamera> cameras = {
        DenseCamera(masks, 0, perspective(800, 600, 3, "a"), nullptr, nullptr, "", "g", true),
        DenseCamera(masks, 1, perspective(800, 600, 3, "a"), nullptr, nullptr, "", "g", true),
        DenseCamera(masks, 2, perspective(640, 480, 1, "b"), nullptr, nullptr, "", "g", true),
        DenseCamera(masks, 3, perspective(320, 240, 7, "c"), nullptr, nullptr, "", "g", false),
        DenseCamera(masks, 4, nullptr, nullptr, nullptr, "", "g", true),
    };
    const DenseProcParams params{zomra::DenseParams()};
    InverseTransformLutGenerator gen(params, cameras);
    LogCapture log(zomra::log::debug);
    ASSERT_TRUE(zomra::Worker::manage(gen, "luts", 1));
    const auto& luts = gen.getInverseTransformLuts();
    ASSERT_EQ(luts.size(), 2u); // the model of the image that takes no part gets none
    EXPECT_EQ(luts.at(1)->columns(), 640);
    EXPECT_EQ(luts.at(3)->columns(), 800);
    EXPECT_EQ(log.messages(zomra::log::debug),
              (QStringList{"Computing inverse transform lut for b", "Computing inverse transform lut for a"}));

    // Without a valid camera there is nothing to build.
    const std::vector<DenseCamera> none = {cameras[3]};
    InverseTransformLutGenerator empty(params, none);
    EXPECT_FALSE(zomra::Worker::manage(empty, "luts", 1));
}
