#pragma once
// The closing report of step 1 with its exports, and the routines the
// processing entry points share.

#include <QString>

namespace zomra {

class CameraImageVector;
class Inputs;
class Param;
class ProcCoordConverter;
struct PointTrackControlVector;
struct PointTrackVector;

// Writes the quality report of step 1 (in the project's temporary directory,
// removed afterwards) and then, each only when the one before succeeded, the
// exports. A step that did not fail first measures the mean ground sampling
// distance of its tracks into the ortho options. True when report and exports were written. An exception is
// logged and gives false.
bool writeInitialReport(Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                        PointTrackVector& tracks, const PointTrackControlVector& controlPoints, const QString& title,
                        const QString& elapsed, bool failed);

// Lets the quality report name the processing-option template and tell
// whether the project has images with automatic sky masking.
void installReportHooks();

// Reports every image of the inputs, in order, as done to the progress service.
void markAllImagesDone(const Inputs& inputs);

} // namespace zomra
