#include "libzomra/init/zomra_tie_point_optimizer.h"

#include "ImageProjectFixture.h"
#include "RasterFixtures.h"

#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/registration/zomra_image_data.h"

#include <velkad/test/LogCapture.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zomra;
using velkad::test::ImageProject;
using velkad::test::LogCapture;
using velkad::test::writeRaster;

namespace {

// Nadir views of a textured ground plane (z = 0): smooth random grey values
// on a 12 cm lattice, interpolated bilinearly. 2 cm per pixel.
struct RenderedScene {
    static constexpr int W = 400, H = 300;
    ImageProject project;
    std::vector<double> lattice;
    static constexpr int N = 200; // lattice cells per side, from (-6, -6) m
    static constexpr double kCell = 0.12;

    RenderedScene()
    {
        std::mt19937 g(5);
        std::uniform_real_distribution<double> u(20.0, 235.0);
        lattice.resize(std::size_t(N * N));
        for (double& v : lattice)
            v = u(g);
    }

    double texture(double x, double y) const
    {
        const double fx = (x + 6.0) / kCell, fy = (y + 6.0) / kCell;
        const int ix = std::max(0, std::min(N - 2, int(std::floor(fx))));
        const int iy = std::max(0, std::min(N - 2, int(std::floor(fy))));
        const double ax = std::min(1.0, std::max(0.0, fx - ix)), ay = std::min(1.0, std::max(0.0, fy - iy));
        const auto at = [this](int i, int j) { return lattice[std::size_t(j * N + i)]; };
        return (1 - ay) * ((1 - ax) * at(ix, iy) + ax * at(ix + 1, iy)) +
               ay * ((1 - ax) * at(ix, iy + 1) + ax * at(ix + 1, iy + 1));
    }

    // Adds a camera at `centre` with small tilts and renders its image.
    std::uint64_t addView(const Eigen::Vector3d& centre, double omega, double phi, double kappa, bool enabled = true)
    {
        const auto model = project.addCamera(QStringLiteral("c%1").arg(project.cameras.size()), W, H);
        const auto i = project.addImage(QStringLiteral("view%1.tif").arg(project.cameras.size()), model, DByte, 1,
                                        enabled);
        CameraImage& image = project.cameras[i];
        image.calibCamera->setModel(std::make_shared<PerspectiveCamera0>(400.0, W / 2.0, H / 2.0, W, H));
        RotationMatrix R;
        R.setOmegaPhiKappa(omega, phi, kappa);
        image.calibCamera->ext().setRotation(R, true);
        image.calibCamera->ext().setTranslation(centre, true);
        image.isCal = true;
        RasterMatrix<unsigned char> pixels(H, W);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                Eigen::Vector3d d, O;
                double v = 0.0;
                if (projection::get3DRayFromOrigin2ImagePoint(*image.calibCamera, Eigen::Vector2d(c, r), d, O) &&
                    d.z() < 0.0) {
                    const Eigen::Vector3d X = O - O.z() / d.z() * d;
                    v = texture(X.x(), X.y());
                }
                pixels(r, c) = static_cast<unsigned char>(std::lround(v));
            }
        EXPECT_TRUE(writeRaster(imageJPEGPath(project.param, i), DByte, std::vector<RasterMatrix<unsigned char>>{pixels}));
        return i;
    }

    Eigen::Vector2d pixel(std::size_t i, const Eigen::Vector3d& X) const
    {
        Eigen::Vector2d px;
        EXPECT_TRUE(projection::projectCheck(*project.cameras[i].calibCamera, X, px));
        return px;
    }

    PointTrackControl control(const Eigen::Vector3d& X, const Eigen::Vector3d& start, std::initializer_list<int> marked) const
    {
        PointTrackControl p;
        p.p3 = start;
        for (int c : marked) {
            CalibratedImagePoint o;
            o.cam = c;
            o.p2 = pixel(std::size_t(c), X);
            o.scale = 3.0;
            p.addPoint(o);
        }
        return p;
    }
};

bool runAll(TiePointOptimizer& worker)
{
    unsigned long n = 0;
    if (!worker.do_init(n))
        return false;
    for (unsigned long s = 0; s < n; ++s)
        if (!worker.do_step(s))
            return false;
    return true;
}

} // namespace

