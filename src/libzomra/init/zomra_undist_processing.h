#pragma once
// Undistorted copies of a project's images: every image resampled so that
// the lens distortion of its camera model is removed, written under the
// input's file name into the project's undistorted-images directory.
//
// A worker: step 0 builds one distortion table per camera model, steps 1..n
// write camera image 0..n-1. Tables are built in step 0 only and read
// without locks afterwards, so image steps may run concurrently.
//
// Refused (error logged, step result false): images whose size differs from
// their camera model's (the table is laid out for the model's size), images
// smaller than 2 x 2 pixels, camera models other than perspective and
// fisheye, unsupported sample types.

#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/framework/Worker.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <type_traits>
#include <vector>

namespace zomra {

class Param;

class UndistProcessing : public Worker
{
public:
    struct Step {
        std::int32_t type = 0; // 0 build the tables, 1 undistort one image
        std::uint64_t index = 0;
    };
    // Entry y * W + x: the input-image position (column, row) pixel (x, y) of
    // the undistorted image takes its value from; NaN where the model gives
    // none (that pixel becomes 0).
    using Lut = std::vector<Eigen::Vector2d>;

    // Both references must outlive the worker.
    UndistProcessing(const Param& param, const CameraImageVector& cameras);
    ~UndistProcessing() override;

    bool do_init(unsigned long& count) override;
    bool do_step(unsigned long i) override;

    // One table per camera model index of the set; always true.
    bool createDistortionLut();
    bool undistortImage(unsigned long index);

    const std::map<std::uint64_t, Lut>& luts() const { return m_luts; }
    const std::vector<Step>& steps() const { return m_steps; }

    // The output path of camera image i: the undistorted-images directory and
    // the input's file name, or, when another image of the set has the same
    // file name, the image's project-unique name with its extension.
    QString outputPath(unsigned long index) const;

private:
    const Param& m_param;
    const CameraImageVector& m_cameras;
    std::vector<Step> m_steps;
    std::map<std::uint64_t, Lut> m_luts;
};

// The position in the input image of pixel p of the undistorted image:
// p -> normalised coordinates -> viewing ray -> distorted normalised
// coordinates -> pixel. (NaN, NaN) when the model cannot image that ray.
Eigen::Vector2d distortPoint(const AbstractCamera& model, const Eigen::Vector2d& p);

// The table of a model: perspective entries are distortPoint(x, y); fisheye
// tables show a perspective view scaled about the image centre so that the
// image circle or the corners fill the frame. Empty for other types.
UndistProcessing::Lut buildDistortionLut(const AbstractCamera& model);

namespace undist_detail {

// v converted to the sample type: limited to the type's range, integers
// truncated toward zero; NaN becomes 0 for integer types.
template <class T>
T toSample(double v)
{
    if constexpr (std::is_integral_v<T>) {
        if (std::isnan(v))
            return T(0);
        const double lo = double(std::numeric_limits<T>::lowest());
        const double hi = double(std::numeric_limits<T>::max());
        return T(std::trunc(std::clamp(v, lo, hi)));
    } else if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(v))
            return std::numeric_limits<float>::quiet_NaN();
        const double m = double(std::numeric_limits<float>::max());
        return float(std::clamp(v, -m, m));
    } else {
        return T(v);
    }
}

// The cell of position (u, v) in a C x R source, limited to the border
// cells, with the unlimited weights (linear extrapolation outside).
inline bool cell(const Eigen::Vector2d& uv, long C, long R, long& x0, long& y0, double& dx, double& dy)
{
    if (!uv.allFinite())
        return false;
    const double u = std::clamp(uv.x(), -1e9, 1e9), v = std::clamp(uv.y(), -1e9, 1e9);
    x0 = std::clamp(long(u), 0L, C - 2);
    y0 = std::clamp(long(v), 0L, R - 2);
    dx = u - double(x0);
    dy = v - double(y0);
    return true;
}

} // namespace undist_detail

// Bilinear resampling of a whole band through a table laid out for the
// source's size (the caller checks the size; at least 2 x 2).
template <class M>
M undistortBand(const M& src, const UndistProcessing::Lut& lut)
{
    using T = typename M::Scalar;
    const long R = long(src.rows()), C = long(src.cols());
    M out(R, C);
#pragma omp parallel for schedule(static)
    for (long y = 0; y < R; ++y)
        for (long x = 0; x < C; ++x) {
            long x0, y0;
            double dx, dy;
            if (!undist_detail::cell(lut[std::size_t(y * C + x)], C, R, x0, y0, dx, dy)) {
                out(y, x) = T(0);
                continue;
            }
            const double v = (1 - dx) * (1 - dy) * double(src(y0, x0)) + dx * (1 - dy) * double(src(y0, x0 + 1)) +
                             (1 - dx) * dy * double(src(y0 + 1, x0)) + dx * dy * double(src(y0 + 1, x0 + 1));
            out(y, x) = undist_detail::toSample<T>(v);
        }
    return out;
}

// The same for packed 8-bit pixels (four channels per 32-bit word), each
// channel on its own.
template <class M>
M undistortPacked(const M& src, const UndistProcessing::Lut& lut)
{
    const long R = long(src.rows()), C = long(src.cols());
    M out(R, C);
#pragma omp parallel for schedule(static)
    for (long y = 0; y < R; ++y)
        for (long x = 0; x < C; ++x) {
            long x0, y0;
            double dx, dy;
            if (!undist_detail::cell(lut[std::size_t(y * C + x)], C, R, x0, y0, dx, dy)) {
                out(y, x) = 0;
                continue;
            }
            std::uint32_t word = 0;
            for (int ch = 0; ch < 4; ++ch) {
                const int s = 8 * ch;
                auto at = [&](long r, long c) { return double((src(r, c) >> s) & 0xFFu); };
                const double v = (1 - dx) * (1 - dy) * at(y0, x0) + dx * (1 - dy) * at(y0, x0 + 1) +
                                 (1 - dx) * dy * at(y0 + 1, x0) + dx * dy * at(y0 + 1, x0 + 1);
                word |= std::uint32_t(undist_detail::toSample<std::uint8_t>(v)) << s;
            }
            out(y, x) = word;
        }
    return out;
}

} // namespace zomra
