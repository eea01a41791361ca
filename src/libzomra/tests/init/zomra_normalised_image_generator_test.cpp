#include "libzomra/init/zomra_normalised_image_generator.h"

#include "ImageProjectFixture.h"
#include "RasterFixtures.h"

#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/framework/ApplicationStateService.h>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::constant;
using velkad::test::ImageProject;
using velkad::test::writeRaster;
using Gen = NormalisedImageGenerator;

namespace {

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

struct Picture {
    int width = 0, height = 0;
    std::size_t bands = 0;
    ByteImage first; // band 1
};

Picture readPicture(const QString& path)
{
    Picture p;
    GDALStreamer in;
    if (!in.openRead(path))
        return p;
    p.width = in.workspace().width();
    p.height = in.workspace().height();
    p.bands = in.bands();
    in._read(p.first, 1, kWhole, 1.0, true, static_cast<unsigned char>(0));
    return p;
}

// w x h: left half value lo, right half value hi.
RasterMatrix<float> halves(int w, int h, float lo, float hi)
{
    RasterMatrix<float> m(h, w);
    m.leftCols(w / 2).setConstant(lo);
    m.rightCols(w - w / 2).setConstant(hi);
    return m;
}

std::vector<Gen::Step> plan(const ImageProject& p, const image_histograms_t& h, Gen::OutputType type)
{
    Gen gen(p.param, p.cameras, h, type);
    unsigned long n = 0;
    EXPECT_TRUE(gen.do_init(n));
    EXPECT_EQ(n, gen.steps().size());
    return gen.steps();
}

} // namespace

TEST(Thumbnail, SizeOfTheLongerSide)
{
    struct Case {
        int w, h, tw, th;
    };
    const Case cases[] = {{4000, 3000, 512, 384}, {6000, 4000, 512, 341}, {300, 200, 512, 341},
                          {1002, 500, 511, 255},  {7952, 5304, 512, 341}, {10, 6000, 0, 512}};
    for (const auto& c : cases) {
        const ColourImage t = thumbnail::blank(c.w, c.h, thumbnail::factor(c.w, c.h, 512.0));
        EXPECT_EQ(t.cols(), c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.rows(), c.th) << c.w << "x" << c.h;
    }
}

// Tiles whose rounded thumbnail positions leave a column between them: the
// column stays opaque black.
TEST(Thumbnail, PixelsNoTileReachesStayOpaqueBlack)
{
    const double f = thumbnail::factor(1000, 1000, 512.0);
    ColourImage t = thumbnail::blank(1000, 1000, f);
    const auto white = [](unsigned long, unsigned long) { return 0xFFFFFFFFu; };
    thumbnail::sampleTile(t, f, 0, 0, 333, 1000, white);
    thumbnail::sampleTile(t, f, 333, 0, 333, 1000, white);
    thumbnail::sampleTile(t, f, 666, 0, 334, 1000, white);
    EXPECT_EQ(t(100, 340), 0xFF000000u);
    EXPECT_EQ(t(100, 339), 0xFFFFFFFFu);
    EXPECT_EQ(t(511, 341), 0xFFFFFFFFu);
    EXPECT_EQ(t(511, 511), 0xFFFFFFFFu);

    // Nearest pixel of the tile.
    ColourImage up = thumbnail::blank(2, 1, 2.0);
    thumbnail::sampleTile(up, 2.0, 0, 0, 2, 1, [](unsigned long c, unsigned long) { return std::uint32_t(c); });
    EXPECT_EQ(up, (ColourImage(2, 4) << 0, 0, 1, 1, 0, 0, 1, 1).finished());
}

TEST(NormalisedImageGenerator, PlansTheImagesKeypointExtractionDoesNotCover)
{
    ImageProject p;
    p.param.initial().createThumbnails = false;
    const auto cam = p.addCamera("cam", 8, 8);
    const auto hot = p.addCamera("hot", 8, 8);
    const auto enabledRaw = p.addImage("a.tif", cam, DUInt16, 1);
    const auto disabledRaw = p.addImage("b.tif", cam, DUInt16, 1, false);
    const auto disabledJpeg = p.addImage("c.jpg", cam, DByte, 3, false);
    const auto featureless = p.addImage("d.tif", cam, DUInt16, 1);
    p.cameras[featureless].isFeatureless = true;
    const auto histogramOff = p.addImage("e.tif", hot, DFloat32, 1, false);
    image_histograms_t h;
    h[{hot, DFloat32}] = image_histogram_t{};

    using S = std::vector<std::pair<std::int32_t, std::uint64_t>>;
    const auto kinds = [](const std::vector<Gen::Step>& steps) {
        S out;
        for (const auto& s : steps)
            out.emplace_back(s.kind, s.image);
        return out;
    };
    EXPECT_EQ(kinds(plan(p, h, Gen::Automatic)),
              (S{{Gen::NormaliseStep, disabledRaw}, {Gen::NormaliseStep, featureless}, {Gen::HistogramStep, histogramOff}}));
    p.param.initial().createThumbnails = true;
    EXPECT_EQ(kinds(plan(p, h, Gen::Automatic)), (S{{Gen::NormaliseStep, disabledRaw},
                                                    {Gen::ThumbnailStep, disabledJpeg},
                                                    {Gen::NormaliseStep, featureless},
                                                    {Gen::HistogramStep, histogramOff}}));
    // Files present: only the histogram image is done again.
    for (std::uint64_t i : {disabledRaw, featureless, histogramOff}) {
        velkad::test::putFile(normalisedImagePath(p.param, i), "x");
        velkad::test::putFile(thumbnailImagePath(p.param, i), "x");
    }
    velkad::test::putFile(thumbnailImagePath(p.param, disabledJpeg), "x");
    velkad::test::putFile(p.param.inputs().image(disabledJpeg).path, "x");
    EXPECT_EQ(kinds(plan(p, h, Gen::Automatic)), (S{{Gen::HistogramStep, histogramOff}}));

    file::remove(normalisedImagePath(p.param, enabledRaw));
    EXPECT_EQ(kinds(plan(p, {}, Gen::NormalisedOnly)), (S{{Gen::NormaliseStep, enabledRaw}}));
    EXPECT_EQ(kinds(plan(p, {}, Gen::ThumbnailsOnly)), (S{{Gen::ThumbnailStep, enabledRaw}}));
}

