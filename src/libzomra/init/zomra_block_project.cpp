// A calibrated block saved as a project of its own, in the "blocks" folder of
// the source project's step-1 directory, for inspection.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/log/Log.h>

#include <QFileInfo>

namespace zomra {

namespace {

template <class Selection>
bool saveBlock(const QString& path, const Param& param, const CameraImageVector& cams, const PointTrackVector& tracks,
               const impl::IsInSet<Selection>& selected)
{
    log_debug() << "start save block";
    Param block(param);
    block.setName(QFileInfo(path).fileName());
    block.setWorkspace(initialDir(param) + QStringLiteral("blocks"));

    std::vector<CameraImage> taken;
    std::vector<int> newIndex(cams.size(), -1);
    for (std::size_t i = 0; i < cams.size(); ++i)
        if (selected(i) && cams[i].isCal) {
            newIndex[i] = static_cast<int>(taken.size());
            taken.push_back(cams[i]);
        }
    const CameraImageVector blockCams(taken);

    Inputs& inputs = block.inputs();
    for (std::size_t i = std::min(newIndex.size(), inputs.images.size()); i-- > 0;)
        if (newIndex[i] < 0)
            inputs.removeImage(i);

    PointTrackVector blockTracks;
    blockTracks.tracks.reserve(tracks.tracks.size());
    for (const PointTrack& t : tracks.tracks) {
        PointTrack copy(t);
        copy.points.clear();
        for (const CalibratedImagePoint& o : t.points)
            if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < newIndex.size() &&
                newIndex[static_cast<std::size_t>(o.cam)] >= 0) {
                CalibratedImagePoint moved = o;
                moved.cam = newIndex[static_cast<std::size_t>(o.cam)];
                copy.points.push_back(moved);
            }
        blockTracks.tracks.push_back(std::move(copy));
    }

    inputs.recalcOutCS();
    const QString projectPath = block.workspaceDir() + block.name() + QStringLiteral(".zrd");
    log_debug() << "Saving block as " << projectPath;
    if (!makeFirstStepDirs(block))
        return false;
    const ProcCoordConverter& converter = inputs;
    return block.saveToFile(projectPath) && converter.write(coordSystemsPath(block)) &&
           blockCams.write(resultsCamerasPath(block)) && blockTracks.write(resultsTracksPath(block));
}

} // namespace

bool InitialProcessing::saveBlockAsProject(const QString& path, const Param& param, const CameraImageVector& cams,
                                           const PointTrackVector& tracks)
{
    return saveBlock(path, param, cams, tracks, impl::IsInSet<bool>());
}

bool InitialProcessing::saveBlockAsProject(const QString& path, const Param& param, const CameraImageVector& cams,
                                           const PointTrackVector& tracks, const std::vector<int>& blockIds)
{
    return saveBlock(path, param, cams, tracks, impl::IsInSet<std::vector<int>>(blockIds));
}

bool InitialProcessing::saveBlockAsProject(const QString& path, const Param& param, const CameraImageVector& cams,
                                           const PointTrackVector& tracks, const std::vector<bool>& selection)
{
    return saveBlock(path, param, cams, tracks, impl::IsInSet<std::vector<bool>>(selection));
}

} // namespace zomra
