#include "libdense/zomra_tile_generator.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace zomra::dense {

namespace {

QString composeName(const QString& folder, const QString& prefix, const QString& kind, const QString& group)
{
    QString name = folder + prefix;
    if (!group.isEmpty())
        name += "_" + group;
    return name + "_" + kind;
}

QString partName(const QString& folder, const QString& prefix, const QString& kind, const QString& group,
                 std::uint64_t index, const QString& ext)
{
    QString name = composeName(folder, prefix, kind, group);
    if (index != TileRunSettings::noIndex)
        name += "_part_" + QString::number(index + 1);
    return name + ext;
}

QString pieceName(const QString& folder, const QString& prefix, const QString& kind, const QString& group,
                  std::uint64_t first, std::uint64_t second, const QString& ext)
{
    return composeName(folder, prefix, kind, group) + "_part_" + QString::number(first + 1) + "_" +
           QString::number(second + 1) + ext;
}

bool exists(const QString& path) { return QFileInfo(path).isFile(); }

// Deletes a file when it goes out of scope.
class RemoveOnExit {
public:
    explicit RemoveOnExit(QString path) : m_path(std::move(path)) {}
    ~RemoveOnExit() { QFile::remove(m_path); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    QString m_path;
};

void renameOver(const QString& from, const QString& to) { file::rename(from, to); }

// Opens a point or visibility file, logging "Reading" (unless `quiet`) and
// the failure.
template <class Reader>
bool openLogged(Reader& reader, const QString& path, bool quiet = false)
{
    if (!quiet)
        log_info() << "Reading " << path;
    if (reader.open(path))
        return true;
    log_error() << "Failed to read " << path;
    return false;
}

// False, with a log line, when a cluster file does not hold one entry per
// point of the cluster.
bool holdsEveryPoint(std::uint64_t n, std::size_t points, const QString& path)
{
    if (n == points)
        return true;
    log_error() << "Invalid file " << path;
    return false;
}

// Bytes per point while a tile is sorted: positions, normals and colours,
// the sort key, both permutations and the working copy of reorderList.
constexpr std::uint64_t kRawSortBytes = DensePoints::bytesPerPoint() + 16 + 8 + 4;

// Bytes the pieces of one pass over a cluster file may take: three quarters
// of the budget less what the step holds anyway; 0 means no limit.
std::uint64_t passBytes(std::uint64_t budget, std::uint64_t held)
{
    if (budget == 0)
        return 0;
    const std::uint64_t usable = budget / 4 * 3;
    return usable > held ? usable - held : 1;
}

struct SortKey {
    float x, y, z;
    std::int32_t index;
};

} // namespace

QString TileRunSettings::rawPath(const QString& group, std::uint64_t part) const
{
    return partName(dataDir, projectName, "densified_point_cloud", group, part, ".zrb");
}
QString TileRunSettings::dataPath(const QString& group, std::uint64_t part) const
{
    return partName(dataDir, projectName, "densification_data", group, part, ".zrb");
}
QString TileRunSettings::clusterRawPath(const QString& group, std::uint64_t cluster) const
{
    return partName(tempDir, projectName, "raw", group, cluster, ".tmp");
}
QString TileRunSettings::clusterDataPath(const QString& group, std::uint64_t cluster) const
{
    return partName(tempDir, projectName, "data", group, cluster, ".tmp");
}
QString TileRunSettings::tileRawPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const
{
    return pieceName(tempDir, projectName, "raw", group, cluster, tile, ".tmp");
}
QString TileRunSettings::tileDataPath(const QString& group, std::uint64_t cluster, std::uint64_t tile) const
{
    return pieceName(tempDir, projectName, "data", group, cluster, tile, ".tmp");
}

template <class T>
void reorderList(const std::vector<std::int32_t>& newPositions, std::vector<T>& list)
{
    std::vector<std::int32_t> next(newPositions);
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i] < 0)
            continue;
        T carried = list[i];
        std::size_t at = i;
        while (next[at] >= 0) {
            const std::size_t to = static_cast<std::size_t>(next[at]);
            next[at] = -1;
            std::swap(carried, list[to]);
            at = to;
        }
    }
}

