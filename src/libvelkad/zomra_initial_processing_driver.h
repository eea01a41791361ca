#pragma once
// Step 1 (initial processing) of the open project: the chain of stages from
// the images to calibrated cameras, tracks and the report, with its stage
// numbers, stop polls, failure codes and exception guard.

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <zomra/framework/Time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zomra {

class FeatureManager;
class Param;

// What step 1 works on during one run; the stages change it in place.
struct InitialWorkingSet {
    explicit InitialWorkingSet(Param& p) : param(p) {}
    Param& param;
    CameraImageVector cameras;
    PointTrackControlVector controlPoints;
    ProcCoordConverter converter;
    PointTrackVector tracks;
    // The keypoints of every image, from the keypoint stage.
    std::shared_ptr<FeatureManager> features;
    // The images whose keypoints the keypoint stage extracted in this run.
    std::vector<std::uint32_t> newKeypointImages;
    MatchSet matches; // the image pairs of stage 1 with their matches
    // The verified relations of the pairs of `matches` (same indices) when
    // matching is geometrically verified; empty otherwise.
    TwoImageRelationMatrix relations;
    time::TimePoint runStart{};
};

// The outcome of a stage: go on, fail the run (closing with its report), or
// end the run at once without report.
enum class StageResult { Ok, Failed, Abort };

// The stages of step 1 in the order the driver runs them. A stage that fails
// has recorded its failure code itself.
struct InitialStages {
    using Stage = std::function<StageResult(InitialWorkingSet&)>;
    Stage setup;          // inputs, cameras, control points, early checks
    Stage keypoints;      // stage 0
    Stage pairs;          // stage 1
    Stage matching;       // stage 1
    Stage rawTracks;      // stage 1
    Stage calibration;    // stage 2
    // Instead of pairs, matching, raw tracks and calibration when the
    // relative pipeline is chosen (after stage 1 is set).
    Stage relativePipeline;
    Stage rollingShutter; // stage 2
    Stage rematch;        // stage 3, when the rematch option is on
    Stage addCameras;
    Stage gcps;           // stage 4
    Stage rigs;           // stage 5, when the cameras have rigs
    Stage uncertainties;  // stage 2, after a simulated reoptimisation when due
    Stage results;        // stage -1
    // The report and exports; the flag tells a failed run.
    std::function<bool(InitialWorkingSet&, bool failed)> report;
};

// The second half of the default set-up, once the working set holds the
// cameras, control points and converter of the inputs: failure 4 without a
// valid output system, failure 14 for the alternative calibration without
// geometrically verified matching (both fail the stage); otherwise writes
// the early result files and thins the images by gyro rate when the first
// image has a rate and a target camera distance is set.
StageResult initialSetupChecks(InitialWorkingSet& ws);

// The stages of this build; stages whose subsystems are not built yet fail
// with code 1 and a text naming what is missing.
InitialStages defaultInitialStages();

// The rounds of the rolling-shutter bundle adjustment for a number of
// calibrated and enabled cameras: 4000 / (n + 1), kept within 10 to 40.
int rollingShutterIterations(unsigned long calibratedCameras);

// The bundle adjustment the rolling-shutter stage runs, with its rounds.
using RollingShutterBundle = std::function<bool(InitialWorkingSet&, int iterations)>;
// The rolling-shutter stage: with a rolling-shutter camera and all external
// parameters optimised, runs `bundle` and reports full progress; a failed
// bundle fails the stage with failure 1.
InitialStages::Stage rollingShutterStage(RollingShutterBundle bundle);

// Runs step 1 on the open project with the given stages. False when a stage
// failed, a stop was requested or an exception escaped a stage.
bool runInitialProcessing(const InitialStages& stages);

// Step 1 with the stages of this build.
bool doInitialProcessing();

} // namespace zomra
