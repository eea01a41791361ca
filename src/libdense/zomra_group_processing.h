#pragma once
// Densification of one image group: the group's cameras are split into
// clusters that fit in memory (one cluster index file each), every cluster
// is densified by the per-cluster stereo, one after another in cluster
// order, and the clusters' points are tiled into the group's part files.
//
// When the group's cameras that see a seed track fit into one cluster
// (maxPhotosPerCluster), the group is that cluster. Otherwise the cameras
// are cut into blocks connected by shared seed tracks, and every block of
// at least pclMinNoMatches cameras is clustered by the cluster generator;
// cluster numbers run on over the blocks.

#include "libdense/zomra_cluster_stereo.h"

#include <zomra/framework/Worker.h>
#include <zomra/geom/Geom3d.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra::dense {

class GroupProcessing : public Worker {
public:
    struct Step {
        enum StepType : std::int32_t { CreateClusters = 0, ProcessClusters = 1, FinalizeClusters = 2 };
        StepType type;
    };

    // Every reference must outlive the worker. A null stereo runs the
    // build's default one.
    GroupProcessing(const DenseProcParams& params, const std::vector<DenseCamera>& cameras,
                    const DenseTrackVector& tracks, const InverseTransformLutMap& tables, const QString& group,
                    std::shared_ptr<const ClusterStereo> stereo = nullptr);
    ~GroupProcessing() override;

    bool do_init(unsigned long& count) override;
    bool do_step(unsigned long index) override;

    std::uint64_t getNoClusters() const { return m_noClusters; }
    std::uint64_t getNoPoints() const { return m_noPoints; }
    std::uint64_t getNoIndices() const { return m_noIndices; }
    const geom3d::TBox<float>& getBox() const { return m_box; }
    QString getStatusMessage(const QString& message) const;

    bool createClusters();
    bool processClusters();
    bool finalizeClusters();

private:
    template <class T>
    bool createClustersT();
    bool writeClusterIndex(std::uint64_t cluster, const std::vector<std::uint64_t>& cameras,
                           const std::vector<std::uint64_t>& tracks,
                           const std::vector<std::uint64_t>& clusters) const;

    const DenseProcParams& m_params;
    const std::vector<DenseCamera>& m_cameras;
    const DenseTrackVector& m_tracks;
    const InverseTransformLutMap& m_tables;
    QString m_group;
    std::shared_ptr<const ClusterStereo> m_stereo;
    std::uint64_t m_noClusters = 0;
    std::uint64_t m_noPoints = 0;
    std::uint64_t m_noIndices = 0;
    geom3d::TBox<float> m_box;
    std::vector<Step> m_steps;
};

} // namespace zomra::dense
