#pragma once
// The merge of the step-1 results of processed projects into the open
// project's frame, block after block.

#include <vector>

namespace zomra {

class CameraImageVector;
class Param;
class ProcCoordConverter;
struct PointTrackVector;

// The block merge of a project made from processed projects: reads the
// step-1 results of every project, orders them (same output system first, then by the number of
// projected control points) and merges their cameras, tracks and control
// points into `cameras` and `tracks`. Every project is read before anything
// is merged: when one cannot be read, an error naming it is logged, false is
// returned and nothing is appended.
bool mergeProjectResults(Param& param, const std::vector<Param>& projects, CameraImageVector& cameras,
                         PointTrackVector& tracks, const ProcCoordConverter& converter);

} // namespace zomra
