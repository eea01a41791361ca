#pragma once
// The densification worker of step 2: widens the densification area,
// builds the inverse-distortion tables of the valid cameras' models, sizes
// the work to the memory (the limits written back into the run
// parameters) and densifies every selected image group, adding up the
// groups' counts and boxes.

#include "libdense/zomra_cluster_stereo.h"

#include <zomra/framework/Worker.h>
#include <zomra/geom/Geom3d.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra::dense {

class DenseProcessing : public Worker {
public:
    struct Step {
        enum StepType : std::int32_t {
            ExtendArea = 0,
            CreateInverseTransformLuts = 1,
            CheckMemoryUsage = 2,
            ProcessGroups = 3,
            Done = 4,
        };
        StepType type;
    };

    // Every reference must outlive the worker; the parameters receive the
    // widened area and the limits of the memory check. A null stereo runs
    // the build's default one.
    DenseProcessing(DenseProcParams& params, const std::vector<DenseCamera>& cameras, const DenseTrackVector& tracks,
                    std::shared_ptr<const ClusterStereo> stereo = nullptr);
    ~DenseProcessing() override;

    // Creates the data folder, empties the temporary folder, five steps.
    bool do_init(unsigned long& count) override;
    bool do_step(unsigned long index) override;
    bool clean() { return true; }

    std::uint64_t getNoClusters() const { return m_noClusters; }
    std::uint64_t getNoPoints() const { return m_noPoints; }
    std::uint64_t getNoIndices() const { return m_noIndices; }
    const geom3d::TBox<float>& getBox() const { return m_box; }
    const InverseTransformLutMap& tables() const { return m_tables; }

    // Moves every vertex of the area outwards along its corner's bisector
    // by a tenth of the mean radius and keeps the union with the old area;
    // set altitude limits move by the same amount. Refuses an area of fewer
    // than three distinct vertices.
    bool extendArea();
    bool createInverseTransformLuts();
    // The memory model; false when not even pclMinNoMatches photos fit or
    // no camera is valid; throws std::runtime_error without dense tracks.
    bool checkMemoryUsage();
    bool processGroups();

private:
    template <class T>
    bool checkMemoryUsageT();

    DenseProcParams& m_params;
    const std::vector<DenseCamera>& m_cameras;
    const DenseTrackVector& m_tracks;
    std::shared_ptr<const ClusterStereo> m_stereo;
    InverseTransformLutMap m_tables;
    std::uint64_t m_noClusters = 0;
    std::uint64_t m_noPoints = 0;
    std::uint64_t m_noIndices = 0;
    geom3d::TBox<float> m_box;
    std::vector<Step> m_steps;
};

} // namespace zomra::dense
