#pragma once
// The text result files of step 1: calibrated camera parameters and tie-point
// measurements for outside photogrammetry programs.

#include <map>
#include <memory>

class QString;

namespace zomra {

class AbstractCamera;
class CameraImageVector;
class Param;
class ProcCoordConverter;
struct PointTrackControlVector;
struct PointTrackVector;

namespace calibrationUncertainties {
class CalibrationUncertaintiesReport;
}

// Reads the uncertainty report of a covariance file (absolute or relative
// uncertainties). False, with `report` empty, when the file is missing,
// unreadable or damaged; nothing is logged here.
bool readUncertaintyReport(calibrationUncertainties::CalibrationUncertaintiesReport& report, const QString& path);

// Camera positions and orientations, position errors, image positions,
// projection matrices and camera parameters in the parameter folder. The
// position and orientation sigmas come from `uncertainties`; an image it
// holds nothing for gets -1 for each (written in degrees for the angles). A
// file that cannot be written is logged as an error and skipped; false when
// one was skipped.
bool writeCalibrationResults(const Param& param, const ProcCoordConverter& converter,
                             const std::map<unsigned long, std::shared_ptr<AbstractCamera>>& models,
                             const CameraImageVector& cameras, const PointTrackControlVector& controlPoints,
                             const calibrationUncertainties::CalibrationUncertaintiesReport& uncertainties);

// The image measurements of the tie points flagged for the bundle and of the
// control points in four text formats. A file that cannot be written is
// logged as an error; a stop request leaves the files incomplete and is
// logged. False when a file is missing or incomplete.
bool writeMatchesDistributed(const Param& param, const CameraImageVector& cameras, const PointTrackVector& tracks,
                             const PointTrackControlVector& controlPoints);

// Both of the above when the export of camera parameters is on: reads the
// absolute uncertainties (a missing or damaged file is logged and leaves the
// sigmas at -1), thins the tie points for export, renumbers tracks and
// control points, writes the files. True when the option is off or every file was written.
bool saveParameters(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                    PointTrackVector& tracks, PointTrackControlVector& controlPoints);

// The tie points seen in at least 2 and in at least 3 images as two LAS
// files, unless that export is off. False, logged, when one cannot be
// written.
bool saveTracks(const Param& param, const ProcCoordConverter& converter, const PointTrackVector& tracks);

} // namespace zomra
