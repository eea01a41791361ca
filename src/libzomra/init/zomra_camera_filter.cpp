#include "libzomra/init/zomra_camera_filter.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

#include <zomra/geom/Geom3d.h>
#include <zomra/log/Log.h>
#include <zomra/math/Median.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace zomra {

namespace {

constexpr int kSortedOut = 1;
constexpr int kEnabled = 2;

// States the filter may change; 0 (disabled by the user) and 3 (radiometric
// calibration image) are not the filter's to decide.
bool takesPart(const CameraImage& c)
{
    return c.enabled == kSortedOut || c.enabled == kEnabled;
}

// Number of cells along an axis of extent `span`: span / d rounded half away
// from zero, at least one, and small enough for a 32-bit count.
std::uint32_t divisions(double span, double d)
{
    const double q = span / d;
    const double rounded = q < 0.0 ? q - 0.5 : q + 0.5;
    if (!(rounded >= 1.0))
        return 1;
    constexpr double kMax = double(std::numeric_limits<std::uint32_t>::max());
    return rounded >= kMax ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(rounded);
}

std::uint32_t cellIndex(double v, double min, double cellSize, std::uint32_t count)
{
    const double q = (v - min) / cellSize;
    if (!(q > 0.0)) // also a zero-sized cell (all geotags on one line)
        return 0;
    if (q >= double(count - 1))
        return count - 1;
    return std::uint32_t(std::floor(q));
}

double heightOf(const Inputs& inputs, std::uint64_t i)
{
    return inputs.image(i).exif.altitude;
}

double distance(const Inputs& inputs, const CameraImageVector& cameras, std::uint64_t i, std::uint64_t j)
{
    const Eigen::Vector3d& a = cameras.cameras.at(i).xyzPos;
    const Eigen::Vector3d& b = cameras.cameras.at(j).xyzPos;
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    // Most images carry no height value; a missing one (NaN) must not turn
    // the distance into NaN, so the pair is then measured horizontally.
    const double hi = heightOf(inputs, i);
    const double hj = heightOf(inputs, j);
    const double dh = std::isfinite(hi) && std::isfinite(hj) ? hi - hj : 0.0;
    return std::sqrt(dx * dx + dy * dy + dh * dh);
}

} // namespace

void filterCamerasWithGyroRate(Param& param, CameraImageVector& cameras)
{
    std::vector<InputImage>& images = param.inputs().images;
    const double d = param.initial().targetCameraDist;
    if (cameras.size() != images.size()) {
        log_warning() << "Gyro filter: " << cameras.size() << " cameras for " << images.size()
                      << " input images, nothing filtered.";
        return;
    }
    if (!(d > 0.0) || !std::isfinite(d)) {
        log_warning() << "Gyro filter: invalid target camera distance " << d << ", nothing filtered.";
        return;
    }

    // Everything is decided before anything changes: a stop leaves the
    // cameras and the inputs as they were.
    const double big = std::numeric_limits<double>::max();
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(big), hi = Eigen::Vector3d::Constant(-big);
    std::vector<std::size_t> candidates;
    bool anyGeo = false;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraImage& c = cameras[i];
        if (!takesPart(c))
            continue;
        candidates.push_back(i);
        const double g = images[i].exif.gyroRate;
        log_debug() << c.fileName << " gyro " << g << " geo " << c.hasGeo;
        if (!c.hasGeo) {
            log_warning() << "Gyro filter: image " << c.fileName << " does not have GPS, ignoring.";
            continue;
        }
        if (g == 0.0) {
            log_warning() << "Gyro filter: image " << c.fileName << " does not have a gyro rate. Stop.";
            return;
        }
        anyGeo = true;
        updateMinMax3d(lo, hi, c.xyzPos);
    }
    if (!anyGeo) {
        log_warning() << "Gyro filter: no image has GPS, nothing filtered.";
        return;
    }

    const double dx = hi.x() - lo.x();
    const double dy = hi.y() - lo.y();
    const std::uint32_t xdiv = divisions(dx, d);
    const std::uint32_t ydiv = divisions(dy, d);
    const double cx = dx / double(xdiv);
    const double cy = dy / double(ydiv);
    log_debug() << "grid " << lo.x() << "," << lo.y() << " " << hi.x() << "," << hi.y();
    log_info() << "Filter cameras by gyro rate: dist " << d << " xdiv " << xdiv << " ydiv " << ydiv;

    // Only occupied cells are stored, so a fine grid over a wide area costs
    // no more than the cameras themselves.
    struct Cell {
        std::size_t camera;
        double gyro;
    };
    std::unordered_map<std::uint64_t, Cell> cells;
    for (std::size_t i : candidates) {
        const CameraImage& c = cameras[i];
        if (!c.hasGeo)
            continue;
        const double g = images[i].exif.gyroRate;
        const std::uint64_t col = cellIndex(c.xyzPos.x(), lo.x(), cx, xdiv);
        const std::uint64_t row = cellIndex(c.xyzPos.y(), lo.y(), cy, ydiv);
        Cell& cell = cells.emplace((row << 32) | col, Cell{~std::size_t(0), big}).first->second;
        // Strictly lower: among equal rates the first camera stays. A rate
        // that is not a number never wins.
        if (cell.gyro > g)
            cell = Cell{i, g};
    }

    for (std::size_t i : candidates)
        cameras[i].enabled = kSortedOut;
    std::size_t kept = 0;
    for (const auto& entry : cells) {
        if (entry.second.camera == ~std::size_t(0))
            continue;
        cameras[entry.second.camera].enabled = kEnabled;
        ++kept;
    }
    for (std::size_t i : candidates)
        images[i].enabled = cameras[i].enabled == kEnabled;

    log_info() << "Filter: eliminated " << (candidates.size() - kept) << " of " << candidates.size() << " cameras";
}

double computeGEODistance(const Inputs& inputs, const CameraImageVector& cameras, std::uint64_t i, std::uint64_t j)
{
    return distance(inputs, cameras, i, j);
}

double medianGPSCameraDistance(const Inputs& inputs, const CameraImageVector& cameras)
{
    const std::size_t n = std::min<std::size_t>(cameras.size(), inputs.images.size());
    const auto eligible = [&](std::size_t i) {
        const CameraImage& c = cameras[i];
        return c.enabled == kEnabled && c.hasGeo && (c.rigIndex == -1 || c.rigCameraIndex == -1);
    };
    std::vector<double> distances;
    std::size_t previous = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (!eligible(i))
            continue;
        if (previous != n)
            distances.push_back(distance(inputs, cameras, previous, i));
        previous = i;
    }
    if (distances.size() <= 4)
        return 0.0;
    return math::median(distances, distances.size() / 2);
}

} // namespace zomra
