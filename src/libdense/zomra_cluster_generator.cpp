#include "libdense/zomra_cluster_generator.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_dense_tracks.h"

#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <limits>
#include <set>

namespace zomra::dense {

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
// Cameras that share fewer tracks are not linked.
constexpr int kMinSharedTracks = 10;

// Keeps the clusters whose flag is not 0, in order.
void dropFlagged(std::vector<CameraVector>& clusters)
{
    clusters.erase(std::remove_if(clusters.begin(), clusters.end(),
                                  [](const CameraVector& c) { return c.getFlag() == 0; }),
                   clusters.end());
}

} // namespace

ClusterGenerator::ClusterGenerator(const DenseProcParams& params, const std::vector<DenseCamera>& cameras,
                                   const DenseTrackVector& tracks, const std::vector<std::uint64_t>& cameraIndices,
                                   const std::vector<std::uint64_t>& trackIndices, const QString& group)
    : Worker(static_cast<unsigned long>(std::max(1, params.maxCPUs))), m_params(params), m_cameras(cameras),
      m_tracks(tracks), m_inputCameras(cameraIndices), m_inputTracks(trackIndices), m_group(group),
      m_coverage(cameraIndices.size())
{
}

ClusterGenerator::~ClusterGenerator()
{
    stopAndWait();
}

bool ClusterGenerator::do_init(unsigned long& steps)
{
    m_steps = {ComputeScores, CreateClusters, SelectClusters, OptimizeClusters, CheckClusters, FinalizeClusters};
    steps = static_cast<unsigned long>(m_steps.size());
    return true;
}

bool ClusterGenerator::do_step(unsigned long i)
{
    switch (i) {
    case ComputeScores: return computeScores();
    case CreateClusters: return createClusters();
    case SelectClusters: return selectClusters();
    case OptimizeClusters: return optimizeClusters();
    case CheckClusters: return checkClusters();
    case FinalizeClusters: return finalizeClusters();
    default: return false;
    }
}

QString ClusterGenerator::getStatusMessage(const QString& message) const
{
    return statusMessage(message, m_group, kNoIndex, kNoIndex);
}

void ClusterGenerator::addCamera(CameraVector& cluster, std::uint64_t c) const
{
    cluster.addCamera(c);
    for (std::uint64_t i : m_linked[c]) {
        cluster.addScore(i, m_scores(Eigen::Index(c), Eigen::Index(i)));
        cluster.addLink(i);
    }
}

void ClusterGenerator::removeCamera(CameraVector& cluster, std::uint64_t c) const
{
    cluster.removeCamera(c);
    for (std::uint64_t i : m_linked[c]) {
        cluster.removeScore(i, m_scores(Eigen::Index(c), Eigen::Index(i)));
        cluster.removeLink(i);
    }
}

std::uint64_t ClusterGenerator::expand(CameraVector& cluster, std::uint64_t maxSize) const
{
    const std::uint64_t n = m_inputCameras.size();
    std::uint64_t k = cluster.getNoUniqueCameras();
    if (n == 0)
        return k;
    while (k < maxSize) {
        std::uint64_t best = kNone;
        float bestScore = -1.0f;
        for (std::uint64_t i = 0; i < n; ++i)
            if (cluster.getCamera(i) <= 0 && cluster.getNoLinks(i) != 0 && cluster.getScore(i) > bestScore) {
                bestScore = cluster.getScore(i);
                best = i;
            }
        if (best == kNone)
            break;
        addCamera(cluster, best);
        k = cluster.getNoUniqueCameras();
    }
    return k;
}

std::vector<std::uint64_t> ClusterGenerator::localLookup() const
{
    std::vector<std::uint64_t> local(m_cameras.size(), kNone);
    for (std::uint64_t i = 0; i < m_inputCameras.size(); ++i)
        local[m_inputCameras[i]] = i;
    return local;
}

bool ClusterGenerator::inputsInRange() const
{
    for (std::uint64_t c : m_inputCameras)
        if (c >= m_cameras.size()) {
            log_error() << "Cluster generator: camera " << c << " out of range (" << m_cameras.size()
                        << " cameras)";
            return false;
        }
    for (std::uint64_t t : m_inputTracks)
        if (t >= m_tracks.getNoPoints()) {
            log_error() << "Cluster generator: track " << t << " out of range (" << m_tracks.getNoPoints()
                        << " tracks)";
            return false;
        }
    return true;
}

