#include "libzomra/feature/zomra_pixel_converter.h"

#include "RasterFixtures.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zomra;
using velkad::test::constant;
using velkad::test::writeRaster;

namespace {

const ibox_t kWhole(ipoint_t(0, 0), ipoint_t(0, 0));

template <class T>
QString raster(const QString& name, DataType type, const std::vector<RasterMatrix<T>>& bands)
{
    const QString path = velkad::test::tempPath(name);
    EXPECT_TRUE(writeRaster(path, type, bands));
    return path;
}

// A 4 x 2 ramp: value x + 4 y times step, offset by base.
template <class T>
RasterMatrix<T> ramp(T base, T step)
{
    RasterMatrix<T> m(2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            m(y, x) = T(base + step * T(x + 4 * y));
    return m;
}

std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }

} // namespace

TEST(PixelConverter, KeepsTheBandsOfNonZeroWeights)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PixelConverter<float> c({0.0, 2.0, 0.0, 0.5}, 0.0f, 1.0f);
    EXPECT_EQ(c.bands, (std::vector<unsigned long>{1, 3}));
    EXPECT_EQ(c.weights, (std::vector<double>{2.0, 0.5}));
    EXPECT_EQ(PixelConverter<float>({0.0, nan}, 0.0f, 1.0f).bands, (std::vector<unsigned long>{1}));
    try {
        PixelConverter<unsigned char>({0.0, 0.0, 0.0}, 0, 255);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No non-zero weights");
    }
}

// 8-bit, 16-bit and float single-band input through their value ranges.
TEST(PixelConverter, GreyOfSingleBandInputOfEveryDepth)
{
    GDALStreamer byte, word, real;
    ASSERT_TRUE(byte.openRead(raster("u8.tif", DByte, std::vector<RasterMatrix<std::uint8_t>>{ramp<std::uint8_t>(0, 34)})));
    ASSERT_TRUE(word.openRead(raster("u16.tif", DUInt16, std::vector<RasterMatrix<std::uint16_t>>{ramp<std::uint16_t>(0, 9362)})));
    ASSERT_TRUE(real.openRead(raster("f32.tif", DFloat32, std::vector<RasterMatrix<float>>{ramp<float>(-1.0f, 0.5f)})));

    PixelConverter<unsigned char> c8({1.0}, 0, 255);
    PixelConverter<float> c16({1.0}, 0.0f, 65535.0f);
    PixelConverter<float> cf({1.0}, -1.0f, 1.0f);
    ASSERT_TRUE(c8.load(byte, 1.0, kWhole));
    ASSERT_TRUE(c16.load(word, 1.0, kWhole));
    ASSERT_TRUE(cf.load(real, 1.0, kWhole));
    ASSERT_EQ(c8.rows(), 2);
    ASSERT_EQ(c8.cols(), 4);

    EXPECT_FLOAT_EQ(c8.gray(1, 0), 34.0f / 255.0f);
    EXPECT_EQ(c8.gray8(3, 1), 238);
    EXPECT_FLOAT_EQ(c16.gray(3, 1), float(7 * 9362 / 65535.0));
    EXPECT_EQ(c16.gray8(0, 0), 0);
    // -1 .. 2.5 against -1 .. 1: 0, 0.25, 0.5, 0.75, then 1 from the fifth pixel on.
    EXPECT_FLOAT_EQ(cf.gray(1, 0), 0.25f);
    EXPECT_FLOAT_EQ(cf.gray(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(cf.gray(3, 1), 1.0f);
    EXPECT_EQ(cf.rgb(2, 0), 0xFF7F7F7Fu);

    // A sub-box at half scale.
    ASSERT_TRUE(c8.load(byte, 0.5, ibox_t(ipoint_t(2, 0), ipoint_t(4, 2))));
    EXPECT_EQ(c8.rows(), 1);
    EXPECT_EQ(c8.cols(), 1);

    GDALStreamer closed;
    EXPECT_FALSE(PixelConverter<float>({1.0}, 0.0f, 1.0f).load(closed, 1.0, kWhole));
}

// Several bands: weights, inversion and the 8-bit value of sums above 1,
// which is clamped to 255 (not wrapped), with NaN as 0.
TEST(PixelConverter, WeightedBandsClampTheirEightBitValue)
{
    const auto top = constant<float>(2, 2, 100.0f);
    const auto bottom = constant<float>(2, 2, 0.0f);
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("two.tif", DFloat32, std::vector<RasterMatrix<float>>{top, top, bottom})));

    struct Case {
        std::vector<double> weights;
        float gray;
        unsigned char byte;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.0}, 1.0f, 255},
        {{1.0, 1.0, 0.0}, 2.0f, 255}, // 510 clamps to 255
        {{0.0, 0.0, -1.0}, 1.0f, 255},  // an inverted band at the minimum
        {{-1.0, 0.0, 0.0}, 0.0f, 0},    // an inverted band at the maximum
        {{0.25, 0.0, 0.0}, 0.25f, 63},
    };
    for (const auto& c : cases) {
        PixelConverter<float> conv(c.weights, 0.0f, 100.0f);
        ASSERT_TRUE(conv.load(r, 1.0, kWhole));
        EXPECT_FLOAT_EQ(conv.gray(1, 1), c.gray) << c.weights[0];
        EXPECT_EQ(conv.gray8(1, 1), c.byte) << c.weights[0];
    }
    EXPECT_EQ(grayToByte(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(grayToByte(-0.5f), 0);
    EXPECT_EQ(grayToByte(0.999f), 254);
}

TEST(PixelConverter, ColourForThreeWeightsGreyOtherwise)
{
    RasterMatrix<float> red = constant<float>(2, 2, 1.0f), green = constant<float>(2, 2, 0.5f),
                        blue = constant<float>(2, 2, -3.0f), nir = constant<float>(2, 2, 0.25f);
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("four.tif", DFloat32, std::vector<RasterMatrix<float>>{red, green, blue, nir})));

    PixelConverter<float> colour({5.0, 5.0, 5.0, 0.0}, 0.0f, 1.0f);
    ASSERT_TRUE(colour.load(r, 1.0, kWhole));
    EXPECT_EQ(colour.rgb(0, 0), 0xFFFF7F00u);

    for (const std::vector<double>& w : {std::vector<double>{0.5, 0.5}, std::vector<double>{0.25, 0.25, 0.25, 0.25}}) {
        PixelConverter<float> grey(w, 0.0f, 1.0f);
        ASSERT_TRUE(grey.load(r, 1.0, kWhole));
        const std::uint32_t c = grey.rgb(1, 1);
        EXPECT_EQ(c >> 24, 0xFFu);
        EXPECT_EQ(channel(c, 16), channel(c, 8));
        EXPECT_EQ(channel(c, 8), channel(c, 0));
        EXPECT_EQ(channel(c, 0), grey.gray8(1, 1));
    }
}

