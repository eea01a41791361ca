#pragma once
// The calibration of step 1 for flat scenes seen from above: image pairs are
// related by homographies of one ground plane, so cameras are placed straight
// from the decompositions of those homographies relative to the common plane,
// scaled and oriented by their geotags, then the block's tracks are
// triangulated and the block is adjusted and merged into the calibrated
// result. Attempts repeat until every enabled camera is calibrated, no
// initial pair is left, or 50 attempts were made.
//
// Runs on the calling thread (OpenMP loops inside the triangulation, the
// median of the normals and the adjustments).

#include "libzomra/init/zomra_pair_generator.h" // math::rotationFromVectors
#include "libzomra/init/zomra_calibrate_processing_base.h"
#include "libzomra/init/zomra_edge_info_matrix.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/Projection.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/SparseCore>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace zomra {

class TwoImageRelationMatrix;

namespace math {

// The element of v whose sum of L1 distances to all elements is smallest
// (the first on ties): a medoid, not a component-wise median. v must not be
// empty.
template <class T, int N>
const Eigen::Matrix<T, N, 1>& vectorMedian(const std::vector<Eigen::Matrix<T, N, 1>>& v)
{
    const long n = static_cast<long>(v.size());
    std::vector<T> sums(v.size(), T(0));
#pragma omp parallel for schedule(static)
    for (long i = 0; i < n; ++i) {
        T s = T(0);
        for (long j = 0; j < n; ++j)
            s += (v[static_cast<std::size_t>(i)] - v[static_cast<std::size_t>(j)]).cwiseAbs().sum();
        sums[static_cast<std::size_t>(i)] = s;
    }
    return v[static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin())];
}


} // namespace math

// Maps normalised image coordinates of a calibrated camera to its pixels.
template <class Camera>
class WarpOutputProjection
{
public:
    explicit WarpOutputProjection(Camera camera) : m_camera(std::move(camera)) {}

    Eigen::Vector2d to_image_coordinate(const Eigen::Vector2d& point) const
    {
        if (!m_camera || !m_camera->model())
            return point;
        const Eigen::Vector3d ray = Eigen::Vector3d(point.x(), point.y(), 1.0).normalized();
        Eigen::Vector2d px = point;
        ::zomra::transform(*m_camera, ray, px);
        return px;
    }

private:
    Camera m_camera;
};

// An integer pixel box: (min x, min y) to (max x, max y).
struct PixelBox
{
    Eigen::Matrix<std::int64_t, 2, 1> min;
    Eigen::Matrix<std::int64_t, 2, 1> max;
};

// The box of the target image's pixels covered by the border of the source
// image (width x height pixels) carried by the homography of normalised
// coordinates.
template <class SourceCamera, class TargetCamera>
PixelBox warpedRect(int width, int height, const Eigen::Matrix3d& homography, const SourceCamera& source,
                    const TargetCamera& target)
{
    const double big = std::numeric_limits<double>::max();
    Eigen::Vector2d lo(big, big), hi(-big, -big);
    const auto extend = [&](double x, double y) {
        Eigen::Vector2d p(x, y);
        if (source && source->model()) {
            Eigen::Vector3d ray;
            if (::zomra::inverseTransform(*source, p, ray))
                p = Eigen::Vector2d(ray.x() / ray.z(), ray.y() / ray.z());
        }
        const Eigen::Vector3d X = homography * Eigen::Vector3d(p.x(), p.y(), 1.0);
        const Eigen::Vector2d q(X.x() / X.z(), X.y() / X.z());
        lo = lo.cwiseMin(q);
        hi = hi.cwiseMax(q);
    };
    for (int y : {0, height - 1}) {
        for (int x = 0; x < width; ++x)
            extend(x, y);
        if (height == 1)
            break;
    }
    for (int x : {0, width - 1}) {
        for (int y = 0; y < height; ++y)
            extend(x, y);
        if (width == 1)
            break;
    }
    const WarpOutputProjection<TargetCamera> out(target);
    const Eigen::Vector2d p1 = out.to_image_coordinate(lo), p2 = out.to_image_coordinate(hi);
    const auto x1 = static_cast<std::int64_t>(std::trunc(p1.x())), y1 = static_cast<std::int64_t>(std::trunc(p1.y()));
    const auto x2 = static_cast<std::int64_t>(std::trunc(p2.x()) + 1), y2 = static_cast<std::int64_t>(std::trunc(p2.y()) + 1);
    PixelBox box;
    box.min << std::min(x1, x2), std::min(y1, y2);
    box.max << std::max(x1, x2), std::max(y1, y2);
    return box;
}

