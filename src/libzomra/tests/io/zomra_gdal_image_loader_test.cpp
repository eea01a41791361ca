#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libzomra/io/zomra_gdal_image_loader.h"
#include "libzomra/io/zomra_gdal_streamer.h"

#include <QDir>
#include <QFile>

using namespace zomra;
using velkad::test::tempPath;

namespace {

using Packed = SimpleImageLoader::PackedImage;
using Gray = SimpleImageLoader::GrayImage;

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return (a << 24) | (r << 16) | (g << 8) | b; }

Packed colourRamp(int rows, int cols)
{
    Packed m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m(r, c) = rgb(10 * r + c, 200 - c, 3 * r, 7);
    return m;
}

const QString kWeightsMessage = "GDALImageLoader::readGray channel weights count is not 3 but 0";

} // namespace

TEST(GDALImageLoader, WriteAndReadBackPackedColourAndWeightedGrey)
{
    const QString path = tempPath("rgb.png");
    const Packed in = colourRamp(4, 5);
    GDALImageLoader loader(path, {1, 1, 1});
    ASSERT_TRUE(loader.write(in));
    Packed back;
    ASSERT_TRUE(loader.read(back, 1));
    ASSERT_EQ(back.rows(), 4);
    ASSERT_EQ(back.cols(), 5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(back(r, c), (in(r, c) & 0x00FFFFFFu) | 0xFF000000u) << r << "," << c; // alpha not written

    Gray mean;
    ASSERT_TRUE(loader.readGray(mean, 1));
    const uint32_t p = in(3, 4);
    EXPECT_EQ(mean(3, 4), static_cast<uint8_t>((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0 + 0.5));

    Gray redOnly;
    ASSERT_TRUE(GDALImageLoader(path, {2, 0, 0}).readGray(redOnly, 1));
    EXPECT_EQ(redOnly(2, 3), (in(2, 3) >> 16) & 0xFF);

    // Weights summing to zero are dropped, so a colour image cannot be made grey.
    GDALImageLoader zero(path, {1, -1, 0});
    EXPECT_TRUE(zero.weights().empty());
    velkad::test::LogCapture log;
    Gray none;
    EXPECT_FALSE(zero.readGray(none, 1));
    EXPECT_TRUE(log.has(log::debug, kWeightsMessage));
}

TEST(GDALImageLoader, GreyImagesDownsamplingAndRefusals)
{
    // A grey JPEG reads as packed colour with red = green = blue and alpha 255.
    const QString jpg = tempPath("grey.jpg");
    GDALImageLoader grey(jpg, {});
    ASSERT_TRUE(grey.writeGray(Gray::Constant(751, 1001, 128)));
    Packed packed;
    ASSERT_TRUE(grey.read(packed, 1));
    const uint32_t v = packed(10, 10);
    EXPECT_EQ(v >> 24, 255u);
    EXPECT_EQ((v >> 16) & 0xFF, v & 0xFF);
    EXPECT_EQ((v >> 8) & 0xFF, v & 0xFF);
    // Factor 2 rounds half away from zero.
    Gray half;
    ASSERT_TRUE(grey.readGray(half, 2));
    EXPECT_EQ(half.cols(), 501);
    EXPECT_EQ(half.rows(), 376);

    // 16-bit images are refused by both reads.
    const QString wide = tempPath("wide.tif");
    {
        GDALStreamer s;
        ASSERT_TRUE(s.openWrite(wide, 1, DUInt16, 8, 8));
        ASSERT_TRUE(s.write(RasterMatrix<uint16_t>::Constant(8, 8, 600), 1, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0))));
        ASSERT_TRUE(s.close());
    }
    GDALImageLoader w(wide, {});
    velkad::test::LogCapture log;
    EXPECT_FALSE(w.read(packed, 1));
    EXPECT_FALSE(w.readGray(half, 1));
    EXPECT_TRUE(log.has(log::debug, "GDALImageLoader::readGray cannot open file with 1 bands or data type that is not DByte"));

    // Missing file: false, silent; empty matrices: false and no file.
    EXPECT_FALSE(GDALImageLoader(tempPath("absent.png"), {}).read(packed, 1));
    const QString empty = tempPath("empty.png");
    EXPECT_FALSE(GDALImageLoader(empty, {}).write(Packed()));
    EXPECT_FALSE(GDALImageLoader(empty, {}).writeGray(Gray(0, 3)));
    EXPECT_FALSE(QFile::exists(empty));
}

TEST(GDALImageLoader, FailureAtTheFinalCloseIsAFailedWrite)
{
    // Something the picture cannot replace stands at its path: the picture
    // lives in memory until the close, which must fail the write.
    const QString path = tempPath("blocked.png");
    ASSERT_TRUE(QDir().mkpath(path + "/x"));
    GDALImageLoader loader(path, {});
    EXPECT_FALSE(loader.write(colourRamp(4, 5)));
    EXPECT_FALSE(loader.writeGray(Gray::Constant(4, 5, 1)));
    EXPECT_TRUE(QDir(path + "/x").exists());
}

TEST(GDALImageLoader, CorruptJpegIsRefusedWithoutCrash)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QByteArray photo = velkad::test::fileBytes(velkad::test::sharedDataDir() + "/lund/01.jpg");
    ASSERT_GT(photo.size(), 4096);
    Packed packed;
    Gray gray;
    // Cut after the header, and a header followed by noise.
    QByteArray noisy = photo.left(1024);
    for (int i = 0; i < 4096; ++i)
        noisy.append(static_cast<char>((i * 37) & 0xFF));
    for (const QByteArray& bytes : {photo.left(4096), noisy, QByteArray("\xFF\xD8\xFF garbage")}) {
        const QString path = velkad::test::putFile(tempPath("corrupt.jpg"), bytes);
        GDALImageLoader loader(path, {0.3, 0.6, 0.1});
        EXPECT_FALSE(loader.read(packed, 8));
        EXPECT_FALSE(loader.readGray(gray, 8));
    }
}

TEST(GDALImageLoader, ReadsDevelopmentPhotograph)
{
    VELKAD_REQUIRE_SHARED_DATA();
    GDALImageLoader loader(velkad::test::sharedDataDir() + "/lund/01.jpg", {0.299, 0.587, 0.114});
    Packed packed;
    ASSERT_TRUE(loader.read(packed, 8));
    Gray gray;
    ASSERT_TRUE(loader.readGray(gray, 8));
    EXPECT_EQ(gray.rows(), packed.rows());
    EXPECT_EQ(gray.cols(), packed.cols());
    EXPECT_EQ(packed.rows(), 96); // 768 / 8
    EXPECT_EQ(packed.cols(), 128);
}