// Equal minimum and maximum: the range comes from the first band of the first
// load only, and stays for later loads.
TEST(PixelConverter, RangeFromTheFirstBandOfTheFirstLoad)
{
    const auto first = ramp<float>(10.0f, 1.0f);   // 10 .. 17
    const auto second = ramp<float>(0.0f, 10.0f);  // 0 .. 70
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("range.tif", DFloat32, std::vector<RasterMatrix<float>>{first, second})));
    PixelConverter<float> c({0.5, 0.5}, 5.0f, 5.0f);
    ASSERT_TRUE(c.load(r, 1.0, kWhole));
    EXPECT_FLOAT_EQ(c.minimum, 10.0f);
    EXPECT_DOUBLE_EQ(c.range, 7.0);
    EXPECT_FLOAT_EQ(c.gray(0, 0), 0.0f);           // second band 0 clamps to 0
    EXPECT_FLOAT_EQ(c.gray(3, 1), 1.0f);           // second band 70 clamps to 1
    ASSERT_TRUE(c.load(r, 1.0, ibox_t(ipoint_t(2, 1), ipoint_t(4, 2))));
    EXPECT_FLOAT_EQ(c.minimum, 10.0f);

    // A constant band: range 0 after loading, every pixel 0.
    GDALStreamer flat;
    ASSERT_TRUE(flat.openRead(raster("flat.tif", DFloat32, std::vector<RasterMatrix<float>>{constant<float>(3, 2, 4.0f)})));
    PixelConverter<float> f({1.0}, 0.0f, 0.0f);
    ASSERT_TRUE(f.load(flat, 1.0, kWhole));
    EXPECT_EQ(image_converter::convert(f), ByteImage::Zero(2, 3));
    EXPECT_EQ(f.rgb(0, 0), 0xFF000000u);
}

