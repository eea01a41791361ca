#include <zomra/color/Color.h>

#include <Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>

namespace zomra::color {

namespace {

// sRGB primaries (IEC 61966-2-1) to CIE XYZ, for linear channels in [0, 1].
const Eigen::Matrix3d& rgbToXyz()
{
    static const Eigen::Matrix3d m = (Eigen::Matrix3d() << 0.4124564, 0.3575761, 0.1804375,  //
                                      0.2126729, 0.7151522, 0.0721750,                       //
                                      0.0193339, 0.1191920, 0.9503041)
                                         .finished();
    return m;
}

const Eigen::Matrix3d& xyzToRgb()
{
    static const Eigen::Matrix3d m = rgbToXyz().inverse();
    return m;
}

// XYZ of sRGB white (D65): the row sums, so that white has a = b = 0 exactly.
const Eigen::Vector3d& whitePoint()
{
    static const Eigen::Vector3d w = rgbToXyz().rowwise().sum();
    return w;
}

// Linear value of each 8-bit sRGB channel value.
const std::array<double, 256>& linearTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// CIE constants in their exact rational form.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labFInverse(double f)
{
    const double f3 = f * f * f;
    return f3 > kEpsilon ? f3 : (116.0 * f - 16.0) / kKappa;
}

// A channel in [0, 1] (any value) as 0..255.
unsigned toByte(double c)
{
    if (!(c > 0.0))
        return 0;
    if (c >= 1.0)
        return 255;
    return static_cast<unsigned>(std::lround(c * 255.0));
}

double gammaEncode(double v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double clampUnit(double x)
{
    if (!(x > 0.0))
        return 0.0;
    return std::min(x, 1.0);
}

} // namespace

Eigen::Vector3d rgb2lab(std::uint32_t pixel)
{
    const auto& lin = linearTable();
    const Eigen::Vector3d rgb(lin[(pixel >> 16) & 0xFFu], lin[(pixel >> 8) & 0xFFu], lin[pixel & 0xFFu]);
    const Eigen::Vector3d xyz = (rgbToXyz() * rgb).cwiseQuotient(whitePoint());
    const double fx = labF(xyz.x());
    const double fy = labF(xyz.y());
    const double fz = labF(xyz.z());
    return Eigen::Vector3d(116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz));
}

std::uint32_t lab2rgb(const Eigen::Vector3d& lab)
{
    const double fy = (lab.x() + 16.0) / 116.0;
    const double fx = fy + lab.y() / 500.0;
    const double fz = fy - lab.z() / 200.0;
    const Eigen::Vector3d xyz =
        Eigen::Vector3d(labFInverse(fx), labFInverse(fy), labFInverse(fz)).cwiseProduct(whitePoint());
    const Eigen::Vector3d rgb = xyzToRgb() * xyz;
    std::uint32_t out = 0xFF000000u;
    out |= toByte(gammaEncode(rgb.x())) << 16;
    out |= toByte(gammaEncode(rgb.y())) << 8;
    out |= toByte(gammaEncode(rgb.z()));
    return out;
}

void rgb2hsv(unsigned r, unsigned g, unsigned b, double& h, double& s, double& v)
{
    const double rf = std::min(r, 255u) / 255.0;
    const double gf = std::min(g, 255u) / 255.0;
    const double bf = std::min(b, 255u) / 255.0;
    const double max = std::max({rf, gf, bf});
    const double min = std::min({rf, gf, bf});
    const double d = max - min;
    v = max;
    if (d == 0.0 || max == 0.0) {
        h = 0.0;
        s = 0.0;
        return;
    }
    s = d / max;
    double sector;
    if (rf == max)
        sector = (gf - bf) / d;
    else if (gf == max)
        sector = (bf - rf) / d + 2.0;
    else
        sector = (rf - gf) / d + 4.0;
    h = 60.0 * sector;
    if (h < 0.0)
        h += 360.0;
}

void hsv2rgb(double h, double s, double v, unsigned& r, unsigned& g, unsigned& b)
{
    s = clampUnit(s);
    v = clampUnit(v);
    if (!std::isfinite(h))
        h = 0.0;
    h = std::fmod(h, 360.0);
    if (h < 0.0)
        h += 360.0;
    // fmod of a tiny negative value plus 360 may round to 360 itself.
    if (h >= 360.0)
        h = 0.0;
    double rf = v, gf = v, bf = v;
    if (s > 0.0) {
        const double sector = h / 60.0;
        const int i = std::min(static_cast<int>(sector), 5);
        const double f = sector - i;
        const double p = v * (1.0 - s);
        const double q = v * (1.0 - s * f);
        const double t = v * (1.0 - s * (1.0 - f));
        switch (i) {
        case 0: rf = v, gf = t, bf = p; break;
        case 1: rf = q, gf = v, bf = p; break;
        case 2: rf = p, gf = v, bf = t; break;
        case 3: rf = p, gf = q, bf = v; break;
        case 4: rf = t, gf = p, bf = v; break;
        default: rf = v, gf = p, bf = q; break;
        }
    }
    r = toByte(rf);
    g = toByte(gf);
    b = toByte(bf);
}

} // namespace zomra::color
