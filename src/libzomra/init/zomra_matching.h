#pragma once
// Image pairs, keypoint matching, raw tracks and rematching of step 1.

namespace zomra {

class CameraImageVector;
class MatchSet;
class Param;
struct PointTrackControlVector;
struct PointTrackVector;
class ProcCoordConverter;
class TwoImageRelationMatrix;

// Each returns false, with the failure recorded, when its work failed.
// Pairs: `matches` becomes the matches file of an earlier run (empty when
// there is none) carried over to the generated pairs of the keypoint file's
// images; new pairs are unprocessed. Matching: the unprocessed pairs are
// matched by descriptor, then the standard-matches and the matches file are
// written. With geometrically verified matching the
// pairs are then verified and reduced to their inliers before the matches
// file is written; their relations go into `relations` when given. Raw
// tracks: the matches become the raw tracks file; images that
// nearly repeat their successor are disabled in `cameras`.
bool generateImagePairs(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                        const PointTrackControlVector& controlPoints, MatchSet& matches);
bool matchImagePairs(Param& param, CameraImageVector& cameras, MatchSet& matches,
                     TwoImageRelationMatrix* relations = nullptr);
bool buildRawTracks(Param& param, CameraImageVector& cameras, const MatchSet& matches);

// Matches the calibrated cameras again along the tracks; true when the
// cameras or tracks changed. Throws std::runtime_error when it cannot run.
bool rematchTracks(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                   PointTrackVector& tracks, PointTrackControlVector& controlPoints);

} // namespace zomra