template void reorderList<Eigen::Vector3f>(const std::vector<std::int32_t>&, std::vector<Eigen::Vector3f>&);
template void reorderList<color::rgb_t>(const std::vector<std::int32_t>&, std::vector<color::rgb_t>&);
template void reorderList<std::uint8_t>(const std::vector<std::int32_t>&, std::vector<std::uint8_t>&);
template void reorderList<std::uint16_t>(const std::vector<std::int32_t>&, std::vector<std::uint16_t>&);
template void reorderList<std::uint32_t>(const std::vector<std::int32_t>&, std::vector<std::uint32_t>&);

std::int32_t TileGenerator::Layout::tileOf(const geom3d::TBox<float>& box, const Eigen::Vector3f& p) const
{
    auto cell = [this](float v, float lo, std::int32_t count) -> std::int64_t {
        if (count <= 1 || !(tileSize > 0.0f))
            return 0;
        const double q = (static_cast<double>(v) - static_cast<double>(lo)) / static_cast<double>(tileSize);
        if (!(q > 0.0)) // negative or NaN
            return 0;
        if (q >= static_cast<double>(count - 1))
            return count - 1;
        return static_cast<std::int64_t>(q);
    };
    const std::int64_t ix = cell(p.x(), box.min.x(), countX);
    const std::int64_t iy = cell(p.y(), box.min.y(), countY);
    const std::int64_t iz = cell(p.z(), box.min.z(), countZ);
    return static_cast<std::int32_t>(countZ * (ix + countX * iy) + iz);
}

bool TileGenerator::computeLayout(std::uint64_t noPoints, const geom3d::TBox<float>& box,
                                  std::uint64_t maxTilePoints, Layout& layout)
{
    double X = 0.0, Y = 0.0, Z = 0.0;
    if (box.valid()) {
        X = static_cast<double>(box.max.x()) - box.min.x();
        Y = static_cast<double>(box.max.y()) - box.min.y();
        Z = static_cast<double>(box.max.z()) - box.min.z();
    }
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z))
        X = Y = Z = 0.0;
    layout = Layout();
    const double largest = std::max({X, Y, Z});
    layout.tileSize = static_cast<float>(largest);
    maxTilePoints = std::max<std::uint64_t>(maxTilePoints, 1);
    if (noPoints <= maxTilePoints)
        return true;

    const double h = static_cast<double>(noPoints / (maxTilePoints + 1) + 1);
    double size = (4.0 * Y > X) ? Y / h : X / h;
    if (!(size > 0.0))
        size = largest / h; // a box flat in x and y: tile along z
    layout.tileSize = static_cast<float>(size);
    if (!(layout.tileSize > 0.0f)) {
        // Every point at one position: no grid can split them.
        layout.tileSize = 0.0f;
        return true;
    }
    const double s = layout.tileSize;
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    const double cy = std::floor(Y / s) + 1.0;
    const double cx = std::floor(X / s) + 1.0;
    const double cz = std::floor(Z / s) + 1.0;
    if (cy > limit || cx > limit || cz > limit || cy * cx * cz > limit)
        return false;
    layout.countY = static_cast<std::int32_t>(cy);
    layout.countX = static_cast<std::int32_t>(cx);
    layout.countZ = static_cast<std::int32_t>(cz);
    layout.noTiles = static_cast<std::uint64_t>(layout.countY) * static_cast<std::uint64_t>(layout.countX) *
                     static_cast<std::uint64_t>(layout.countZ);
    return true;
}

TileGenerator::TileGenerator(const TileRunSettings& params, const QString& groupName, unsigned long noCameras,
                             unsigned long noClusters, unsigned long noPoints, const geom3d::TBox<float>& box)
    : Worker(static_cast<unsigned long>(std::max(params.maxCPUs, 1))), m_params(params), m_groupName(groupName),
      m_noCameras(noCameras), m_noClusters(noClusters), m_noPoints(noPoints), m_box(box)
{
}

TileGenerator::~TileGenerator() { stopAndWait(); }

