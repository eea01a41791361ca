#include <zomra/camera/CameraFactory.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/io/BinStreams.h>

#include <velkad/test/TestSupport.h>

#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ModelCase {
    const char* name;
    std::function<std::shared_ptr<AbstractCamera>()> make;
};

std::vector<ModelCase> modelCases()
{
    return {
        {"PerspectiveCamera0", [] { return std::make_shared<PerspectiveCamera0>(1000.0, 512.0, 384.0, 1024, 768); }},
        {"PerspectiveCamera5",
         [] {
             return std::make_shared<PerspectiveCamera5>(1411.29, 945.727, 519.845, -0.026, 0.018, -0.011, -0.001,
                                                         -0.007, 1920, 1080);
         }},
        {"PerspectiveCamera5Strong",
         [] {
             return std::make_shared<PerspectiveCamera5>(2853.286, 1693.25, 1208.26, 0.124, -0.64, 0.885, 0.0, 0.001,
                                                         3264, 2448);
         }},
        {"FisheyeCamera3",
         [] {
             const double p[3] = {0.001636, 0.078566, -0.137809};
             return std::make_shared<FisheyeCamera3>(p, 942.74, -0.56, -0.36, 945.65, 946.51, 541.66, 1920, 1080);
         }},
        {"FisheyeCamera4",
         [] {
             const double p[4] = {0.000997, 1.003796, 0.030079, -0.135379};
             return std::make_shared<FisheyeCamera4>(p, 2044.23, 1.39, 1.4, 2023.02, 2357.64, 1590.15, 4608, 3288);
         }},
        {"FisheyeCameraPolynomial",
         [] {
             return std::make_shared<FisheyeCameraPolynomial>(std::vector<double>{0.0, 0.02, -0.05, 0.003, 0.001},
                                                              900.0, 2.0, -1.0, 905.0, 960.0, 540.0, 1920, 1080);
         }},
        {"SphericalCamera", [] { return std::make_shared<SphericalCamera>(4000, 2000); }},
    };
}

} // namespace

// Every model: pixel -> ray -> pixel and ray -> pixel -> ray agree to 1e-9.
TEST(CameraModel, RoundTripsAgree)
{
    for (const ModelCase& mc : modelCases()) {
        SCOPED_TRACE(mc.name);
        const auto m = mc.make();
        EXPECT_EQ(m->typeName(), QString(mc.name).remove("Strong"));
        int inverted = 0;
        for (int i = 0; i <= 16; ++i)
            for (int j = 0; j <= 12; ++j) {
                const Eigen::Vector2d px(i * (m->width() - 1) / 16.0, j * (m->height() - 1) / 12.0);
                Eigen::Vector3d ray;
                if (!inverseTransform(*m, px, ray))
                    continue;
                ++inverted;
                EXPECT_NEAR(ray.norm(), 1.0, 1e-12);
                Eigen::Vector2d back;
                ASSERT_TRUE(transform(*m, ray, back)) << px.transpose();
                EXPECT_THAT(back, EigenNear(px, 1e-9));
            }
        // Fisheye corners may lie outside the image circle; most pixels don't.
        EXPECT_GT(inverted, 150);

        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (int k = 0; k < 200; ++k) {
            const double a = unit(velkad::test::rng()), b = unit(velkad::test::rng());
            // Within 30 degrees of the axis (inside every test model's field
            // of view); anywhere but the poles for the sphere.
            Eigen::Vector3d ray = m->type() == CameraSpherical
                                      ? Eigen::Vector3d(std::cos(1.5 * b) * std::sin(kPi * a), std::sin(1.5 * b),
                                                        std::cos(1.5 * b) * std::cos(kPi * a))
                                      : Eigen::Vector3d(0.4 * a, 0.4 * b, 1.0).normalized();
            Eigen::Vector2d px;
            ASSERT_TRUE(transform(*m, ray, px));
            Eigen::Vector3d back;
            ASSERT_TRUE(inverseTransform(*m, px, back));
            EXPECT_THAT(back, EigenNear(ray, 1e-9));
        }
    }
}

