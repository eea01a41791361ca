#include "velkad/test/SyntheticScene.h"
#include "velkad/test/TestSupport.h"

#include <zomra/camera/Projection.h>
#include <zomra/exif/Exif.h>
#include <zomra/model/CameraData.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <cmath>

namespace velkad::test {
namespace {

SyntheticSceneOptions smallScene(std::uint32_t seed = 3)
{
    SyntheticSceneOptions o;
    o.seed = seed;
    o.extent = Eigen::AlignedBox2d(Eigen::Vector2d(-40, -30), Eigen::Vector2d(40, 30));
    o.textureSize = 2048;
    o.boxCount = 3;
    o.boxMinSize = 5;
    o.boxMaxSize = 9;
    return o;
}

SyntheticCamera distortedCamera()
{
    SyntheticCamera sensor;
    sensor.width = 800;
    sensor.height = 600;
    sensor.focalPx = 700;
    sensor.distortion[0] = -0.06;
    sensor.distortion[1] = 0.01;
    sensor.distortion[3] = 0.001;
    sensor.distortion[4] = -0.0005;
    return sensor;
}

// The markers' pixels, measured in the image, sit where the platform's
// projection puts their centres; with lens distortion and oblique views.
TEST(SyntheticScene, MarkersAreDrawnWhereTheirCentresProject)
{
    SyntheticSceneOptions o = smallScene();
    o.noiseSigma = 0.0;
    for (int i = -3; i <= 3; ++i)
        for (int j = -2; j <= 2; ++j)
            o.markers.emplace_back(5.0 * i + 0.37, 5.0 * j - 0.21);
    SyntheticScene scene(o);
    ASSERT_EQ(scene.markers().size(), o.markers.size());
    const SyntheticCamera sensor = distortedCamera();
    scene.addViews({lookAt({0.5, -1, 30}, {0, 0, 0}), lookAt({-1, -20, 25}, {0, 3, 0}, Eigen::Vector3d::UnitZ()),
                    lookAt({15, 10, 22}, {-4, 0, 0}, Eigen::Vector3d::UnitZ())},
                   sensor);

    int measured = 0;
    for (std::size_t v = 0; v < scene.views().size(); ++v) {
        cv::Mat grey;
        cv::cvtColor(scene.render(v), grey, cv::COLOR_BGR2GRAY);
        const zomra::CalibCamera& cam = scene.camera(v);
        for (const SceneMarker& m : scene.markers()) {
            Eigen::Vector2d px;
            if (!scene.projectVisible(v, m.centre, px))
                continue;
            const Eigen::Vector3d ray = (m.centre - cam.ext().c).normalized();
            const double depth = cam.ext().worldToCamera(m.centre).z();
            const double rPx = sensor.focalPx * m.radius / depth;
            if (std::abs(ray.z()) < 0.7 || px.x() < 3 * rPx || px.y() < 3 * rPx || px.x() > sensor.width - 3 * rPx ||
                px.y() > sensor.height - 3 * rPx)
                continue;
            // Only targets whose ring lies on one visible plane of ground
            // (not folded over a roof edge, not half hidden).
            bool whole = true;
            for (int k = 0; k < 16 && whole; ++k) {
                const double a = k * 3.14159265358979 / 8;
                const double x = m.centre.x() + 2.2 * m.radius * std::cos(a);
                const double y = m.centre.y() + 2.2 * m.radius * std::sin(a);
                const Eigen::Vector3d p(x, y, scene.surfaceHeight(x, y));
                Eigen::Vector2d q;
                whole = std::abs(p.z() - scene.groundHeight(x, y)) < 1e-9 &&
                        std::abs(m.centre.z() - scene.groundHeight(m.centre.x(), m.centre.y())) < 1e-9 &&
                        scene.projectVisible(v, p, q);
            }
            if (!whole)
                continue;
            // Intensity centroid inside the black ring (pixel centres at +0.5).
            const double window = 1.3 * rPx;
            double sw = 0, sx = 0, sy = 0;
            for (int y = int(px.y() - window) - 1; y <= int(px.y() + window) + 1; ++y)
                for (int x = int(px.x() - window) - 1; x <= int(px.x() + window) + 1; ++x) {
                    const Eigen::Vector2d centre(x + 0.5, y + 0.5);
                    if ((centre - px).norm() > window)
                        continue;
                    const double w = grey.at<std::uint8_t>(y, x);
                    sw += w;
                    sx += w * centre.x();
                    sy += w * centre.y();
                }
            ASSERT_GT(sw, 0.0);
            EXPECT_GT(grey.at<std::uint8_t>(int(px.y()), int(px.x())), 240) << "view " << v;
            EXPECT_THAT(Eigen::Vector2d(sx / sw, sy / sw), EigenNear(px, 0.12))
                << "view " << v << " marker " << m.centre.transpose();
            ++measured;
        }
    }
    EXPECT_GE(measured, 30);
}

// The truth of a pixel and the projection of a point agree, rays hit the
// surface where its height says, and roofs hide what is under them.
TEST(SyntheticScene, GroundTruthIsConsistent)
{
    SyntheticScene scene(smallScene());
    ASSERT_FALSE(scene.boxes().empty());
    scene.addViews({lookAt({2, 1, 35}, {0, 0, 0}), lookAt({-20, -25, 20}, {0, 0, 0}, Eigen::Vector3d::UnitZ())},
                   distortedCamera());

    for (double x = -35; x <= 35; x += 7.3)
        for (double y = -25; y <= 25; y += 6.1) {
            Eigen::Vector3d hit;
            ASSERT_TRUE(scene.intersect({x, y, 200}, {0, 0, -1}, hit));
            EXPECT_NEAR(hit.z(), scene.surfaceHeight(x, y), 1e-9);
            EXPECT_NEAR(hit.x(), x, 1e-9);
        }

    for (std::size_t v = 0; v < scene.views().size(); ++v)
        for (double u = 10; u < 800; u += 97)
            for (double w = 10; w < 600; w += 83) {
                Eigen::Vector3d X;
                if (!scene.pixelPoint(v, {u, w}, X))
                    continue; // sky
                // Not above the top surface (a wall point may sit a rounding
                // error outside its box).
                double top = -1e9;
                for (const double e : {-1e-6, 1e-6})
                    for (const double f : {-1e-6, 1e-6})
                        top = std::max(top, scene.surfaceHeight(X.x() + e, X.y() + f));
                EXPECT_LE(X.z(), top + 1e-6);
                Eigen::Vector2d px;
                ASSERT_TRUE(scene.projectVisible(v, X, px)) << u << " " << w;
                EXPECT_THAT(px, EigenNear(Eigen::Vector2d(u, w), 1e-6));
            }

    // The ground under a roof projects into the nadir view but is hidden.
    int checked = 0;
    for (const SceneBox& box : scene.boxes()) {
        const Eigen::Vector2d mid = (box.min + box.max).head<2>() / 2;
        const Eigen::Vector3d under(mid.x(), mid.y(), scene.groundHeight(mid.x(), mid.y()));
        const Eigen::Vector3d roof(mid.x(), mid.y(), box.max.z());
        Eigen::Vector2d px;
        if (!scene.project(0, under, px) || !scene.project(0, roof, px))
            continue;
        EXPECT_FALSE(scene.projectVisible(0, under, px));
        EXPECT_TRUE(scene.projectVisible(0, roof, px));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// The layouts keep their geometry: the grid's overlaps, the ring's aim.
TEST(SyntheticScene, LayoutsHaveTheirOverlapAndAim)
{
    SyntheticCamera sensor;
    NadirGridOptions grid;
    grid.lines = 2;
    grid.imagesPerLine = 3;
    grid.tiltDeg = 0;
    grid.positionJitter = 0;
    const std::vector<ScenePose> poses = nadirGridPoses(grid, sensor);
    ASSERT_EQ(poses.size(), 6u);

    SyntheticSceneOptions o;
    o.relief = 0.0;
    o.boxCount = 0;
    o.textureSize = 256;
    o.extent = SyntheticScene::coveredExtent(poses, sensor, 0.0, 5.0);
    SyntheticScene scene(o);
    scene.addViews(poses, sensor);

    // Share of view a's ground seen by view b.
    auto overlap = [&](std::size_t a, std::size_t b) {
        int seen = 0, all = 0;
        for (double u = 5; u < sensor.width; u += 20)
            for (double w = 5; w < sensor.height; w += 20) {
                Eigen::Vector3d X;
                Eigen::Vector2d px;
                if (!scene.pixelPoint(a, {u, w}, X))
                    continue;
                ++all;
                seen += scene.project(b, X, px) ? 1 : 0;
            }
        return double(seen) / all;
    };
    EXPECT_NEAR(overlap(0, 1), 0.75, 0.02); // along the first line
    EXPECT_NEAR(overlap(2, 3), 0.60, 0.02); // the turn: first image of line 2 beside the last of line 1
    EXPECT_NEAR(overlap(0, 5), 0.60, 0.02);
    // Lines fly back and forth with the image top forward.
    EXPECT_GT(scene.camera(1).ext().c.y(), scene.camera(0).ext().c.y());
    EXPECT_LT(scene.camera(4).ext().c.y(), scene.camera(3).ext().c.y());
    EXPECT_LT(scene.camera(1).ext().R.matrix()(1, 1), 0.0); // image down = south on the way north
    EXPECT_GT(scene.camera(4).ext().R.matrix()(1, 1), 0.0);

    ObliqueRingOptions ring;
    ring.target = Eigen::Vector3d(3, -2, 1);
    for (const ScenePose& p : obliqueRingPoses(ring)) {
        auto model = sensor.makeModel();
        zomra::CalibCamera cam(model, zomra::ShutterGlobal);
        cam.ext().setRotation(p.rotation, true);
        cam.ext().setTranslation(p.centre, true);
        Eigen::Vector2d px;
        ASSERT_TRUE(zomra::projection::projectCheck(cam, ring.target, px));
        EXPECT_THAT(px, EigenNear(Eigen::Vector2d(600, 450), 1e-6));
        // The image's up is the world's up.
        EXPECT_LT(p.rotation.matrix()(2, 1), 0.0);
    }
}

// The files carry what the platform's metadata reader needs: focal length,
// pitch, camera names and the GPS position of the camera centre.
TEST(SyntheticScene, ExifReadsBackThroughThePlatformReader)
{
    SyntheticSceneOptions o = smallScene();
    o.textureSize = 512;
    SyntheticScene scene(o);
    scene.setFrame(LocalFrame(Eigen::Vector3d(432.5, -34.0, 151.0)));
    const SyntheticCamera sensor = distortedCamera();
    scene.addViews({lookAt({1, 2, 30}, {0, 0, 0}), lookAt({-12, 5, 28}, {0, 0, 0}, Eigen::Vector3d::UnitZ())}, sensor);

    for (const auto format : {SyntheticScene::ImageFormat::Jpeg, SyntheticScene::ImageFormat::Tiff}) {
        const QString folder = tempPath(format == SyntheticScene::ImageFormat::Jpeg ? "jpeg" : "tiff");
        const QStringList paths = scene.writeImages(folder, format);
        ASSERT_EQ(paths.size(), 2);
        for (int i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i].toStdString());
            zomra::ExifInfo exif;
            zomra::ExifImageInfo info;
            ASSERT_TRUE(zomra::exif::readExif(paths[i], exif, info));
            EXPECT_EQ(info.width, sensor.width);
            EXPECT_EQ(info.height, sensor.height);
            EXPECT_EQ(exif.make, sensor.make);
            EXPECT_EQ(exif.model, sensor.model);
            EXPECT_NEAR(exif.focalLength, sensor.focalMm(), 1e-5);
            EXPECT_EQ(exif.focalLength35, std::round(sensor.focalMm35()));
            zomra::CameraData camera;
            bool pitchDefaulted = true, focalDefaulted = true;
            ASSERT_TRUE(zomra::exif::getCamera(exif, camera, &pitchDefaulted, &focalDefaulted));
            EXPECT_FALSE(pitchDefaulted);
            EXPECT_FALSE(focalDefaulted);
            EXPECT_NEAR(camera.params.perspective.focalLengthPx, sensor.focalPx, 1e-3);
            ASSERT_TRUE(exif.gpsPresent);
            EXPECT_LT(exif.gps[1], 0.0); // southern hemisphere
            EXPECT_THAT(scene.frame().fromWgs84(exif.gps), EigenNear(scene.camera(i).ext().c, 0.005));
            EXPECT_GT(exif.captureTime, 0.0);
        }
    }
}

// One seed, one scene: the same pixels and file bytes; another seed, another
// texture.
TEST(SyntheticScene, OutputIsDeterministicForASeed)
{
    auto build = [](std::uint32_t seed) {
        SyntheticSceneOptions o = smallScene(seed);
        o.textureSize = 1024;
        auto scene = std::make_unique<SyntheticScene>(o);
        SyntheticCamera sensor = distortedCamera();
        scene->addViews({lookAt({0, 0, 30}, {0, 0, 0}), lookAt({8, 0, 30}, {8, 1, 0})}, sensor);
        return scene;
    };
    auto a = build(5), c = build(6);
    // The twin is built and rendered on one thread: the thread count must not
    // show in the output.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    auto b = build(5);
    const cv::Mat ib = b->render(1);
    omp_set_num_threads(threads);
    const cv::Mat ia = a->render(1), ic = c->render(1);
    EXPECT_EQ(cv::norm(ia, ib, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(ia, ic, cv::NORM_L1) / ia.total(), 10.0);
    EXPECT_GT(cv::norm(a->render(0), a->render(1), cv::NORM_L1) / ia.total(), 10.0);

    const QStringList pa = a->writeImages(tempPath("a")), pb = b->writeImages(tempPath("b"));
    ASSERT_EQ(pa.size(), pb.size());
    for (int i = 0; i < pa.size(); ++i)
        EXPECT_EQ(fileBytes(pa[i]), fileBytes(pb[i]));
}

// The texture is filtered to the pixel footprint: a view whose pixels cover
// 8 x 8 texels looks like a view with a pixel per texel reduced by area
// averaging, with neither the false contrast of aliasing nor a blur beyond
// the footprint.
TEST(SyntheticScene, TextureIsFilteredToThePixelFootprint)
{
    SyntheticSceneOptions o = smallScene();
    o.noiseSigma = 0.0;
    o.boxCount = 0;
    SyntheticScene scene(o);
    SyntheticCamera fine;
    fine.width = 1600;
    fine.height = 1200;
    fine.focalPx = 3000;
    SyntheticCamera coarse = fine;
    coarse.width /= 8;
    coarse.height /= 8;
    coarse.focalPx /= 8;
    const ScenePose pose = lookAt({1, 2, 120}, {0, 0, 0});
    scene.addViews({pose}, fine);
    scene.addViews({pose}, coarse);

    cv::Mat reduced, a, b;
    cv::resize(scene.render(0), reduced, cv::Size(200, 150), 0, 0, cv::INTER_AREA);
    reduced.convertTo(a, CV_32F);
    scene.render(1).convertTo(b, CV_32F);
    cv::Scalar meanA, devA, meanB, devB;
    cv::meanStdDev(a, meanA, devA);
    cv::meanStdDev(b, meanB, devB);
    EXPECT_NEAR(devB[1] / devA[1], 1.0, 0.15);
    // Aliasing also shows as false patterns at every scale.
    cv::GaussianBlur(a, a, cv::Size(), 3.0);
    cv::GaussianBlur(b, b, cv::Size(), 3.0);
    EXPECT_LT(cv::norm(a, b, cv::NORM_L1) / a.total() / 3, 1.0);
}

// The texture gives scale-invariant keypoints that repeat between views at
// different scale and rotation: most keypoints of one view, carried through
// the truth into the other, meet a keypoint there.
TEST(SyntheticScene, KeypointsRepeatBetweenViews)
{
    SyntheticSceneOptions o = smallScene();
    SyntheticScene scene(o);
    SyntheticCamera sensor;
    sensor.width = 1000;
    sensor.height = 750;
    sensor.focalPx = 900;
    scene.addViews({lookAt({0, 0, 30}, {0, 0, 0}), lookAt({4, 3, 38}, {3, 2, 0}, Eigen::Vector3d(1, 1, 0))}, sensor);

    auto sift = cv::SIFT::create(2000);
    std::vector<cv::KeyPoint> k0, k1;
    cv::Mat g0, g1;
    cv::cvtColor(scene.render(0), g0, cv::COLOR_BGR2GRAY);
    cv::cvtColor(scene.render(1), g1, cv::COLOR_BGR2GRAY);
    sift->detect(g0, k0);
    sift->detect(g1, k1);
    ASSERT_GT(k0.size(), 1000u);
    ASSERT_GT(k1.size(), 1000u);

    int common = 0, repeated = 0;
    for (const cv::KeyPoint& k : k0) {
        // OpenCV puts pixel centres at integers.
        Eigen::Vector3d X;
        Eigen::Vector2d px;
        if (!scene.pixelPoint(0, {k.pt.x + 0.5, k.pt.y + 0.5}, X) || !scene.projectVisible(1, X, px))
            continue;
        if (px.x() < 10 || px.y() < 10 || px.x() > sensor.width - 10 || px.y() > sensor.height - 10)
            continue;
        ++common;
        const cv::Point2f expected(float(px.x() - 0.5), float(px.y() - 0.5));
        for (const cv::KeyPoint& m : k1)
            if (cv::norm(m.pt - expected) < 2.0) {
                ++repeated;
                break;
            }
    }
    ASSERT_GT(common, 300);
    EXPECT_GT(double(repeated) / common, 0.5) << repeated << " of " << common;
}

} // namespace
} // namespace velkad::test
