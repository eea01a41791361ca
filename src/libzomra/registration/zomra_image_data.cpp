#include "libzomra/registration/zomra_image_data.h"

#include "libzomra/io/zomra_gdal_streamer.h"
#include "libzomra/registration/zomra_transform.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace zomra::regist {

namespace {

double grey(std::uint32_t v)
{
    const double r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    return (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
}

// trunc(v) clamped to [0, hi]; positions that are not finite or beyond the
// integer range take 0.
std::int64_t baseIndex(double v, std::int64_t hi)
{
    if (!(v >= 0.0) || v >= 9.2e18)
        return 0;
    const auto i = static_cast<std::int64_t>(v);
    return i > hi ? hi : i;
}

} // namespace

ImageDataBase::ImageDataBase(const PackedPatch& patch) { init(patch); }

void ImageDataBase::init(const PackedPatch& patch)
{
    rows = patch.rows();
    cols = patch.cols();
    cells.assign(static_cast<std::size_t>(rows * cols), {0.0, 0.0, 0.0});
    if (rows < 2 || cols < 2) {
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < cols; ++c)
                cells[static_cast<std::size_t>(r * cols + c)][0] = grey(patch(r, c));
        return;
    }
    auto at = [&](std::int64_t r, std::int64_t c) -> std::array<double, 3>& {
        return cells[static_cast<std::size_t>(r * cols + c)];
    };
#pragma omp parallel for schedule(static)
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            at(r, c)[0] = grey(patch(r, c));
    // Each derivative along its own axis: central inside, one-sided at the
    // borders. The passes write disjoint channels, so their order does not
    // matter.
#pragma omp parallel for schedule(static)
    for (std::int64_t r = 0; r < rows; ++r) {
        at(r, 0)[1] = at(r, 1)[0] - at(r, 0)[0];
        at(r, cols - 1)[1] = at(r, cols - 1)[0] - at(r, cols - 2)[0];
        for (std::int64_t c = 1; c < cols - 1; ++c)
            at(r, c)[1] = (at(r, c + 1)[0] - at(r, c - 1)[0]) * 0.5;
    }
#pragma omp parallel for schedule(static)
    for (std::int64_t c = 0; c < cols; ++c) {
        at(0, c)[2] = at(1, c)[0] - at(0, c)[0];
        at(rows - 1, c)[2] = at(rows - 1, c)[0] - at(rows - 2, c)[0];
        for (std::int64_t r = 1; r < rows - 1; ++r)
            at(r, c)[2] = (at(r + 1, c)[0] - at(r - 1, c)[0]) * 0.5;
    }
}

Eigen::Vector3d ImageDataBase::interpolateIDxDy(double x, double y) const
{
    const std::int64_t y0 = baseIndex(y, rows - 2), x0 = baseIndex(x, cols - 2);
    const double fy = y - static_cast<double>(y0), fx = x - static_cast<double>(x0);
    const double fxy = fx * fy;
    const auto& c00 = cell(y0, x0);
    const auto& c01 = cell(y0, x0 + 1);
    const auto& c10 = cell(y0 + 1, x0);
    const auto& c11 = cell(y0 + 1, x0 + 1);
    Eigen::Vector3d out;
    for (int k = 0; k < 3; ++k)
        out[k] = c11[k] * fxy + c10[k] * (fy - fxy) + c01[k] * (fx - fxy) + c00[k] * ((1.0 - fx) - (fy - fxy));
    return out;
}

double ImageDataBase::interpolateI(double x, double y) const { return interpolateIDxDy(x, y)[0]; }

bool ImageDataBase::saveData(const QString& directory) const
{
    if (directory.isEmpty() || !QDir(directory).exists())
        return false;
    const char* names[3] = {"im.jpg", "imdx.jpg", "imdy.jpg"};
    const double shift[3] = {0.0, 0.5, 0.5};
    for (int k = 0; k < 3; ++k) {
        RasterMatrix<std::uint32_t> picture(rows, cols);
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < cols; ++c) {
                const double v = 255.0 * (cell(r, c)[k] + shift[k]);
                const auto g = static_cast<std::uint32_t>(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
                picture(r, c) = (g << 16) | (g << 8) | g;
            }
        GDALStreamer out;
        if (!out.openWrite(QDir(directory).filePath(QString::fromLatin1(names[k])), 3, DByte, static_cast<int>(cols),
                           static_cast<int>(rows)))
            return false;
        if (!out.writeRGB(picture, ibox_t(ipoint_t(0, 0), ipoint_t(0, 0))) || !out.close())
            return false;
    }
    return true;
}

ImageData::ImageData(std::uint64_t index, const PackedPatch& patch, const Eigen::Vector2d& center)
    : ImageDataBase(patch), index(index), center(center), width(static_cast<int>(patch.cols())),
      height(static_cast<int>(patch.rows()))
{
}

void ImageData::sample(std::size_t i, const Eigen::Vector2d& p)
{
    const Eigen::Vector3d v = interpolateIDxDy(p.x() + static_cast<double>(width / 2),
                                               p.y() + static_cast<double>(height / 2));
    transformedPoints[i] = p;
    pixels[i] = v[0];
    gradients[i] = Eigen::Vector2d(v[1], v[2]);
}

void ImageData::setPoints(const std::vector<Eigen::Vector2d>& points, bool normalise)
{
    const std::size_t n = points.size();
    initPoints.resize(n);
    transformedPoints.resize(n);
    pixels.resize(n);
    gradients.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        initPoints[i] = points[i] - center;
        sample(i, initPoints[i]);
    }
    if (normalise)
        normalizePoints();
}

void ImageData::transformPoints(const Transform& transform, bool normalise)
{
    for (std::size_t i = 0; i < initPoints.size(); ++i)
        sample(i, transform.computeValue(initPoints[i]));
    if (normalise)
        normalizePoints();
}

void ImageData::normalizePoints()
{
    const std::size_t n = pixels.size();
    if (n == 0) {
        avg = stddev = 0.0;
        return;
    }
    double S = 0.0, Q = 0.0;
    for (double s : pixels) {
        S += s;
        Q += s * s;
    }
    avg = S / static_cast<double>(n);
    const double T = Q - S * avg;
    if (!(T >= 1e-6)) {
        stddev = 0.0;
        return;
    }
    stddev = std::sqrt(T);
    for (double& s : pixels)
        s = (s - avg) / stddev;
}

bool ImageData::isPointInside(const Eigen::Vector2d& q) const
{
    const Eigen::Vector2d d = q - center;
    const double hw = width / 2, hh = height / 2;
    return -hw <= d.x() && d.x() <= hw && -hh <= d.y() && d.y() <= hh;
}

} // namespace zomra::regist