// A histogram image in several tiles: a grey normalised image of full size
// from the cumulative shares, and a thumbnail.
TEST(NormalisedImageGenerator, HistogramImageInTiles)
{
    ImageProject p;
    const auto hot = p.addCamera("hot", 600, 400);
    const auto i = p.addImage("hot.tif", hot, DFloat32, 1, false);
    ASSERT_TRUE(writeRaster(p.param.inputs().image(i).path, DFloat32,
                            std::vector<RasterMatrix<float>>{halves(600, 400, -20.0f, 80.0f)}));
    image_histograms_t h;
    h[{hot, DFloat32}] = image_histogram_t{{{{-20.0f, 0.0}, {80.0f, 1.0}}}, 0};

    velkad::test::LogCapture log(log::info);
    Gen gen(p.param, p.cameras, h, Gen::Automatic);
    gen.tileWidth = 256;
    gen.tileHeight = 150;
    ASSERT_TRUE(Worker::manage(gen, "Generate normalized/thumbnail images", gen.managedThreads));

    const Picture normalised = readPicture(normalisedImagePath(p.param, i));
    EXPECT_EQ(normalised.width, 600);
    EXPECT_EQ(normalised.height, 400);
    EXPECT_EQ(normalised.bands, 1u);
    EXPECT_LE(normalised.first(200, 100), 8);
    EXPECT_GE(normalised.first(200, 500), 247);
    const Picture thumb = readPicture(thumbnailImagePath(p.param, i));
    EXPECT_EQ(thumb.width, 512);
    EXPECT_EQ(thumb.height, 341);
    EXPECT_EQ(thumb.bands, 3u);
    EXPECT_GE(thumb.first(170, 400), 247);
    EXPECT_TRUE(log.has(log::info, "Create normalized/thumbnails for <" + p.param.inputs().image(i).path +
                                       "> Float32 600x400x1 hist band 0 size 2"));
    EXPECT_TRUE(log.has(log::info, "Saving thumbnail " + thumbnailImagePath(p.param, i)));
}

