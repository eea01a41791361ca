#pragma once
// Processing step 2: from step 1's calibrated cameras and tracks to the
// flagged, constrained and exported densified point clouds.
//
// The driver loads the calibrated images, derives the run parameters from
// the "dense" options and the processing area, builds the dense cameras and
// seed tracks, hands them to the densification worker (or the external
// matching route), then gives every raw dense file zeroed flags and group
// ids, constrains the points to the area and annotations, and exports the
// point-cloud formats the options select.

#include "libdense/zomra_cluster_stereo.h"

#include <zomra/framework/Worker.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;

namespace dense {
class DenseCamera;
class DenseProcParams;
class DenseTrackVector;
} // namespace dense

class DenseMatching : public Worker {
public:
    enum Step : std::int32_t {
        LoadCameras = 0,
        UpdateDenseProcParams = 1,
        AddFlagsAndGroupIds = 2,
        ConstrainPointCloud = 3,
        GenerateDenseOutputs = 4,
        CreateDenseCameras = 5,
        CreateDenseTracks = 6,
        DoDenseProcessing = 7,
        DoSGMProcessing = 8,
    };

    // The parameters must outlive the driver. A null stereo runs the
    // build's default one.
    explicit DenseMatching(const Param& param, std::shared_ptr<const dense::ClusterStereo> stereo = nullptr);
    ~DenseMatching() override;

    bool do_init(unsigned long& noSteps) override;
    bool do_step(unsigned long index) override;

    std::uint64_t getNoClusters() const { return m_noClusters; }
    const std::vector<Step>& steps() const { return m_steps; }
    const std::shared_ptr<dense::DenseProcParams>& procParams() const { return m_procParams; }
    const std::shared_ptr<std::vector<dense::DenseCamera>>& denseCameras() const { return m_denseCameras; }
    const std::shared_ptr<dense::DenseTrackVector>& denseTracks() const { return m_denseTracks; }

    bool loadCameras();
    bool updateDenseProcParams();
    bool addFlagsAndGroupIds() const;
    bool constrainPointCloud() const;
    bool generateDenseOutputs() const;
    bool createDenseCameras();
    bool createDenseTracks();
    bool doDenseProcessing();
    bool doSGMProcessing();

private:
    using MaskImage = Eigen::Matrix<std::uint8_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    const Param& m_param;
    std::shared_ptr<const dense::ClusterStereo> m_stereo;
    std::shared_ptr<CameraImageVector> m_cameras;
    std::shared_ptr<dense::DenseProcParams> m_procParams;
    std::shared_ptr<std::vector<dense::DenseCamera>> m_denseCameras;
    std::shared_ptr<dense::DenseTrackVector> m_denseTracks;
    std::uint64_t m_noClusters = 0;
    std::vector<Step> m_steps;
    std::map<QString, std::unique_ptr<MaskImage>> m_globalMasks;
    std::map<QString, MaskImage*> m_maskViews;
};

} // namespace zomra
