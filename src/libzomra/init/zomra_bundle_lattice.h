#pragma once
// Bundle adjustment of cameras and tracks with GPS and GCP weights.

class QString;

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackVector;
class ProcCoordConverter;

namespace bundle {

// Optimises the cameras and tracks for `iterations` rounds, reporting its
// progress under `title`. False, with the failure recorded, when it failed.
bool bundleLatticeGPSGCP(Param& param, PointTrackVector& tracks, CameraImageVector& cameras,
                         const ProcCoordConverter& converter, int iterations, const QString& title);

} // namespace bundle
} // namespace zomra