bool ClusterGenerator::computeScores()
{
    const auto start = time::now();
    const std::uint64_t n = m_inputCameras.size();
    m_coverage = CameraVector(n);
    if (!inputsInRange())
        return false;
    const std::vector<std::uint64_t> local = localLookup();
    const Eigen::Index N = Eigen::Index(n);
    m_scores = Eigen::MatrixXf::Zero(N, N);
    m_sharedTracks = Eigen::MatrixXi::Zero(N, N);

    // Per input track its local cameras and its full camera count; per
    // local camera the input tracks that see it, in input order.
    std::vector<std::vector<std::uint64_t>> trackCameras(m_inputTracks.size());
    std::vector<std::uint32_t> trackSizes(m_inputTracks.size(), 0);
    std::vector<std::vector<std::uint64_t>> cameraTracks(n);
    bool failed = false;
    const bool widthKnown = withCameraIndexType(m_cameras.size(), [&](auto type) {
        using T = decltype(type);
        const auto* tracks = dynamic_cast<const DenseTrackVectorT<T>*>(&m_tracks);
        if (!tracks) {
            log_error() << "Cluster generator: the dense tracks are not of the width of " << m_cameras.size()
                        << " cameras";
            failed = true;
            return;
        }
        for (std::uint64_t t = 0; t < m_inputTracks.size(); ++t) {
            const std::uint64_t track = m_inputTracks[t];
            const T* cams = tracks->cameras(track);
            const std::uint64_t m = tracks->noCameras(track);
            trackSizes[t] = std::uint32_t(m);
            for (std::uint64_t p = 0; p < m; ++p) {
                const std::uint64_t c = std::uint64_t(cams[p]);
                const std::uint64_t a = c < local.size() ? local[c] : kNone;
                if (a == kNone)
                    continue;
                trackCameras[t].push_back(a);
                cameraTracks[a].push_back(t);
            }
        }
    });
    if (!widthKnown || failed)
        return false;

    // Column a of S and N holds camera a's pairs. Each thread fills the
    // columns of its own cameras, adding the tracks in input order, so the
    // sums do not depend on the thread count.
    const long count = long(n);
#pragma omp parallel for schedule(static)
    for (long ai = 0; ai < count; ++ai) {
        const std::uint64_t a = std::uint64_t(ai);
        for (std::uint64_t t : cameraTracks[a]) {
            const float w = 1.0f / float(trackSizes[t] - 1);
            for (std::uint64_t b : trackCameras[t]) {
                if (b == a)
                    continue;
                m_scores(Eigen::Index(b), Eigen::Index(a)) += w;
                m_sharedTracks(Eigen::Index(b), Eigen::Index(a)) += 1;
            }
        }
    }

    m_links.assign(n, 0);
#pragma omp parallel for schedule(static)
    for (long ei = 0; ei < count; ++ei) {
        const Eigen::Index e = Eigen::Index(ei);
        for (Eigen::Index i = 0; i < N; ++i) {
            if (m_sharedTracks(i, e) < kMinSharedTracks) {
                m_scores(i, e) = 0.0f;
                m_sharedTracks(i, e) = 0;
            } else {
                m_scores(i, e) /= float(m_sharedTracks(i, e));
                ++m_links[std::size_t(e)];
            }
        }
    }
    m_linked.assign(n, {});
    for (std::uint64_t c = 0; c < n; ++c)
        for (std::uint64_t i = 0; i < n; ++i)
            if (m_sharedTracks(Eigen::Index(c), Eigen::Index(i)) > 0)
                m_linked[c].push_back(i);

    m_noValidCameras = std::uint64_t(std::count_if(m_links.begin(), m_links.end(), [](std::int32_t l) { return l > 0; }));
    if (m_noValidCameras < std::uint64_t(std::max(m_params.pclMinNoMatches, 0))) {
        log_error() << "Cluster generator: not enough initial valid cameras !";
        return false;
    }
    log_debug() << "Computing scores " << n << " cameras and " << m_inputTracks.size() << " tracks done in "
                << time::elapsed(start);
    return true;
}

