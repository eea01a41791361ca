#include "libdense/zomra_group_processing.h"

#include "libdense/zomra_cluster_generator.h"
#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"
#include "libdense/zomra_tile_generator.h"

#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <QFile>

#include <deque>
#include <limits>

namespace zomra::dense {

namespace {

// An empty point and visibility file for a cluster that produced nothing,
// so that the tiling finds every cluster's files.
template <class T>
bool writeEmptyCluster(const DenseProcParams& params, const QString& group, std::uint64_t cluster)
{
    return writeDensePointFile(params.clusterRawPath(group, cluster), DensePoints(), geom3d::TBox<float>()) &&
           writeVisibilityFile(params.clusterDataPath(group, cluster), std::vector<T>(), std::vector<T>());
}

} // namespace

GroupProcessing::GroupProcessing(const DenseProcParams& params, const std::vector<DenseCamera>& cameras,
                                 const DenseTrackVector& tracks, const InverseTransformLutMap& tables,
                                 const QString& group, std::shared_ptr<const ClusterStereo> stereo)
    : Worker(static_cast<unsigned long>(params.maxCPUs > 0 ? params.maxCPUs : 1)),
      m_params(params),
      m_cameras(cameras),
      m_tracks(tracks),
      m_tables(tables),
      m_group(group),
      m_stereo(stereo ? std::move(stereo) : defaultClusterStereo())
{
}

GroupProcessing::~GroupProcessing() { stopAndWait(); }

bool GroupProcessing::do_init(unsigned long& count)
{
    m_steps = {{Step::CreateClusters}, {Step::ProcessClusters}, {Step::FinalizeClusters}};
    count = static_cast<unsigned long>(m_steps.size());
    return true;
}

bool GroupProcessing::do_step(unsigned long index)
{
    if (index >= m_steps.size())
        return false;
    switch (m_steps[index].type) {
    case Step::CreateClusters: return createClusters();
    case Step::ProcessClusters: return processClusters();
    case Step::FinalizeClusters: return finalizeClusters();
    }
    return false;
}

QString GroupProcessing::getStatusMessage(const QString& message) const
{
    return statusMessage(message, m_group, std::numeric_limits<std::uint64_t>::max(),
                         std::numeric_limits<std::uint64_t>::max());
}

bool GroupProcessing::writeClusterIndex(std::uint64_t cluster, const std::vector<std::uint64_t>& cameras,
                                        const std::vector<std::uint64_t>& tracks,
                                        const std::vector<std::uint64_t>& clusters) const
{
    const QString path = m_params.clusterIndexPath(m_group, cluster);
    log_info() << "Writing " << path;
    IdxStreamer s;
    const bool ok = s.openWrite(path) && s.makeCameraIndices(cameras.size()) && s.makeTrackIndices(tracks.size()) &&
                    s.makeClusterIndices(clusters.size()) && s.writeHeader() && s.writeCameraIndices(cameras, 0) &&
                    s.writeTrackIndices(tracks, 0) && (clusters.empty() || s.writeClusterIndices(clusters, 0));
    s.close();
    if (!ok)
        log_error() << "Failed to write " << path;
    return ok;
}

bool GroupProcessing::createClusters()
{
    bool ok = false;
    if (!withCameraIndexType(m_cameras.size(), [&](auto type) { ok = createClustersT<decltype(type)>(); }))
        return false;
    return ok;
}

template <class T>
bool GroupProcessing::createClustersT()
{
    const auto start = time::now();
    const auto& tracks = dynamic_cast<const DenseTrackVectorT<T>&>(m_tracks);
    const std::uint64_t C = m_cameras.size();

    std::vector<std::uint64_t> groupCameras;
    std::vector<std::int64_t> local(C, -1);
    for (std::uint64_t i = 0; i < C; ++i)
        if (m_cameras[i].isValid() && m_cameras[i].getGroup() == m_group) {
            local[i] = std::int64_t(groupCameras.size());
            groupCameras.push_back(i);
        }
    const std::int64_t N = std::int64_t(groupCameras.size());

    auto localOf = [&](T c) -> std::int64_t { return std::uint64_t(c) < C ? local[std::size_t(c)] : -1; };

    std::vector<std::uint64_t> groupTracks;
    for (std::uint64_t t = 0; t < tracks.getNoPoints(); ++t) {
        const T* cams = tracks.cameras(t);
        for (std::uint64_t k = 0; k < tracks.noCameras(t); ++k)
            if (localOf(cams[k]) >= 0) {
                groupTracks.push_back(t);
                break;
            }
    }
    const std::int64_t G = std::int64_t(groupTracks.size());

    std::vector<std::uint64_t> trackCounts(std::size_t(N), 0);
#pragma omp parallel for schedule(static) num_threads(int(m_threads > 0 ? m_threads : 1))
    for (std::int64_t g = 0; g < G; ++g) {
        const std::uint64_t t = groupTracks[std::size_t(g)];
        const T* cams = tracks.cameras(t);
        for (std::uint64_t k = 0; k < tracks.noCameras(t); ++k) {
            const std::int64_t a = localOf(cams[k]);
            if (a >= 0) {
#pragma omp atomic
                ++trackCounts[std::size_t(a)];
            }
        }
    }
    std::uint64_t seeing = 0;
    for (std::uint64_t c : trackCounts)
        seeing += c > 0 ? 1 : 0;

    if (m_params.maxPhotosPerCluster >= seeing) {
        std::vector<std::uint64_t> cameras;
        for (std::int64_t a = 0; a < N; ++a)
            if (trackCounts[std::size_t(a)] > 0)
                cameras.push_back(groupCameras[std::size_t(a)]);
        m_noClusters = 1;
        if (!writeClusterIndex(0, cameras, groupTracks, {}))
            return false;
    } else {
        // Co-visibility of the group cameras, row-major N x N.
        std::vector<std::int32_t> covis(std::size_t(N) * std::size_t(N), 0);
#pragma omp parallel for schedule(static) num_threads(int(m_threads > 0 ? m_threads : 1))
        for (std::int64_t g = 0; g < G; ++g) {
            const std::uint64_t t = groupTracks[std::size_t(g)];
            const T* cams = tracks.cameras(t);
            const std::uint64_t n = tracks.noCameras(t);
            for (std::uint64_t p = 0; p < n; ++p) {
                const std::int64_t a = localOf(cams[p]);
                if (a < 0)
                    continue;
                for (std::uint64_t q = p + 1; q < n; ++q) {
                    const std::int64_t b = localOf(cams[q]);
                    if (b < 0)
                        continue;
#pragma omp atomic
                    ++covis[std::size_t(a * N + b)];
#pragma omp atomic
                    ++covis[std::size_t(b * N + a)];
                }
            }
        }

        // Connected components, in a fixed order of discovery.
        std::vector<std::vector<std::uint64_t>> blocks;
        std::vector<std::int64_t> blockOf(std::size_t(N), -1);
        std::deque<std::int64_t> queue;
        for (std::int64_t a = 0; a < N; ++a)
            queue.push_back(a);
        while (!queue.empty()) {
            const std::int64_t a = queue.front();
            queue.pop_front();
            if (blockOf[std::size_t(a)] != -1)
                continue;
            const std::int32_t* row = covis.data() + std::size_t(a * N);
            std::int64_t b = -1;
            for (std::int64_t j = 0; j < N && b < 0; ++j)
                if (row[j] != 0 && blockOf[std::size_t(j)] != -1)
                    b = blockOf[std::size_t(j)];
            if (b < 0) {
                b = std::int64_t(blocks.size());
                blocks.emplace_back();
            }
            blocks[std::size_t(b)].push_back(groupCameras[std::size_t(a)]);
            blockOf[std::size_t(a)] = b;
            for (std::int64_t j = 0; j < N; ++j)
                if (row[j] != 0 && blockOf[std::size_t(j)] == -1)
                    queue.push_front(j);
        }
        covis.clear();
        covis.shrink_to_fit();
        log_debug() << blocks.size() << " blocks detected";

        for (const auto& block : blocks) {
            if (block.size() < std::uint64_t(std::max(0, m_params.pclMinNoMatches)))
                continue;
            ClusterGenerator generator(m_params, m_cameras, m_tracks, block, groupTracks, m_group);
            if (!Worker::manage(generator, "Generating clusters", 1)) {
                log_warning() << "Failed to generate cluster, skipping cluster";
                continue;
            }
            const std::uint64_t c = m_noClusters;
            const std::uint64_t k = generator.getNoClusters();
            for (std::uint64_t i = 0; i < k; ++i) {
                std::vector<std::uint64_t> neighbours = generator.getClusterIndices(i);
                for (auto& v : neighbours)
                    v += c;
                if (!writeClusterIndex(c + i, generator.getCameraIndices(i), generator.getTrackIndices(i),
                                       neighbours))
                    return false;
            }
            m_noClusters += k;
        }
    }
    log_debug() << "Creating " << m_noClusters << " clusters done in " << time::elapsed(start);
    return m_noClusters != 0;
}

bool GroupProcessing::processClusters()
{
    const auto start = time::now();
    const std::uint32_t width = visibilityWidth(m_cameras.size());
    for (std::uint64_t i = 0; i < m_noClusters; ++i) {
        const ClusterJob job{m_params, m_cameras, m_tracks, m_tables, m_group, i, m_noClusters, width};
        ClusterResult result;
        const ClusterStereo::Outcome outcome = m_stereo->process(job, result);
        if (outcome == ClusterStereo::Outcome::Failed)
            return false;
        if (outcome == ClusterStereo::Outcome::Densified) {
            m_noPoints += result.noPoints;
            m_noIndices += result.noIndices;
            if (result.noPoints > 0)
                m_box.extend(result.box);
            continue;
        }
        log_warning() << "No dense points were created from cluster " << i;
        // The tiling reads every cluster's files; a cluster without points
        // leaves empty ones.
        bool written = false;
        withCameraIndexType(m_cameras.size(), [&](auto type) {
            written = writeEmptyCluster<decltype(type)>(m_params, m_group, i);
        });
        if (!written) {
            log_error() << "Failed to write " << m_params.clusterRawPath(m_group, i);
            return false;
        }
    }
    for (std::uint64_t i = 0; i < m_noClusters; ++i)
        QFile::remove(m_params.clusterTexPath(m_group, i));
    log_debug() << "Processing " << m_noClusters << " clusters done in " << time::elapsed(start);
    return true;
}

bool GroupProcessing::finalizeClusters()
{
    TileRunSettings settings;
    settings.projectName = m_params.projectName;
    settings.dataDir = m_params.dataDir;
    settings.tempDir = m_params.tempDir;
    settings.maxCPUs = m_params.maxCPUs > 0 ? m_params.maxCPUs : 1;
    settings.maxRamMB = m_params.maxRamMB;
    settings.avgMatchesPerTrack = m_params.avgMatchesPerTrack > 0 ? m_params.avgMatchesPerTrack : 1;
    TileGenerator tiles(settings, m_group, static_cast<unsigned long>(m_cameras.size()),
                        static_cast<unsigned long>(m_noClusters), static_cast<unsigned long>(m_noPoints), m_box);
    return Worker::manage(tiles, "Generating tiles", 1);
}

} // namespace zomra::dense
