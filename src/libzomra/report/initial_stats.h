#pragma once
// Statistics the step-1 quality report gathers before it writes its
// sections: the control-point errors and the rolling-shutter summary.

#include "libzomra/coord/control_points_stats.h"

#include <Eigen/Core>

namespace zomra {

class CameraImageVector;
class ProcCoordConverter;
struct PointTrackControlVector;

// Medians over the calibrated, enabled images with a motion model.
struct RollingShutterSummary
{
    bool valid = false;        // at least 10 values in each list
    double displacement = 0.0; // camera displacement during the readout
    double readoutTime = 0.0;  // seconds
    double speed = 0.0;        // length units per second
};

// The plain and the re-weighted statistics of the control points (the
// controls keep the re-weighted errors); gcpError becomes the mean of the
// three standard deviations of the re-weighted GCP errors when each axis
// has at least two samples, and is left as it was otherwise.
void computeGeolocationStats(const CameraImageVector& cameras, const ProcCoordConverter& converter,
                             PointTrackControlVector& controls, StatsControlPoints& plain,
                             StatsControlPoints& reweighted, double& gcpError);

// computeGeolocationStats, then, when there are control points: the GCP
// counts (element 0 the 2D, element 1 the 3D GCPs that counted), the error
// summary of the controls, and the check points appended to `checkPoints`
// with their own error summary.
void computeGeolocationStatsLegacy(const CameraImageVector& cameras, const ProcCoordConverter& converter,
                                   PointTrackControlVector& controls, PointTrackControlVector& checkPoints,
                                   double& gcpError, StatsControlPoints& plain, StatsControlPoints& reweighted,
                                   Eigen::Vector2i& gcpCounts);

// Median speed (from consecutive images' positions and capture times),
// readout displacement and readout time; invalid with fewer than 10 values
// in any list.
RollingShutterSummary computeRollingShutterData(const CameraImageVector& cameras);

} // namespace zomra
