#pragma once
// The point tracks of a project, their tracks file and track statistics; the
// control points of a project and their GCP file.
//
// Tracks file (little-endian, nothing before or after):
//   int32 version (written as 3), int32 track count n (read as unsigned),
//   n track records (see zomra_point_track_control.h).
// Every version up to 3 reads the same; a newer version is refused with
// zomra::file_version_error. The file holds no camera count: the readers take
// the number of cameras of the project and refuse an observation of a camera
// outside it (the pair counters size a table by the largest index they meet).
//
// Statistics add to the containers they are given; none clears them.
//
// A plain value type; one thread at a time.

#include "libzomra/coord/zomra_point_track_control.h"

#include <Eigen/Core>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;
class CameraImageVector;
class ProcCoordConverter;
class gcps_t;
struct InputImage;

namespace geo {
class OutCoordSystemConverter;
}

struct PointTrackVector
{
    static constexpr int kVersion = 3;

    // Writes the tracks file; the target is replaced only when the whole
    // file was written. False, with a logged reason, when it cannot be
    // created or written.
    bool write(const QString& path) const;
    // Replaces the tracks by those of the file of a project of cameraCount
    // cameras. False, with the tracks emptied, when the file cannot be read,
    // is truncated, announces more than it holds, has a newer version or
    // observes a camera outside [0, cameraCount) (logged, except a failed
    // open).
    bool read(const QString& path, std::size_t cameraCount);

    // The tracks body at the writer's position.
    void writeBin(BinWriter& w) const;
    // Reads a tracks body into the existing tracks (surplus tracks dropped,
    // new ones default; kept ones keep index, error and useInBundle).
    // Throws file_version_error, "file too small", or std::runtime_error
    // "camera index <c> out of range (<cameraCount> cameras)" (that track's
    // observations are dropped first); the tracks are then partly read and
    // must be discarded.
    void readBin(BinReader& r, std::size_t cameraCount);

    // counts[c] += 1 per observation in camera c, for c < counts.size().
    void computeNrVisible(std::vector<int>& counts) const;
    // For every track observed in camera `cam`: counts[c] += 1 for each of
    // its cameras c (cam included). Cameras outside counts are skipped.
    void computeNrMatches(std::vector<int>& counts, int cam) const;
    // hist[track size] += 1 per track.
    void computeTracksSizeHist(std::map<int, int>& hist) const;
    // Pair counts weighted by track size, all tracks (see zomra_track_vector_common.h).
    void computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const;
    // Pair counts of tracks with at least 3 observations, unit weight.
    void computeNrMatches(std::vector<std::map<int, int>>& m) const;

    std::vector<PointTrack> tracks;
};

// Makes `label` differ from every label for which `taken` answers true:
// unchanged with suffix 0 when it is free, else the first free candidate of
// base + "_" + 1, 2, 3 ... (always built from the incoming label), with the
// number in `suffix`. The numbering goes on until a free label is found.
void makeLabelUnique(QString& label, unsigned long& suffix, const std::function<bool(const QString&)>& taken);

// The control points of a project.
//
// GCP file (little-endian, nothing before or after):
//   int32 version (written as 4);
//   from version 2: a GaussNoiseDiagonal<double, 3> record of fixed, unused
//     values (variances 0, minVariance 0.01), read and discarded;
//   int32 point count n (read as unsigned);
//   n control point records (see zomra_point_track_control.h) in the layout
//     of the file's version.
// Versions 1 to 4 are read; a newer one is refused with file_version_error.
//
// A plain value type; one thread at a time.
struct PointTrackControlVector
{
    static constexpr int kVersion = 4;

    // Rebuilds the list from the project GCPs (in id order) and their marks
    // on `images`; a point is kept when conv.convertPos accepts it. A GCP
    // whose id does not fit the file's 32-bit id field is left out with a
    // warning. Never fails.
    void init(const ProcCoordConverter& conv, const gcps_t& gcps, const std::vector<InputImage>& images);

