#pragma once
// The choice of image pairs that step 1 matches.
//
// A generator keeps a symmetric n x n pair map over the images of the camera
// set; selection strategies mark pairs in it, the orientation filter clears
// some, and computePairsFromExistsMap turns it into the pair list: pairs of
// enabled, non-featureless images that are not of the same rig capture,
// smaller index first, sorted by first then second index, each pair once.
//
// Calling order: construct, optionally initMap, then generate (which starts
// from an empty map), generateRematch or generateRig (which add to the map),
// then read pairs(). The single strategies may be used on the current map;
// pairs() is refreshed only by the generating calls and initMap.
//
// The generator holds references to its inputs: they must outlive it. All
// members run on the caller's thread; only the overlap estimation inside the
// surface-overlap strategy runs in parallel and only reads the map meanwhile.
// Nothing is reported as an error: degenerate input gives fewer pairs.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <QString>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace zomra {

class CameraImageVector;
class FeatureSet;
class OverlapEstimator;
class Param;
class ProcCoordConverter;
struct PointTrackControlVector;
struct PointTrackVector;

using ImagePair = std::pair<std::uint32_t, std::uint32_t>;

class PairGenerator
{
public:
    PairGenerator(const Param& param, const ProcCoordConverter& converter, const CameraImageVector& cameras,
                  const PointTrackVector& tracks, const PointTrackControlVector& controlPoints);
    virtual ~PairGenerator();

    // Resets the map and runs the strategies the options enable; fills pairs().
    void generate();
    // Adds pairs from the calibrated positions, the control points and, unless
    // the alternative calibration method is set, the projected surface
    // overlap; fills pairs().
    void generateRematch();
    // Adds pairs between cameras of different models on rigs whose projected
    // surfaces overlap more than rematchOverlap; fills pairs() and returns the
    // number of new pairs. The second form reuses the caller's estimator and
    // the overlaps it already holds.
    unsigned long generateRig(bool showProgress);
    unsigned long generateRig(OverlapEstimator& estimator);

    // The map and pairs() become the given pairs (kept in the given order and
    // form). A pair naming an image at or beyond the camera count is left out
    // with a warning.
    void initMap(const std::vector<ImagePair>& pairs);
    std::vector<ImagePair> computePairsFromExistsMap() const;
    void addAllPairs();

    // Strategies on the current map.
    // Each enabled image (standard-rig secondaries excepted) with its next N
    // such images; with the alternative calibration method also the matching
    // secondary cameras of two captures of a rig that adjusts its reference
    // camera.
    void addPairsSeq(int N);
    // Geotagged image pairs within the 3D distance threshold.
    void addPairsGEO(double threshold);
    // For each image its N partners sharing the fewest control points (one
    // partner per count, the highest index among equal counts).
    void addPairsMTPs(int N);
    // Images of equally sized camera-model groups whose positions differ by 1
    // to N.
    void addPairsMultiCam(unsigned long N);
    // Delaunay neighbours of jittered camera positions (geotags when useGPS,
    // else calibrated positions); camIndex -1 for all camera models. Returns
    // the median Delaunay edge length in geotag mode, 100 otherwise or with
    // fewer than five lengths, 0 for a degenerate geotag box.
    double addPairsTriangle(int nrCorr, double sigIm, unsigned long camIndex, bool useGPS);
    unsigned long addPairsSurfaceProjectionOverlap(OverlapEstimator& estimator, double threshold, bool rigOnly,
                                                   bool showProgress);
    unsigned long addPairsSurfaceProjectionOverlap(double threshold, bool rigOnly, bool showProgress);
    // Clears the pairs whose tagged viewing directions differ by more than
    // maxAngle (radians).
    void removePairsOrientation(double maxAngle);
    // The angle (radians) between the tagged viewing directions of images a
    // and b; false (angle untouched) when they do not both carry an
    // omega/phi/kappa or both a yaw/pitch/roll orientation.
    bool pairOrientationDifference(int a, int b, double& angle) const;

    // Debug log of pairs().
    void print() const;
    // Debug picture of the pair graph (4000 x 3000, north up): a red disc at
    // the geotag of every image, a green line for every pair. Written only to
    // an absolute path; false for a relative or empty one, an empty camera
    // set, or a file that cannot be written.
    bool showPairs(const QString& path) const;

    const std::vector<ImagePair>& pairs() const { return m_pairs; }
    bool pairExists(unsigned long i, unsigned long j) const { return m_pairExists[i * m_n + j] != 0; }
    const Eigen::Vector3d& geoBoxMin() const { return m_geoBoxMin; }
    const Eigen::Vector3d& geoBoxMax() const { return m_geoBoxMax; }

protected:
    // The strategy sequence shared by both generate() forms.
    void generateBasic();
    // Sets the pair both ways; true when it was not set.
    bool setPair(unsigned long i, unsigned long j);
    void resetMap();

    const Param& m_param;
    const ProcCoordConverter& m_converter;
    const CameraImageVector& m_cameras;
    const PointTrackVector& m_tracks;
    const PointTrackControlVector& m_controlPoints;
    std::size_t m_n = 0;
    std::vector<unsigned char> m_pairExists; // row-major n x n
    std::vector<ImagePair> m_pairs;
    Eigen::Vector3d m_geoBoxMin;
    Eigen::Vector3d m_geoBoxMax;
};

// The generator of step 1: the common strategies plus image similarity by
// the distance of the images' feature histograms.
class PairGeneratorHist : public PairGenerator
{
public:
    PairGeneratorHist(const Param& param, const ProcCoordConverter& converter, const FeatureSet& features,
                      const CameraImageVector& cameras, const PointTrackVector& tracks,
                      const PointTrackControlVector& controlPoints);

    void generate();
    // For each image its N most similar images (smallest histogram distance,
    // lowest index on ties). Without withRigSecondaries, standard-rig
    // secondaries take no part.
    void addPairsHistogram(int N, bool withRigSecondaries);

private:
    const FeatureSet& m_features;
};

namespace math {

// The angle (radians) and unit axis of the rotation taking the direction of
// a onto the direction of b. Equal directions give angle 0 and axis
// (1, 0, 0); opposite directions give angle pi about a unit axis
// perpendicular to a.
template <class T, int N>
void rotationFromVectors(const Eigen::Matrix<T, N, 1>& a, const Eigen::Matrix<T, N, 1>& b, T& angle,
                         Eigen::Matrix<T, N, 1>& axis)
{
    const Eigen::Matrix<T, N, 1> an = a.normalized(), bn = b.normalized();
    const Eigen::Matrix<T, N, 1> cross = an.cross(bn);
    const T c = an.dot(bn);
    const T len = cross.norm();
    if (len > T(0)) {
        axis = cross / len;
    } else {
        // Parallel or opposite: any axis perpendicular to a.
        Eigen::Matrix<T, N, 1> e = Eigen::Matrix<T, N, 1>::Zero();
        int k = 0;
        an.cwiseAbs().minCoeff(&k);
        e(k) = T(1);
        axis = an.cross(e).normalized();
    }
    if (c < T(-1)) {
        angle = T(M_PI);
    } else if (c > T(1)) {
        angle = T(0);
        axis = Eigen::Matrix<T, N, 1>::UnitX();
    } else {
        angle = std::acos(c);
        if (std::abs(angle) < T(1e-15)) {
            angle = T(0);
            axis = Eigen::Matrix<T, N, 1>::UnitX();
        }
    }
}

} // namespace math

} // namespace zomra
