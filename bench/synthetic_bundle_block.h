#pragma once
// The synthetic block the bundle benchmarks adjust: a grid of slightly tilted
// nadir images over undulating ground (focal 1000 px, 2000 x 1500 px, 100 m
// high), the tracks of random ground points seen in two or more images with
// 0.5 px Gaussian noise and 10 % displaced observations, a perturbed copy to
// start from, and the RMS error of the observations not planted as outliers.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"

#include <zomra/camera/CameraModels.h>
#include <zomra/camera/Projection.h>
#include <zomra/math/RotationMatrix.h>
#include <zomra/log/Log.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <random>
#include <vector>

namespace velkad::bench {

struct SyntheticBundleBlock
{
    zomra::CameraImageVector cameras;
    zomra::PointTrackVector tracks;
    std::vector<std::vector<bool>> outlierObservation;
};

// columns x rows images `spacing` metres apart and `points` ground points.
inline SyntheticBundleBlock makeSyntheticBundleBlock(int columns, int rows, double spacing, int points)
{
    using namespace zomra;
    const double height = 100.0, noisePx = 0.5, outlierFraction = 0.1, outlierPx = 60.0;
    std::mt19937 g(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0), tilt(-0.03, 0.03);
    auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    model->setCameraIndex(0);
    SyntheticBundleBlock b;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            CameraImage image(CalibCamera(model, ShutterGlobal));
            RotationMatrix R;
            R.setOmegaPhiKappa(tilt(g), tilt(g), tilt(g));
            image.calibCamera->ext().setRotation(R, true);
            image.calibCamera->ext().setTranslation(Eigen::Vector3d(spacing * c, spacing * r, height), true);
            image.isCal = true;
            image.enabled = 2;
            b.cameras.cameras.push_back(image);
        }
    const double sizeX = spacing * (columns - 1), sizeY = spacing * (rows - 1);
    for (int p = 0; p < points; ++p) {
        const double x = -10.0 + (sizeX + 20.0) * unit(g), y = -10.0 + (sizeY + 20.0) * unit(g);
        const Eigen::Vector3d X(x, y, 25.0 * std::sin(x / 17.0) * std::cos(y / 23.0));
        PointTrack t;
        std::vector<bool> moved;
        // Only the images near the point can see it (the footprint is
        // +-100 m by +-75 m); they are visited in image order.
        const int c0 = std::max(0, int((x - 120.0) / spacing)), c1 = std::min(columns - 1, int((x + 120.0) / spacing) + 1);
        const int r0 = std::max(0, int((y - 100.0) / spacing)), r1 = std::min(rows - 1, int((y + 100.0) / spacing) + 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t i = std::size_t(r * columns + c);
                Eigen::Vector2d px;
                if (!projection::projectCheck(*b.cameras[i].calibCamera, X, px))
                    continue;
                CalibratedImagePoint obs;
                obs.cam = static_cast<int>(i);
                obs.p2 = px + noisePx * Eigen::Vector2d(noise(g), noise(g));
                const bool outlier = unit(g) < outlierFraction;
                if (outlier) {
                    const double a = 2.0 * M_PI * unit(g);
                    obs.p2 += outlierPx * Eigen::Vector2d(std::cos(a), std::sin(a));
                }
                t.points.push_back(obs);
                moved.push_back(outlier);
            }
        if (t.points.size() < 2)
            continue;
        t.p3 = X;
        t.index = static_cast<int>(b.tracks.tracks.size());
        t.useInBundle = true;
        b.tracks.tracks.push_back(t);
        b.outlierObservation.push_back(moved);
    }
    return b;
}

// A copy with every pose and point moved by Gaussian noise.
inline SyntheticBundleBlock perturbed(const SyntheticBundleBlock& truth)
{
    using namespace zomra;
    SyntheticBundleBlock b = truth;
    std::mt19937 g(3);
    std::normal_distribution<double> n(0.0, 1.0);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        CameraExternals& ext = b.cameras[i].calibCamera->ext();
        std::vector<double> p = ext.parameters();
        for (int k = 0; k < 3; ++k) {
            p[std::size_t(k)] += 0.002 * n(g);
            p[std::size_t(k + 3)] += 0.3 * n(g);
        }
        ext.setParameters(p.data(), OptimExtSix, true);
    }
    for (PointTrack& t : b.tracks.tracks)
        t.p3 += 0.2 * Eigen::Vector3d(n(g), n(g), n(g));
    return b;
}

// With weighted = true only the observations the adjustment kept as inliers
// (weight 0.5 or more) count.
inline double inlierRms(const SyntheticBundleBlock& b, bool weighted = false)
{
    using namespace zomra;
    double sum = 0;
    long n = 0;
    for (std::size_t k = 0; k < b.tracks.tracks.size(); ++k) {
        const PointTrack& t = b.tracks.tracks[k];
        for (std::size_t j = 0; j < t.points.size(); ++j) {
            if (b.outlierObservation[k][j] || (weighted && t.points[j].weight < 0.5))
                continue;
            const CalibratedImagePoint& o = t.points[j];
            sum += projection::projectionError(*b.cameras[std::size_t(o.cam)].calibCamera, t.p3, o.p2).squaredNorm();
            n += 2;
        }
    }
    return std::sqrt(sum / double(n));
}

// Counts the trial lines of the lattice iterations while it lives; with
// BUNDLE_BENCH_LOG set it also prints the info lines.
class TrialCounter : public zomra::log::LogSink
{
public:
    TrialCounter() { zomra::log::addSink(this); }
    ~TrialCounter() override { zomra::log::removeSink(this); }
    void log(const zomra::log::LogLine& line) override
    {
        if (line.message.startsWith(QLatin1String("Bund: ")))
            ++trials;
        if (line.level >= zomra::log::info && qEnvironmentVariableIsSet("BUNDLE_BENCH_LOG"))
            std::fprintf(stderr, "%s\n", line.message.toUtf8().constData());
    }
    std::atomic<long> trials{0};
};

} // namespace velkad::bench