// Hand-computed pixels pin the formulas and the frame conventions.
TEST(CameraModel, KnownPixels)
{
    const PerspectiveCamera5 p(1000.0, 500.0, 400.0, 0.1, 0.0, 0.0, 0.01, 0.0, 1000, 800);
    Eigen::Vector2d px;
    ASSERT_TRUE(p.project(Eigen::Vector3d(0.2, 0.1, 1.0), px));
    // r2 = 0.05, radial 1.005; tangential T1 adds (0.0004, 0.0007).
    EXPECT_THAT(px, EigenNear(Eigen::Vector2d(701.4, 501.2), 1e-9));
    EXPECT_FALSE(p.project(Eigen::Vector3d(0.2, 0.1, -1.0), px));

    // Nadir camera (OPK 0) 100 above the origin: north is up in the image.
    CalibCamera cam(std::make_shared<PerspectiveCamera0>(1000.0, 500.0, 400.0, 1000, 800), ShutterGlobal);
    RotationMatrix R;
    R.setOmegaPhiKappa(0, 0, 0);
    cam.ext().setRotation(R, true);
    cam.ext().setTranslation(Eigen::Vector3d(0, 0, 100), true);
    ASSERT_TRUE(projection::projectCheck(cam, Eigen::Vector3d(10, 20, 0), px));
    EXPECT_THAT(px, EigenNear(Eigen::Vector2d(600, 200), 1e-9));
    EXPECT_FALSE(projection::projectCheck(cam, Eigen::Vector3d(10, 20, 200), px)); // behind
    EXPECT_FALSE(projection::projectCheck(cam, Eigen::Vector3d(60, 20, 0), px));   // right of the image

    const SphericalCamera s(4000, 2000);
    ASSERT_TRUE(s.project(Eigen::Vector3d(1, 0, 0), px));
    EXPECT_THAT(px, EigenNear(Eigen::Vector2d(3000, 1000), 1e-9));
    ASSERT_TRUE(s.project(Eigen::Vector3d(0, -1, 0), px)); // straight up: top row
    EXPECT_NEAR(px.y(), 0.0, 1e-9);

    // Fisheye: theta = 45 deg, rho = theta + p2 theta^2 + p3 theta^3.
    const double coeff[3] = {0.0, 0.1, -0.05};
    const FisheyeCamera3 f(coeff, 500.0, 0.0, 0.0, 500.0, 640.0, 480.0, 1280, 960);
    const double t = kPi / 4;
    const double rho = t + 0.1 * t * t - 0.05 * t * t * t;
    ASSERT_TRUE(f.project(Eigen::Vector3d(1, 0, 1), px));
    EXPECT_THAT(px, EigenNear(Eigen::Vector2d(640 + 500 * rho, 480), 1e-9));
    EXPECT_DOUBLE_EQ(f.focalLength(), 500.0);
}

TEST(CameraModel, FisheyeFieldOfViewEndsWhereThePolynomialTurns)
{
    // rho' = 1 - 3 * 0.2 theta^2 vanishes at theta = sqrt(1 / 0.6).
    const double coeff[3] = {0.0, 0.0, -0.2};
    const FisheyeCamera3 f(coeff, 300.0, 0.0, 0.0, 300.0, 640.0, 480.0, 1280, 960);
    const double limit = std::sqrt(1.0 / 0.6);
    EXPECT_NEAR(f.maxAngle(), limit, 1e-9);
    const double rhoMax = limit - 0.2 * limit * limit * limit;
    EXPECT_NEAR(f.radius(), 300.0 * rhoMax, 1e-6);
    Eigen::Vector2d px;
    EXPECT_TRUE(f.project(Eigen::Vector3d(std::sin(limit - 0.01), 0, std::cos(limit - 0.01)), px));
    EXPECT_FALSE(f.project(Eigen::Vector3d(std::sin(limit + 0.01), 0, std::cos(limit + 0.01)), px));
    Eigen::Vector3d ray;
    EXPECT_FALSE(f.unproject(Eigen::Vector2d(640 + 300 * rhoMax * 1.01, 480), ray)); // outside the circle
    EXPECT_TRUE(f.unproject(Eigen::Vector2d(640 + 300 * rhoMax * 0.99, 480), ray));

    CalibCamera cam(std::make_shared<FisheyeCamera3>(f), ShutterGlobal);
    EXPECT_TRUE(projection::isInFieldOfView(cam, Eigen::Vector3d(0.1, 0, 1), 0.0));
    EXPECT_FALSE(projection::isInFieldOfView(cam, Eigen::Vector3d(1, 0, -1), 0.32));
}

TEST(CameraModel, SetParametersFollowsTheType)
{
    PerspectiveCamera5 m(1000.0, 500.0, 400.0, 0.1, 0.01, 0.001, 0.001, 0.002, 1000, 800);
    EXPECT_EQ(m.parameterCount(OptimIntNone), 0u);
    EXPECT_EQ(m.parameterCount(OptimIntLeading), 5u);
    EXPECT_EQ(m.parameterCount(OptimIntAll), 8u);
    EXPECT_EQ(m.priorSigmas(OptimIntLeading).size(), 5u);
    const double values[8] = {1100, 510, 390, 0.2, 0.3, 0.4, 0.5, 0.6};
    m.setParameters(values, OptimIntLeading, true);
    EXPECT_EQ(m.parameters(), (std::vector<double>{1100, 510, 390, 0.2, 0.3, 0.001, 0.001, 0.002}));
    EXPECT_FALSE(m.unknownDistortionParams());
    EXPECT_TRUE(PerspectiveCamera0(1000, 500, 400, 1000, 800).unknownDistortionParams());
    EXPECT_THROW(m.setParameters(std::vector<double>{1, 2}, OptimIntAll, false), std::invalid_argument);

    // clone is deep and keeps the kind.
    auto copy = m.clone();
    EXPECT_EQ(*copy, m);
    copy->setParameters(values, OptimIntAll, true);
    EXPECT_NE(*copy, m);
    EXPECT_EQ(copy->typeName(), QStringLiteral("PerspectiveCamera5"));
}

