#pragma once
// Stateless operations of step 1 on tracks, cameras and control points: the
// members of InitialProcessingCore (usable cameras, projection errors,
// camera-tracks files) and the step-1 algorithms built on them (track and
// camera filters, consistent tracks, debug match files, match integration,
// similarity transforms of a reconstruction).
//
// Nothing here keeps state; the functions may run concurrently on distinct
// points.

#include "libzomra/init/zomra_initial_processing_core.h"
#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/framework/Time.h>

#include <Eigen/Core>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace zomra {

class CameraImage;
class CameraImageVector;
class Param;
class Inputs;
class FeatureSet;
class MatchSet;
struct DMatch;
class ProcCoordConverter;
class RigidTransform3D;
class PointTrackStructVector;
class PointTrack;
class PointTrackControl;
struct CalibratedImagePoint;
struct PointTrackControlVector;
struct PointTrackVector;

class InitialProcessing : public InitialProcessingCore
{
public:
    InitialProcessing() = delete;

    // --- track filters ---
    // Each removes observations or whole tracks, keeps the survivors in
    // order and returns removed / before (NaN for an empty vector unless
    // told otherwise). Observation rules drop the failing observations and
    // keep a track with 2 or more left. Camera indices are not checked.

    // Keeps tracks with more than minSize observations.
    template <class TrackVector>
    static double removeTracksSize(TrackVector& tracks, std::uint64_t minSize);
    // Drops observations of weight below 0.5.
    static double removeTracksWeight(PointTrackVector& tracks);
    // Drops observations failing the projection check of their camera.
    static double removeTracksProject(const CameraImageVector& cams, PointTrackVector& tracks);
    // Keeps tracks whose error is below maxError (NaN errors stay).
    static double removeTracksError(PointTrackVector& tracks, double maxError);
    // Drops observations whose camera centre is maxDist or farther away.
    static double removeTracksDist(PointTrackVector& tracks, const CameraImageVector& cams, double maxDist);
    // removeTracksDist with factor * medianTrackDistance. With 9 tracks or
    // fewer there is no median distance: the tracks stay, result 0.
    static double removeTracksMedDist(PointTrackVector& tracks, const CameraImageVector& cams, double factor);
    // Keeps tracks whose height is within (strictly) tolerance of `height`.
    static void removeTracksPlane(PointTrackVector& tracks, double height, double tolerance);
    // Keeps tracks seen from two or more rig captures.
    static void removeTracksRig(PointTrackVector& tracks, const CameraImageVector& cams);
    // Drops observations of camera `cam` (and repeated cameras).
    static double removeCameraFromTracks(PointTrackVector& tracks, int cam);
    // Drops observations whose camera has a negative entry in newIndex
    // (indices are kept as they are).
    static double removeCamerasFromTracks(PointTrackVector& tracks, const std::vector<int>& newIndex);
    // Keeps tracks whose |sigma|^2 is at most the sum over their cameras of
    // the squared distance to the nearest other capture; refuses (0, nothing
    // changed, warning) when fewer than a quarter would stay.
    static double removeTracksVariance(const CameraImageVector& cams, PointTrackVector& tracks);
    // Keeps tracks whose |sigma| is at most factor times the median |sigma|;
    // tracks without sigma stay. 0 for an empty vector, and 0 with nothing
    // removed when no sigma can be computed.
    static double removeTracksErrEllipse(PointTrackVector& tracks, const CameraImageVector& cams, double factor);
    // Removes tracks without sigma and those whose |sigma|^2 is at least
    // factor times the spread of their distinct captures; the median of
    // spread / |sigma|^2 of the kept ones goes to *ratio when given. 0 for
    // an empty vector.
    static double removeTracksVarianceBaseline(const CameraImageVector& cams, PointTrackVector& tracks, double factor,
                                               double* ratio);
    // Ground distance per pixel: the median of 3D / image distances of
    // drawn pairs of points seen in one camera; NaN with fewer than 2.
    static double computeMeanResolution(const PointTrackVector& tracks);
    // Median over tracks of the mean point-to-camera-centre distance; 0 for
    // 9 tracks or fewer.
    static double medianTrackDistance(const PointTrackVector& tracks, const CameraImageVector& cams);
    // Moves the track colour towards `pixel` (packed like the track colour)
    // by w: c += round((p - c) w), clamped to 0..255; alpha stays.
    static void blendTrackColor(PointTrack& t, std::uint32_t pixel, double w);