std::uint64_t TileGenerator::budgetBytes() const
{
    return m_params.maxRamMB > 0 ? static_cast<std::uint64_t>(m_params.maxRamMB) * 1024 * 1024 : 0;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>>
TileGenerator::tileBatches(const std::vector<std::uint64_t>& bytes, std::uint64_t budget)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> batches;
    std::uint64_t first = 0, sum = 0;
    for (std::uint64_t t = 0; t < bytes.size(); ++t) {
        if (t > first && budget > 0 && sum + bytes[t] > budget) {
            batches.emplace_back(first, t);
            first = t;
            sum = 0;
        }
        sum += bytes[t];
    }
    if (first < bytes.size())
        batches.emplace_back(first, bytes.size());
    return batches;
}

bool TileGenerator::planLayout()
{
    // The memory model: a tile must fit the budget while it is sorted, with
    // its visibility (about avgMatchesPerTrack indices per point, held twice)
    // and the chunk buffers beside it.
    const std::uint64_t budget = budgetBytes();
    const std::uint64_t w = std::max<std::uint32_t>(visibilityWidth(m_noCameras), 1);
    const std::uint64_t a = std::max<std::uint64_t>(m_params.avgMatchesPerTrack, 1);
    const std::uint64_t dataSortBytes = 8 + 8 + 4 + w * (1 + 2 * a);
    const std::uint64_t perTilePoint = std::max(kRawSortBytes, dataSortBytes);
    const std::uint64_t perChunkPoint = DensePoints::bytesPerPoint() + 4 + w * (1 + a);
    m_chunkPoints = kDenseChunkPoints;
    m_maxTilePoints = kMaxTilePoints;
    if (budget > 0) {
        m_chunkPoints = std::clamp<std::uint64_t>(budget / 16 / perChunkPoint, 4096, kDenseChunkPoints);
        const std::uint64_t reserve = m_chunkPoints * perChunkPoint + budget / 4;
        const std::uint64_t usable = budget > reserve ? budget - reserve : 0;
        m_maxTilePoints = std::clamp<std::uint64_t>(usable / perTilePoint, 1, kMaxTilePoints);
    }

    std::uint64_t cap = m_maxTilePoints;
    if (!computeLayout(m_noPoints, m_box, cap, m_layout))
        return false;
    if (m_layout.noTiles <= 1) {
        if (m_noPoints > m_maxTilePoints)
            log_warning() << "Densified points of group " << m_groupName
                          << " cannot be split into tiles of at most " << m_maxTilePoints << " points";
        return true;
    }

    // The grid assumes the points are spread evenly; count them and refine
    // the grid while a tile would hold more than the budget allows.
    std::vector<Eigen::Vector3f> chunk;
    for (int round = 0; round < 8; ++round) {
        std::vector<std::uint64_t> counts(static_cast<std::size_t>(m_layout.noTiles), 0);
        for (std::uint64_t c = 0; c < m_noClusters; ++c) {
            DensePointReader reader;
            if (!reader.open(m_params.clusterRawPath(m_groupName, c)))
                continue; // reported by computeIndices
            for (std::uint64_t first = 0; first < reader.size(); first += m_chunkPoints) {
                const std::uint64_t n = std::min(m_chunkPoints, reader.size() - first);
                if (!reader.readPositions(first, n, chunk))
                    break;
                for (const Eigen::Vector3f& p : chunk)
                    ++counts[static_cast<std::size_t>(m_layout.tileOf(m_box, p))];
            }
        }
        const std::uint64_t largest = *std::max_element(counts.begin(), counts.end());
        if (largest <= m_maxTilePoints)
            return true;
        Layout finer;
        const std::uint64_t scaled = std::max<std::uint64_t>(
            static_cast<std::uint64_t>(static_cast<double>(cap) * m_maxTilePoints / largest), 1);
        if (scaled >= cap || !computeLayout(m_noPoints, m_box, scaled, finer) || finer.noTiles <= m_layout.noTiles)
            break;
        cap = scaled;
        m_layout = finer;
    }
    log_warning() << "Densified points of group " << m_groupName
                  << " cannot be split into tiles of at most " << m_maxTilePoints << " points";
    return true;
}

