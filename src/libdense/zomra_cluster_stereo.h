#pragma once
// The per-cluster stereo as the group processing sees it: one call per
// cluster that densifies the cluster's cameras from its seed tracks and
// leaves the cluster's dense point file (clusterRawPath) and visibility file
// (clusterDataPath, camera indices of the run's width) in the temporary
// folder. The patch-based stereo is one implementation; this build carries
// none, and the default stage fails with a coded failure.

#include <zomra/geom/Geom3d.h>

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zomra::dense {

class DenseCamera;
class DenseProcParams;
class DenseTrackVector;
class InverseTransformLut;

using InverseTransformLutMap = std::map<std::uint64_t, std::shared_ptr<InverseTransformLut>>;

// Everything one cluster's densification reads. The cluster's cameras and
// seed tracks are in its index file (clusterIndexPath).
struct ClusterJob {
    const DenseProcParams& params;
    const std::vector<DenseCamera>& cameras;
    const DenseTrackVector& tracks;
    const InverseTransformLutMap& tables;
    QString group;
    std::uint64_t cluster = 0;
    std::uint64_t noClusters = 0;
    // Bytes per camera index in the visibility file: 1, 2 or 4.
    std::uint32_t indexWidth = 1;
};

// What a densified cluster produced.
struct ClusterResult {
    std::uint64_t noPoints = 0;
    std::uint64_t noIndices = 0;
    geom3d::TBox<float> box;
};

class ClusterStereo {
public:
    enum class Outcome {
        Densified, // points written; result filled
        NoPoints,  // nothing dense came out of this cluster; the group goes on
        Failed     // the stage cannot run; the failure is recorded, the run stops
    };

    virtual ~ClusterStereo();
    virtual Outcome process(const ClusterJob& job, ClusterResult& result) const = 0;
};

// The stereo of a build without one: every call records the coded failure
// "Patch-based multi-view stereo is not available in this build." and fails.
class UnavailableClusterStereo : public ClusterStereo {
public:
    Outcome process(const ClusterJob& job, ClusterResult& result) const override;
};

// The stereo a run uses when none is given.
std::shared_ptr<const ClusterStereo> defaultClusterStereo();

} // namespace zomra::dense