    // Resolves tracks that use the same keypoint of an image: merges
    // observations of such tracks while the refined error stays within
    // maxError, empties contained and duplicate tracks, then leaves each
    // keypoint to the track of least error. Tracks end sorted by camera.
    static void computeConsistentTracks(PointTrackVector& tracks, const CameraImageVector& cams, double maxError);

    // --- camera filters ---
    // Clears the calibrated flag of every camera seen by at most minVisible
    // tracks (nrVisible, counted when empty; cameras whose clusterIds entry
    // is -1 are left alone when clusterIds has one entry per camera), except
    // secondaries of a standard rig whose primary is calibrated and enabled;
    // then keeps in every track the observations on calibrated cameras and
    // the tracks with 2 or more. Returns the fraction of tracks removed.
    static double filterCameraTracks(const Param& param, CameraImageVector& cams, PointTrackVector& tracks,
                                     int minVisible, const std::vector<int>& clusterIds, std::vector<int> nrVisible);
    // The same, a camera surviving also when it sees more than minVisibleGcp
    // control points.
    static double filterCameraTracks(const Param& param, CameraImageVector& cams, PointTrackVector& tracks,
                                     int minVisible, const PointTrackControlVector& gcps, int minVisibleGcp);
    // Drops raw observations outside their calibrated camera's region of
    // interest and raw tracks left with fewer than 2. Fraction removed.
    static double removeTracksFeatureInside(PointTrackStructVector& rawTracks, const CameraImageVector& cams);

    // Thins the calibrated cameras by the camera sets of the tracks with
    // more than minTrackSize observations: while the camera sharing most
    // such tracks with later cameras shares more than threshold, it is
    // marked removed (state 0, not calibrated, project image disabled) and
    // dropped from the sets. The tracks stay as they are; gcps take no
    // part. The threshold should not be negative: the thinning then stops
    // when the picked camera has no later camera to give way to.
    static void removeRedundantCameras(Param& param, CameraImageVector& cams, const PointTrackVector& tracks,
                                       const PointTrackControlVector& gcps, std::size_t minTrackSize,
                                       double threshold);
    // The same on the maximum spanning forest of the co-observation counts:
    // while some camera joins neighbours that share more than threshold
    // tracks with each other, the one whose weakest such link is strongest
    // is marked removed and its neighbours joined; leaves always stay.
    // Then the observations of removed cameras leave the tracks (tracks
    // left with fewer than 2 go).
    static void removeRedundantCamerasMST(Param& param, CameraImageVector& cams, PointTrackVector& tracks,
                                          const PointTrackControlVector& gcps, std::size_t minTrackSize,
                                          double threshold);
    // Saves the calibrated cameras of a block, with the tracks renumbered to
    // them (observations of other cameras dropped, every track kept), as
    // the project named after the last component of `path` in
    // initialDir(param) + "blocks": project file, coordinate systems,
    // cameras and tracks. The block is every calibrated camera, those whose
    // blockIds entry is not -1, or those whose selection flag is set
    // (cameras beyond the list are not in the block). False when a
    // directory or a file could not be written.
    static bool saveBlockAsProject(const QString& path, const Param& param, const CameraImageVector& cams,
                                   const PointTrackVector& tracks);
    static bool saveBlockAsProject(const QString& path, const Param& param, const CameraImageVector& cams,
                                   const PointTrackVector& tracks, const std::vector<int>& blockIds);
    static bool saveBlockAsProject(const QString& path, const Param& param, const CameraImageVector& cams,
                                   const PointTrackVector& tracks, const std::vector<bool>& selection);

    // --- debug match files ---
    // Writes every pair of `matches` to <workspace><name>_matches/
    // binary_matches_pair_<i>_<j>.csv: a header and one line per match with
    // both keypoint indices, positions and rays (12 values). Throws
    // std::runtime_error when a file cannot be opened and std::out_of_range
    // for an index outside its list.
    static void writeMatches(const Param& param, const MatchSet& matches, const FeatureSet& features);
    // The same after computing the viewing rays of every keypoint of
    // `features` from the camera of its image (the zero ray where there is
    // none); writes nothing, with a debug line, when that computation fails
    // or is stopped.
    static void writeMatches(const Param& param, const MatchSet& matches, FeatureSet& features,
                             const CameraImageVector& cams);