bool TileGenerator::do_init(unsigned long& noSteps)
{
    if (!planLayout()) {
        log_error() << "Cannot tile " << m_noPoints << " points of group " << m_groupName;
        noSteps = 0;
        return false;
    }
    m_noTiles = m_layout.noTiles;
    m_tilePointTotals.assign(static_cast<std::size_t>(m_noTiles), 0);
    m_tileIndexTotals.assign(static_cast<std::size_t>(m_noTiles), 0);
    m_steps.clear();
    for (std::uint64_t c = 0; c < m_noClusters; ++c) {
        m_steps.push_back({Step::ComputeIndices, c});
        m_steps.push_back({Step::CreateRawTiles, c});
        m_steps.push_back({Step::CreateDataTiles, c});
    }
    for (std::uint64_t t = 0; t < m_noTiles; ++t) {
        m_steps.push_back({Step::MergeRawTiles, t});
        m_steps.push_back({Step::MergeDataTiles, t});
        m_steps.push_back({Step::SortRawTiles, t});
        m_steps.push_back({Step::SortDataTiles, t});
    }
    m_steps.push_back({Step::FinalizeTiles, std::numeric_limits<std::uint64_t>::max()});
    noSteps = static_cast<unsigned long>(m_steps.size());
    return noSteps != 0;
}

bool TileGenerator::do_step(unsigned long step)
{
    if (step >= m_steps.size())
        return false;
    const Step& s = m_steps[step];
    const auto arg = static_cast<unsigned long>(s.arg);
    switch (s.type) {
    case Step::ComputeIndices: return computeIndices(arg);
    case Step::CreateRawTiles: return createRawTiles(arg);
    case Step::CreateDataTiles: return createDataTiles(arg);
    case Step::MergeRawTiles: return mergeRawTiles(arg);
    case Step::MergeDataTiles: return mergeDataTiles(arg);
    case Step::SortRawTiles: return sortRawTiles(arg);
    case Step::SortDataTiles: return sortDataTiles(arg);
    case Step::FinalizeTiles: return finalizeTiles();
    }
    return false;
}

bool TileGenerator::computeIndices(unsigned long cluster)
{
    const QString path = m_params.clusterRawPath(m_groupName, cluster);
    DensePointReader reader;
    if (!openLogged(reader, path))
        return false;
    const std::uint64_t n = reader.size();
    m_pointTiles.assign(static_cast<std::size_t>(n), 0);
    m_clusterTileCounts.assign(static_cast<std::size_t>(m_noTiles), 0);
    std::vector<Eigen::Vector3f> chunk;
    std::uint64_t done = 0;
    while (done < n) {
        const std::uint64_t len = std::min(m_chunkPoints, n - done);
        if (!reader.readPositions(done, len, chunk))
            break;
        for (std::size_t i = 0; i < chunk.size(); ++i)
            m_pointTiles[static_cast<std::size_t>(done) + i] = m_layout.tileOf(m_box, chunk[i]);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            ++m_clusterTileCounts[static_cast<std::size_t>(m_pointTiles[static_cast<std::size_t>(done) + i])];
        done += len;
    }
    reader.close();
    return done == n;
}

