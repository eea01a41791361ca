#include "libzomra/init/zomra_undist_processing.h"

#include <velkad/test/LogCapture.h>
#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/TestSupport.h>

#include <zomra/camera/CameraModels.h>
#include <zomra/file/File.h>

#include <cmath>

using namespace zomra;
using velkad::test::EigenNear;

namespace {

ibox_t whole()
{
    return ibox_t(ipoint_t(0, 0), ipoint_t(0, 0));
}

std::shared_ptr<AbstractCamera> identityModel(std::uint32_t w, std::uint32_t h, std::uint64_t id)
{
    auto m = std::make_shared<PerspectiveCamera0>(100.0, w / 2.0, h / 2.0, w, h);
    m->setCameraIndex(id);
    m->setCameraUniqueName(QStringLiteral("cam%1").arg(id));
    return m;
}

CameraImage imageOf(const QString& path, const std::shared_ptr<AbstractCamera>& model)
{
    CameraImage image(CalibCamera(model, ShutterGlobal));
    image.setPath(path);
    return image;
}

// A project in a fresh directory with one input per camera image.
struct Project {
    Param param;
    CameraImageVector cameras;

    void add(const QString& path, const std::shared_ptr<AbstractCamera>& model)
    {
        InputImage input;
        input.setPath(path);
        ASSERT_TRUE(param.inputs().addImage(input));
        cameras.cameras.push_back(imageOf(path, model));
    }
};

Project makeProject()
{
    Project p;
    p.param.setName(QStringLiteral("site"));
    p.param.setWorkspace(velkad::test::tempDir());
    return p;
}

RasterMatrix<std::uint16_t> ramp(int w, int h)
{
    RasterMatrix<std::uint16_t> m(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m(y, x) = std::uint16_t(100 * y + x);
    return m;
}

bool writeImage(const QString& path, const RasterMatrix<std::uint16_t>& band)
{
    file::mkdir(file::dirname(path));
    GDALStreamer out;
    if (!out.openWrite(path, 1, DUInt16, int(band.cols()), int(band.rows())))
        return false;
    const bool ok = out._write(band, 1, whole());
    return out.close() && ok;
}

bool readImage(const QString& path, RasterMatrix<std::uint16_t>& band)
{
    GDALStreamer in;
    if (!in.openRead(path))
        return false;
    const bool ok = in._read(band, 1, whole(), 1.0, true, std::uint16_t(0));
    in.close();
    return ok;
}

} // namespace

TEST(UndistortionTable, PerspectiveEntriesAreDistortPoint)
{
    const auto identity = identityModel(6, 4, 0);
    const UndistProcessing::Lut lut = buildDistortionLut(*identity);
    ASSERT_EQ(lut.size(), 24u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_THAT(lut[std::size_t(y * 6 + x)], EigenNear(Eigen::Vector2d(x, y), 1e-12));

    const PerspectiveCamera5 lens(50.0, 20.0, 15.0, -0.2, 0.05, 0.0, 0.001, -0.002, 40, 30);
    const UndistProcessing::Lut bent = buildDistortionLut(lens);
    EXPECT_THAT(bent[std::size_t(3 * 40 + 7)], EigenNear(distortPoint(lens, Eigen::Vector2d(7, 3)), 0.0));
    EXPECT_GT((bent[0] - Eigen::Vector2d(0, 0)).norm(), 0.1);

    EXPECT_TRUE(buildDistortionLut(SphericalCamera(40, 20)).empty());
}

// Fisheye: perspective view about the integer centre, scaled by the ratio of
// the half diagonal to the image circle, or to the nearest corner image.
TEST(UndistortionTable, FisheyeScalesAboutTheCentre)
{
    const double coeff[3] = {0.0, 0.0, -0.05};
    for (double focal : {5.0, 30.0}) {
        SCOPED_TRACE(focal);
        const FisheyeCamera3 f(coeff, focal, 0.0, 0.0, focal, 20.0, 15.0, 41, 30);
        const UndistProcessing::Lut lut = buildDistortionLut(f);
        ASSERT_EQ(lut.size(), 41u * 30u);
        const Eigen::Vector2d c(20, 15); // 41 / 2 = 20
        const double R = 0.5 * std::hypot(41.0, 30.0);
        double s;
        if (f.radius() < R) {
            s = R / f.radius();
        } else {
            double nearest = 1e300;
            for (const Eigen::Vector2d& corner :
                 {Eigen::Vector2d(0, 0), Eigen::Vector2d(0, 30), Eigen::Vector2d(41, 0), Eigen::Vector2d(41, 30)})
                nearest = std::min(nearest, (distortPoint(f, corner) - c).norm());
            s = R / nearest;
        }
        EXPECT_THAT(lut[std::size_t(15 * 41 + 20)], EigenNear(c, 1e-9));
        const Eigen::Vector2d p(3, 27);
        EXPECT_THAT(lut[std::size_t(27 * 41 + 3)], EigenNear(distortPoint(f, c + (p - c) * s), 1e-12));
    }
}

TEST(UndistortBand, BilinearInsideAndLimitedOutside)
{
    RasterMatrix<std::uint8_t> src(4, 4);
    src << 10, 20, 30, 40, //
        50, 60, 70, 80,    //
        90, 100, 110, 120, //
        130, 140, 150, 250;
    UndistProcessing::Lut lut(16, Eigen::Vector2d(0, 0));
    lut[0] = {1.25, 0.5};   // 0.375*20 + 0.125*30 + 0.375*60 + 0.125*70 = 42.5 -> 42
    lut[1] = {3.0, 3.0};    // the last pixel exactly
    lut[2] = {5.0, 5.0};    // extrapolates far above 255
    lut[3] = {-5.0, -5.0};  // extrapolates below 0
    lut[4] = {NAN, 1.0};    // no source position
    const RasterMatrix<std::uint8_t> out = undistortBand(src, lut);
    EXPECT_EQ(out(0, 0), 42);
    EXPECT_EQ(out(0, 1), 250);
    EXPECT_EQ(out(0, 2), 255);
    EXPECT_EQ(out(0, 3), 0);
    EXPECT_EQ(out(1, 0), 0);
    EXPECT_EQ(out(1, 1), 10);

    RasterMatrix<std::uint32_t> packed(2, 2);
    packed << 0xFF0A1428u, 0xFF1E2832u, 0xFF0000FFu, 0xFFFFFFFFu;
    UndistProcessing::Lut half{{0.5, 0.0}, {3.0, 0.0}, {0, 3}, {1, 1}};
    const RasterMatrix<std::uint32_t> p = undistortPacked(packed, half);
    EXPECT_EQ(p(0, 0), 0xFF141E2Du); // channel-wise means
    EXPECT_EQ(p(0, 1), 0xFF465046u); // -2 * S00 + 3 * S01 per channel: 70, 80, 70
    EXPECT_EQ(p(1, 0), 0xFF0000FFu); // 685 -> 255, -40 -> 0 per channel
    EXPECT_EQ(p(1, 1), 0xFFFFFFFFu);
}

// End to end: an identity model reproduces its images; files with the same
// name in two folders do not overwrite each other; no world file remains.
TEST(UndistProcessing, WritesUndistortedImages)
{
    Project p = makeProject();
    const QString dir = velkad::test::tempDir();
    const auto model = identityModel(7, 5, 3);
    const QString a = dir + "/a/IMG_1.tif", b = dir + "/b/IMG_1.tif", c = dir + "/c/IMG_2.tif";
    for (const QString& path : {a, b, c})
        ASSERT_TRUE(writeImage(path, ramp(7, 5)));
    p.add(a, model);
    p.add(b, model);
    p.add(c, model);

    velkad::test::LogCapture log;
    UndistProcessing worker(p.param, p.cameras);
    ASSERT_TRUE(Worker::manage(worker, QStringLiteral("Saving undistorted images"), 1));
    EXPECT_EQ(worker.luts().size(), 1u);
    EXPECT_EQ(log.messages(log::debug).filter(QStringLiteral("Creating 5*7 distortion lut for cam3")).size(), 1);

    const QString out = undistortedDir(p.param);
    EXPECT_EQ(worker.outputPath(2), out + "IMG_2.tif");
    EXPECT_EQ(worker.outputPath(0), out + p.param.inputs().imageUniqueName(0) + ".tif");
    EXPECT_NE(worker.outputPath(0), worker.outputPath(1));
    for (unsigned long i = 0; i < 3; ++i) {
        RasterMatrix<std::uint16_t> band;
        ASSERT_TRUE(readImage(worker.outputPath(i), band)) << i;
        EXPECT_EQ(band, ramp(7, 5));
        EXPECT_FALSE(file::exists(file::basepath(worker.outputPath(i)) + ".tfw"));
    }
}

TEST(UndistProcessing, EmptySetHasOneStep)
{
    Project p = makeProject();
    UndistProcessing worker(p.param, p.cameras);
    unsigned long count = 0;
    ASSERT_TRUE(worker.do_init(count));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(worker.do_step(0));
    EXPECT_TRUE(worker.luts().empty());
}

// Images the table does not fit, tiny images and unsupported models are
// refused with an error and no output.
TEST(UndistProcessing, RefusesWhatTheTableCannotServe)
{
    Project p = makeProject();
    const QString dir = velkad::test::tempDir();
    const QString wrongSize = dir + "/wrong.tif", tiny = dir + "/tiny.tif", sphere = dir + "/sphere.tif";
    ASSERT_TRUE(writeImage(wrongSize, ramp(9, 5)));
    ASSERT_TRUE(writeImage(tiny, ramp(1, 3)));
    ASSERT_TRUE(writeImage(sphere, ramp(8, 4)));
    p.add(wrongSize, identityModel(7, 5, 0));
    p.add(tiny, identityModel(1, 3, 1));
    auto spherical = std::make_shared<SphericalCamera>(8, 4);
    spherical->setCameraIndex(2);
    p.add(sphere, spherical);

    velkad::test::LogCapture log;
    UndistProcessing worker(p.param, p.cameras);
    unsigned long count = 0;
    ASSERT_TRUE(worker.do_init(count));
    ASSERT_EQ(count, 4u);
    ASSERT_TRUE(worker.do_step(0));
    EXPECT_EQ(worker.luts().count(2), 0u);
    for (unsigned long step = 1; step <= 3; ++step) {
        EXPECT_FALSE(worker.do_step(step)) << step;
        EXPECT_FALSE(file::exists(worker.outputPath(step - 1))) << step;
    }
    // The unsupported model, then one line per refused image.
    EXPECT_EQ(log.messages(log::error).filter("Undistorted images: ").size(), 4);
    EXPECT_TRUE(log.messages(log::error).filter("has 9x5 pixels but its camera model").size() == 1);
}
