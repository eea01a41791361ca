#pragma once
// Rematching of a calibrated step-1 project: new pairs from the calibrated
// camera positions, new matches around the observations of the existing
// tracks, a bundle adjustment with geographic information and a filtering of
// tracks and cameras. The static entry points give the calibration and the
// rig processing the rematching they need on their own cameras and tracks.

#include <zomra/math/Random.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureSet;
class MatchSet;
class OverlapEstimator;
class Param;
class PointTrackStructVector;
class ProcCoordConverter;
class TwoImageRelationMatrix;
struct DMatch;
struct PointTrackControlVector;
struct PointTrackVector;

class ReMatchProcessing
{
public:
    // 0 plain rematch; 1 reoptimisation (the project's control points take
    // part); 2 rematch for the calibration without rig override; 3 the same
    // with the rig override "rig_ignore". Any value but 0 adjusts with the
    // control points held by the object.
    enum OptimiseType { OptimiseRematch = 0, OptimiseReoptimize = 1, OptimiseCalib = 2, OptimiseCalibRigIgnore = 3 };
    // 1 selects the larger rig tolerance (100) of the rig track builder,
    // anything else the smaller one (10).
    enum GeometryEstimate { GeometryEstimateNone = 0, GeometryEstimateRig = 1 };
    // Non-zero: nothing is done when the rig pair generator finds no pair.
    enum SkipRigRematch { SkipRigRematchNo = 0, SkipRigRematchYes = 1 };

    // Per track (same index as the tracks): camera index -> keypoint indices
    // of that camera near the track's observation.
    using NearKeypoints = std::vector<std::map<unsigned, std::vector<unsigned>>>;
    using ImagePairs = std::vector<std::pair<unsigned, unsigned>>;

    ReMatchProcessing(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                      PointTrackVector& tracks, PointTrackControlVector& controlPoints,
                      PointTrackStructVector& rawTracks);

    ReMatchProcessing(const ReMatchProcessing&) = delete;
    ReMatchProcessing& operator=(const ReMatchProcessing&) = delete;

    // The GPS weight the bundle adjustments pass on (1.0 unless set).
    void setGpsWeight(double weight) { m_gpsWeight = weight; }
    double gpsWeight() const { return m_gpsWeight; }

    // The whole rematch; false on a failure or a stop request.
    bool rematch(bool reoptimize);

    // New pairs from the calibrated camera positions, matched and added to
    // the tracks; the matches files are rewritten when pairs were matched.
    bool rematchCameraPositions(const FeatureSet& features);
    // Matches near the tracks' observations, added to the tracks.
    bool rematchAllCalibratedCameras(const FeatureSet& features);
    // The matches near the tracks, one list per image pair; pairs are
    // (larger index, smaller index), ascending by larger * n + smaller.
    // Both outputs are cleared first.
    bool newMatches(const FeatureSet& features, std::vector<std::vector<DMatch>>& matches, ImagePairs& pairs);
    // For every track and every calibrated camera that observes it, the
    // keypoints of the camera in the Delaunay triangles around the
    // observation.
    bool featuresNearTrackPoints(const FeatureSet& features, NearKeypoints& nearKeypoints);
    // Bundle adjustment with geographic information and track filtering.
    bool optimize(OptimiseType type);
    // Extends the tracks into the cameras they project into but are not
    // observed in, with keypoints within maxDistance pixels of the projection.
    bool addCamerasToTracks3d2d(const FeatureSet& features, double maxDistance);

    // The iteration limit of optimize for a number of cameras.
    static int iterationLimit(std::size_t cameraCount);

    // Early rematch from the estimated image overlap into the raw tracks.
    static void rematchInit(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                            OverlapEstimator& overlap, PointTrackStructVector& rawTracks,
                            const PointTrackVector& tracks, const FeatureSet& features, MatchSet& matches);
    // Matches the rig cameras and adds the matches to the tracks; `relations`
    // may be null.
    static void rematchRig(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                           PointTrackVector& tracks, const FeatureSet& features, MatchSet& matches,
                           TwoImageRelationMatrix* relations, GeometryEstimate geometryEstimate,
                           SkipRigRematch skip);
    // The same on the project's keypoint and matches files; the matches
    // files are written back.
    static void rematchRig(const Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                           PointTrackVector& tracks, GeometryEstimate geometryEstimate, SkipRigRematch skip);
    // Rematch and optimise for a caller holding its own cameras and tracks.
    static bool rematchCalibApp(const Param& param, CameraImageVector& cameras, PointTrackVector& tracks,
                                PointTrackControlVector& controlPoints, const FeatureSet& features, bool rigIgnore);

private:
    const Param& m_param;
    const ProcCoordConverter& m_converter;
    CameraImageVector& m_cameras;
    PointTrackVector& m_tracks;
    PointTrackControlVector& m_controlPoints;
    PointTrackStructVector& m_rawTracks;
    double m_gpsWeight;
    Random m_random;
};

} // namespace zomra