bool TileGenerator::createRawTiles(unsigned long cluster)
{
    const QString path = m_params.clusterRawPath(m_groupName, cluster);
    DensePointReader reader;
    if (!openLogged(reader, path))
        return false;
    RemoveOnExit removeCluster(path);
    const std::uint64_t n = reader.size();
    if (!holdsEveryPoint(n, m_pointTiles.size(), path))
        return false;

    // Pieces are built for as many tiles at a time as the budget allows,
    // reading the cluster file once per group of tiles.
    std::vector<std::uint64_t> bytes(m_clusterTileCounts.size());
    for (std::size_t t = 0; t < bytes.size(); ++t)
        bytes[t] = m_clusterTileCounts[t] * DensePoints::bytesPerPoint();
    const std::uint64_t budget = budgetBytes();
    const std::uint64_t held = n * sizeof(std::int32_t) + m_chunkPoints * DensePoints::bytesPerPoint();
    const std::uint64_t passBudget = passBytes(budget, held);

    bool readAll = true;
    DensePoints chunk;
    for (const auto& [first, last] : tileBatches(bytes, passBudget)) {
        std::vector<DensePoints> tiles(static_cast<std::size_t>(last - first));
        std::vector<geom3d::TBox<float>> boxes(tiles.size());
        for (std::uint64_t t = first; t < last; ++t)
            tiles[static_cast<std::size_t>(t - first)].reserve(static_cast<std::size_t>(m_clusterTileCounts[t]));
        for (std::uint64_t done = 0; done < n;) {
            const std::uint64_t len = std::min(m_chunkPoints, n - done);
            if (!reader.read(done, len, chunk)) {
                readAll = false;
                break;
            }
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                const auto t = static_cast<std::uint64_t>(m_pointTiles[static_cast<std::size_t>(done) + i]);
                if (t < first || t >= last)
                    continue;
                tiles[static_cast<std::size_t>(t - first)].append(chunk, i);
                boxes[static_cast<std::size_t>(t - first)].extend(chunk.points[i]);
            }
            done += len;
        }
        for (std::uint64_t t = first; t < last; ++t) {
            const DensePoints& piece = tiles[static_cast<std::size_t>(t - first)];
            if (!piece.consistent() || piece.size() != m_clusterTileCounts[t]) {
                log_error() << "Failed to create raw tile " << t;
                return false;
            }
            if (piece.size() == 0)
                continue;
            const QString piecePath = m_params.tileRawPath(m_groupName, cluster, t);
            log_info() << "Writing " << piecePath;
            if (!writeDensePointFile(piecePath, piece, boxes[static_cast<std::size_t>(t - first)])) {
                log_error() << "Failed to write " << piecePath;
                return false;
            }
            m_tilePointTotals[t] += m_clusterTileCounts[t];
        }
    }
    return readAll;
}

bool TileGenerator::mergeRawTiles(unsigned long tile) const
{
    const std::uint64_t total = m_tilePointTotals[tile];
    if (total == 0)
        return true;
    DensePoints merged;
    merged.reserve(static_cast<std::size_t>(total));
    geom3d::TBox<float> box;
    DensePoints chunk;
    for (std::uint64_t c = 0; c < m_noClusters; ++c) {
        const QString path = m_params.tileRawPath(m_groupName, c, tile);
        if (!exists(path))
            continue;
        DensePointReader reader;
        if (!openLogged(reader, path, true))
            return false;
        geom3d::TBox<float> pieceBox;
        if (!reader.readBox(pieceBox)) {
            log_error() << "Invalid file " << path;
            return false;
        }
        box.extend(pieceBox);
        const std::uint64_t n = reader.size();
        if (n > total - std::min<std::uint64_t>(merged.size(), total)) {
            log_error() << "Invalid file " << path;
            return false;
        }
        std::uint64_t done = 0;
        while (done < n) {
            const std::uint64_t len = std::min(m_chunkPoints, n - done);
            if (!reader.read(done, len, chunk))
                break;
            for (std::size_t i = 0; i < chunk.size(); ++i)
                merged.append(chunk, i);
            done += len;
        }
        reader.close();
        QFile::remove(path);
        if (done != n) {
            log_error() << "Invalid file " << path;
            return false;
        }
    }
    if (!merged.consistent() || merged.size() != total) {
        log_error() << "Failed to merge raw tile " << tile;
        return false;
    }
    const QString path = m_params.rawPath(m_groupName, tile);
    log_info() << "Writing " << path;
    if (!writeDensePointFile(path, merged, box)) {
        log_error() << "Failed to write " << path;
        return false;
    }
    return true;
}