TEST(CameraModel, BadValuesAreRefused)
{
    EXPECT_THROW(PerspectiveCamera0(0.0, 1, 1, 10, 10), std::domain_error);
    EXPECT_THROW(PerspectiveCamera0(std::nan(""), 1, 1, 10, 10), std::domain_error);
    const double p[3] = {0, 0, 0};
    EXPECT_THROW(FisheyeCamera3(p, 1, 2, 2, 4, 0, 0, 10, 10), std::domain_error); // singular affine
    EXPECT_THROW(FisheyeCameraPolynomial(std::vector<double>(8, 0.0), 1, 0, 0, 1, 0, 0, 10, 10), std::domain_error);
    EXPECT_THROW(FisheyeCamera3(nullptr, 1, 0, 0, 1, 0, 0, 10, 10), std::domain_error);
    EXPECT_THROW(SphericalCamera(0, 10), std::domain_error);
}

// ------------------------------------------------------------------- factory

TEST(CameraFactory, BuildsTheModelARecordDescribes)
{
    CameraData d;
    d.id = 7;
    d.params.name = "Cam";
    d.params.width = 4000;
    d.params.height = 3000;
    d.params.ppx = 2010;
    d.params.ppy = 1490;
    d.params.pixelSize = 1.5;
    d.params.perspective.focalLengthPx = 3500;
    auto m0 = CameraFactory::createCamera(d);
    ASSERT_TRUE(m0);
    EXPECT_EQ(m0->typeName(), QStringLiteral("PerspectiveCamera0"));
    EXPECT_EQ(m0->cameraIndex(), 7u);
    EXPECT_EQ(m0->cameraUniqueName(), d.uniqueName());
    EXPECT_EQ(m0->parameters(), (std::vector<double>{3500, 2010, 1490}));

    d.params.perspective.distortionCount = 5;
    d.params.perspective.R1 = 0.01;
    d.params.perspective.T2 = 0.002;
    auto m5 = CameraFactory::createCamera(d);
    ASSERT_EQ(m5->typeName(), QStringLiteral("PerspectiveCamera5"));
    EXPECT_EQ(m5->parameters(), (std::vector<double>{3500, 2010, 1490, 0.01, 0, 0, 0, 0.002}));
    const CameraData back = CameraFactory::fromAbstractCamera(m5);
    EXPECT_EQ(back.id, 7u);
    CameraParams expected = d.params;
    expected.pixel2mm();
    EXPECT_TRUE(back.params.equalInternals(expected));

    d.params.type = CameraFisheye;
    d.params.fisheye.setDegree(4);
    d.params.fisheye.setP0zero(false);
    d.params.fisheye.setCoefficients({0.001, 1.0, 0.02, -0.03, 0.004});
    d.params.fisheye.setAffine(false, 1800, 1, 2, 1810);
    auto f = CameraFactory::createCamera(d);
    ASSERT_EQ(f->typeName(), QStringLiteral("FisheyeCamera4"));
    EXPECT_EQ(f->parameters(), (std::vector<double>{1800, 1, 2, 1810, 2010, 1490, 0.001, 0.02, -0.03, 0.004}));
    EXPECT_TRUE(CameraFactory::fromAbstractCamera(f).params.fisheye == d.params.fisheye);
    d.params.fisheye.setDegree(3);
    d.params.fisheye.setCoefficients({0.001, 1.0, 0.02, -0.03});
    EXPECT_EQ(CameraFactory::createCamera(d)->typeName(), QStringLiteral("FisheyeCamera3"));
    d.params.fisheye.setDegree(5);
    d.params.fisheye.setCoefficients({0.0, 1.0, 0.02, -0.03, 0.0, 0.001});
    EXPECT_EQ(CameraFactory::createCamera(d)->typeName(), QStringLiteral("FisheyeCameraPolynomial"));

    d.params.type = CameraSpherical;
    EXPECT_EQ(CameraFactory::createCamera(d)->typeName(), QStringLiteral("SphericalCamera"));

    EXPECT_EQ(CameraFactory::createCamera(CameraData()), nullptr);
}

TEST(CameraFactory, RefusesRecordsThatMakeNoModel)
{
    CameraData d;
    d.params.name = "Cam";
    d.params.width = 100;
    d.params.height = 100;
    EXPECT_THROW(CameraFactory::createCamera(d), std::domain_error); // focal length 0
    d.params.perspective.focalLengthPx = 100;
    EXPECT_NO_THROW(CameraFactory::createCamera(d));
    d.params.width = 0;
    EXPECT_THROW(CameraFactory::createCamera(d), std::domain_error);
    d.params.width = 100;
    d.params.type = CameraType(9);
    EXPECT_THROW(CameraFactory::createCamera(d), std::domain_error);
    d.params.type = CameraFisheye;
    d.params.fisheye.setDegree(-1);
    EXPECT_THROW(CameraFactory::createCamera(d), std::domain_error);
}
