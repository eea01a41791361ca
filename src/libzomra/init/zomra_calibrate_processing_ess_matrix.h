#pragma once
// The standard calibration of step 1: clusters grown from an initial image
// pair oriented by an essential matrix, one image at a time by resection,
// with track growth and motion-and-structure refinement; each accepted
// cluster keeps its images calibrated and is written to its block file.

#include "libzomra/init/zomra_calibrate_processing_base.h"

#include <zomra/math/Random.h>
#include <zomra/math/RotationMatrix.h>

#include <Eigen/Core>
#include <QString>

#include <iosfwd>
#include <map>
#include <vector>

namespace zomra {

// One candidate initial pair and, after a successful trial, its poses.
struct init_frame_t
{
    unsigned cam1 = 0;
    unsigned cam2 = 0;
    unsigned nrMatches = 0;
    double medianRelBaseline = 0.0;
    RotationMatrix rotation1;
    RotationMatrix rotation2;
    Eigen::Vector3d position1{Eigen::Vector3d::Zero()};
    Eigen::Vector3d position2{Eigen::Vector3d::Zero()};
};

std::ostream& operator<<(std::ostream& os, const init_frame_t& f);

class CalibrateProcessingEssMatrix : public CalibrateProcessingBase
{
public:
    // Prepares the raw tracks (rays) and thins them on per-image grids.
    CalibrateProcessingEssMatrix(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                 const PointTrackControlVector& controls, PointTrackStructVector& trackStructs,
                                 const FeatureSet& features, MatchSet& matches);

    // Runs all clusters; true unless the user asked to stop.
    bool calibrateSeq();

    // One cluster: the number of raw tracks handed on, -1 when no usable
    // initial pair was found (try again), 0 when nothing is left to try, -3
    // on a stop request.
    int calibrateSeq(bool updateInternals, PointTrackStructVector& trackStructs,
                     const std::vector<std::map<int, int>>& pairCounts, std::vector<int>& clusterState,
                     PointTrackStructVector& remainingStructs, const QString& blockPath, unsigned long threshAdd,
                     double detLimit, double errorThreshold, int colourIndex);

    // The admissible pairs with the highest counts, highest first, at most
    // maxInitPairs of them.
    void calBestInitPairs(std::vector<init_frame_t>& candidates, const std::vector<int>& clusterState,
                          const std::vector<std::map<int, int>>& pairCounts) const;
    // RANSAC inliers of the essential matrix of the pair (0 on failure), the
    // relative pose and one two-observation track per inlier.
    double computeEssentialMatrix(const PointTrackStructVector& rawTracks, const CameraImageVector& cams,
                                  unsigned cam1, unsigned cam2, RotationMatrix& rotation,
                                  Eigen::Vector3d& translation, PointTrackVector& pairTracks,
                                  unsigned long minPoints, double pixelFactor) const;
    // 0 accepted (the record holds the poses), -1 rejected, -3 stop.
    int calInitialPair(init_frame_t& candidate, unsigned long minMatches, double addThreshold,
                       PointTrackStructVector& rawTracks, PointTrackVector& pairTracks, const QString& progressText,
                       int progressValue);
    // Resection of image cand from the pose of image best; the number of
    // 3D-2D correspondences. A failed estimation restores the earlier pose.
    unsigned long addCamera(unsigned long cand, unsigned long best, PointTrackVector& tracks,
                            PointTrackStructVector& trackStructs, unsigned long minCorr, double& det,
                            double& inlierRatio);

    // One growth pass; true when nothing was added since the last one.
    bool findMoreMatches(bool updateInternals, int& nrAddedSinceGlob, PointTrackStructVector& trackStructs,
                         PointTrackVector& tracks, CameraImageVector& cams, std::vector<int>& countdown,
                         const std::vector<int>& calOrder, std::vector<int>& cooldown, Random& rnd,
                         int gridDivisor, double threshold, double& theta, bool rigFlag, int progressValue,
                         const QString& progressText);
    // Grows the tracks by the observations of the contributing images and
    // makes new tracks from raw tracks they see.
    void addPointsToTracks(const PointTrackStructVector& trackStructs, PointTrackVector& tracks,
                           CameraImageVector& cams, std::vector<int>& countdown, const std::vector<int>& calOrder,
                           Random& rnd, double addThreshold) const;
    // Refinement of the cluster followed by track cleaning.
    void bundle(PointTrackVector& tracks, PointTrackStructVector& trackStructs, CameraImageVector& cams,
                const QString& progressText, bool rigFlag, bool updateInternals, int gridDivisor, double threshold,
                int progressValue);

    // A diagnostic picture per image: the image with a red circle of five
    // keypoint scales around each of its observations in `tracks`, written
    // to trackDrawingPath. Nothing calls it during processing. An image that
    // cannot be read, or a picture that cannot be created, is skipped.
    void showTracks(const PointTrackVector& tracks, CameraImageVector& cams) const;
    // Where showTracks writes the picture of image i: the project's
    // temporary folder, "tracks/", the image's unique name and
    // ".tracks.out.png"; never beside the image itself. Empty when the
    // project has no results directory.
    static QString trackDrawingPath(const Param& param, const CameraImageVector& cams, unsigned long i);

    double maxPixelDist = 16.0;
    double meanFeatureScale = 1.0;
    unsigned maxInitPairs = 5;
    Random random;
};

} // namespace zomra