bool TileGenerator::sortRawTiles(unsigned long tile)
{
    const QString path = m_params.rawPath(m_groupName, tile);
    if (!exists(path))
        return true;
    DensePointReader reader;
    if (!openLogged(reader, path))
        return false;
    const std::uint64_t total = m_tilePointTotals[tile];
    DensePoints points;
    points.reserve(static_cast<std::size_t>(total));
    geom3d::TBox<float> box;
    if (!reader.readBox(box)) {
        log_error() << "Invalid file " << path;
        return false;
    }
    const std::uint64_t n = reader.size();
    DensePoints chunk;
    if (n == total) {
        for (std::uint64_t done = 0; done < n;) {
            const std::uint64_t len = std::min(m_chunkPoints, n - done);
            if (!reader.read(done, len, chunk))
                break;
            for (std::size_t i = 0; i < chunk.size(); ++i)
                points.append(chunk, i);
            done += len;
        }
    }
    reader.close();
    if (!points.consistent() || points.size() != total ||
        total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        log_error() << "Failed to read tile " << tile;
        return false;
    }
    chunk = DensePoints();

    log_info() << "Sorting " << path;
    const auto count = static_cast<std::size_t>(total);
    {
        std::vector<SortKey> keys(count);
        for (std::size_t i = 0; i < count; ++i)
            keys[i] = {points.points[i].x(), points.points[i].y(), points.points[i].z(), static_cast<std::int32_t>(i)};
        std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
            if (a.x != b.x)
                return a.x < b.x;
            if (a.y != b.y)
                return a.y < b.y;
            if (a.z != b.z)
                return a.z < b.z;
            return a.index < b.index;
        });
        m_oldPositions.resize(count);
        m_newPositions.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            m_oldPositions[k] = keys[k].index;
            m_newPositions[static_cast<std::size_t>(keys[k].index)] = static_cast<std::int32_t>(k);
        }
    }
    reorderList(m_newPositions, points.points);
    reorderList(m_newPositions, points.normals);
    reorderList(m_newPositions, points.colors);

    log_info() << "Writing " << path;
    if (!writeDensePointFile(path, points, box)) {
        log_error() << "Failed to write " << path;
        return false;
    }
    return true;
}

bool TileGenerator::createDataTiles(unsigned long cluster)
{
    switch (visibilityWidth(m_noCameras)) {
    case 1: return createDataTilesT<std::uint8_t>(cluster);
    case 2: return createDataTilesT<std::uint16_t>(cluster);
    case 4: return createDataTilesT<std::uint32_t>(cluster);
    default: return false;
    }
}

bool TileGenerator::mergeDataTiles(unsigned long tile) const
{
    switch (visibilityWidth(m_noCameras)) {
    case 1: return mergeDataTilesT<std::uint8_t>(tile);
    case 2: return mergeDataTilesT<std::uint16_t>(tile);
    case 4: return mergeDataTilesT<std::uint32_t>(tile);
    default: return false;
    }
}

bool TileGenerator::sortDataTiles(unsigned long tile)
{
    switch (visibilityWidth(m_noCameras)) {
    case 1: return sortDataTilesT<std::uint8_t>(tile);
    case 2: return sortDataTilesT<std::uint16_t>(tile);
    case 4: return sortDataTilesT<std::uint32_t>(tile);
    default: return false;
    }
}

