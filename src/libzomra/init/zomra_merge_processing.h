#pragma once
// Merging of calibrated blocks into one camera set and track list.
//
// Each block (cameras, tracks, control points in a frame of its own) is
// aligned onto what has been merged so far by a similarity fitted to the
// control points it shares with the merged set (by label) and the cameras
// it shares with it (by image path); with fewer than three such pairs the
// GPS biases of both camera sets give the transform. The merged camera set
// holds one camera per project image, at the image's index in the inputs.
//
// The merger references the parameters, the merged cameras and tracks
// (they must outlive it) and is used by one thread at a time.

#include "libzomra/coord/zomra_proc_coord_converter.h"

#include <zomra/math/Random.h>

#include <Eigen/Core>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace zomra {

class CameraImageVector;
class Param;
class RegionOfInterest;
class RigidTransform3D;
struct PointTrackControlVector;
struct PointTrackVector;

class MergeProcessing
{
public:
    // Control-point label -> position in the merged processing frame.
    using KnownPoints = std::map<QString, Eigen::Vector3d>;

    MergeProcessing(Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                    const ProcCoordConverter& converter);
    ~MergeProcessing();
    MergeProcessing(const MergeProcessing&) = delete;
    MergeProcessing& operator=(const MergeProcessing&) = delete;

    // The transform carrying the block's frame onto the merged frame: true
    // when fitted to 3 or more pairs, false when the GPS biases gave it.
    // `marks` has one entry per project image: 1 when a calibrated camera of
    // it was merged, -1 otherwise.
    bool computeRigidTransform3D(const CameraImageVector& blockCameras, const PointTrackControlVector& blockControls,
                                 const ProcCoordConverter& blockConverter, const KnownPoints& known,
                                 const std::vector<int>& marks, RigidTransform3D& transform);

    // Aligns the block (changed in place), copies its new cameras into the
    // merged set, appends its tracks (re-triangulated when it shares
    // cameras with the merged set) and records the positions of its new
    // control points. False, nothing changed, when fewer than three pairs
    // exist and `force` is not set. Observations of block cameras whose
    // image is not among the project images are dropped.
    bool mergeMTPCam(CameraImageVector& blockCameras, PointTrackVector& blockTracks,
                     PointTrackControlVector& blockControls, const std::shared_ptr<RegionOfInterest>& roi,
                     const ProcCoordConverter& blockConverter, KnownPoints& known, std::vector<int>& marks,
                     bool force);

    // The step-1 block merge: reads the block files of the project, orders
    // them (georeferenced and control-point-rich blocks first), merges them
    // one by one, makes the tracks consistent, filters weak cameras and
    // writes the result cameras and tracks. False when there is no block
    // file, or when a result file could not be written (logged). A block
    // file that cannot be read is logged and skipped.
    bool mergeClusters();

    // Appends the tracks and copies every calibrated, enabled camera i into
    // merged camera i (cameras beyond the merged set are ignored).
    void mergeSame(const CameraImageVector& cameras, const PointTrackVector& tracks);

private:
    Param& m_param;
    CameraImageVector& m_cameras;
    PointTrackVector& m_tracks;
    ProcCoordConverter m_converter;
    Random m_random;
};

} // namespace zomra
