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

// Poses `image` (index `cameraIndex`) at its geotag, turned so that its ray
// of the manual tie point `tiePoint` meets the point's 3D position; the turn
// about that ray is the histogram-weighted mean angle, over `bins` equal
// angle bins, of the share of `points` (the camera's observations of the
// calibrated `tracks`) that reproject within sqrt(2) keypoint scales. The
// grade: 0 no pose (no geotag, the tie point is not marked in the camera,
// or no turn gives a single inlier; the pose is then as before), 1 a weak
// pose, 2 a reliable one (inlier ratio above 0.8 and excess kurtosis of the
// histogram above 4). `inliers` receives the tracks that agree with the
// pose. The calibrated flag is left alone.
int calByRotationHistogram(unsigned long cameraIndex, CameraImage& image, const PointTrackControl& tiePoint,
                           const PointTrackVector& tracks, const UncalibTrackObservations& points,
                           const ProcCoordConverter& converter, unsigned long bins,
                           std::vector<unsigned long>& inliers);

} // namespace zomra
