#pragma once
// Splits the cameras of one image block into overlapping clusters of at
// most maxPhotosPerCluster and at least pclMinNoMatches cameras, the unit of
// work of the per-cluster stereo.
//
// A worker of six steps: pair scores of the cameras from the tracks they
// share; one greedily grown cluster per valid camera; a covering selection
// of those; simulated annealing that moves cameras between the selected
// clusters (zomra_cluster_annealing.cpp); pruning of cameras whose links are
// already inside earlier clusters; and the per-cluster lists of dense
// cameras, dense tracks and neighbouring clusters.
//
// Terms: n is the number of cameras of the block, a camera's local index
// its position in the input camera list. N(a, b) is the number of input
// tracks both see, S(a, b) their pair score. Two cameras are linked when
// they share at least 10 tracks; L(i) is the number of cameras linked to i,
// a camera is valid when L(i) > 0, V is the number of valid cameras.
//
// The result does not depend on the number of threads: the parallel loops
// write disjoint entries, and the annealing draws from a fixed seed.

#include "libdense/zomra_camera_vector.h"

#include <zomra/framework/Worker.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra::dense {

class DenseCamera;
class DenseProcParams;
class DenseTrackVector;

class ClusterGenerator : public Worker
{
public:
    enum Step : std::int32_t {
        ComputeScores = 0,
        CreateClusters = 1,
        SelectClusters = 2,
        OptimizeClusters = 3,
        CheckClusters = 4,
        FinalizeClusters = 5,
    };

    // Every reference must outlive the generator, which changes none of
    // them. cameraIndices are the dense-camera indices of the block's
    // cameras, trackIndices the dense tracks to use.
    ClusterGenerator(const DenseProcParams& params, const std::vector<DenseCamera>& cameras,
                     const DenseTrackVector& tracks, const std::vector<std::uint64_t>& cameraIndices,
                     const std::vector<std::uint64_t>& trackIndices, const QString& group);
    ~ClusterGenerator() override;

    // The six steps in order.
    bool do_init(unsigned long& steps) override;
    bool do_step(unsigned long i) override;

    std::uint64_t getNoClusters() const { return m_clusters.size(); }
    // Filled by the last step: the neighbouring clusters, the dense cameras
    // and the dense tracks of cluster k, each in ascending order.
    const std::vector<std::uint64_t>& getClusterIndices(std::uint64_t k) const { return m_clusterIndices[k]; }
    const std::vector<std::uint64_t>& getCameraIndices(std::uint64_t k) const { return m_cameraIndices[k]; }
    const std::vector<std::uint64_t>& getTrackIndices(std::uint64_t k) const { return m_trackIndices[k]; }

    // The progress text of the message for this generator's group.
    QString getStatusMessage(const QString& message) const;

    // Adds camera c to (removes it from) the cluster and keeps the cluster's
    // scores and links of the cameras linked to c in step.
    void addCamera(CameraVector& cluster, std::uint64_t c) const;
    void removeCamera(CameraVector& cluster, std::uint64_t c) const;
    // Grows the cluster towards the linked camera of the highest score until
    // it holds maxSize cameras or no linked camera is left; returns its size.
    std::uint64_t expand(CameraVector& cluster, std::uint64_t maxSize) const;

    bool computeScores();
    bool createClusters();
    bool selectClusters();
    bool optimizeClusters();
    bool checkClusters();
    bool finalizeClusters();

    // Annealing (lists must not be empty).
    float computeEnergy(const std::vector<CameraVector>& list, const CameraVector& coverage) const;
    std::uint64_t computeNoLinkedCameras(const std::vector<CameraVector>& list) const;
    float computeNoLinks(const std::vector<CameraVector>& list) const;
    float computeTemperature(std::uint64_t i, std::uint64_t total) const;
    static float computeProbability(float eCurrent, float eCandidate, float temperature);
    // The list with one camera moved out of one cluster and one camera put
    // in; the list unchanged when the cluster has no linked camera to take
    // in. weights: at least max(n, number of clusters) entries, overwritten.
    std::vector<CameraVector> generateCandidate(const std::vector<CameraVector>& list, const CameraVector& coverage,
                                                std::vector<float>& weights, float r1, float r2, float r3) const;
    // Logs the statistics of the current clusters at debug level.
    void displayStatistics() const;

    // State between the steps.
    std::uint64_t getNoValidCameras() const { return m_noValidCameras; }
    const std::vector<CameraVector>& clusters() const { return m_clusters; }
    const CameraVector& coverage() const { return m_coverage; }
    const Eigen::MatrixXf& pairScores() const { return m_scores; }
    const Eigen::MatrixXi& sharedTracks() const { return m_sharedTracks; }
    const std::vector<std::int32_t>& linkCounts() const { return m_links; }

private:
    struct Statistics {
        std::uint64_t covered = 0;
        std::uint64_t memberships = 0;
        std::uint64_t linked = 0;
        float links = 0.0f;
    };
    Statistics statistics(const std::vector<CameraVector>& list, const CameraVector& coverage) const;
    QString statisticsText(const Statistics& s) const;
    // Local index per dense camera, kNone for cameras outside the block.
    std::vector<std::uint64_t> localLookup() const;
    bool inputsInRange() const;

    const DenseProcParams& m_params;
    const std::vector<DenseCamera>& m_cameras;
    const DenseTrackVector& m_tracks;
    const std::vector<std::uint64_t>& m_inputCameras;
    const std::vector<std::uint64_t>& m_inputTracks;
    QString m_group;
    std::uint64_t m_noValidCameras = 0;
    std::vector<CameraVector> m_clusters;
    CameraVector m_coverage;
    std::vector<std::vector<std::uint64_t>> m_clusterIndices;
    std::vector<std::vector<std::uint64_t>> m_cameraIndices;
    std::vector<std::vector<std::uint64_t>> m_trackIndices;
    Eigen::MatrixXf m_scores;
    Eigen::MatrixXi m_sharedTracks;
    std::vector<std::int32_t> m_links;
    // Per camera, the cameras linked to it in ascending order.
    std::vector<std::vector<std::uint64_t>> m_linked;
    std::vector<Step> m_steps;
};

} // namespace zomra::dense
