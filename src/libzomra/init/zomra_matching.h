#pragma once
// Image pairs, keypoint matching, raw tracks and rematching of step 1.

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Each returns false, with the failure recorded, when its work failed.
bool generateImagePairs(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras);
bool matchImagePairs(Param& param, CameraImageVector& cameras);
bool buildRawTracks(Param& param, CameraImageVector& cameras);

// Matches the calibrated cameras again along the tracks; true when the
// cameras or tracks changed. Throws std::runtime_error when it cannot run.
bool rematchTracks(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                   PointTrackVector& tracks, PointTrackControlVector& controlPoints);

} // namespace zomra
