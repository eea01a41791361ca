#pragma once
// Image pairs, keypoint matching, raw tracks and rematching of step 1.

#include <memory>

namespace zomra {

class CameraImageVector;
class FeatureManager;
class FeatureSet;
class MatchSet;
class Param;
struct PointTrackControlVector;
class PointTrackStructVector;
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
// `keypoints`, when given, is the project's keypoint set as the keypoint stage
// left it; without it each reads the project's keypoint file.
bool generateImagePairs(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                        const PointTrackControlVector& controlPoints, MatchSet& matches,
                        FeatureSet* keypoints = nullptr);
bool matchImagePairs(Param& param, CameraImageVector& cameras, MatchSet& matches,
                     TwoImageRelationMatrix* relations = nullptr, FeatureSet* keypoints = nullptr);
bool buildRawTracks(Param& param, CameraImageVector& cameras, const MatchSet& matches,
                    FeatureSet* keypoints = nullptr);

// `held` when the caller holds the project's keypoints; otherwise the
// project's keypoint file, read into `read`. Null, with the failure
// recorded, when the file cannot be read.
FeatureSet* keypointsFor(const Param& param, FeatureSet* held, std::unique_ptr<FeatureManager>& read);

// The raw tracks of the project's tracks file for `cameras`; false, with
// failure 1 recorded, when the file cannot be read.
bool readRawTracks(const Param& param, const CameraImageVector& cameras, PointTrackStructVector& rawTracks);

// Matches the calibrated cameras again (new pairs from the camera positions,
// matches near the tracks), adjusts and filters; true when it ran to the end,
// false when the keypoints cannot be read or it was stopped (cameras and
// tracks may then be partly extended). May throw std::exception.
bool rematchTracks(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                   PointTrackVector& tracks, PointTrackControlVector& controlPoints);

} // namespace zomra