    // Moves the position of every point with a 3D position, and of every 2D
    // GCP, from A's processing frame into B's (aProc2bProc). Nothing else
    // changes.
    void convertProcCoords(const geo::OutCoordSystemConverter& c);

    // Points with at least one observation in camera `cam`.
    long countNrVisibleByCamera(int cam) const;
    // Points with projected3dPosition set.
    long countNrProjected3D() const;
    // counts[c] += 1 per observation in camera c, 0 <= c < counts.size().
    void computeNrVisible(std::vector<int>& counts) const;

    // Position of the first point with this id, or -1.
    int indexById(unsigned long id) const;
    bool containsGCP(unsigned long id) const;
    // Some point has exactly this label (case-sensitive).
    bool containsGCP(const QString& label) const;
    // makeLabelUnique over the labels of the points.
    void makeGCPLabelUnique(QString& label, unsigned long& suffix) const;
    // Two points of the list share a label.
    bool gcpLabelDuplicity() const;
    // Either list has a shared label, or a point here and one of `other`
    // with different ids share a label (the same point in both lists is no
    // duplicity).
    bool gcpLabelDuplicity(const PointTrackControlVector& other) const;

    // For each point in order with an observation in camera `cam`, a copy of
    // its first such observation.
    std::vector<CalibratedImagePoint> cameraProjections(int cam) const;
    // Copies of the points, in order, with an observation in camera `cam`;
    // the summary members of the result are those of a new vector.
    PointTrackControlVector cameraGCPs(int cam) const;
    // fillHasProjected3dPosition on every point.
    void fillVisible3DPosition(const CameraImageVector& cams);

    // Re-estimates every point's weight, the probability that its surveyed
    // position is an inlier, by expectation-maximisation of a diagonal
    // Gaussian over the normalised residuals (surveyed minus computed
    // position, divided by the accuracy) against a uniform outlier density.
    // Only GCPs with at least two observations take part (not tie points
    // nor check points); every weight starts at 1 and stays 1 with two or
    // fewer such points. Logs the residuals (debug) and each iteration
    // (info).
    void computeNoiseDistribution(const ProcCoordConverter& conv, double outlierDensity);

    // Pair counts over the control points (see zomra_track_vector_common.h).
    void computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const;
    void computeNrMatches(std::vector<std::map<int, int>>& m) const;

    // The GCP body at the writer's position. Throws what the writer throws,
    // and std::out_of_range (after a warning) for a point whose id does not
    // fit 32 bits.
    void writeBin(BinWriter& w) const;
    // Writes the GCP file; the target is replaced only by a complete file.
    // False, with a logged reason, when it cannot be created or written, and
    // (with a warning, before anything is written) when a point's id does
    // not fit 32 bits.
    bool write(const QString& path) const;
    // Reads a GCP body into the existing list (surplus points dropped, new
    // ones default, kept ones read into). Versions before 4 do not store
    // projected3dPosition: with cams it is recomputed from them, without it
    // stays false. Throws file_version_error for a version above kVersion,
    // std::runtime_error("file too small") when the data ends early or the
    // count announces more points than the bytes left can hold; the list is
    // then partly read and must be discarded.
    void readBin(BinReader& r, const CameraImageVector* cams = nullptr);
    // Replaces the list by the file's points. False, list emptied, when the
    // file cannot be opened; the exceptions of readBin reach the caller.
    bool read(const QString& path, const CameraImageVector* cams = nullptr);

    // Error summary of the quality report; nothing here reads or writes it.
    Eigen::Vector3d meanError{Eigen::Vector3d::Zero()};
    Eigen::Vector3d sigmaError{Eigen::Vector3d::Zero()};
    Eigen::Vector3d rmsError{Eigen::Vector3d::Zero()};
    std::int32_t nrErrors[3] = {0, 0, 0};
    double nrInlierPoints = 0.0;

    std::vector<PointTrackControl> controlPoints;
};

} // namespace zomra
