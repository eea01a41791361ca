#include "libzomra/init/zomra_project_merge.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_merge_processing.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/log/Log.h>

#include <QFileInfo>

#include <map>

namespace zomra {

namespace {

// The step-1 results of one merged project.
struct ProjectResults {
    std::size_t index = 0; // in the project list
    CameraImageVector cameras;
    ProcCoordConverter converter;
    PointTrackVector tracks;
    PointTrackControlVector controlPoints;
    bool sameOutCS = false;
    unsigned long projected = 0;
};

bool readResults(const Param& p, ProjectResults& r)
{
    if (!r.cameras.read(resultsCamerasPath(p)) || !r.converter.read(coordSystemsPath(p))
        || !r.tracks.read(resultsTracksPath(p), r.cameras.size()))
        return false;
    // A project without control points has no GCP file.
    const QString gcps = resultsGCPsPath(p);
    return !QFileInfo::exists(gcps) || r.controlPoints.read(gcps, &r.cameras);
}

} // namespace

bool mergeProjectResults(Param& param, const std::vector<Param>& projects, CameraImageVector& cameras,
                         PointTrackVector& tracks, const ProcCoordConverter& converter)
{
    // Everything is read first, so that a project that cannot be read
    // leaves the merged set as it was.
    std::vector<ProjectResults> results(projects.size());
    for (std::size_t p = 0; p < projects.size(); ++p) {
        ProjectResults& r = results[p];
        r.index = p;
        if (!readResults(projects[p], r)) {
            log_error() << "Cannot read the processing results of the project " << projects[p].name()
                        << " to merge.";
            return false;
        }
        r.sameOutCS = r.converter.outCS.equal(converter.outCS);
        log_debug() << "sameOutCS " << r.sameOutCS;
        for (PointTrackControl& c : r.controlPoints.controlPoints)
            if (c.fillHasProjected3dPosition(r.cameras) > 1)
                ++r.projected;
    }
    // Same output system first, each group by descending count; among equal
    // counts the later project first.
    std::vector<std::size_t> order;
    for (bool same : {true, false}) {
        std::multimap<unsigned long, std::size_t> group;
        for (const ProjectResults& r : results)
            if (r.sameOutCS == same)
                group.emplace(r.projected, r.index);
        for (auto it = group.rbegin(); it != group.rend(); ++it)
            order.push_back(it->second);
    }

    const gpsBias::GPSBias savedBias = cameras.gpsBias;
    MergeProcessing merger(param, cameras, tracks, converter);
    MergeProcessing::KnownPoints known;
    std::vector<int> marks(cameras.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        ProjectResults& r = results[order[k]];
        log_info() << "merge project " << static_cast<unsigned long>(r.index) << " " << projects[r.index].name();
        if (k == 0) {
            const RigidTransform3D out = rigidProc2rigidOut(r.cameras.gpsBias.bias.getBiasTransform(),
                                                            r.converter.outCS.offset);
            cameras.gpsBias.bias.setRigidTransform(rigidOut2rigidProc(out, converter.outCS.offset));
        }
        merger.mergeMTPCam(r.cameras, r.tracks, r.controlPoints, projects[r.index].roi(), r.converter, known, marks,
                           true);
        log_info() << "nrTracks " << static_cast<unsigned long>(tracks.tracks.size());
    }
    cameras.gpsBias = savedBias;
    return true;
}

} // namespace zomra