class CalibrateProcessingHomography : public CalibrateProcessingBase
{
public:
    // The link graph of one attempt: links (larger index, smaller index)
    // in the order added, weight 1 / inliers.
    struct Link
    {
        std::size_t first = 0;
        std::size_t second = 0;
        double weight = 0.0;
    };
    using LinkGraph = std::vector<Link>;

    CalibrateProcessingHomography(Param& param, const ProcCoordConverter& converter, CameraImageVector& cameras,
                                  const PointTrackControlVector& controls, PointTrackStructVector& trackStructs,
                                  const FeatureSet& features, MatchSet& matches, TwoImageRelationMatrix& relations);

    // Checks the geotag share (failure 13) and the matching (failure 14),
    // then prepares and thins the raw tracks. False on a failure or a stop.
    bool init();
    // The attempts; false when stopped or when there is no relation
    // (failure 15).
    bool calibrateSeq();
    // One attempt: -3 stop, -1 no initial pair left, 0 failed (the initial
    // pair joins failedPairs), else the number of cameras of the accepted
    // block.
    int calibrateSeq(PointTrackStructVector& restTracks,
                     std::vector<std::pair<unsigned int, unsigned int>>& failedPairs, int attempt);

    // Disables the links whose edge normal is farther than threshold
    // (squared distance) from `normal`.
    void filterEdgesNormal(const LinkGraph& graph, const Eigen::Vector3d& normal, double threshold);
    // The most inliers among the links from a block camera to a camera
    // neither calibrated nor in the block nor rejected with it; 0 when none.
    std::size_t nextPair(const std::vector<bool>& blockCameras,
                         const std::vector<std::pair<std::size_t, std::size_t>>& rejectedPairs, std::size_t& from,
                         std::size_t& to);
    // Checks camera `to` against the geotags and the overlap with camera
    // `from` and, when it passes, places it and sets its plane distance.
    bool testAddCamera(std::size_t from, std::size_t to, std::vector<double>& planeDistances, bool useGeotags);

    // A camera whose viewing direction is more than 45 degrees off nadir.
    static bool cameraIsOblique(const std::shared_ptr<CalibCamera>& camera);
    // The share of oblique cameras among the masked ones (the calibrated
    // ones when the mask does not have one entry per camera).
    double hasObliqueCameras(const std::vector<bool>& mask) const;
    // Takes the oblique calibrated, enabled cameras out of the mask and
    // clears their calibrated flag.
    void uncalibrateObliqueCameras(std::vector<bool>& mask);
    // Splits every raw track into the observations of masked cameras,
    // triangulated into `tracks`, and the others, kept in `restTracks` when
    // two or more.
    void triangulate(const std::vector<bool>& mask, PointTrackVector& tracks, PointTrackStructVector& restTracks);
    bool sameImages(const QStringList& paths) const;
    // Fits homographies for the pairs still lacking a relation from the raw
    // tracks and takes the resulting matrix into `edges`; false, `edges`
    // unchanged, when the fit did not run to its end.
    bool fitRelations();
    Eigen::SparseMatrix<unsigned long> edgesInlier();

    EdgeInfoMatrix edges;

private:
    EdgeInfoRef relation(std::size_t i, std::size_t j);
    std::size_t placeSecondaryRigImages(std::size_t primary, std::vector<bool>& blockCameras);
};

// Runs the calibration by homographies over the raw tracks of the project
// and copies its calibrated tracks to `tracks`. Without a relation matrix
// the homographies are fitted from the raw tracks first.
bool calibrateByHomographies(Param& param, ProcCoordConverter& converter, CameraImageVector& cameras,
                             PointTrackControlVector& controlPoints, PointTrackVector& tracks, MatchSet& matches,
                             FeatureSet* keypoints, TwoImageRelationMatrix* relations = nullptr);

} // namespace zomra
