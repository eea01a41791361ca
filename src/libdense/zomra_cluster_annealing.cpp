// Step 3 of the cluster generator: simulated annealing of the selected
// clusters. A move takes one camera out of one cluster and puts one camera
// into the same cluster, so the number and the sizes of the clusters stay.

#include "libdense/zomra_cluster_generator.h"

#include "libdense/zomra_dense_camera.h"
#include "libdense/zomra_dense_proc_params.h"

#include <zomra/framework/Time.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace zomra::dense {

namespace {

constexpr std::uint64_t kIterations = 200000;
constexpr std::uint64_t kLogPeriod = 2000;
constexpr float kTemperatureScale = 0.1f;
constexpr float kCoverWeight = 100.0f;
constexpr float kLinkageWeight = 10.0f;
constexpr std::mt19937::result_type kSeed = 5489u;

// A number in [0, 1) from one output of the generator.
float draw(std::mt19937& g)
{
    const float r = float(g()) * 0x1p-32f;
    return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

// The first index whose share of the cumulative weight exceeds r; -1 when
// the weights sum to zero (nothing can be drawn).
long weightedDraw(const std::vector<float>& weights, std::size_t count, float r)
{
    float total = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        total += weights[i];
    if (!(total > 0.0f))
        return -1;
    float cumulative = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        cumulative += weights[i];
        if (cumulative / total > r)
            return long(i);
    }
    // Rounding can leave the last share a hair below r: the last index with
    // a weight then.
    for (std::size_t i = count; i-- > 0;)
        if (weights[i] > 0.0f)
            return long(i);
    return -1;
}

} // namespace

std::uint64_t ClusterGenerator::computeNoLinkedCameras(const std::vector<CameraVector>& list) const
{
    const std::uint64_t n = list.front().getNoCameras();
    std::uint64_t linked = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (m_links[i] == 0)
            continue;
        for (const CameraVector& c : list)
            if (c.getCamera(i) > 0 && c.getNoLinks(i) > 0)
                ++linked;
    }
    return linked;
}

float ClusterGenerator::computeNoLinks(const std::vector<CameraVector>& list) const
{
    const std::uint64_t n = list.front().getNoCameras();
    float links = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::int64_t sum = 0, k = 0;
        for (const CameraVector& c : list)
            if (c.getCamera(i) > 0 && c.getNoLinks(i) != 0) {
                sum += c.getNoLinks(i);
                ++k;
            }
        if (k > 0)
            links += float(sum) / float(k);
    }
    return links;
}

float ClusterGenerator::computeEnergy(const std::vector<CameraVector>& list, const CameraVector& coverage) const
{
    const std::uint64_t n = list.front().getNoCameras();
    const std::int32_t cap = std::int32_t(m_params.maxPhotosPerCluster) - 1;
    float W = 0.0f, A = 0.0f;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (m_links[i] == 0)
            continue;
        const std::int32_t t = std::max(std::min(m_links[i], cap), 1);
        const float w = 1.0f / float(t);
        W += w;
        std::int64_t k = 0, u = 0;
        for (const CameraVector& c : list)
            if (c.getCamera(i) > 0) {
                ++k;
                u += c.getNoLinks(i);
            }
        if (k > 0)
            A += float(u) * w / float(std::int64_t(t) * k);
    }
    const float V = float(m_noValidCameras);
    const float covered = float(coverage.getNoUniqueCameras());
    const std::uint64_t memberships = coverage.getNoOverlapCameras();
    const float linkage = memberships > 0 ? float(computeNoLinkedCameras(list)) / float(memberships) : 0.0f;
    const float connectivity = W > 0.0f ? A / W : 0.0f;
    return (1.0f - covered / V) * kCoverWeight + (1.0f - linkage) * kLinkageWeight + (1.0f - connectivity);
}

float ClusterGenerator::computeTemperature(std::uint64_t i, std::uint64_t total) const
{
    const float f = 1.0f - float(i) / float(total);
    return kTemperatureScale / float(m_noValidCameras) * f * f;
}

float ClusterGenerator::computeProbability(float eCurrent, float eCandidate, float temperature)
{
    if (eCandidate > eCurrent)
        return std::exp(-(eCandidate - eCurrent) / temperature);
    return 1.0f;
}