    // --- match integration ---
    // For uncalibrated camera `cam`: calibrated track index -> the camera's
    // observation in a raw track linked to that track (later raw tracks
    // win). Empty for a calibrated camera or one beyond the set.
    static void uncalibImageMatches(const CameraImageVector& cams, std::uint64_t cam, const PointTrackVector& tracks,
                                    const PointTrackStructVector& rawTracks,
                                    std::map<std::uint64_t, CalibratedImagePoint>& out);
    // The same for every uncalibrated camera; cameras without any
    // correspondence get no entry (entries of calibrated cameras stay).
    static void uncalibImageMatches(const CameraImageVector& cams, const PointTrackVector& tracks,
                                    const PointTrackStructVector& rawTracks,
                                    std::map<std::uint64_t, std::map<std::uint64_t, CalibratedImagePoint>>& out);
    // Adds raw observations that reproject within 4 px to the calibrated
    // tracks holding one of their raw track's keypoints, and makes new
    // tracks (error at most 0.1 after refinement) of raw tracks without
    // such a link. Track ids become the raw track indices.
    static void addMatches(const PointTrackStructVector& rawTracks, PointTrackVector& tracks,
                           const CameraImageVector& cams);
    // Ray pairs of cameras `first` and `second` shared by raw tracks (the
    // last observation in each camera), with the track indices; weight =
    // track weight / observations when the track's weight is set, else 0.
    template <class RawTrackVector>
    static void pointPairsFromTracks(const RawTrackVector& rawTracks, PairSamples<PairSample>& samples,
                                     std::vector<std::uint64_t>& indices, std::uint64_t first, std::uint64_t second);
    // Numbers the connected blocks of calibrated, enabled cameras (joined by
    // tracks of 3+ observations and by inlier control-point marks), rig
    // secondaries with their primary; cameras in no block keep theirs.
    static void assignCameraBlocks(const PointTrackVector& tracks, const PointTrackControlVector& gcps,
                                   CameraImageVector& cams);

    // --- similarity transforms of a reconstruction ---
    // Moves the pose of a calibrated camera.
    static void transform(CameraImage& camera, const RigidTransform3D& T);
    static void transform(PointTrackVector& tracks, const RigidTransform3D& T);
    static void transform(PointTrackControlVector& points, const RigidTransform3D& T);
    // Every calibrated camera, then every track.
    static void transform(PointTrackVector& tracks, CameraImageVector& cams, const RigidTransform3D& T);
    // The same, then every control point.
    static void transform(PointTrackVector& tracks, PointTrackControlVector& points, CameraImageVector& cams,
                          const RigidTransform3D& T);
    // Scales and shifts cameras and tracks so that cameras pair.first and
    // pair.second meet their geotags (unless already within 0.01).
    static void fixScaleTranslationGPSPair(CameraImageVector& cams, PointTrackVector& tracks,
                                           const std::pair<int, int>& pair, const ProcCoordConverter& conv);
    // Moves the listed calibrated cameras (all for an empty list) and all
    // tracks into the frame of the cameras' principal axes, scaled so their
    // RMS distance from the origin is targetSpread^2; nothing when the scale
    // is within tolerance of 1. With checkUp, turns the scene half around x
    // when isUpDirection is false.
    static void fixScaleCov(CameraImageVector& cams, const std::vector<int>& indices, PointTrackVector& tracks,
                            double targetSpread, double tolerance, bool checkUp, bool vertical);
    // At least half of the calibrated cameras have the image's up direction
    // pointing up (true without calibrated cameras).
    static bool isUpDirection(const CameraImageVector& cams, bool vertical);
    static void computeMeanCovCameras(const CameraImageVector& cams, const std::vector<int>& indices,
                                      Eigen::Vector3d& mean, Eigen::Matrix3d& cov);
    // Weighted by the number of observations; tracks with 2 or more.
    static void computeMeanCovTracks(const PointTrackVector& tracks, Eigen::Vector3d& mean, Eigen::Matrix3d& cov);
    static double computeMeanFeatureScale(const PointTrackStructVector& rawTracks);
    // Both geotagged and closer than the initial option minImageDist.
    static bool camerasTooNear(int a, int b, const Param& param, const CameraImageVector& cams);
    // Box of the surveyed positions of control points with at least
    // minObservations observations (x, y only for 2D GCPs).
    static void gcpArea(const PointTrackControlVector& points, std::size_t minObservations, Eigen::Vector3d& min,
                        Eigen::Vector3d& max);
    // Box of the geotags.
    static void gpsArea(const CameraImageVector& cams, Eigen::Vector3d& min, Eigen::Vector3d& max);
    // Whether the GCPs and the geotags of the project cover a common area
    // (x, y): a GCP strictly inside the geotag box, or overlapping boxes,
    // or (when one box holds the other) a geotag box larger than the GCP
    // box or a GCP box less than ten times the geotag box. True when there
    // is nothing to compare (arbitrary GCP system, no geotag, or no GCP
    // marked on two images when requireMarkedGcps).
    static bool checkCommonGcpAndGpsAreas(const Inputs& inputs, bool requireMarkedGcps);

};

