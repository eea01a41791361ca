#pragma once
// Triangle meshes from 3D points and closed polygons: a constrained Delaunay
// triangulation in the xy-plane whose constraints are the polygon edges,
// carrying each point's z, trimmed to the including polygons minus the
// excluded ones (holes).
//
// One instance per thread. Polygons must not cross each other (a polygon
// that crosses itself is ignored whole); crossing polygons make the
// triangulation throw.

#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>

#include <memory>
#include <vector>

namespace zomra {

class PolyDelaunay
{
public:
    PolyDelaunay();
    ~PolyDelaunay();
    PolyDelaunay(const PolyDelaunay&) = delete;
    PolyDelaunay& operator=(const PolyDelaunay&) = delete;

    // Free points (x, y, z); a list of fewer than 3 points is ignored whole.
    // A point at the (x, y) of an earlier one replaces it (z and index).
    void addPoints(const std::vector<Eigen::Vector3d>& points);
    // One closed polygon (closing point optional, either orientation):
    // include true for an outline, false for a hole. Fewer than 3 points or
    // a self-intersecting polygon: nothing is added.
    void addConstraint(const std::vector<Eigen::Vector3d>& polygon, bool include);
    // addPoints(points), then addConstraint(polygon, true).
    void add(const std::vector<Eigen::Vector3d>& polygon, const std::vector<Eigen::Vector3d>& points);

    // Rebuilds points() and triangles(): every triangle whose vertices are
    // all free points stays; a triangle touching a polygon vertex stays only
    // when its centroid is covered by an including polygon and not by a
    // hole (boundaries count as covered). Always true.
    bool collectResults();

    // Point i is the point given index i (indices in insertion order); an
    // entry whose point was replaced is unspecified and used by no triangle.
    const std::vector<Eigen::Vector3d>& points() const;
    // Counter-clockwise in xy.
    const std::vector<geom3d::TTriangle<int>>& triangles() const;

    struct Pimpl;

private:
    std::unique_ptr<Pimpl> m;
};

} // namespace zomra
