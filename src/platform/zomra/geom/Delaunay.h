#pragma once
// 2D Delaunay triangulation of a point set.
//
// Vertex k is the k-th point inserted (counting across insert() calls until
// clear()). Coincident points share one vertex, whose number is one of
// theirs; a vertex number of any of them may be used with search(). 3D points
// are triangulated by x and y.
//
// Triangle indices (search(point), triangles()) number the finite triangles
// in a fixed order that is valid until the next insert() or clear().
//
// Not thread-safe, not even for concurrent const calls (point location uses
// internal state).

#include <zomra/PlatformExport.h>

#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>

#include <memory>
#include <vector>

namespace zomra {

class ZOMRA_PLATFORM_EXPORT Delaunay
{
public:
    Delaunay();
    ~Delaunay();
    Delaunay(const Delaunay&) = delete;
    Delaunay& operator=(const Delaunay&) = delete;

    // Adds the points. Throws std::invalid_argument, inserting nothing, when
    // a coordinate is not finite.
    void insert(const std::vector<Eigen::Vector2d>& points);
    void insert(const std::vector<Eigen::Vector3d>& points);
    // Removes every point; vertex numbers start again from 0.
    void clear();

    // The number of distinct vertices (coincident points count once).
    int noVertices() const;
    // The number of finite triangles; 0 while all points are collinear.
    int noFaces() const;

    // The finite triangles as vertex numbers, each counter-clockwise.
    std::vector<geom3d::TTriangle<int>> triangles() const;

    // The vertex numbers joined to vertex by an edge, ascending (each
    // neighbouring vertex once). False, with an empty list, for a number
    // that was never inserted.
    bool search(int vertex, std::vector<int>& neighbours) const;
    bool search(int vertex, std::vector<unsigned long>& neighbours) const;

    // The index (into triangles()) of a triangle that contains p (a point on
    // a shared edge or vertex gets one of its triangles), or -1 when p lies
    // outside the convex hull or there is no triangle.
    int search(const Eigen::Vector2d& p) const;

private:
    void insertPoints(const std::vector<Eigen::Vector2d>& points);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zomra
