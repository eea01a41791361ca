#pragma once
// A synthetic image block for the clustering tests: cameras on a grid of
// flight lines over flat ground, each seeing the ground points under its
// rectangular footprint. No images or camera models are involved; the
// tracks list the cameras that see each point. The same options give the
// same block on every run.

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_tracks.h"

#include <memory>
#include <random>
#include <vector>

namespace velkad::test {

struct DenseBlockOptions
{
    int columns = 20;          // cameras per flight line
    int rows = 10;             // flight lines
    double halfWidth = 1.5;    // footprint half-size across and along the lines, in camera spacings
    double halfHeight = 1.2;
    int pointsPerCell = 100;   // ground points per square of one camera spacing
    unsigned seed = 11;
};

struct DenseBlock
{
    zomra::dense::MaskMap masks;
    std::vector<zomra::dense::DenseCamera> cameras;
    std::shared_ptr<zomra::dense::DenseTrackVector> tracks;
    std::vector<std::uint64_t> cameraIndices; // every camera
    std::vector<std::uint64_t> trackIndices;  // every track
};

inline std::unique_ptr<DenseBlock> makeDenseBlock(const DenseBlockOptions& o = {})
{
    auto b = std::make_unique<DenseBlock>();
    const std::uint64_t n = std::uint64_t(o.columns) * std::uint64_t(o.rows);
    for (std::uint64_t i = 0; i < n; ++i) {
        b->cameras.emplace_back(b->masks, i, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), true);
        b->cameraIndices.push_back(i);
    }
    b->tracks = zomra::dense::makeDenseTrackVector(n);
    std::mt19937 g(o.seed);
    std::uniform_real_distribution<double> x(-1.0, double(o.columns)), y(-1.0, double(o.rows));
    const int points = o.pointsPerCell * (o.columns + 1) * (o.rows + 1);
    zomra::dense::withCameraIndexType(n, [&](auto type) {
        using T = decltype(type);
        std::vector<T> seen;
        for (int p = 0; p < points; ++p) {
            const double px = x(g), py = y(g);
            seen.clear();
            for (int r = 0; r < o.rows; ++r)
                for (int c = 0; c < o.columns; ++c)
                    if (std::abs(px - c) <= o.halfWidth && std::abs(py - r) <= o.halfHeight)
                        seen.push_back(T(r * o.columns + c));
            if (seen.size() < 2)
                continue;
            b->trackIndices.push_back(b->tracks->getNoPoints());
            b->tracks->addTrack<T>(Eigen::Vector3f(float(px), float(py), 0.0f), seen);
        }
    });
    return b;
}

} // namespace velkad::test
