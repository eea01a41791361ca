#pragma once
// The operations of step 1 that belong with the scene types: usable cameras,
// projection errors of tracks and control points, and the camera-tracks
// files of calibrated blocks. They are compiled with the scene types, so
// code at that level may call them under this class's name; everywhere
// above, they are reached as members of InitialProcessing
// (zomra_initial_processing.h), which derives from this class.
//
// A camera is usable when its image is enabled (state 2) and calibrated.
// Nothing here keeps state; the functions may run concurrently on distinct
// points.

#include <QString>

#include <cstddef>
#include <map>
#include <vector>

namespace zomra {

class CameraImage;
class CameraImageVector;
struct cluster_info_t;
class PointTrack;
class PointTrackControl;
struct CalibratedImagePoint;
struct PointTrackControlVector;
struct PointTrackVector;

class InitialProcessingCore
{
public:
    InitialProcessingCore() = delete;

    // True when camera `cam` exists in `cams` and is usable.
    static bool usableCamera(const CameraImageVector& cams, int cam);

    // Number of p's observations whose camera is usable; 0 without
    // observations.
    static unsigned long gcpNoVisibleCams(const PointTrackControl& p, const CameraImageVector& cams);

    // Evaluates the reprojection error of a control point from its marks:
    // counts the marks on usable cameras (nrCalibratedMarks), gives weight 0
    // to a mark whose camera cannot see p3, counts the marks of weight above
    // 0.5 as inliers (nrInliers), and sets `error` to their weighted mean
    // reprojection error in pixels, or -1 with fewer than two inliers or
    // fewer than two observations. With `log`, one debug line per inlier and
    // the point's dump at the end.
    static void computeProjectionErrorWeight(const CameraImageVector& cams, PointTrackControl& p, bool log);
    static void computeProjectionErrorWeight(const CameraImageVector& cams, PointTrackControlVector& points,
                                             bool log);

    // --- projection errors ---
    // An observation is eligible when its camera is usable. "Projects" means
    // the camera's model maps the point to a pixel (no inside test); the
    // projection check also requires the pixel inside the image. A
    // scale-normalised residual is divided by the keypoint scale.

    // RMS per image coordinate of the eligible observations of weight >= 0
    // that project: sqrt(sum |r|^2 / 2n), NaN when none does. A track with
    // fewer than 2 observations keeps its error.
    static void computeProjectionError(const CameraImageVector& cams, PointTrack& t);
    static void computeProjectionError(const CameraImageVector& cams, PointTrackVector& tracks);
    static void computeProjectionError(const CameraImageVector& cams, PointTrackControlVector& points);
    // Mean residual length of the eligible observations of weight above 0.5
    // that pass the projection check; an eligible observation of weight >= 0
    // failing the check gets weight 0. -1 without such inliers or with fewer
    // than 2 observations.
    static void computeProjectionErrorInlier(const CameraImageVector& cams, PointTrack& t);
    // Scale-normalised RMS of every projecting observation (any camera
    // state) per track (-1 for fewer than 2 observations or none projecting)
    // and over all tracks (0 when nothing counts).
    static double computeProjectionErrorScale(const CameraImageVector& cams, PointTrackVector& tracks);
    // Scale-normalised RMS over the eligible projecting observations of the
    // tracks with 2+ observations, 2+ eligible ones and one in a camera c
    // with cameraValues[c] >= minValue; 0 when nothing counts. Changes
    // nothing.
    static double computeProjectionErrorScale(const CameraImageVector& cams, const PointTrackVector& tracks,
                                              const std::vector<int>& cameraValues, int minValue);
    // Sets every track's scale-normalised error (divided by all its
    // observations), logs the mean error, counts and the size histogram
    // s0..s5 on one info line, and returns the mean.
    static double printProjectionStatistics(const CameraImageVector& cams, PointTrackVector& tracks,
                                            const QString& label);
    // The same for control points, with a histogram keyed by observation
    // count (one info line per size).
    static double printProjectionStatistics(const CameraImageVector& cams, PointTrackControlVector& points,
                                            const QString& label);
    // Indices of the control points with a projected position, observed in
    // camera `cam`, whose mean squared normalised residual over the eligible
    // (or `cam`) projecting observations is below threshold^2.
    static void projectionErrorInlier(int cam, const CameraImageVector& cams, const PointTrackControlVector& points,
                                      double threshold, std::vector<int>& inliers);
    // Share of the entries (track index -> observation in `camera`) whose
    // track position projects into `camera` with a normalised residual below
    // threshold; NaN when no entry names a track of the vector. `cam` takes
    // no part.
    static double projectionErrorInlier(int cam, const CameraImage& camera, const PointTrackVector& tracks,
                                        const std::map<int, CalibratedImagePoint>& observations, double threshold,
                                        std::vector<int>* inliers = nullptr);
    // Splits `all` by the ascending positions `inlierPositions`.
    static void inlierOutlierTrackIndicesFromErr(const std::vector<int>& all, const std::vector<int>& inlierPositions,
                                                 std::vector<int>& inliers, std::vector<int>& outliers);

    // --- camera-tracks files (zomra_camera_tracks.h) ---
    // Writes the block file with the given header: complete or not at all.
    // False with a warning when it cannot be created, and with an error when
    // writing or closing fails (the previous file stays).
    static bool writeCameraTracks(const QString& path, const CameraImageVector& cams, const PointTrackVector& tracks,
                                  const PointTrackControlVector& gcps, const cluster_info_t& info);
    // Computes the header first: cameras whose clusterIds entry is -1 are
    // written uncalibrated (clusterIds empty: all cameras as they are).
    static bool writeCameraTracks(const QString& path, CameraImageVector cams, const PointTrackVector& tracks,
                                  const PointTrackControlVector& gcps, bool georeferenced,
                                  const std::vector<int>& clusterIds);
    // False when the file cannot be read (silently) or is damaged (logged).
    static bool readCameraTracksHeader(const QString& path, cluster_info_t& info);
    // False, outputs untouched, when the file cannot be opened; false with
    // an error line, outputs partly read, when it is damaged.
    static bool readCameraTracks(const QString& path, CameraImageVector& cams, PointTrackVector& tracks,
                                 PointTrackControlVector& gcps, cluster_info_t& info);

protected:
    // Logs how many tracks a size filter removed.
    static void logRemovedBySize(std::size_t removed, std::size_t before);
};

} // namespace zomra