// The stretch ranks the combined values from row and column 50 on.
TEST(PixelConverterDynamicRange, StretchesFromTheRanksOfTheInnerBlock)
{
    RasterMatrix<float> m(1000, 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x)
            m(y, x) = float(y * 1000 + x);
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("big.tif", DFloat32, std::vector<RasterMatrix<float>>{m})));
    PixelConverterDynamicRange<float> c(PixelConverter<float>({1.0}, 0.0f, 1.0f));
    ASSERT_TRUE(c.load(r, 1.0, kWhole));
    // Rank 4512 of the 950 x 950 block: row 54, column 50 + 712; rank 897987: row 995, column 287.
    EXPECT_FLOAT_EQ(c.minimum, 54762.0f);
    EXPECT_DOUBLE_EQ(c.range, 995287.0 - 54762.0);
    EXPECT_FLOAT_EQ(c.gray(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(c.gray(999, 999), 1.0f);
    EXPECT_EQ(c.gray8(287, 995), 255);
}

// Boxes of 50 or fewer rows or columns are ranked whole; a stretch of zero
// range gives black.
TEST(PixelConverterDynamicRange, SmallAndConstantBoxes)
{
    RasterMatrix<float> m(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            m(y, x) = float(y * 40 + x);
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("small.tif", DFloat32, std::vector<RasterMatrix<float>>{m, m})));
    PixelConverterDynamicRange<float> c(PixelConverter<float>({0.5, 0.5}, 0.0f, 1.0f));
    ASSERT_TRUE(c.load(r, 1.0, kWhole));
    // n = 1600: ranks 8 and 1592.
    EXPECT_FLOAT_EQ(c.minimum, 8.0f);
    EXPECT_DOUBLE_EQ(c.range, 1584.0);
    EXPECT_FLOAT_EQ(c.gray(20, 0), 0.0075757576f);

    GDALStreamer flat;
    ASSERT_TRUE(flat.openRead(raster("flat.tif", DFloat32, std::vector<RasterMatrix<float>>{constant<float>(60, 60, 3.0f)})));
    PixelConverterDynamicRange<float> f(PixelConverter<float>({1.0}, 0.0f, 1.0f));
    ASSERT_TRUE(f.load(flat, 1.0, kWhole));
    EXPECT_DOUBLE_EQ(f.range, 0.0);
    EXPECT_EQ(f.gray8(59, 59), 0);
    EXPECT_EQ(f.rgb(59, 59), 0xFF000000u);
}

TEST(PixelConverterHistogram, GreyIsTheCumulativeShare)
{
    const band_histograms_t hist{{}, {{10.0f, 0.25}, {20.0f, 0.5}, {30.0f, 1.0}}};
    RasterMatrix<float> band(1, 5);
    band << 10.0f, 15.0f, 30.0f, 5.0f, 40.0f;
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("hist.tif", DFloat32, std::vector<RasterMatrix<float>>{band, band})));

    PixelConverterHistogram c(1, hist);
    ASSERT_TRUE(c.load(r, 1.0, kWhole));
    EXPECT_FLOAT_EQ(c.gray(0, 0), 0.25f);  // a key
    EXPECT_FLOAT_EQ(c.gray(1, 0), 0.375f); // between two keys
    EXPECT_FLOAT_EQ(c.gray(3, 0), 0.25f);  // below the first key
    EXPECT_FLOAT_EQ(c.gray(4, 0), 1.0f);   // above the last key
    EXPECT_EQ(c.rgb(2, 0), 0xFFFFFFFFu);

    PixelConverterHistogram empty(0, hist);
    ASSERT_TRUE(empty.load(r, 1.0, kWhole));
    EXPECT_FLOAT_EQ(empty.gray(0, 0), 0.0f);

    velkad::test::LogCapture log;
    PixelConverterHistogram missing(2, hist);
    EXPECT_FALSE(missing.load(r, 1.0, kWhole));
    EXPECT_TRUE(log.has(log::error, "create grayscale selected non-existent band 3"));
    log::LogStreamer(log::defaultLogSource(), log::info) << c;
    EXPECT_TRUE(log.has(log::info, "hist band 1 size 3"));
}

