#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/io/zomra_open_image_exif.h"

#include <zomra/model/InputImage.h>

using namespace zomra;
using velkad::test::tempPath;

TEST(OpenImageAndReadExif, DevelopmentPhotographOpensWithItsExif)
{
    VELKAD_REQUIRE_SHARED_DATA();
    for (const char* name : {"01.jpg", "02.jpg"}) {
        const QString path = velkad::test::sharedDataDir() + "/lund/" + name;
        GDALStreamer stream;
        ExifInfo exif;
        ASSERT_TRUE(openImageAndReadExif(path, kWholeImageFile, stream, exif)) << name;
        EXPECT_TRUE(exif.gpsPresent);
        EXPECT_EQ(stream.bands(), 3u);
        EXPECT_GT(stream.workspace().width(), 0);
    }
}

TEST(OpenImageAndReadExif, MissingPageMissingFileCorruptFileAndNoExif)
{
    velkad::test::LogCapture log;
    const QString missing = tempPath("missing.jpg");
    GDALStreamer stream;
    ExifInfo exif;
    // A page index on a file without pages: warning, stream untouched.
    EXPECT_FALSE(openImageAndReadExif(missing, 0, stream, exif));
    EXPECT_TRUE(log.has(log::warning, "No page# 0 in " + missing));
    EXPECT_TRUE(stream.files().empty());

    EXPECT_FALSE(openImageAndReadExif(missing, kWholeImageFile, stream, exif));
    EXPECT_TRUE(log.hasPart(log::warning, "Unable to open image file '" + missing + "': "));

    const QString corrupt = velkad::test::putFile(tempPath("corrupt.jpg"), QByteArray("\xFF\xD8\xFF not a jpeg"));
    EXPECT_FALSE(openImageAndReadExif(corrupt, kWholeImageFile, stream, exif));
    EXPECT_TRUE(log.hasPart(log::warning, "Unable to open image file '" + corrupt + "': "));

    // A picture without metadata: the stream is open for the pixels either way.
    const QString plain = tempPath("plain.png");
    {
        GDALStreamer out;
        ASSERT_TRUE(out.openWrite(plain, 1, DByte, 4, 4));
        ASSERT_TRUE(out.write(RasterMatrix<uint8_t>::Constant(4, 4, 9), 1, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0))));
        ASSERT_TRUE(out.close());
    }
    GDALStreamer open;
    const bool read = openImageAndReadExif(plain, kWholeImageFile, open, exif);
    EXPECT_FALSE(open.files().empty());
    EXPECT_EQ(log.has(log::info, "Reading Exif information from '" + plain + "' failed. No Exif."), !read);
}
