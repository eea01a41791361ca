#include <zomra/camera/CameraPose3D2D.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/Random.h>
#include <zomra/math/RotationMatrix.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <random>

using namespace zomra;

namespace {

struct ResectionCase
{
    const char* name;
    const char* init;     // "p3pNew", "p3p" or "rot"
    double noisePx;
    double outlierShare;  // marks moved by 30 to 80 pixels
    int measurements;
    double centreTolerance; // metres, at some 100 m distance (0.1 m per pixel on the ground)
};

class CameraPose3D2DCases : public ::testing::TestWithParam<ResectionCase>
{
};

std::shared_ptr<CalibCamera> makeCamera()
{
    auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    return std::make_shared<CalibCamera>(model, ShutterGlobal);
}

} // namespace

TEST_P(CameraPose3D2DCases, RecoversTheKnownPose)
{
    const ResectionCase& c = GetParam();
    auto truth = makeCamera();
    RotationMatrix R;
    R.setOmegaPhiKappa(0.05, -0.08, 0.6);
    truth->ext().setRotation(R, true);
    truth->ext().setTranslation(Eigen::Vector3d(30.0, -20.0, 100.0), true);

    std::mt19937 g(4);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Random random;
    auto camera = makeCamera();
    CameraPose3D2D solver(random);
    solver.maxSquaredError = 25.0;
    solver.setCameraPtr(camera);
    int added = 0, outliers = 0;
    while (added < c.measurements) {
        const Eigen::Vector3d X(30.0 + 120.0 * (u(g) - 0.5), -20.0 + 90.0 * (u(g) - 0.5), 5.0 * u(g));
        Eigen::Vector2d px;
        if (!projection::projectCheck(*truth, X, px))
            continue;
        px += c.noisePx * Eigen::Vector2d(noise(g), noise(g));
        if (u(g) < c.outlierShare) {
            const double a = 2.0 * M_PI * u(g);
            px += (30.0 + 50.0 * u(g)) * Eigen::Vector2d(std::cos(a), std::sin(a));
            ++outliers;
        }
        // Half the rays are left for the solver to compute.
        const Eigen::Vector3d ray = added % 2 ? inverseTransform(*truth, px) : Eigen::Vector3d::Zero();
        solver.addMeasurement(X, px, ray, 1.0 + added % 3);
        ++added;
    }
    ASSERT_EQ(solver.nrMeasurements(), static_cast<std::size_t>(c.measurements));

    bool ok = false;
    if (std::string(c.init) == "rot") {
        // A known centre (a geotag) and a wrong rotation.
        camera->ext().setTranslation(truth->ext().c + Eigen::Vector3d(0.5, -0.5, 0.3), true);
        ok = solver.initRot(-1);
    } else if (std::string(c.init) == "p3p") {
        ok = solver.initP3P(-1);
    } else {
        ok = solver.initP3PNew(-1);
    }
    ASSERT_TRUE(ok);
    EXPECT_GE(solver.inlierRatio, 0.1);
    ASSERT_TRUE(solver.computeLevMar());
    const double centreError = (camera->ext().c - truth->ext().c).norm();
    const double angleError = Eigen::AngleAxisd(camera->ext().R.matrix().transpose() * truth->ext().R.matrix()).angle();
    EXPECT_LT(centreError, c.centreTolerance);
    EXPECT_LT(angleError, c.centreTolerance / 100.0);
    const double expectedRatio = 1.0 - static_cast<double>(outliers) / c.measurements;
    EXPECT_NEAR(solver.inlierRatio, expectedRatio, 0.02);
    EXPECT_LT(solver.covariance, 3.0 * c.noisePx * c.noisePx + 1e-9);
    RecordProperty("centreError", std::to_string(centreError));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraPose3D2DCases,
    ::testing::Values(ResectionCase{"exactP3PNew", "p3pNew", 0.0, 0.0, 12, 1e-6},
                      ResectionCase{"exactP3P", "p3p", 0.0, 0.0, 12, 1e-6},
                      ResectionCase{"exactRot", "rot", 0.0, 0.0, 12, 1e-6},
                      ResectionCase{"noisyP3PNew", "p3pNew", 0.5, 0.0, 60, 0.3},
                      ResectionCase{"noisyRot", "rot", 0.5, 0.0, 60, 0.3},
                      ResectionCase{"outliersP3PNew", "p3pNew", 0.5, 0.3, 80, 0.3},
                      ResectionCase{"outliersP3P", "p3p", 0.5, 0.3, 80, 0.3},
                      ResectionCase{"outliersRot", "rot", 0.5, 0.3, 80, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraPose3D2D, FailsWithoutCameraOrAgreement)
{
    Random random;
    CameraPose3D2D solver(random);
    solver.addMeasurement(Eigen::Vector3d(0, 0, 0), Eigen::Vector2d(10, 10), Eigen::Vector3d::Zero(), 1.0);
    EXPECT_FALSE(solver.initP3PNew(-1)); // no camera
    EXPECT_FALSE(solver.computeLevMar());

    // Marks that no pose explains: random pixels for random points.
    auto camera = makeCamera();
    solver.setCameraPtr(camera);
    solver.clearMeasurements();
    std::mt19937 g(2);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 40; ++i)
        solver.addMeasurement(Eigen::Vector3d(100 * u(g), 100 * u(g), 10 * u(g)),
                              Eigen::Vector2d(2000 * u(g), 1500 * u(g)), Eigen::Vector3d::Zero(), 1.0);
    solver.minInlierRatio = 0.5;
    EXPECT_FALSE(solver.initP3PNew(100));
    EXPECT_LT(solver.inlierRatio, 0.5);
}