// A disabled 16-bit three-band image: colour outputs through the camera's
// range, and with dynamic stretching an image smaller than the stretch margin.
TEST(NormalisedImageGenerator, ValueRangeAndDynamicStretch)
{
    ImageProject p;
    const auto cam = p.addCamera("multi", 40, 30, DUInt16, 0.0, 1000.0);
    const auto i = p.addImage("m.tif", cam, DUInt16, 3, false);
    const auto red = constant<std::uint16_t>(40, 30, 1000), none = constant<std::uint16_t>(40, 30, 0);
    ASSERT_TRUE(writeRaster(p.param.inputs().image(i).path, DUInt16,
                            std::vector<RasterMatrix<std::uint16_t>>{red, none, none}));
    {
        Gen gen(p.param, p.cameras, {}, Gen::Automatic);
        ASSERT_TRUE(Worker::manage(gen, "Generate normalized/thumbnail images", 1));
        const Picture normalised = readPicture(normalisedImagePath(p.param, i));
        EXPECT_EQ(normalised.bands, 3u);
        EXPECT_GE(normalised.first(15, 20), 245); // red
        EXPECT_EQ(readPicture(thumbnailImagePath(p.param, i)).width, 512);
    }

    p.param.inputs().cameras.at(cam).params.setUsesDynamicHistogramStreching(DUInt16, true);
    p.setWeights(cam, {0.5, 0.5, 0.0, 0.0});
    RasterMatrix<std::uint16_t> ramp(30, 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ramp(y, x) = std::uint16_t(10 * x);
    const auto j = p.addImage("d.tif", cam, DUInt16, 4, false);
    ASSERT_TRUE(writeRaster(p.param.inputs().image(j).path, DUInt16,
                            std::vector<RasterMatrix<std::uint16_t>>{ramp, ramp, none, none}));
    Gen gen(p.param, p.cameras, {}, Gen::NormalisedOnly);
    ASSERT_TRUE(Worker::manage(gen, "Generate normalized/thumbnail images", 1));
    const Picture stretched = readPicture(normalisedImagePath(p.param, j));
    EXPECT_EQ(stretched.bands, 1u);
    EXPECT_LE(stretched.first(10, 0), 8);
    EXPECT_GE(stretched.first(10, 39), 247);
    EXPECT_FALSE(file::exists(thumbnailImagePath(p.param, j)));
}

TEST(NormalisedImageGenerator, ThumbnailsOfStandardImages)
{
    ImageProject p;
    const auto cam = p.addCamera("rgb", 60, 20);
    const auto grey = p.addCamera("grey", 60, 20);
    p.setWeights(grey, {1.0});
    const auto i = p.addImage("c.tif", cam, DByte, 3, false);
    const auto g = p.addImage("g.tif", grey, DByte, 1, false);
    const auto r8 = constant<std::uint8_t>(60, 20, 200), z8 = constant<std::uint8_t>(60, 20, 0);
    ASSERT_TRUE(writeRaster(p.param.inputs().image(i).path, DByte, std::vector<RasterMatrix<std::uint8_t>>{r8, z8, z8}));
    ASSERT_TRUE(writeRaster(p.param.inputs().image(g).path, DByte, std::vector<RasterMatrix<std::uint8_t>>{r8}));

    Gen gen(p.param, p.cameras, {}, Gen::ThumbnailsOnly);
    ASSERT_TRUE(Worker::manage(gen, "Generate normalized/thumbnail images", 1));
    const Picture colour = readPicture(thumbnailImagePath(p.param, i));
    EXPECT_EQ(colour.width, 512);
    EXPECT_EQ(colour.height, 171); // the reader's rounded size
    EXPECT_NEAR(colour.first(80, 256), 200, 6);
    const Picture mono = readPicture(thumbnailImagePath(p.param, g));
    EXPECT_EQ(mono.width, 512);
    EXPECT_EQ(mono.height, 170);
    EXPECT_NEAR(mono.first(80, 256), 200, 6);
}

TEST(NormalisedImageGenerator, FailuresAreRecorded)
{
    struct Case {
        Gen::OutputType type;
        DataType dataType;
        std::uint64_t bands;
        int code;
    };
    const Case cases[] = {
        {Gen::NormalisedOnly, DUInt16, 1, 8}, // the image cannot be opened
        {Gen::ThumbnailsOnly, DUInt16, 1, 7},
        {Gen::ThumbnailsOnly, DByte, 3, 7},
    };
    for (const auto& c : cases) {
        ImageProject p;
        const auto cam = p.addCamera("cam", 8, 8, DUInt16, 0.0, 100.0);
        if (c.bands == 1)
            p.setWeights(cam, {1.0});
        p.addImage("missing.tif", cam, c.dataType, c.bands, false);
        serviceApplicationState()->clearProcFailure();
        Gen gen(p.param, p.cameras, {}, c.type);
        EXPECT_FALSE(Worker::manage(gen, "Generate normalized/thumbnail images", 1)) << c.code;
        EXPECT_EQ(serviceApplicationState()->procFailCode(), c.code);
    }

    // A normalised image that cannot be produced (a picture is produced when
    // it is closed): the step fails instead of reporting success.
    ImageProject p;
    const auto cam = p.addCamera("cam", 8, 8, DUInt16, 0.0, 100.0);
    p.setWeights(cam, {1.0});
    const auto i = p.addImage("raw.tif", cam, DUInt16, 1, false);
    ASSERT_TRUE(writeRaster(p.param.inputs().image(i).path, DUInt16,
                            std::vector<RasterMatrix<std::uint16_t>>{constant<std::uint16_t>(8, 8, 5)}));
    velkad::test::putFile(file::dirname(normalisedImagePath(p.param, i)), "a file where the folder belongs");
    serviceApplicationState()->clearProcFailure();
    Gen gen(p.param, p.cameras, {}, Gen::NormalisedOnly);
    EXPECT_FALSE(Worker::manage(gen, "Generate normalized/thumbnail images", 1));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 11);
    EXPECT_EQ(serviceApplicationState()->procFailArg(0), normalisedImagePath(p.param, i));

    // A tile that cannot be loaded (the histogram's band is not in the image).
    file::remove(file::dirname(normalisedImagePath(p.param, i)));
    image_histograms_t h;
    h[{cam, DUInt16}] = image_histogram_t{{{}, {}, {}}, 2};
    Gen histogram(p.param, p.cameras, h, Gen::NormalisedOnly);
    EXPECT_FALSE(Worker::manage(histogram, "Generate normalized/thumbnail images", 1));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 10);
    EXPECT_EQ(serviceApplicationState()->procFailArg(1), "RECT{POINT(0, 0), POINT(8, 8)}");
    serviceApplicationState()->clearProcFailure();
}
