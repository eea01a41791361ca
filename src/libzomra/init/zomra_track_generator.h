#pragma once
// Tracks from the pairwise keypoint matches of a match set.
//
// TrackGenerator::buildTracks joins the matches of step 1 into raw tracks
// before calibration: it chooses which pairs and how many of their leading
// matches take part and disables an image whose next image nearly repeats
// it. The add operations extend an existing track set through addTracksImpl
// and a track checker, which decides which pairs are visited, how many
// matches each gives, and whether a new track or an added observation is
// taken.
//
// Every track made or extended here has at least two observations and at
// most one per image; tracks are never merged, and a keypoint joins at most
// one track: a match whose two keypoints already lie in tracks adds nothing. Keypoint and pair indices
// outside their lists are skipped. Everything runs on the caller's thread.

#include "libzomra/coord/zomra_point_track_control.h"
#include "libzomra/init/zomra_point_track_struct.h"

#include <zomra/features/DMatch.h>

#include <Eigen/Core>

#include <cstdint>
#include <utility>
#include <vector>

namespace zomra {

class CameraImageVector;
struct PointTrackVector;
class TwoImageRelationMatrix;

using TrackPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using TrackMatches = std::vector<std::vector<DMatch>>;
// Per image, per keypoint: x, y (pixels) and scale.
using TrackKeypoints = std::vector<std::vector<Eigen::Vector3f>>;

// The share of a pair's n matches that joins tracks: q = f n / L (L the larger
// best count of the pair's images), f when q >= 1, 0.8 f when q <= 0.8; all
// n matches when f is exactly 1, else floor(min(n, q n)). `q` receives the
// share.
std::uint64_t usedMatchCount(double f, double n, double L, double& q);

// Calibrated tracks: a new track or an added observation is taken when the
// refined position reprojects with an error below the threshold and
// projects into the images concerned.
class TrackCheckerReprojectionThreshold
{
public:
    TrackCheckerReprojectionThreshold(std::uint64_t noPairs, const TrackMatches& matches, double threshold)
        : m_noPairs(noPairs), m_matches(matches), m_threshold(threshold)
    {
    }

    std::uint64_t noPairs() const { return m_noPairs; }
    std::uint64_t pairAt(std::uint64_t i) const { return i; }
    std::uint64_t noMatches(std::uint64_t p) const { return m_matches[p].size(); }
    // The track holds exactly two observations; on true it carries its
    // refined position and error.
    bool takeNewTrack(PointTrack& track, const CameraImageVector& cameras) const;
    // On true the observation is in the track, whose position and error are
    // refined; on false the track is unchanged.
    bool takeAddedPoint(PointTrack& track, const CalibratedImagePoint& point, std::uint64_t otherImage,
                        const CameraImageVector& cameras) const;
    void finalise(PointTrackVector&, const CameraImageVector&) const {}

private:
    std::uint64_t m_noPairs;
    const TrackMatches& m_matches;
    double m_threshold;
};

// Calibrated tracks of projects with camera rigs. Observations in secondary
// rig images never start a track; they join one without a geometric test
// when a relation links their image with the match's other image, else when
// the refined copy's inlier error stays below the rig inlier threshold. They
// are marked with weight -2 (left out of the checks that follow) until
// finalise() sets them to 1. Other observations follow the reprojection
// threshold.
class TrackCheckerRig
{
public:
    TrackCheckerRig(double threshold, double rigInlierThreshold, std::uint64_t noPairs, const TrackMatches& matches,
                    const TwoImageRelationMatrix& relations)
        : m_base(noPairs, matches, threshold), m_noPairs(noPairs), m_matches(matches),
          m_rigInlierThreshold(rigInlierThreshold), m_relations(relations)
    {
    }