std::vector<CameraVector> ClusterGenerator::generateCandidate(const std::vector<CameraVector>& list,
                                                              const CameraVector& coverage,
                                                              std::vector<float>& weights, float r1, float r2,
                                                              float r3) const
{
    std::vector<CameraVector> candidate = list;
    const std::uint64_t n = list.front().getNoCameras();
    if (weights.size() < std::max<std::size_t>(n, list.size()))
        weights.resize(std::max<std::size_t>(n, list.size()), 0.0f);

    // The camera to take out: shared cameras far more often.
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t c = coverage.getCamera(i);
        weights[i] = float(c * c);
    }
    const long m = weightedDraw(weights, n, r1);
    if (m < 0)
        return candidate;

    // The cluster to take it from.
    for (std::size_t k = 0; k < candidate.size(); ++k)
        weights[k] = candidate[k].getCamera(std::uint64_t(m)) == 0 ? 0.0f
                                                                  : candidate[k].getScore(std::uint64_t(m)) + 1.0f;
    const long q = weightedDraw(weights, candidate.size(), r2);
    if (q < 0)
        return candidate;
    CameraVector& cluster = candidate[std::size_t(q)];
    removeCamera(cluster, std::uint64_t(m));

    // The camera to put in: linked to the cluster, rarely held elsewhere.
    for (std::uint64_t i = 0; i < n; ++i) {
        weights[i] = 0.0f;
        if (cluster.getCamera(i) != 0 || cluster.getNoLinks(i) <= 0)
            continue;
        const std::int64_t c = coverage.getCamera(i);
        weights[i] = cluster.getScore(i) / (float(cluster.getNoLinks(i)) * (float(c * c) + 1.0f));
    }
    const long a = weightedDraw(weights, n, r3);
    if (a < 0) {
        // No camera of the block is linked to what is left of the cluster:
        // the move is rejected and the list stays as it was.
        return list;
    }
    addCamera(cluster, std::uint64_t(a));
    return candidate;
}

ClusterGenerator::Statistics ClusterGenerator::statistics(const std::vector<CameraVector>& list,
                                                          const CameraVector& coverage) const
{
    Statistics s;
    s.covered = coverage.getNoUniqueCameras();
    s.memberships = coverage.getNoOverlapCameras();
    if (!list.empty()) {
        s.linked = computeNoLinkedCameras(list);
        s.links = computeNoLinks(list);
    }
    return s;
}

QString ClusterGenerator::statisticsText(const Statistics& s) const
{
    const float V = float(m_noValidCameras);
    const float cover = 100.0f * float(s.covered) / V;
    const float linkage = s.memberships > 0 ? float(s.linked) * 100.0f / float(s.memberships) : 0.0f;
    return QString::number(double(cover)) + QStringLiteral("% cover, ") + QString::number(double(linkage)) +
           QStringLiteral("% linkage, ") + QString::number(double(s.links / V)) +
           QStringLiteral(" links per camera");
}

void ClusterGenerator::displayStatistics() const
{
    const Statistics s = statistics(m_clusters, m_coverage);
    log_debug() << m_clusters.size() << " clusters with " << s.memberships << " cameras : " << statisticsText(s);
}

bool ClusterGenerator::optimizeClusters()
{
    const auto start = time::now();
    if (m_clusters.size() <= 1)
        return true;

    std::vector<CameraVector> current = m_clusters, best = m_clusters;
    CameraVector currentCoverage = m_coverage, bestCoverage = m_coverage;
    float currentEnergy = computeEnergy(current, currentCoverage);
    float bestEnergy = currentEnergy;
    Statistics stats = statistics(best, bestCoverage);

    std::mt19937 random(kSeed);
    std::vector<float> weights(std::max<std::size_t>(m_clusters.size(), m_cameras.size()), 0.0f);
    CameraVector candidateCoverage(m_coverage.getNoCameras());

    std::uint64_t i = 0;
    if (bestEnergy > 0.0f) {
        do {
            if (i % kLogPeriod == 0)
                log_debug() << i << " : " << bestEnergy << ", " << statisticsText(stats);
            const float r1 = draw(random), r2 = draw(random), r3 = draw(random);
            std::vector<CameraVector> candidate = generateCandidate(current, currentCoverage, weights, r1, r2, r3);
            candidateCoverage.reset();
            candidateCoverage.merge(candidate);
            const float candidateEnergy = computeEnergy(candidate, candidateCoverage);
            const float p =
                computeProbability(currentEnergy, candidateEnergy, computeTemperature(i, kIterations));
            const float r4 = draw(random);
            if (p > r4) {
                current = std::move(candidate);
                currentCoverage = candidateCoverage;
                if (candidateEnergy < bestEnergy) {
                    best = current;
                    bestCoverage = currentCoverage;
                    bestEnergy = candidateEnergy;
                    stats = statistics(best, bestCoverage);
                }
                currentEnergy = candidateEnergy;
            }
            ++i;
        } while (i < kIterations && bestEnergy > 0.0f);
    }
    m_clusters = std::move(best);
    m_coverage = bestCoverage;
    log_debug() << i << " : " << bestEnergy << ", " << statisticsText(stats);
    log_debug() << "Optimizing " << m_clusters.size() << " clusters with " << stats.memberships
                << " cameras done in " << time::elapsed(start);
    return true;
}

} // namespace zomra::dense
