#pragma once
// Log lines of the GCP georeferencing: each geotag against its camera's
// computed position, each control point's surveyed against its computed
// position, with the 3D differences in the processing frame.

namespace zomra {

class CameraImageVector;
class ProcCoordConverter;
struct PointTrackControlVector;

namespace gcpProcessingLog {

void cameraLogOutput(const CameraImageVector& cameras, const ProcCoordConverter& converter);
void gcpLogOutput1(const PointTrackControlVector& controls, const ProcCoordConverter& converter);
void gcpLogOutput2(const CameraImageVector& cameras, const PointTrackControlVector& controls,
                   const ProcCoordConverter& converter);

} // namespace gcpProcessingLog
} // namespace zomra
