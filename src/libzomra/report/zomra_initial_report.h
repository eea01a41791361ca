#pragma once
// The step-1 quality report, its exports and the uncertainties it shows.

class QString;

namespace zomra {

class CameraImageVector;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;

// Computes the uncertainties of cameras, tracks and control points. False,
// with the failure recorded, when it failed.
bool computeUncertainties(Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                          PointTrackControlVector& controlPoints, const ProcCoordConverter& converter);

// Writes the full quality report of step 1 with its title and processing
// time. False, with the failure recorded, when it could not be written.
bool writeInitialQualityReport(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                               const PointTrackVector& tracks, const PointTrackControlVector& controlPoints,
                               const QString& title, const QString& elapsed, bool failed);

// The exports of step 1: parameters, undistorted cameras, tracks. False,
// with the failure recorded, when one failed.
bool saveInitialExports(const Param& param, const CameraImageVector& cameras, const PointTrackVector& tracks,
                        const PointTrackControlVector& controlPoints);

} // namespace zomra