template <class T>
bool TileGenerator::createDataTilesT(unsigned long cluster)
{
    const QString path = m_params.clusterDataPath(m_groupName, cluster);
    VisibilityReader reader;
    if (!openLogged(reader, path))
        return false;
    RemoveOnExit removeCluster(path);
    const std::uint64_t n = reader.noInfos();
    const std::uint64_t m = reader.noIndices();
    if (!holdsEveryPoint(n, m_pointTiles.size(), path))
        return false;

    // Camera indices per tile, to size the groups of tiles built at once.
    std::vector<T> counts, indices;
    std::vector<std::uint64_t> tileIndices(static_cast<std::size_t>(m_noTiles), 0);
    for (std::uint64_t done = 0; done < n;) {
        const std::uint64_t len = std::min(m_chunkPoints, n - done);
        if (!readFieldAs(reader.stream(), io::VisStreamer::CameraInfos, counts, done, len))
            break;
        for (std::size_t i = 0; i < counts.size(); ++i)
            tileIndices[static_cast<std::size_t>(m_pointTiles[static_cast<std::size_t>(done) + i])] += counts[i];
        done += len;
    }
    std::vector<std::uint64_t> bytes(tileIndices.size());
    for (std::size_t t = 0; t < bytes.size(); ++t)
        bytes[t] = (m_clusterTileCounts[t] + tileIndices[t]) * sizeof(T);
    const std::uint64_t budget = budgetBytes();
    const std::uint64_t held = n * sizeof(std::int32_t) + m_chunkPoints * sizeof(T) *
                                                              (1 + std::max<std::uint64_t>(m_params.avgMatchesPerTrack, 1));
    const std::uint64_t passBudget = passBytes(budget, held);

    std::uint64_t pointOffset = 0, indexOffset = 0;
    for (const auto& [first, last] : tileBatches(bytes, passBudget)) {
        std::vector<std::vector<T>> tileCounts(static_cast<std::size_t>(last - first));
        std::vector<std::vector<T>> tileCameras(tileCounts.size());
        for (std::uint64_t t = first; t < last; ++t) {
            tileCounts[static_cast<std::size_t>(t - first)].reserve(static_cast<std::size_t>(m_clusterTileCounts[t]));
            tileCameras[static_cast<std::size_t>(t - first)].reserve(static_cast<std::size_t>(tileIndices[t]));
        }
        pointOffset = 0;
        indexOffset = 0;
        while (pointOffset < n) {
            const std::uint64_t len = std::min(m_chunkPoints, n - pointOffset);
            if (!reader.read(pointOffset, len, indexOffset, counts, indices))
                break;
            std::size_t at = 0;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const auto t = static_cast<std::uint64_t>(m_pointTiles[static_cast<std::size_t>(pointOffset) + i]);
                const std::size_t c = counts[i];
                if (t >= first && t < last) {
                    tileCounts[static_cast<std::size_t>(t - first)].push_back(counts[i]);
                    std::vector<T>& cams = tileCameras[static_cast<std::size_t>(t - first)];
                    cams.insert(cams.end(), indices.begin() + static_cast<std::ptrdiff_t>(at),
                                indices.begin() + static_cast<std::ptrdiff_t>(at + c));
                }
                at += c;
            }
            pointOffset += len;
            indexOffset += indices.size();
        }
        for (std::uint64_t t = first; t < last; ++t) {
            const std::vector<T>& pieceCounts = tileCounts[static_cast<std::size_t>(t - first)];
            const std::vector<T>& pieceCameras = tileCameras[static_cast<std::size_t>(t - first)];
            if (pieceCounts.size() != m_clusterTileCounts[t]) {
                log_error() << "Failed to create data tile " << t;
                return false;
            }
            if (pieceCounts.empty())
                continue;
            const QString piecePath = m_params.tileDataPath(m_groupName, cluster, t);
            log_info() << "Writing " << piecePath;
            if (!writeVisibilityFile(piecePath, pieceCounts, pieceCameras)) {
                log_error() << "Failed to write " << piecePath;
                return false;
            }
            m_tileIndexTotals[t] += pieceCameras.size();
        }
    }
    return pointOffset == n && indexOffset == m;
}

template <class T>
bool TileGenerator::mergeDataTilesT(unsigned long tile) const
{
    // A tile with points always gets a visibility file, even when none of
    // its points carries a camera index, so that it becomes a part and its
    // point file is never left behind under a tile number.
    const std::uint64_t N = m_tilePointTotals[tile];
    const std::uint64_t M = m_tileIndexTotals[tile];
    if (N == 0)
        return true;
    std::vector<T> counts, cameras, chunkCounts, chunkCameras;
    counts.reserve(static_cast<std::size_t>(N));
    cameras.reserve(static_cast<std::size_t>(M));
    for (std::uint64_t c = 0; c < m_noClusters; ++c) {
        const QString path = m_params.tileDataPath(m_groupName, c, tile);
        if (!exists(path))
            continue;
        VisibilityReader reader;
        if (!openLogged(reader, path, true))
            return false;
        const std::uint64_t n = reader.noInfos();
        const std::uint64_t m = reader.noIndices();
        bool fits = n <= N - std::min<std::uint64_t>(counts.size(), N) &&
                    m <= M - std::min<std::uint64_t>(cameras.size(), M);
        std::uint64_t pointOffset = 0, indexOffset = 0;
        while (fits && pointOffset < n) {
            const std::uint64_t len = std::min(m_chunkPoints, n - pointOffset);
            if (!reader.read(pointOffset, len, indexOffset, chunkCounts, chunkCameras))
                break;
            counts.insert(counts.end(), chunkCounts.begin(), chunkCounts.end());
            cameras.insert(cameras.end(), chunkCameras.begin(), chunkCameras.end());
            pointOffset += len;
            indexOffset += chunkCameras.size();
        }
        reader.close();
        QFile::remove(path);
        if (!fits || pointOffset != n || indexOffset != m) {
            log_error() << "Invalid file " << path;
            return false;
        }
    }
    if (counts.size() != N || cameras.size() != M) {
        log_error() << "Failed to merge data tile " << tile;
        return false;
    }
    const QString path = m_params.dataPath(m_groupName, tile);
    log_info() << "Writing " << path;
    if (!writeVisibilityFile(path, counts, cameras)) {
        log_error() << "Failed to write " << path;
        return false;
    }
    return true;
}

