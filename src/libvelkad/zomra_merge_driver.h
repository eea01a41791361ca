#pragma once
// The step-1 results of a project made by merging processed projects: their
// per-image files, keypoints and matches are carried over, new raw tracks
// are built, and their calibrated blocks are merged one after another into
// the open project's frame; the run closes with the step-1 report.

#include <vector>

namespace zomra {

class Param;

// Merges the projects (in the order of the open project's result-file list)
// into the open project. False on a failure (recorded), a stop request, or
// when a project's results cannot be read.
bool doMergeProcessing(const std::vector<Param>& projects, bool rigFlag);

} // namespace zomra