TEST(PixelConverterRGB, PackedColourAndWeightedGrey)
{
    const std::vector<double> weights{0.5, 0.25, 0.25};
    const auto r8 = constant<std::uint8_t>(3, 2, 255), g8 = constant<std::uint8_t>(3, 2, 128),
               b8 = constant<std::uint8_t>(3, 2, 0);
    GDALStreamer rgb, grey;
    ASSERT_TRUE(rgb.openRead(raster("rgb.tif", DByte, std::vector<RasterMatrix<std::uint8_t>>{r8, g8, b8})));
    ASSERT_TRUE(grey.openRead(raster("grey.tif", DByte, std::vector<RasterMatrix<std::uint8_t>>{r8})));

    PixelConverterRGB c(weights);
    ASSERT_TRUE(c.load(rgb, 1.0, kWhole));
    EXPECT_EQ(c.rgb(2, 1), 0xFFFF8000u);
    EXPECT_FLOAT_EQ(c.gray(2, 1), float(0.5 + 128.0 / 255.0 * 0.25));
    EXPECT_FALSE(PixelConverterRGB(weights).load(grey, 1.0, kWhole));

    velkad::test::LogCapture log;
    log::LogStreamer(log::defaultLogSource(), log::info) << c;
    log::LogStreamer(log::defaultLogSource(), log::info) << PixelConverter<unsigned char>({1.0}, 0, 255);
    EXPECT_EQ(log.messages(log::info), (QStringList{"RGB", "0 255"}));
}

TEST(ImageConverter, ConvertsFloatImagesToEightBit)
{
    FloatImage words(1, 4);
    words << 0.0f, 255.0f, 65280.0f, 65535.0f;
    EXPECT_EQ(image_converter::convert(words, DUInt16), (ByteImage(1, 4) << 0, 0, 255, 255).finished());
    FloatImage bytes(1, 3);
    bytes << 0.0f, 17.0f, 255.0f;
    EXPECT_EQ(image_converter::convert(bytes, DByte), (ByteImage(1, 3) << 0, 17, 255).finished());
    FloatImage reals(1, 3);
    reals << -1.0f, 0.0f, 1.0f;
    EXPECT_EQ(image_converter::convert(reals, DFloat32), (ByteImage(1, 3) << 0, 127, 255).finished());
    EXPECT_EQ(image_converter::convert(FloatImage::Constant(2, 2, 7.0f), DFloat32), ByteImage::Zero(2, 2));

    EXPECT_EQ(image_converter::convert(std::vector<FloatImage>{}, DByte, {}).size(), 0);
    EXPECT_EQ(image_converter::convert(std::vector<FloatImage>{bytes}, DByte, {0.0}), image_converter::convert(bytes, DByte));
    const FloatImage sum = image_converter::grayscale({bytes, bytes}, {2.0, -1.0});
    EXPECT_EQ(sum, bytes);
    EXPECT_THROW(image_converter::grayscale({bytes, words}, {1.0, 1.0}), std::invalid_argument);
}

TEST(ImageConverter, PixelConverterReadsTheFirstBand)
{
    GDALStreamer r;
    ASSERT_TRUE(r.openRead(raster("multi.tif", DUInt16,
                                  std::vector<RasterMatrix<std::uint16_t>>{constant<std::uint16_t>(3, 2, 65535),
                                                                           constant<std::uint16_t>(3, 2, 1), constant<std::uint16_t>(3, 2, 2),
                                                                           constant<std::uint16_t>(3, 2, 3)})));
    const PixelConverter<float> c = image_converter::pixelConverter(r);
    EXPECT_EQ(c.images.size(), 1u);
    EXPECT_EQ(c.bands, (std::vector<unsigned long>{0}));
    EXPECT_FLOAT_EQ(c.gray(2, 1), 1.0f);

    GDALStreamer closed;
    EXPECT_THROW(image_converter::pixelConverter(closed), std::runtime_error);
}
