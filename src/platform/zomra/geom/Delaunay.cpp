#include <zomra/geom/Delaunay.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace zomra {

namespace {

// Exact predicates keep the triangulation valid for nearly collinear or
// cocircular input; the constructions are not needed.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<int, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, Tds>;
using Point = Triangulation::Point;
using VertexHandle = Triangulation::Vertex_handle;
using FaceHandle = Triangulation::Face_handle;

} // namespace

struct Delaunay::Impl
{
    Triangulation dt;
    // Vertex of each inserted point, by its number.
    std::vector<VertexHandle> vertexOf;
    // Finite faces by triangle index; face info holds the same index.
    std::vector<FaceHandle> faces;

    void indexFaces()
    {
        faces.clear();
        faces.reserve(dt.number_of_faces());
        int index = 0;
        for (auto fit = dt.finite_faces_begin(); fit != dt.finite_faces_end(); ++fit) {
            fit->info() = index++;
            faces.push_back(fit);
        }
    }

    template <class Out>
    bool neighbours(int vertex, std::vector<Out>& out) const
    {
        out.clear();
        if (vertex < 0 || static_cast<std::size_t>(vertex) >= vertexOf.size())
            return false;
        if (dt.dimension() < 1)
            return true;
        const VertexHandle vh = vertexOf[static_cast<std::size_t>(vertex)];
        auto vc = dt.incident_vertices(vh);
        const auto done = vc;
        if (vc != nullptr) {
            do {
                if (!dt.is_infinite(vc))
                    out.push_back(static_cast<Out>(vc->info()));
            } while (++vc != done);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }
};

Delaunay::Delaunay() : m_impl(std::make_unique<Impl>()) {}

Delaunay::~Delaunay() = default;

void Delaunay::insert(const std::vector<Eigen::Vector2d>& points)
{
    insertPoints(points);
}

void Delaunay::insert(const std::vector<Eigen::Vector3d>& points)
{
    std::vector<Eigen::Vector2d> planar;
    planar.reserve(points.size());
    for (const Eigen::Vector3d& p : points)
        planar.emplace_back(p.x(), p.y());
    insertPoints(planar);
}

void Delaunay::insertPoints(const std::vector<Eigen::Vector2d>& points)
{
    if (points.empty())
        return;
    const std::size_t base = m_impl->vertexOf.size();
    if (points.size() > static_cast<std::size_t>(INT_MAX) - base)
        throw std::length_error("Delaunay: too many points for int vertex numbers");
    // CGAL's predicates loop or fail on NaN and infinities: refuse them up front.
    for (const Eigen::Vector2d& p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            throw std::invalid_argument("Delaunay: point with a non-finite coordinate");
    }

    std::vector<std::pair<Point, int>> numbered;
    numbered.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        numbered.emplace_back(Point(points[i].x(), points[i].y()), static_cast<int>(base + i));
    // The range insertion sorts the points spatially first: much faster
    // than one by one, and deterministic.
    m_impl->dt.insert(numbered.begin(), numbered.end());

    m_impl->vertexOf.resize(base + points.size(), VertexHandle());
    for (auto vit = m_impl->dt.finite_vertices_begin(); vit != m_impl->dt.finite_vertices_end(); ++vit)
        m_impl->vertexOf[static_cast<std::size_t>(vit->info())] = vit;
    // A point that coincides with another got merged into that vertex, which
    // carries the other's number: find its vertex by location.
    for (std::size_t i = 0; i < points.size(); ++i) {
        VertexHandle& vh = m_impl->vertexOf[base + i];
        if (vh != VertexHandle())
            continue;
        if (m_impl->dt.dimension() < 2) {
            // Without a triangle (all points equal or on one line) there are
            // no faces to locate in; the vertices are few, so scan them.
            for (auto vit = m_impl->dt.finite_vertices_begin(); vit != m_impl->dt.finite_vertices_end(); ++vit)
                if (vit->point() == numbered[i].first)
                    vh = vit;
        } else {
            Triangulation::Locate_type lt;
            int li = 0;
            const FaceHandle fh = m_impl->dt.locate(numbered[i].first, lt, li);
            if (lt == Triangulation::VERTEX && fh != FaceHandle())
                vh = fh->vertex(li);
        }
        if (vh == VertexHandle())
            throw std::logic_error("Delaunay: inserted point not found"); // cannot happen
    }
    m_impl->indexFaces();
}

void Delaunay::clear()
{
    m_impl->dt.clear();
    m_impl->vertexOf.clear();
    m_impl->faces.clear();
}

int Delaunay::noVertices() const
{
    return static_cast<int>(m_impl->dt.number_of_vertices());
}

int Delaunay::noFaces() const
{
    return static_cast<int>(m_impl->faces.size());
}

std::vector<geom3d::TTriangle<int>> Delaunay::triangles() const
{
    std::vector<geom3d::TTriangle<int>> out;
    out.reserve(m_impl->faces.size());
    for (const FaceHandle& fh : m_impl->faces)
        out.emplace_back(fh->vertex(0)->info(), fh->vertex(1)->info(), fh->vertex(2)->info());
    return out;
}

bool Delaunay::search(int vertex, std::vector<int>& neighbours) const
{
    return m_impl->neighbours(vertex, neighbours);
}

bool Delaunay::search(int vertex, std::vector<unsigned long>& neighbours) const
{
    return m_impl->neighbours(vertex, neighbours);
}

int Delaunay::search(const Eigen::Vector2d& p) const
{
    const Triangulation& dt = m_impl->dt;
    if (dt.dimension() < 2 || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return -1;
    Triangulation::Locate_type lt;
    int li = 0;
    FaceHandle fh = dt.locate(Point(p.x(), p.y()), lt, li);
    switch (lt) {
    case Triangulation::FACE:
        break;
    case Triangulation::EDGE:
        // A point on a hull edge may be reported with the infinite face.
        if (dt.is_infinite(fh))
            fh = fh->neighbor(li);
        break;
    case Triangulation::VERTEX:
        if (dt.is_infinite(fh)) {
            auto fc = dt.incident_faces(fh->vertex(li));
            const auto done = fc;
            do {
                if (!dt.is_infinite(fc)) {
                    fh = fc;
                    break;
                }
            } while (++fc != done);
        }
        break;
    default:
        return -1;
    }
    return dt.is_infinite(fh) ? -1 : fh->info();
}

} // namespace zomra
