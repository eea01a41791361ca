#include "libzomra/common/zomra_poly_delaunay.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_face_base_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <algorithm>

namespace zomra {

namespace bg = boost::geometry;

struct PolyDelaunay::Pimpl {
    struct point_info_t {
        double z = 0.0;
        int index = -1;
        bool constrained = false;
    };

    using Kernel = CGAL::Epick;
    using Vb = CGAL::Triangulation_vertex_base_with_info_2<point_info_t, Kernel>;
    using Fb = CGAL::Constrained_triangulation_face_base_2<Kernel>;
    using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
    using CDT = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::No_constraint_intersection_requiring_constructions_tag>;
    using Point2 = bg::model::d2::point_xy<double>;
    using Ring = bg::model::ring<Point2, true, true>; // clockwise, closed

    int nextIndex = 0;
    CDT cdt;
    std::vector<Ring> includeRings;
    std::vector<Ring> excludeRings;
    std::vector<Eigen::Vector3d> points;
    std::vector<geom3d::TTriangle<int>> triangles;

    CDT::Vertex_handle insert(const Eigen::Vector3d& p) { return cdt.insert(CDT::Point(p.x(), p.y())); }

    void setInfo(CDT::Vertex_handle v, double z, bool constrained) { v->info() = {z, nextIndex++, constrained}; }

    void addPoints(const std::vector<Eigen::Vector3d>& pts)
    {
        if (pts.size() < 3)
            return;
        for (const auto& p : pts)
            setInfo(insert(p), p.z(), false);
    }

    static bool usable(const Ring& r) { return !r.empty() && !bg::intersects(r); }

    void addConstraint(const std::vector<Eigen::Vector3d>& polygon, bool include)
    {
        const std::size_t n = polygon.size();
        if (n < 3)
            return;
        Ring ring;
        for (const auto& p : polygon)
            ring.push_back(Point2(p.x(), p.y()));
        if (ring.size() > 2 && !bg::equals(ring.front(), ring.back()))
            ring.push_back(ring.front());
        if (ring.size() > 3) {
            double s = 0.0;
            for (std::size_t i = 0; i + 1 < ring.size(); ++i)
                s += ring[i].y() * ring[i + 1].x() - ring[i].x() * ring[i + 1].y();
            if (0.5 * s < 0.0)
                std::reverse(ring.begin(), ring.end());
        }
        if (bg::intersects(ring))
            return;
        (include ? includeRings : excludeRings).push_back(ring);

        const CDT::Vertex_handle v0 = insert(polygon[n - 1]);
        setInfo(v0, polygon[n - 1].z(), true);
        CDT::Vertex_handle prev = v0;
        for (std::size_t k = 0; k < n; ++k) {
            const CDT::Vertex_handle v = insert(polygon[k]);
            if (v == prev)
                continue;
            if (v != v0)
                setInfo(v, polygon[k].z(), true);
            cdt.insert_constraint(prev, v);
            prev = v;
        }
    }

    void collectResults()
    {
        triangles.clear();
        points.assign(static_cast<std::size_t>(nextIndex), Eigen::Vector3d::Zero());
        for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
            if (v->info().index >= 0)
                points[static_cast<std::size_t>(v->info().index)] =
                    Eigen::Vector3d(v->point().x(), v->point().y(), v->info().z);

        std::vector<std::size_t> candidates;
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
            const auto& a = f->vertex(0)->info();
            const auto& b = f->vertex(1)->info();
            const auto& c = f->vertex(2)->info();
            if (a.constrained || b.constrained || c.constrained)
                candidates.push_back(triangles.size());
            triangles.emplace_back(a.index, b.index, c.index);
        }
        if (candidates.empty())
            return;

        std::vector<char> includeUsable(includeRings.size()), excludeUsable(excludeRings.size());
        for (std::size_t i = 0; i < includeRings.size(); ++i)
            includeUsable[i] = usable(includeRings[i]);
        for (std::size_t i = 0; i < excludeRings.size(); ++i)
            excludeUsable[i] = usable(excludeRings[i]);

        std::vector<char> keep(candidates.size(), 0);
        const long m = static_cast<long>(candidates.size());
#pragma omp parallel for schedule(static)
        for (long i = 0; i < m; ++i) {
            const auto& t = triangles[candidates[static_cast<std::size_t>(i)]];
            Point2 c(0.0, 0.0);
            for (int k = 0; k < 3; ++k) {
                const Eigen::Vector3d& p = points[static_cast<std::size_t>(t.v[k])];
                c.x(c.x() + p.x() / 3.0);
                c.y(c.y() + p.y() / 3.0);
            }
            bool inside = false;
            for (std::size_t r = 0; r < includeRings.size(); ++r) {
                if (!includeUsable[r])
                    inside = true;
                else if (includeRings[r].size() >= 4 && bg::covered_by(c, includeRings[r]))
                    inside = true;
            }
            for (std::size_t r = 0; r < excludeRings.size(); ++r)
                if (excludeUsable[r] && excludeRings[r].size() >= 4 && bg::covered_by(c, excludeRings[r]))
                    inside = false;
            keep[static_cast<std::size_t>(i)] = inside;
        }

        // Compact in place, keeping the order of the triangles that stay.
        std::size_t out = 0, next = 0;
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const bool candidate = next < candidates.size() && candidates[next] == i;
            const bool stays = !candidate || keep[next];
            if (candidate)
                ++next;
            if (stays)
                triangles[out++] = triangles[i];
        }
        triangles.resize(out);
    }
};

PolyDelaunay::PolyDelaunay() : m(std::make_unique<Pimpl>()) {}
PolyDelaunay::~PolyDelaunay() = default;

void PolyDelaunay::addPoints(const std::vector<Eigen::Vector3d>& points) { m->addPoints(points); }

void PolyDelaunay::addConstraint(const std::vector<Eigen::Vector3d>& polygon, bool include)
{
    m->addConstraint(polygon, include);
}

void PolyDelaunay::add(const std::vector<Eigen::Vector3d>& polygon, const std::vector<Eigen::Vector3d>& points)
{
    m->addPoints(points);
    m->addConstraint(polygon, true);
}

bool PolyDelaunay::collectResults()
{
    m->collectResults();
    return true;
}

const std::vector<Eigen::Vector3d>& PolyDelaunay::points() const { return m->points; }
const std::vector<geom3d::TTriangle<int>>& PolyDelaunay::triangles() const { return m->triangles; }

} // namespace zomra
