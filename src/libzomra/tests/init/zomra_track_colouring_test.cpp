#include "libzomra/init/zomra_georeferencing.h"

#include "ImageProjectFixture.h"
#include "RasterFixtures.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/framework/ServiceRecorders.h>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::constant;
using velkad::test::ImageProject;
using velkad::test::LogCapture;
using velkad::test::writeRaster;
using zomra::servicetest::ProgressRecorder;
using zomra::servicetest::ScopedFreshServices;

namespace {

// A calibrated camera of a w x h model.
std::uint64_t addCalibrated(ImageProject& p, const QString& name, std::uint32_t w, std::uint32_t h,
                            DataType type = DByte, std::uint64_t bands = 3, bool enabled = true)
{
    const std::uint64_t cam = p.addCamera(name, w, h);
    const std::uint64_t i = p.addImage(name + QStringLiteral(".tif"), cam, type, bands, enabled);
    CameraImage& c = p.cameras[i];
    c.calibCamera->setModel(std::make_shared<PerspectiveCamera0>(double(w), w / 2.0, h / 2.0, w, h));
    c.isCal = true;
    return i;
}

PointTrack track(std::initializer_list<std::tuple<int, double, double>> obs, std::uint32_t colour = 0xFF000000u)
{
    PointTrack t;
    for (const auto& o : obs) {
        CalibratedImagePoint p;
        p.cam = std::get<0>(o);
        p.p2 = Eigen::Vector2d(std::get<1>(o), std::get<2>(o));
        t.addPoint(p);
    }
    t.color = colour;
    return t;
}

// A thumbnail: left half (columns below `split`) one packed colour, the rest another.
bool writeThumbnail(const QString& path, int w, int h, int split, std::uint32_t left, std::uint32_t right)
{
    std::vector<RasterMatrix<unsigned char>> bands;
    for (int shift : {16, 8, 0}) {
        RasterMatrix<unsigned char> b(h, w);
        b.leftCols(split).setConstant(static_cast<unsigned char>((left >> shift) & 0xFF));
        b.rightCols(w - split).setConstant(static_cast<unsigned char>((right >> shift) & 0xFF));
        bands.push_back(b);
    }
    return writeRaster(path, DByte, bands);
}

// Channel-wise comparison allowing for the JPEG coding of the thumbnails.
void expectColour(std::uint32_t got, std::uint32_t want, int tolerance, const char* what)
{
    EXPECT_EQ(got >> 24, want >> 24) << what << " alpha";
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), tolerance)
            << what << std::hex << " got " << got << " want " << want;
}

} // namespace

TEST(TrackColouring, ThumbnailsGiveTheMeanColourAtScaledPositions)
{
    ScopedFreshServices fresh;
    ImageProject p;
    // Models of 1024 x 768: thumbnails of 512 x 384, scale 0.5 on both axes.
    const auto c0 = addCalibrated(p, QStringLiteral("a"), 1024, 768);
    const auto c1 = addCalibrated(p, QStringLiteral("b"), 1024, 768);
    const auto disabled = addCalibrated(p, QStringLiteral("c"), 1024, 768, DByte, 3, false);
    const auto grey = addCalibrated(p, QStringLiteral("d"), 1024, 768);
    const auto missing = addCalibrated(p, QStringLiteral("e"), 1024, 768);
    const auto uncalibrated = addCalibrated(p, QStringLiteral("f"), 1024, 768);
    p.cameras[uncalibrated].isCal = false;
    // Split at thumbnail column 256 = image column 512.
    ASSERT_TRUE(writeThumbnail(thumbnailImagePath(p.param, c0), 512, 384, 256, 0xFFC83214u, 0xFF1E90F0u));
    ASSERT_TRUE(writeThumbnail(thumbnailImagePath(p.param, c1), 512, 384, 256, 0xFF6496C8u, 0xFF6496C8u));
    ASSERT_TRUE(writeThumbnail(thumbnailImagePath(p.param, disabled), 512, 384, 256, 0xFF00FF00u, 0xFF00FF00u));
    ASSERT_TRUE(writeThumbnail(thumbnailImagePath(p.param, uncalibrated), 512, 384, 256, 0xFF00FF00u, 0xFF00FF00u));
    ASSERT_TRUE(writeRaster(thumbnailImagePath(p.param, grey), DByte, std::vector<RasterMatrix<unsigned char>>{constant<unsigned char>(512, 384, 90)}));

    PointTrackVector tracks;
    tracks.tracks = {
        track({{0, 100.0, 100.0}, {1, 900.0, 700.0}}),           // left of c0, c1: mean
        track({{0, 900.0, 100.0}}, 0x80000000u),                  // right of c0, alpha kept
        track({{0, 1023.9 + 400, -50.0}}),                        // past the border: last column
        track({{0, 100.0, 100.0}, {1, 100.0, 100.0}}, 0x00123456u), // excluded
        track({{int(disabled), 10.0, 10.0}, {int(uncalibrated), 10.0, 10.0}}, 0x7F000000u),
        track({{int(grey), 10.0, 10.0}, {int(missing), 10.0, 10.0}}),
        track({{0, 400.0, 100.0}}), // thumbnail column 200: left half
    };
    LogCapture log;
    ProgressRecorder progress;
    EXPECT_TRUE(colorizeTracksWithThumbnails(p.param, p.cameras, tracks));

    expectColour(tracks.tracks[0].color, 0xFF96646Eu, 2, "mean of two images");
    expectColour(tracks.tracks[1].color, 0x801E90F0u, 2, "right half");
    expectColour(tracks.tracks[2].color, 0xFF1E90F0u, 2, "clamped");
    EXPECT_EQ(tracks.tracks[3].color, 0x00123456u);
    EXPECT_EQ(tracks.tracks[4].color, 0x7FFF0000u) << "disabled and uncalibrated images are not read";
    EXPECT_EQ(tracks.tracks[5].color, 0xFFFF0000u) << "no readable image";
    expectColour(tracks.tracks[6].color, 0xFFC83214u, 2, "scaled position");

    EXPECT_TRUE(log.has(log::warning, QStringLiteral("Image '%1' has 1 bands instead of 3. Skipping.")
                                          .arg(thumbnailImagePath(p.param, grey))));
    EXPECT_TRUE(log.hasPart(log::warning, QStringLiteral("Unable to open '%1': ").arg(thumbnailImagePath(p.param, missing))));
    EXPECT_TRUE(log.has(log::processing, QStringLiteral("Color automatic tie points...")));
    const auto steps = progress.progress();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front().percent, 0);
    EXPECT_EQ(steps.back().percent, 100);
    EXPECT_EQ(steps.back().text, QStringLiteral("Color automatic tie points..."));
}