template <class RawTrackVector>
void InitialProcessing::pointPairsFromTracks(const RawTrackVector& rawTracks, PairSamples<PairSample>& samples,
                                             std::vector<std::uint64_t>& indices, std::uint64_t first,
                                             std::uint64_t second)
{
    const time::Debugger probe(QStringLiteral("pointPairsFromtracks()"));
    samples.clear();
    indices.clear();
    for (std::size_t r = 0; r < rawTracks.size(); ++r) {
        const auto& t = rawTracks[r];
        const Eigen::Vector3d* a = nullptr;
        const Eigen::Vector3d* b = nullptr;
        for (const auto& o : t.points) {
            if (static_cast<std::uint64_t>(o.cam) == first)
                a = &o.p2h;
            if (static_cast<std::uint64_t>(o.cam) == second)
                b = &o.p2h;
        }
        if (!a || !b)
            continue;
        indices.push_back(r);
        const double w = t.filter == 1 ? t.weight / static_cast<double>(t.points.size()) : 0.0;
        samples.add(PairSample(*a, *b, w));
    }
}

namespace impl {
// Picks the cameras of a block by index: every camera (bool), those whose
// block id is not -1 (vector of int), or those whose flag is set (vector of
// bool); an index beyond the list is not picked.
template <class Set>
class IsInSet;

template <>
class IsInSet<bool>
{
public:
    bool operator()(std::size_t) const { return true; }
};

template <>
class IsInSet<std::vector<int>>
{
public:
    explicit IsInSet(const std::vector<int>& ids) : m_ids(ids) {}
    bool operator()(std::size_t i) const { return i < m_ids.size() && m_ids[i] != -1; }

private:
    const std::vector<int>& m_ids;
};

template <>
class IsInSet<std::vector<bool>>
{
public:
    explicit IsInSet(const std::vector<bool>& flags) : m_flags(flags) {}
    bool operator()(std::size_t i) const { return i < m_flags.size() && m_flags[i]; }

private:
    const std::vector<bool>& m_flags;
};

// One pair's debug match file (see InitialProcessing::writeMatches).
void writeMatches(const QString& path, const std::vector<DMatch>& matches,
                  const std::vector<Eigen::Vector3f>& points0, const std::vector<Eigen::Vector3f>& points1,
                  const std::vector<Eigen::Vector3d>& rays0, const std::vector<Eigen::Vector3d>& rays1);
} // namespace impl

template <class TrackVector>
double InitialProcessing::removeTracksSize(TrackVector& tracks, std::uint64_t minSize)
{
    auto& v = tracks.tracks;
    const std::size_t before = v.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i].points.size() > minSize) {
            if (kept != i)
                v[kept] = std::move(v[i]);
            ++kept;
        }
    v.resize(kept);
    const std::size_t removed = before - kept;
    if (removed > 0)
        logRemovedBySize(removed, before);
    return static_cast<double>(removed) / static_cast<double>(before);
}

// Removes the tracks whose flag is set, keeping the order of the others.
template <class TrackVector>
void decimateMove(const std::vector<bool>& flags, TrackVector& tracks)
{
    auto& v = tracks.tracks;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!(i < flags.size() && flags[i])) {
            if (kept != i)
                v[kept] = std::move(v[i]);
            ++kept;
        }
    v.resize(kept);
}

// Answers, once per track in vector order, whether the track's position is
// in `indices` (sorted); one remove-if pass with it removes those tracks.
// Copies share their position, so algorithms that copy the predicate still
// count every track once.
class TrackIndexSetPredicate
{
public:
    explicit TrackIndexSetPredicate(const std::set<int>& indices)
        : m_state(std::make_shared<State>(State{&indices, indices.begin(), 0}))
    {
    }
    template <class Track>
    bool operator()(const Track&) const
    {
        State& s = *m_state;
        const int current = s.index++;
        while (s.it != s.indices->end() && *s.it < current)
            ++s.it;
        return s.it != s.indices->end() && *s.it == current;
    }

private:
    struct State
    {
        const std::set<int>* indices;
        std::set<int>::const_iterator it;
        int index;
    };
    std::shared_ptr<State> m_state;
};

} // namespace zomra
