#pragma once
// Georeferencing of step 1: moving the reconstruction onto the GCPs and
// geotags, and the track colours from the thumbnails.

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Moves cameras, tracks and control points into the geographic frame;
// `type` 1 for the standard route, 2 for the relative pipeline. False, with
// the failure recorded, when it failed.
bool processGCPs(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras, PointTrackVector& tracks,
                 PointTrackControlVector& controlPoints, int type);

// Colours the tracks from the image thumbnails. False, with the failure
// recorded, when it failed.
bool colorizeTracksWithThumbnails(const Param& param, const CameraImageVector& cameras, PointTrackVector& tracks);

} // namespace zomra
