#pragma once
// Synthetic cluster files for the tiling tests and benchmarks: point i of a
// cloud carries its number in its normal and colour, so every point can be
// recognised after tiling, and its cameras follow from that number.

#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_tile_generator.h"

#include <cstdint>
#include <random>
#include <vector>

namespace velkad::test {

// Cameras of point `id`: id % 4 of them (so some points have none), starting
// at id % noCameras.
template <class T>
inline void syntheticCameras(std::uint64_t id, std::uint64_t noCameras, std::vector<T>& out)
{
    out.clear();
    for (std::uint64_t j = 0; j < id % 4; ++j)
        out.push_back(static_cast<T>((id + j) % noCameras));
}

inline std::uint64_t syntheticId(const Eigen::Vector3f& normal)
{
    return static_cast<std::uint64_t>(normal.x()) * 65536u + static_cast<std::uint64_t>(normal.y());
}

// Writes cluster `cluster` of `group` with points firstId .. firstId + n - 1
// drawn by `position`, in chunks, and extends box by them.
template <class T, class Position>
bool writeSyntheticCluster(const zomra::dense::TileRunSettings& s, const QString& group, std::uint64_t cluster,
                           std::uint64_t firstId, std::uint64_t n, std::uint64_t noCameras, Position position,
                           zomra::geom3d::TBox<float>& box)
{
    zomra::dense::DensePoints pts;
    pts.reserve(static_cast<std::size_t>(n));
    std::vector<T> counts, cameras, one;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t id = firstId + i;
        const Eigen::Vector3f p = position(id);
        pts.points.push_back(p);
        pts.normals.emplace_back(static_cast<float>(id / 65536), static_cast<float>(id % 65536), 0.0f);
        pts.colors.push_back({static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                              static_cast<std::uint8_t>(id >> 16)});
        box.extend(p);
        syntheticCameras(id, noCameras, one);
        counts.push_back(static_cast<T>(one.size()));
        cameras.insert(cameras.end(), one.begin(), one.end());
    }
    zomra::geom3d::TBox<float> own;
    for (const auto& p : pts.points)
        own.extend(p);
    return zomra::dense::writeDensePointFile(s.clusterRawPath(group, cluster), pts, own) &&
           zomra::dense::writeVisibilityFile(s.clusterDataPath(group, cluster), counts, cameras);
}

} // namespace velkad::test
