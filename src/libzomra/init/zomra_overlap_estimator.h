#pragma once
// How much of one calibrated image shows the scene part that another image
// sees, measured from the tracks.
//
// For each calibrated enabled image the estimator builds a coarse surface
// from the tracks it observes (one averaged point per cell of a 20 x 20 grid
// over the image, triangulated in the image, keeping the triangles that face
// the camera within 60 degrees) and projects it into the other images.
//
// m_overlap(i, k) (row-major, n x n, -1 = not computed):
//   O(i, i) the share of image i covered by its own surface;
//   O(i, k) the share of image k covered by image i's surface, divided by
//           O(i, i). Overlapping triangles are not merged, so values can
//           exceed 1.
// Entries O(i, k), k != i, once computed are kept across compute() calls;
// the diagonal is recomputed on every call.
//
// The estimator holds references: the cameras and tracks must outlive it and
// stay unchanged while compute() runs. compute() runs one image per OpenMP
// iteration; rows are written by their own iteration only.

#include "libzomra/coord/zomra_point_track_control.h"

#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <functional>
#include <vector>

namespace zomra {

class CameraImageVector;
struct PointTrackVector;

class OverlapEstimator
{
public:
    // True when the pair (i, k) is not to be evaluated. Called from several
    // threads at once: it must only read shared data.
    using SkipRule = std::function<bool(unsigned long, unsigned long)>;

    static constexpr int m_gridSize = 20;
    static constexpr double m_maxAngle = 60.0;        // degrees
    static const double m_cosMaxAngle;                // cos(60 degrees)

    OverlapEstimator(const CameraImageVector& cameras, const PointTrackVector& tracks);

    // Fills the entries still at -1 for the calibrated enabled images, pairs
    // that skip(i, k) rejects and same-rig-instance pairs excepted. Polls the
    // progress service's stop request once per image; a stopped image keeps
    // its row. `skip` must not be empty.
    void compute(const SkipRule& skip, bool showProgress);

    // The surface of `image` from the listed tracks (those with three or more
    // observations count): cell means in the processing frame and the
    // camera-facing triangles of their Delaunay triangulation in the image.
    void computeTriangulation(unsigned long image, const std::vector<unsigned long>& trackIndices,
                              std::vector<Eigen::Vector3d>& points,
                              std::vector<geom3d::TTriangle<int>>& triangles) const;

    // The share of image `target` covered by the surface (projected
    // camera-facing triangles whose corners all fall inside the image).
    // `source` names the surface's image and is not used.
    float computeOverlap(unsigned long target, unsigned long source, const std::vector<Eigen::Vector3d>& points,
                         const std::vector<geom3d::TTriangle<int>>& triangles) const;

    float overlap(unsigned long i, unsigned long k) const { return m_overlap[i * m_n + k]; }

    const CameraImageVector& m_cameras;
    const PointTrackVector& m_tracks;
    std::size_t m_n = 0;
    std::vector<float> m_overlap;
};

} // namespace zomra
