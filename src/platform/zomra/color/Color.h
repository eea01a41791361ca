#pragma once
// Colour records and conversions.
//
// A packed colour is 0xAARRGGBB: alpha in bits 24-31, red 16-23, green 8-15,
// blue 0-7. CIELAB values are L in [0, 100] and a, b roughly in
// [-128, 128], for sRGB channels under the D65 white point (the white point
// is the XYZ of sRGB white, so white converts to exactly (100, 0, 0)).
// All functions are pure and safe from any thread.

#include <zomra/PlatformExport.h>

#include <Eigen/Core>

#include <cstdint>
#include <type_traits>

namespace zomra::color {

// One colour of three 8-bit channels, stored as exactly three bytes.
struct ZOMRA_PLATFORM_EXPORT rgb_t
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const rgb_t& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb_t& o) const { return !(*this == o); }
};

static_assert(sizeof(rgb_t) == 3, "rgb_t is stored as three bytes");

// The packed colour with its alpha byte replaced.
constexpr std::uint32_t setAlpha(std::uint32_t pixel, std::uint8_t alpha)
{
    return (pixel & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha) << 24);
}

// Replaces the alpha byte of every packed colour of an image in place.
template <class Derived>
void setAlpha(Eigen::DenseBase<Derived>& image, std::uint8_t alpha)
{
    static_assert(std::is_same<typename Derived::Scalar, std::uint32_t>::value,
                  "setAlpha works on images of packed 32-bit colours");
    for (Eigen::Index r = 0; r < image.rows(); ++r)
        for (Eigen::Index c = 0; c < image.cols(); ++c)
            image(r, c) = setAlpha(image(r, c), alpha);
}

// CIELAB (L, a, b) of the red, green and blue of a packed colour (alpha
// ignored).
ZOMRA_PLATFORM_EXPORT Eigen::Vector3d rgb2lab(std::uint32_t pixel);

// The packed colour, alpha 255, of a CIELAB colour. Channels outside the
// sRGB gamut are clamped to 0..255; each channel is rounded to nearest, so
// lab2rgb(rgb2lab(c)) gives c back for every colour. NaN gives channel 0.
ZOMRA_PLATFORM_EXPORT std::uint32_t lab2rgb(const Eigen::Vector3d& lab);

// Hue in degrees [0, 360), saturation and value in [0, 1] of channels in
// 0..255 (larger values count as 255). A grey has hue 0 and saturation 0.
ZOMRA_PLATFORM_EXPORT void rgb2hsv(unsigned r, unsigned g, unsigned b, double& h, double& s, double& v);

// Channels 0..255, rounded to nearest, of a hue in degrees (any value; it is
// taken modulo 360, so 360 is red again) and a saturation and value clamped
// to [0, 1]. NaN counts as 0.
ZOMRA_PLATFORM_EXPORT void hsv2rgb(double h, double s, double v, unsigned& r, unsigned& g, unsigned& b);

} // namespace zomra::color
