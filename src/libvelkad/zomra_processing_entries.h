#pragma once
// The entry points besides step 1: step 2 with its classification and
// textured-mesh tasks, the single tasks on the stored step-1 results
// (reoptimisation, report, PDF, undistorted images) and the relative-pipeline
// route of step 1. Each works on the open project (parameter service), keeps
// the machine awake while it runs and returns whether it succeeded; stages
// whose subsystems this build lacks fail with a recorded failure.

#include <memory>

namespace zomra {

class CameraImageVector;
class FeatureManager;
class InitProcProject;
class Param;
struct PointTrackVector;

// Step 2: removes the results of steps 2 and later, densifies, runs the
// requested tasks and writes the densification report section.
bool doDenseProcessing();
bool doPCLClassification();
bool doGenerate3DTexturedMesh();

// Reoptimises a copy of the loaded project (the caller's stays untouched)
// and stores the results.
bool doReoptimize(const InitProcProject& project, bool rematch);
// Reads the six step-1 result files and writes the step-1 report again.
bool writeInitialReportFromResults();
bool doReportProcessing();
bool doExportReportPDF();
bool doSaveUndistorted();

// Step 1 through the relative-orientation pipeline instead of the standard
// pairs, matching and calibration.
bool initialProcessingRelativePipeline(Param& param, std::unique_ptr<FeatureManager> featureManager,
                                       CameraImageVector& cameras, PointTrackVector& tracks);

} // namespace zomra