bool ClusterGenerator::createClusters()
{
    m_clusters.clear();
    const auto start = time::now();
    const std::uint64_t n = m_inputCameras.size();
    const std::uint64_t maxSize = m_params.maxPhotosPerCluster;
    const std::uint64_t minSize = std::uint64_t(std::max(m_params.pclMinNoMatches, 0));
    if (m_noValidCameras > maxSize) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (m_links[i] != 0) {
                m_clusters.emplace_back(n);
                addCamera(m_clusters.back(), i);
            }
        const long count = long(m_clusters.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (long k = 0; k < count; ++k) {
            CameraVector& cluster = m_clusters[std::size_t(k)];
            if (expand(cluster, maxSize) < minSize)
                cluster.setFlag(0);
        }
        dropFlagged(m_clusters);
        // Of equal clusters only the last one stays.
        const long remaining = long(m_clusters.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (long i = 0; i < remaining; ++i)
            for (long j = i + 1; j < remaining; ++j)
                if (m_clusters[std::size_t(i)].equals(m_clusters[std::size_t(j)])) {
                    m_clusters[std::size_t(i)].setFlag(0);
                    break;
                }
        dropFlagged(m_clusters);
        log_debug() << "Creating " << m_clusters.size() << " clusters done in " << time::elapsed(start);
        return !m_clusters.empty();
    }
    CameraVector all(n);
    for (std::uint64_t i = 0; i < n; ++i)
        if (m_links[i] != 0)
            addCamera(all, i);
    m_clusters.push_back(all);
    m_coverage.reset();
    m_coverage.merge(m_clusters);
    return true;
}

bool ClusterGenerator::selectClusters()
{
    if (m_clusters.size() == 1)
        return true;
    const auto start = time::now();
    std::size_t a = 0, b = 0;
    std::uint32_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < m_clusters.size(); ++i)
        for (std::size_t j = i + 1; j < m_clusters.size(); ++j) {
            const std::uint32_t d = m_clusters[i].hammingDistance(m_clusters[j]);
            if (!found || d > best) {
                best = d;
                a = i;
                b = j;
                found = true;
            }
        }
    std::vector<std::size_t> selection;
    m_coverage.reset();
    if (found) {
        selection = {a, b};
        m_coverage.merge(m_clusters[a]);
        m_coverage.merge(m_clusters[b]);
    }
    const std::uint64_t maxSize = std::max<std::uint64_t>(m_params.maxPhotosPerCluster, 1);
    const std::uint64_t target = (m_noValidCameras - 1) / maxSize + 1;
    while (!m_clusters.empty() && selection.size() < target && m_coverage.getNoUniqueCameras() < m_noValidCameras) {
        std::size_t pick = 0;
        std::uint32_t most = 0;
        for (std::size_t k = 0; k < m_clusters.size(); ++k) {
            const std::uint32_t d = m_coverage.coverDistance(m_clusters[k]);
            if (d > most) {
                most = d;
                pick = k;
            }
        }
        selection.push_back(pick);
        m_coverage.merge(m_clusters[pick]);
    }
    for (std::size_t k : selection)
        m_clusters[k].setFlag(2);
    m_clusters.erase(std::remove_if(m_clusters.begin(), m_clusters.end(),
                                    [](const CameraVector& c) { return c.getFlag() != 2; }),
                     m_clusters.end());
    m_coverage.reset();
    m_coverage.merge(m_clusters);
    log_debug() << "Selecting " << m_clusters.size() << " clusters done in " << time::elapsed(start);
    return !m_clusters.empty();
}