// Marked in two views, the point is found in the two others although its
// start position projects several pixels away, and is triangulated again.
TEST(TiePointOptimizer, MarksTheOtherViewsAtTheTruePosition)
{
    RenderedScene scene;
    scene.addView({0.0, 0.0, 8.0}, 0.02, -0.01, 0.0);
    scene.addView({1.2, 0.1, 8.0}, -0.01, 0.02, 0.05);
    scene.addView({0.1, 1.1, 8.2}, 0.01, 0.01, -0.04);
    scene.addView({1.1, 1.2, 7.9}, -0.02, 0.0, 0.03);
    const Eigen::Vector3d X(0.6, 0.55, 0.0);
    const Eigen::Vector3d start = X + Eigen::Vector3d(0.05, -0.04, 0.0);
    for (std::size_t c : {2u, 3u})
        ASSERT_GT((scene.pixel(c, start) - scene.pixel(c, X)).norm(), 2.5);

    TiePointOptimizer worker(scene.project.param, scene.project.cameras, scene.control(X, start, {0, 1}));
    LogCapture log;
    ASSERT_TRUE(runAll(worker));
    const PointTrackControl& out = worker.getPointTrackControl();
    ASSERT_EQ(out.points.size(), 4u);
    for (std::size_t c : {2u, 3u}) {
        CalibratedImagePoint mark;
        ASSERT_TRUE(out.hasCamIndex(int(c), mark));
        EXPECT_LT((mark.p2 - scene.pixel(c, X)).norm(), 1.0) << "camera " << c;
        EXPECT_EQ(mark.scale, 3.0);
        EXPECT_EQ(mark.feat, -1);
        EXPECT_EQ(mark.weight, 1.0);
    }
    // Short baselines: the height is the weak direction.
    EXPECT_LT((out.p3 - X).head<2>().norm(), 0.02);
    EXPECT_LT(std::abs(out.p3.z() - X.z()), 0.1);
    EXPECT_TRUE(log.hasPart(log::debug, QStringLiteral("Adding point for camera 2 (")));
}

// Disabled input images get no window; a point marked in every loaded window
// leaves nothing to register and is returned as it was.
TEST(TiePointOptimizer, NothingToRegister)
{
    RenderedScene scene;
    scene.addView({0.0, 0.0, 8.0}, 0.0, 0.0, 0.0);
    scene.addView({1.0, 0.0, 8.0}, 0.0, 0.0, 0.0);
    scene.addView({0.0, 1.0, 8.0}, 0.0, 0.0, 0.0, false);
    const Eigen::Vector3d X(0.5, 0.4, 0.0);
    const PointTrackControl control = scene.control(X, X + Eigen::Vector3d(0.01, 0, 0), {0, 1});
    TiePointOptimizer worker(scene.project.param, scene.project.cameras, control);
    unsigned long n = 0;
    ASSERT_TRUE(worker.do_init(n));
    EXPECT_EQ(n, 12u) << "two windows and ten passes";
    for (unsigned long s = 0; s < n; ++s)
        EXPECT_TRUE(worker.do_step(s));
    EXPECT_EQ(worker.imageData(2), nullptr);
    ASSERT_NE(worker.imageData(0), nullptr);
    EXPECT_EQ(worker.imageData(0)->getWidth(), 51);
    EXPECT_FALSE(worker.optimizeProjections());
    EXPECT_EQ(worker.getPointTrackControl().p3, control.p3);
    EXPECT_EQ(worker.getPointTrackControl().points.size(), 2u);
}

// Windows that would leave the image are refused; a corner whose ray runs
// along the plane gives no corners (the camera is left out, no NaN).
TEST(TiePointOptimizer, WindowsAndCorners)
{
    RenderedScene scene;
    scene.addView({0.0, 0.0, 8.0}, 0.0, 0.0, 0.0);
    const QString path = imageJPEGPath(scene.project.param, 0);
    TiePointOptimizer::Window window;
    EXPECT_TRUE(TiePointOptimizer::readImage(path, {50.0, 50.0}, 100, 100, window));
    EXPECT_EQ(window.rows(), 51);
    EXPECT_EQ(window.cols(), 51);
    EXPECT_EQ(window(0, 0) >> 24, 0xFFu);
    EXPECT_FALSE(TiePointOptimizer::readImage(path, {49.9, 100.0}, 100, 100, window));
    EXPECT_TRUE(TiePointOptimizer::readImage(path, {RenderedScene::W - 52.0, 100.0}, 100, 100, window));
    EXPECT_FALSE(TiePointOptimizer::readImage(path, {RenderedScene::W - 51.0, 100.0}, 100, 100, window));
    EXPECT_FALSE(TiePointOptimizer::readImage(path + QStringLiteral(".missing"), {100.0, 100.0}, 100, 100, window));

    PointTrackControl control;
    TiePointOptimizer worker(scene.project.param, scene.project.cameras, control);
    const Eigen::Vector2d m(200.0, 150.0);
    const auto corners = worker.computeCorners(0, Eigen::Vector3d(0, 0, 0), m);
    ASSERT_EQ(corners.size(), 4u);
    const auto grid = worker.computePoints(0, corners);
    ASSERT_EQ(grid.size(), 121u);
    EXPECT_LT((grid[0] - (m + Eigen::Vector2d(-5, -5))).norm(), 1e-6);
    EXPECT_LT((grid[60] - m).norm(), 1e-6);
    EXPECT_LT((grid[120] - (m + Eigen::Vector2d(5, 5))).norm(), 1e-6);
    // A plane that contains the ray of the first corner.
    Eigen::Vector3d d, O;
    ASSERT_TRUE(projection::get3DRayFromOrigin2ImagePoint(*scene.project.cameras[0].calibCamera,
                                                          m + Eigen::Vector2d(-5, -5), d, O));
    const Eigen::Vector3d side = d.cross(Eigen::Vector3d::UnitZ()).normalized();
    EXPECT_TRUE(worker.computeCorners(0, O + 5.0 * side, m).empty());
}
