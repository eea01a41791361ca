#pragma once
// Out-of-core tiling of an image group's dense points.
//
// After the stereo has left one point file and one visibility file per
// cluster, TileGenerator cuts the group's box into a regular grid of cubic
// tiles, distributes every cluster's points and visibility over the tiles
// (one piece file per cluster and tile), concatenates the pieces of each
// tile, sorts each tile by position (x, then y, then z, then file order) and
// finally renames the non-empty tiles to the group's numbered part files.
//
// Memory: the generator holds at most one cluster's tile indices plus the
// pieces it is writing, or one tile. The tile size is chosen so that a tile
// fits the memory budget (maxRamMB); the pieces of a cluster are written in
// passes over groups of tiles that fit it. Files are streamed in chunks.
//
// Every file is written to a temporary and renamed over its target, so a
// failure never leaves a truncated point or visibility file.

#include "libdense/zomra_dense_files.h"

#include <zomra/framework/Worker.h>
#include <zomra/geom/Geom3d.h>

#include <QString>

#include <cstdint>
#include <limits>
#include <vector>

namespace zomra::dense {

// What the tiling needs of a densification run: the file-name scheme of its
// folders and its resource limits.
struct TileRunSettings {
    QString projectName;
    QString dataDir; // ends with a separator
    QString tempDir; // ends with a separator
    int maxCPUs = 1;
    int maxRamMB = 0;                     // 0: no budget beyond the largest tile
    std::uint64_t avgMatchesPerTrack = 1; // expected camera indices per point

    static constexpr std::uint64_t noIndex = std::numeric_limits<std::uint64_t>::max();

    // Result files of a group; part noIndex gives the name without a number.
    QString rawPath(const QString& group, std::uint64_t part) const;
    QString dataPath(const QString& group, std::uint64_t part) const;
    // Temporary files of the clusters and of their pieces.
    QString clusterRawPath(const QString& group, std::uint64_t cluster) const;
    QString clusterDataPath(const QString& group, std::uint64_t cluster) const;
    QString tileRawPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const;
    QString tileDataPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const;
};

// Moves every element i of list to position newPositions[i], in place.
// newPositions must be a permutation of the list's indices.
template <class T>
void reorderList(const std::vector<std::int32_t>& newPositions, std::vector<T>& list);

class TileGenerator : public Worker {
public:
    // The regular grid of a group: cubic tiles of side tileSize starting at
    // the box's minimum corner; z varies fastest, then x, then y.
    struct Layout {
        float tileSize = 0.0f;
        std::int32_t countY = 1;
        std::int32_t countX = 1;
        std::int32_t countZ = 1;
        std::uint64_t noTiles = 1;
        // The tile of a point; points outside the grid fall into its border tiles.
        std::int32_t tileOf(const geom3d::TBox<float>& box, const Eigen::Vector3f& p) const;
    };

    // The most points a tile holds: the memory budget, never more than 2^25 - 1.
    static constexpr std::uint64_t kMaxTilePoints = 33554431;

    // A grid over the real extents of box with at most about maxTilePoints
    // points per tile when noPoints points are spread over it. False when the
    // grid needs more tiles than a 32-bit tile index can name.
    static bool computeLayout(std::uint64_t noPoints, const geom3d::TBox<float>& box, std::uint64_t maxTilePoints,
                              Layout& layout);

    TileGenerator(const TileRunSettings& params, const QString& groupName, unsigned long noCameras,
                  unsigned long noClusters, unsigned long noPoints, const geom3d::TBox<float>& box);
    ~TileGenerator() override;

    bool do_init(unsigned long& noSteps) override;
    bool do_step(unsigned long step) override;

    unsigned long getNoTiles() const { return m_noTiles; }
    const Layout& layout() const { return m_layout; }
    // Points per tile allowed by the budget, and the chunk length used.
    std::uint64_t maxTilePoints() const { return m_maxTilePoints; }
    std::uint64_t chunkPoints() const { return m_chunkPoints; }

    bool computeIndices(unsigned long cluster);
    bool createRawTiles(unsigned long cluster);
    bool mergeRawTiles(unsigned long tile) const;
    bool sortRawTiles(unsigned long tile);
    bool createDataTiles(unsigned long cluster);
    bool mergeDataTiles(unsigned long tile) const;
    bool sortDataTiles(unsigned long tile);
    bool finalizeTiles();

    struct Step {
        enum StepType : std::int32_t {
            ComputeIndices = 0,
            CreateRawTiles = 1,
            CreateDataTiles = 2,
            MergeRawTiles = 3,
            MergeDataTiles = 4,
            SortRawTiles = 5,
            SortDataTiles = 6,
            FinalizeTiles = 7,
        };
        StepType type;
        std::uint64_t arg;
    };

private:
    template <class T>
    bool createDataTilesT(unsigned long cluster);
    template <class T>
    bool mergeDataTilesT(unsigned long tile) const;
    template <class T>
    bool sortDataTilesT(unsigned long tile);
    bool planLayout();
    // Groups of consecutive tiles whose sizes (bytes per tile) add up to at
    // most budget; a tile larger than budget forms a group of its own.
    static std::vector<std::pair<std::uint64_t, std::uint64_t>> tileBatches(const std::vector<std::uint64_t>& bytes,
                                                                            std::uint64_t budget);
    std::uint64_t budgetBytes() const;

    const TileRunSettings& m_params;
    QString m_groupName;
    std::uint64_t m_noCameras;
    std::uint64_t m_noClusters;
    std::uint64_t m_noPoints;
    const geom3d::TBox<float>& m_box;
    Layout m_layout;
    std::uint64_t m_noTiles = 0;
    std::uint64_t m_maxTilePoints = kMaxTilePoints;
    std::uint64_t m_chunkPoints = kDenseChunkPoints;
    std::vector<std::int32_t> m_pointTiles;
    std::vector<std::uint64_t> m_clusterTileCounts;
    std::vector<std::uint64_t> m_tilePointTotals;
    std::vector<std::uint64_t> m_tileIndexTotals;
    std::vector<Step> m_steps;
    std::vector<std::int32_t> m_newPositions;
    std::vector<std::int32_t> m_oldPositions;
};

} // namespace zomra::dense
