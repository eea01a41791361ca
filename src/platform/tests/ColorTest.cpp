#include <zomra/color/Color.h>

#include <velkad/test/TestSupport.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace zomra::color;
using velkad::test::EigenNear;

namespace {

std::uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

} // namespace

TEST(Color, RgbRecordAndAlpha)
{
    EXPECT_EQ(sizeof(rgb_t), 3u);
    const std::vector<rgb_t> colours{{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(colours.data())[4], 5); // packed r, g, b

    struct Case
    {
        std::uint32_t pixel;
        std::uint8_t alpha;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x12345678u, 0xFF, 0xFF345678u},
        {0xFF345678u, 0x00, 0x00345678u}, // alpha 0 clears only the top byte
        {0x00000000u, 0x80, 0x80000000u},
        {0xFFFFFFFFu, 0x01, 0x01FFFFFFu},
    };
    Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> image(2, 2);
    image << 0x12345678u, 0x00ABCDEFu, 0xFF000000u, 0x7F7F7F7Fu;
    for (const Case& c : cases)
        EXPECT_EQ(setAlpha(c.pixel, c.alpha), c.expected);
    setAlpha(image, 255);
    EXPECT_EQ(image(0, 0), 0xFF345678u);
    EXPECT_EQ(image(0, 1), 0xFFABCDEFu);
    EXPECT_EQ(image(1, 0), 0xFF000000u);
    EXPECT_EQ(image(1, 1), 0xFF7F7F7Fu);
}

TEST(Color, LabReferenceValues)
{
    // sRGB, D65; published reference values.
    struct Case
    {
        std::uint32_t pixel;
        Eigen::Vector3d lab;
    };
    const Case cases[] = {
        {pack(255, 255, 255), {100.0, 0.0, 0.0}},
        {pack(0, 0, 0), {0.0, 0.0, 0.0}},
        {pack(255, 0, 0), {53.2408, 80.0925, 67.2032}},
        {pack(0, 255, 0), {87.7347, -86.1827, 83.1793}},
        {pack(0, 0, 255), {32.2970, 79.1875, -107.8602}},
        {pack(255, 255, 0), {97.1393, -21.5537, 94.4780}},
        {pack(128, 128, 128), {53.5850, 0.0, 0.0}},
        {pack(10, 20, 30), {5.9485, -0.6687, -8.1375}}, // dark: the linear part of f
        {pack(255, 0, 0, 0), {53.2408, 80.0925, 67.2032}}, // alpha is ignored
    };
    for (const Case& c : cases) {
        EXPECT_THAT(rgb2lab(c.pixel), EigenNear(c.lab, 5e-3)) << std::hex << c.pixel;
        EXPECT_EQ(lab2rgb(c.lab), c.pixel | 0xFF000000u) << std::hex << c.pixel;
    }
    EXPECT_NEAR(rgb2lab(pack(255, 255, 255)).tail<2>().norm(), 0.0, 1e-12);
}

TEST(Color, LabRoundTripAndClamping)
{
    for (unsigned r = 0; r < 256; r += 5)
        for (unsigned g = 0; g < 256; g += 3)
            for (unsigned b = 0; b < 256; b += 7) {
                const std::uint32_t p = pack(r, g, b);
                ASSERT_EQ(lab2rgb(rgb2lab(p)), p) << r << " " << g << " " << b;
            }
    struct Case
    {
        Eigen::Vector3d lab;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{150.0, 0.0, 0.0}, 0xFFFFFFFFu},   // brighter than white
        {{-20.0, 0.0, 0.0}, 0xFF000000u},   // darker than black
        {{NAN, 0.0, 0.0}, 0xFF000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lab2rgb(c.lab), c.expected) << c.lab.transpose();
    const std::uint32_t vivid = lab2rgb({50.0, 300.0, 0.0});
    EXPECT_EQ((vivid >> 16) & 0xFFu, 255u); // red clamped at 255
    EXPECT_EQ((vivid >> 8) & 0xFFu, 0u);    // green clamped at 0
}

TEST(Color, HsvReferenceValues)
{
    struct Case
    {
        unsigned r, g, b;
        double h, s, v;
    };
    const Case cases[] = {
        {255, 0, 0, 0.0, 1.0, 1.0},
        {0, 255, 0, 120.0, 1.0, 1.0},
        {0, 0, 255, 240.0, 1.0, 1.0},
        {255, 255, 0, 60.0, 1.0, 1.0},
        {0, 255, 255, 180.0, 1.0, 1.0},
        {255, 0, 255, 300.0, 1.0, 1.0},
        {255, 0, 51, 348.0, 1.0, 1.0},   // negative sector wraps to [0, 360)
        {102, 51, 51, 0.0, 0.5, 0.4},
        {51, 102, 51, 120.0, 0.5, 0.4},
        {51, 51, 51, 0.0, 0.0, 0.2},     // grey
        {0, 0, 0, 0.0, 0.0, 0.0},
        {400, 0, 0, 0.0, 1.0, 1.0},      // channel above 255 counts as 255
    };
    for (const Case& c : cases) {
        double h = -1, s = -1, v = -1;
        rgb2hsv(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-9) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-12);
        EXPECT_NEAR(v, c.v, 1e-12);
        unsigned r, g, b;
        hsv2rgb(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, std::min(c.r, 255u));
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST(Color, HsvWrapsHueClampsAndRoundTrips)
{
    struct Case
    {
        double h, s, v;
        unsigned r, g, b;
    };
    const Case cases[] = {
        {360.0, 1.0, 1.0, 255, 0, 0},   // 360 is red again
        {720.0, 1.0, 1.0, 255, 0, 0},
        {-120.0, 1.0, 1.0, 0, 0, 255},
        {30.0, 1.0, 1.0, 255, 128, 0},  // 127.5 rounds up
        {90.0, 2.0, 1.0, 128, 255, 0},  // saturation clamped to 1
        {0.0, 0.0, 1.5, 255, 255, 255}, // value clamped to 1
        {200.0, 0.5, -1.0, 0, 0, 0},
        {NAN, 1.0, 1.0, 255, 0, 0},
        {-1e-20, 1.0, 1.0, 255, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned r = 1000, g = 1000, b = 1000;
        hsv2rgb(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, c.r) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(g, c.g) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(b, c.b) << c.h << " " << c.s << " " << c.v;
    }
    for (unsigned r = 0; r < 256; r += 5)
        for (unsigned g = 0; g < 256; g += 3)
            for (unsigned b = 0; b < 256; b += 7) {
                double h, s, v;
                rgb2hsv(r, g, b, h, s, v);
                ASSERT_GE(h, 0.0);
                ASSERT_LT(h, 360.0);
                unsigned r2, g2, b2;
                hsv2rgb(h, s, v, r2, g2, b2);
                ASSERT_EQ(pack(r2, g2, b2), pack(r, g, b)) << r << " " << g << " " << b;
            }
}
