#include "libdense/zomra_cluster_stereo.h"

#include "libzomra/report/zomra_stage_failure.h"

namespace zomra::dense {

ClusterStereo::~ClusterStereo() = default;

ClusterStereo::Outcome UnavailableClusterStereo::process(const ClusterJob&, ClusterResult&) const
{
    failStageNotBuilt("Patch-based multi-view stereo");
    return Outcome::Failed;
}

std::shared_ptr<const ClusterStereo> defaultClusterStereo()
{
    return std::make_shared<UnavailableClusterStereo>();
}

} // namespace zomra::dense
