#pragma once
// Single cameras posed against 3D points that already exist: the cameras
// calibration left out, resected from the tracks they see; one uncalibrated
// camera posed from manual tie points (more than three by a 3D-2D
// resection, exactly three by P3P) or, with a geotag, from one manual tie
// point by a histogram of the turn about its ray.
//
// Everything runs on the caller's thread; the solvers write every pose they
// find into the camera at once.

#include "libzomra/coord/zomra_point_track_control.h"

#include <zomra/camera/CameraPose3D2D.h>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {

class CameraImage;
class CameraImageVector;
class PointTrackStructVector;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// The observations of one camera matched to tracks: track index ->
// observation in that camera.
using UncalibTrackObservations = std::map<std::uint64_t, CalibratedImagePoint>;

class OptimiseCamera3D2D : public CameraPose3D2D
{
public:
    using CameraPose3D2D::CameraPose3D2D;

    // One measurement per track that has an entry in `observations`, in
    // track order: the track's position, the entry's position and ray, and
    // `weight` (when negative: the track's observation count - 1).
    void addMeasurementsFromUncalibTracks(unsigned long cameraIndex, const PointTrackVector& tracks,
                                          const UncalibTrackObservations& observations, double weight);
};

namespace add_cameras {

// Poses camera `cameraIndex` from the control points with a projected
// position marked in it (weight: their observation count - 1) and the
// matched tracks (weight 0). False when the solver's initialisation fails;
// the camera then keeps the pose it had. On success the outputs hold the
// tracks and the control points that agree with the pose (normalised error
// below 5).
bool addCamera3D2D(unsigned long cameraIndex, CameraImageVector& cameras, PointTrackControlVector& controls,
                   const PointTrackVector& tracks, const UncalibTrackObservations& observations,
                   std::vector<unsigned long>& trackInliers, std::vector<unsigned long>& controlInliers);

// Poses `camera` (index `cameraIndex`) by P3P from the first three control
// points with a projected position marked in it; among the solutions the one
// with most matched tracks within sqrt(2) keypoint scales wins. False (pose
// and inliers unchanged) with fewer than three such points, collinear
// points, or no solution with an inlier.
bool addCameraP3P(unsigned long cameraIndex, CameraImage& camera, const PointTrackControlVector& controls,
                  const PointTrackVector& tracks, const UncalibTrackObservations& observations,
                  std::vector<unsigned long>& trackInliers);

// Adds enabled, uncalibrated cameras that see more than 25 raw observations
// linked to the tracks: each is resected from those tracks (starting at its
// geotag), its observations within 16 px join the tracks, and with at least
// 10 of them it is calibrated and the tracks are extended from the raw
// tracks. At most eleven attempts; a camera is tried once. A failed attempt
// leaves the camera uncalibrated with the pose it had.
void addCamerasWithPosition(const ProcCoordConverter& converter, PointTrackStructVector& rawTracks,
                            CameraImageVector& cameras, PointTrackVector& tracks);

} // namespace add_cameras
} // namespace zomra