bool ClusterGenerator::checkClusters()
{
    if (m_clusters.size() == 1)
        return true;
    const auto start = time::now();
    const std::uint64_t n = m_inputCameras.size();
    const std::size_t K = m_clusters.size();
    std::vector<std::vector<std::int32_t>> counters(K, std::vector<std::int32_t>(n, 0));
    std::vector<std::size_t> holding;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (m_links[i] == 0)
            continue;
        for (std::uint64_t j : m_linked[i]) {
            if (j <= i)
                continue;
            // Clusters that hold the link (i, j), in order: the p-th of them
            // has p earlier clusters that also hold it.
            holding.clear();
            for (std::size_t k = 0; k < K; ++k)
                if (m_clusters[k].getEdge(i, j) != 0)
                    holding.push_back(k);
            for (std::size_t p = 1; p < holding.size(); ++p) {
                counters[holding[p]][i] += std::int32_t(p);
                counters[holding[p]][j] += std::int32_t(p);
            }
        }
    }
    for (std::uint64_t j = 0; j < n; ++j) {
        if (m_links[j] == 0)
            continue;
        for (std::size_t k = 0; k < K; ++k)
            if (m_clusters[k].getCamera(j) != 0 && m_clusters[k].getNoLinks(j) == counters[k][j])
                removeCamera(m_clusters[k], j);
    }
    const std::uint64_t minSize = std::uint64_t(std::max(m_params.pclMinNoMatches, 0));
    m_clusters.erase(std::remove_if(m_clusters.begin(), m_clusters.end(),
                                    [&](const CameraVector& c) { return c.getNoUniqueCameras() < minSize; }),
                     m_clusters.end());
    m_coverage.reset();
    m_coverage.merge(m_clusters);
    log_debug() << "Checking " << m_clusters.size() << " clusters with " << m_coverage.getNoOverlapCameras()
                << " cameras done in " << time::elapsed(start);
    return !m_clusters.empty();
}

bool ClusterGenerator::finalizeClusters()
{
    const auto start = time::now();
    const std::uint64_t n = m_inputCameras.size();
    const std::size_t K = m_clusters.size();
    if (!inputsInRange())
        return false;
    const std::vector<std::uint64_t> local = localLookup();
    std::vector<std::set<std::uint64_t>> clusterCameras(K), cameraClusters(n), clusterTracks(K), neighbours(K);
    bool failed = false;
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < K; ++k)
            if (m_clusters[k].getCamera(i) > 0) {
                clusterCameras[k].insert(i);
                cameraClusters[i].insert(k);
            }
    const bool widthKnown = withCameraIndexType(m_cameras.size(), [&](auto type) {
        using T = decltype(type);
        const auto* tracks = dynamic_cast<const DenseTrackVectorT<T>*>(&m_tracks);
        if (!tracks) {
            log_error() << "Cluster generator: the dense tracks are not of the width of " << m_cameras.size()
                        << " cameras";
            failed = true;
            return;
        }
        std::set<std::uint64_t> touched;
        for (std::uint64_t track : m_inputTracks) {
            touched.clear();
            const T* cams = tracks->cameras(track);
            const std::uint64_t m = tracks->noCameras(track);
            for (std::uint64_t p = 0; p < m; ++p) {
                const std::uint64_t c = std::uint64_t(cams[p]);
                const std::uint64_t a = c < local.size() ? local[c] : kNone;
                if (a == kNone)
                    continue;
                for (std::uint64_t k : cameraClusters[a]) {
                    clusterTracks[k].insert(track);
                    touched.insert(k);
                }
            }
            for (auto k1 = touched.begin(); k1 != touched.end(); ++k1)
                for (auto k2 = std::next(k1); k2 != touched.end(); ++k2) {
                    neighbours[*k1].insert(*k2);
                    neighbours[*k2].insert(*k1);
                }
        }
    });
    if (!widthKnown || failed)
        return false;
    m_clusterIndices.assign(K, {});
    m_cameraIndices.assign(K, {});
    m_trackIndices.assign(K, {});
    for (std::size_t k = 0; k < K; ++k) {
        m_clusterIndices[k].assign(neighbours[k].begin(), neighbours[k].end());
        for (std::uint64_t i : clusterCameras[k])
            m_cameraIndices[k].push_back(m_inputCameras[i]);
        m_trackIndices[k].assign(clusterTracks[k].begin(), clusterTracks[k].end());
    }
    log_debug() << "Finalizing " << K << " clusters done in " << time::elapsed(start);
    return true;
}

} // namespace zomra::dense