    std::uint64_t noPairs() const { return m_noPairs; }
    std::uint64_t pairAt(std::uint64_t i) const { return i; }
    std::uint64_t noMatches(std::uint64_t p) const { return m_matches[p].size(); }
    bool takeNewTrack(PointTrack& track, const CameraImageVector& cameras) const;
    bool takeAddedPoint(PointTrack& track, const CalibratedImagePoint& point, std::uint64_t otherImage,
                        const CameraImageVector& cameras) const;
    void finalise(PointTrackVector& tracks, const CameraImageVector& cameras) const;

private:
    TrackCheckerReprojectionThreshold m_base;
    std::uint64_t m_noPairs;
    const TrackMatches& m_matches;
    double m_rigInlierThreshold;
    const TwoImageRelationMatrix& m_relations;
};

// Raw tracks before calibration: the listed pairs in list order, each with
// the share of its matches usedMatchCount gives; every new track is taken
// and an observation joins unless the track has its image.
class InitTrackChecker
{
public:
    InitTrackChecker(const std::vector<std::uint64_t>& pairIndices, double useFactor, std::uint64_t noImages,
                     const TrackPairs& pairs, const TrackMatches& matches);

    std::uint64_t noPairs() const { return m_pairIndices.size(); }
    std::uint64_t pairAt(std::uint64_t i) const { return m_pairIndices[i]; }
    std::uint64_t noMatches(std::uint64_t p) const;
    bool takeNewTrack(PointTrackStruct&, const CameraImageVector&) const { return true; }
    bool takeAddedPoint(PointTrackStruct& track, const RawImagePoint& point, std::uint64_t,
                        const CameraImageVector&) const
    {
        return track.addPoint(point);
    }
    void finalise(PointTrackStructVector&, const CameraImageVector&) const {}

private:
    const std::vector<std::uint64_t>& m_pairIndices;
    double m_useFactor;
    const TrackPairs& m_pairs;
    const TrackMatches& m_matches;
    std::vector<double> m_bestCounts;
};

// Joins the matches of the pairs the checker visits into `tracks`; pairs
// whose two images are not both calibrated, and matches with a keypoint
// outside its list or its camera's region of interest, are skipped.
// Instantiated for (PointTrackVector, TrackCheckerReprojectionThreshold) and
// (PointTrackStructVector, InitTrackChecker).
template <class Tracks, class Checker>
void addTracksImpl(const CameraImageVector& cameras, const TrackPairs& pairs, const TrackMatches& matches,
                   const TrackKeypoints& keypoints, Tracks& tracks, const Checker& checker);

struct TrackGenerator
{
    // The raw tracks of step 1 from scratch (see the file comment). An image
    // whose pair with the next image has 10 or more matches with a median
    // keypoint displacement of 2 pixels or less is disabled (enabled 0) in
    // `cameras`.
    static PointTrackStructVector buildTracks(CameraImageVector& cameras, const TrackPairs& pairs,
                                              const TrackMatches& matches, const TrackKeypoints& keypoints,
                                              double useFactor);
    // Adds the matches of all pairs to calibrated tracks under the
    // reprojection threshold (pixels).
    static void addTracks(const CameraImageVector& cameras, const TrackPairs& pairs, const TrackMatches& matches,
                          const TrackKeypoints& keypoints, double threshold, PointTrackVector& tracks);
    // Adds the matches of all pairs to calibrated tracks of a rig project
    // (TrackCheckerRig).
    static void addTracksRig(const CameraImageVector& cameras, const TrackPairs& pairs, const TrackMatches& matches,
                             const TrackKeypoints& keypoints, double threshold, double rigInlierThreshold,
                             const TwoImageRelationMatrix& relations, PointTrackVector& tracks);
    // Adds the matches of the listed pairs to raw tracks.
    static void addTracks(const CameraImageVector& cameras, const TrackPairs& pairs, const TrackMatches& matches,
                          const TrackKeypoints& keypoints, const std::vector<std::uint64_t>& pairIndices,
                          PointTrackStructVector& tracks, double useFactor);
};

} // namespace zomra