template <class T>
bool TileGenerator::sortDataTilesT(unsigned long tile)
{
    const QString path = m_params.dataPath(m_groupName, tile);
    if (!exists(path))
        return true;
    VisibilityReader reader;
    if (!openLogged(reader, path))
        return false;
    const std::uint64_t n = reader.noInfos();
    const std::uint64_t m = reader.noIndices();
    std::vector<T> counts, cameras, chunkCounts, chunkCameras;
    std::uint64_t pointOffset = 0, indexOffset = 0;
    if (n == m_newPositions.size()) {
        counts.reserve(static_cast<std::size_t>(n));
        cameras.reserve(static_cast<std::size_t>(m));
        while (pointOffset < n) {
            const std::uint64_t len = std::min(m_chunkPoints, n - pointOffset);
            if (!reader.read(pointOffset, len, indexOffset, chunkCounts, chunkCameras))
                break;
            counts.insert(counts.end(), chunkCounts.begin(), chunkCounts.end());
            cameras.insert(cameras.end(), chunkCameras.begin(), chunkCameras.end());
            pointOffset += len;
            indexOffset += chunkCameras.size();
        }
    }
    reader.close();
    if (pointOffset != n || indexOffset != m || counts.size() != m_newPositions.size()) {
        log_error() << "Invalid file " << path;
        return false;
    }
    chunkCounts = std::vector<T>();
    chunkCameras = std::vector<T>();

    log_info() << "Sorting " << path;
    {
        std::vector<std::uint64_t> starts(counts.size());
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            starts[k] = sum;
            sum += counts[k];
        }
        std::vector<T> sorted;
        sorted.reserve(cameras.size());
        for (std::size_t k = 0; k < counts.size(); ++k) {
            const auto old = static_cast<std::size_t>(m_oldPositions[k]);
            const auto begin = cameras.begin() + static_cast<std::ptrdiff_t>(starts[old]);
            sorted.insert(sorted.end(), begin, begin + static_cast<std::ptrdiff_t>(counts[old]));
        }
        cameras.swap(sorted);
    }
    reorderList(m_newPositions, counts);
    if (counts.size() != n || cameras.size() != m) {
        log_error() << "Invalid file " << path;
        return false;
    }
    log_info() << "Writing " << path;
    if (!writeVisibilityFile(path, counts, cameras)) {
        log_error() << "Failed to write " << path;
        return false;
    }
    return true;
}

bool TileGenerator::finalizeTiles()
{
    if (m_noTiles == 0)
        return false;
    std::uint64_t j = 0;
    for (std::uint64_t i = 0; i < m_noTiles; ++i) {
        const QString raw = m_params.rawPath(m_groupName, i);
        const QString data = m_params.dataPath(m_groupName, i);
        if (!exists(raw) || !exists(data))
            continue;
        if (i != j) {
            const QString newRaw = m_params.rawPath(m_groupName, j);
            const QString newData = m_params.dataPath(m_groupName, j);
            renameOver(raw, newRaw);
            renameOver(data, newData);
            log_info() << "Renaming to " << newRaw;
            log_info() << "Renaming to " << newData;
        }
        ++j;
    }
    if (j == 1) {
        const QString newRaw = m_params.rawPath(m_groupName, TileRunSettings::noIndex);
        const QString newData = m_params.dataPath(m_groupName, TileRunSettings::noIndex);
        renameOver(m_params.rawPath(m_groupName, 0), newRaw);
        renameOver(m_params.dataPath(m_groupName, 0), newData);
        log_info() << "Renaming to " << newRaw;
        log_info() << "Renaming to " << newData;
        m_noTiles = 1;
        return true;
    }
    m_noTiles = j;
    return j != 0;
}

} // namespace zomra::dense