// Without any camera every coloured track ends red (an observation of a
// missing camera is not sampled), excluded ones untouched.
TEST(TrackColouring, NoCamerasLeaveTracksRed)
{
    ImageProject p;
    PointTrackVector tracks;
    tracks.tracks = {track({{5, 1.0, 1.0}}), track({}, 0x00ABCDEFu)}; // camera 5 does not exist
    colorizeTracksWithThumbnails(p.param, p.cameras, tracks);
    EXPECT_EQ(tracks.tracks[0].color, 0xFFFF0000u);
    EXPECT_EQ(tracks.tracks[1].color, 0x00ABCDEFu);
}

// Full-size images: exact grey values (TIFF), truncation and clamping of
// positions, rounding half up, disabled cameras read, 16-bit images refused.
TEST(TrackColouring, FullSizeImages)
{
    ScopedFreshServices fresh;
    ImageProject p;
    const int W = 16, H = 16;
    RasterMatrix<unsigned char> ramp(H, W);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            ramp(r, c) = static_cast<unsigned char>(r * 16 + c);
    const auto a = addCalibrated(p, QStringLiteral("ramp"), W, H, DByte, 1, false); // disabled: still read
    const auto b = addCalibrated(p, QStringLiteral("flat"), W, H, DByte, 1);
    const auto deep = addCalibrated(p, QStringLiteral("deep"), W, H, DByte, 1); // declared 8-bit, file 16-bit
    ASSERT_TRUE(writeRaster(imageJPEGPath(p.param, a), DByte, std::vector<RasterMatrix<unsigned char>>{ramp}));
    ASSERT_TRUE(writeRaster(imageJPEGPath(p.param, b), DByte, std::vector<RasterMatrix<unsigned char>>{constant<unsigned char>(W, H, 254)}));
    ASSERT_TRUE(writeRaster(imageJPEGPath(p.param, deep), DUInt16, std::vector<RasterMatrix<unsigned short>>{constant<unsigned short>(W, H, 1000)}));

    PointTrackVector tracks;
    tracks.tracks = {
        track({{0, -3.2, 10.7}}),                 // column 0, row 10
        track({{0, W + 5.0, 2.0}}),               // column W - 1, row 2
        track({{0, 15.0, 15.0}, {1, 3.0, 3.0}}),  // 255 and 254: 254.5 rounds to 255
        track({{2, 3.0, 3.0}}, 0x00000000u),      // only the 16-bit image; recoloured although alpha 0
    };
    LogCapture log;
    ProgressRecorder progress;
    colorizeTracks(p.param, p.cameras, tracks);
    EXPECT_EQ(tracks.tracks[0].color, 0xFFA0A0A0u); // 160
    EXPECT_EQ(tracks.tracks[1].color, 0xFF2F2F2Fu); // 47
    EXPECT_EQ(tracks.tracks[2].color, 0xFFFFFFFFu);
    EXPECT_EQ(tracks.tracks[3].color, 0x00FF0000u);
    EXPECT_TRUE(log.hasPart(log::warning, QStringLiteral("Image '%1' has incorrect pixel type ").arg(imageJPEGPath(p.param, deep))));
    EXPECT_TRUE(log.has(log::info, QStringLiteral("image: ") + p.cameras[a].path));
    std::vector<int> percents;
    for (const auto& s : progress.progress())
        percents.push_back(s.percent);
    EXPECT_EQ(percents, (std::vector<int>{0, 33, 66}));
}

TEST(TrackColouring, ImagePathsInCameraOrder)
{
    ImageProject p;
    addCalibrated(p, QStringLiteral("x"), 8, 8);
    addCalibrated(p, QStringLiteral("y"), 8, 8);
    const QStringList paths = imagePaths(p.cameras);
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], p.cameras[0].path);
    EXPECT_TRUE(paths[1].endsWith(QStringLiteral("y.tif")));
}
