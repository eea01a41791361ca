#pragma once
// The parameters of one densification run: a copy of the "dense" options
// and what the run needs besides them (project name, folders, resource
// limits, the densification area and the limits the memory check derives),
// the names of every densification file, and the area test.
//
// Built once per run; the driver and the densification worker fill in the
// run fields before any other stage starts, later stages only read it, from
// any number of threads. No operation takes a lock.

#include "libdense/zomra_dense_params.h"

#include <Eigen/Core>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace zomra::dense {

// A part, cluster or tile index that stands for "no number in the name".
constexpr std::uint64_t kNoIndex = std::numeric_limits<std::uint64_t>::max();

class DenseProcParams : public DenseParams
{
public:
    // Copies the options and derives the cell, window and pyramid tables
    // from pclDensity, pclImageDownscaleFactor, pclWindowSize and
    // pclMinNoMatches.
    explicit DenseProcParams(const DenseParams& options);

    // Set by the driver.
    QString projectName;
    QString dataDir; // ends with a separator
    QString tempDir; // ends with a separator
    int maxCPUs = 0;
    int maxRamMB = 0;
    // Closed ring (first point repeated at the end), clockwise, in
    // processing coordinates; widened by the densification worker.
    std::vector<Eigen::Vector2d> area;
    double minAltitude = std::numeric_limits<double>::lowest();
    double maxAltitude = std::numeric_limits<double>::max();

    // Written by the densification worker's memory check.
    int minLevel = 0;
    int maxLevel = 0;
    std::uint64_t maxPhotosPerCluster = 0;
    std::uint64_t maxPatchesPerPhoto = 0;
    std::uint64_t avgMatchesPerTrack = 0;

    // Constants of the patch-based stereo.
    std::uint64_t patchBlockSize = 1048576;
    std::uint64_t noNeighbors = 4;
    std::array<int, 8> neighborRowOffsets{{-1, 1, 0, 0, -1, -1, 1, 1}};
    std::array<int, 8> neighborColOffsets{{0, 0, -1, 1, -1, 1, -1, 1}};
    std::uint64_t noLocks = 16384;
    int minLevelSize = 512;
    std::uint8_t maskValue = 255;
    int emptyCell = -1;
    float minNCC = 0.7f;
    float minTextureStdDev = 3.5f;
    std::uint64_t noPatchParameters = 3;
    std::uint64_t maxPhotosPerPatch = 8;
    float maxNormalAngle = 80.0f;
    float minRayAngle = 1.0f;
    float cosMaxNormalAngle = 0.1736481f;
    float cosMinRayAngle = 0.9998477f;

    // Derived from the options at construction.
    float cellSize = 0.0f;    // pclDensity * 2^pclImageDownscaleFactor, full-image pixels
    float invCellSize = 0.0f;
    int cellMargin = 0;       // (pclWindowSize - 1) div (2 pclDensity) + 1
    int pixelMargin = 0;      // pclDensity * cellMargin
    float invWindowSpan = 0.0f; // 1 / (pclWindowSize - 1)
    std::uint64_t minOtherPhotos = 0; // pclMinNoMatches - 1
    std::uint64_t noWindowSamples = 0; // pclWindowSize^2
    float windowArea = 0.0f;
    float invNoWindowSamples = 0.0f;
    // Eight pyramid levels, whatever minLevel and maxLevel become.
    std::vector<float> levelScales;    // 2^-i
    std::vector<float> levelCellSizes; // pclDensity * 2^i
    // Per level the window corners (-h, -h), (h, -h), (-h, h), (h, h) with
    // h = (pclWindowSize - 1) / 2 * 2^i, full-image pixels.
    std::vector<std::vector<Eigen::Vector2f>> levelWindowCorners;

    // File names; a part or cluster of kNoIndex gives a name without number.
    QString rawPath(const QString& group, std::uint64_t part) const;
    QString dataPath(const QString& group, std::uint64_t part) const;
    QString groupIndexPath(const QString& group) const;
    QString clusterIndexPath(const QString& group, std::uint64_t cluster) const;
    QString clusterRawPath(const QString& group, std::uint64_t cluster) const;
    QString clusterDataPath(const QString& group, std::uint64_t cluster) const;
    QString clusterTexPath(const QString& group, std::uint64_t cluster) const;
    QString tileRawPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const;
    QString tileDataPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const;

    // Whether p lies in the densification area: always with
    // pclUseProcessingArea off; otherwise inside the altitude limits (both
    // inclusive) and inside the ring or on its boundary. An area that is no
    // usable ring (see isUsableArea) holds no point.
    bool isInsideRoi(const Eigen::Vector3f& p) const;
};

// Whether the ring is a closed ring of at least three distinct vertices
// (and so encloses something a point can be tested against).
bool isUsableArea(const std::vector<Eigen::Vector2d>& ring);

// folder + prefix + ["_" group] + "_" kind + ["_part_" index+1] + extension;
// no number when index is kNoIndex. The folder must end with a separator.
QString filePath(const QString& folder, const QString& prefix, const QString& kind, const QString& group,
                 std::uint64_t index, const QString& extension);
// The same with "_part_" index1+1 "_" index2+1, both always present.
QString filePath(const QString& folder, const QString& prefix, const QString& kind, const QString& group,
                 std::uint64_t index1, std::uint64_t index2, const QString& extension);

// Progress text: message + " " without a group; with a group,
// "Group <group>[, cluster <cluster+1>[/<noClusters>]] : " followed by the
// message with its first character in lower case, and " ".
QString statusMessage(const QString& message, const QString& group, std::uint64_t cluster,
                      std::uint64_t noClusters);

} // namespace zomra::dense
