#pragma once
// Point-in-region tests in the plane.
//
// The functions are templates over the caller's point, box and ring types,
// so that this header needs no geometry library. They ask only for:
// - a point p with p.x() and p.y() (2D points of the usual geometry
//   libraries and Eigen vectors; of a 3D vector only x and y are used);
// - a box b with b.min_corner() and b.max_corner() (points as above);
// - a ring: any range of points, closed (last point repeating the first) or
//   not; its orientation does not matter.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace zomra::geom {

namespace detail {

template <class T, class = void>
struct IsBox : std::false_type {};
template <class T>
struct IsBox<T, std::void_t<decltype(std::declval<const T&>().min_corner()),
                            decltype(std::declval<const T&>().max_corner())>> : std::true_type {};

} // namespace detail

// True when p lies in the box, its edges included. A box whose min corner
// exceeds its max corner on an axis contains nothing.
template <class Point, class Box, std::enable_if_t<detail::IsBox<Box>::value, int> = 0>
bool inside(const Point& p, const Box& box)
{
    const double x = static_cast<double>(p.x());
    const double y = static_cast<double>(p.y());
    return static_cast<double>(box.min_corner().x()) <= x && x <= static_cast<double>(box.max_corner().x()) &&
           static_cast<double>(box.min_corner().y()) <= y && y <= static_cast<double>(box.max_corner().y());
}

// True when p lies in the polygon of the ring or on its boundary (even-odd
// rule, so a self-crossing ring counts its doubly covered parts as outside).
// A ring of fewer than three distinct points contains only its own points
// and edges.
template <class Point, class Ring, std::enable_if_t<!detail::IsBox<Ring>::value, int> = 0>
bool inside(const Point& p, const Ring& ring)
{
    using std::begin;
    using std::end;
    auto first = begin(ring);
    auto last = end(ring);
    if (first == last)
        return false;
    const double px = static_cast<double>(p.x());
    const double py = static_cast<double>(p.y());
    bool in = false;
    // Walk the edges (prev, cur), the closing edge from the last point back
    // to the first included.
    auto prevIt = first;
    for (auto it = std::next(first);; ++it) {
        const bool closing = (it == last);
        const auto& a = *prevIt;
        const auto& b = closing ? *first : *it;
        const double ax = static_cast<double>(a.x()), ay = static_cast<double>(a.y());
        const double bx = static_cast<double>(b.x()), by = static_cast<double>(b.y());
        // On the edge: collinear and within its bounding box.
        const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        if (cross == 0.0 && std::min(ax, bx) <= px && px <= std::max(ax, bx) && std::min(ay, by) <= py &&
            py <= std::max(ay, by))
            return true;
        // Crossing of the ray from p towards +x; the half-open rule on y
        // counts a vertex on the ray once.
        if ((ay > py) != (by > py)) {
            const double xCross = ax + (py - ay) * (bx - ax) / (by - ay);
            if (px < xCross)
                in = !in;
        }
        if (closing)
            break;
        prevIt = it;
    }
    return in;
}

// Barycentric test of p against the triangle (a, b, c), on x and y only.
// With e1 = c - a, e2 = b - a, w = p - a, d = |e1|^2 |e2|^2 - (e1.e2)^2,
// s = (|e2|^2 (e1.w) - (e1.e2)(e2.w)) / d and t = (|e1|^2 (e2.w) - (e1.e2)(e1.w)) / d,
// p is inside when |d| >= eps, s > -eps, t > -eps and s + t < 1, eps being the
// double machine epsilon. So the edges from a are included and the edge bc is
// not, and a degenerate triangle contains nothing.
template <class P, class A, class B, class C>
bool inside_triangle(const P& p, const A& a, const B& b, const C& c)
{
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const double ax = static_cast<double>(a.x()), ay = static_cast<double>(a.y());
    const double e1x = static_cast<double>(c.x()) - ax, e1y = static_cast<double>(c.y()) - ay;
    const double e2x = static_cast<double>(b.x()) - ax, e2y = static_cast<double>(b.y()) - ay;
    const double wx = static_cast<double>(p.x()) - ax, wy = static_cast<double>(p.y()) - ay;
    const double d11 = e1x * e1x + e1y * e1y;
    const double d22 = e2x * e2x + e2y * e2y;
    const double d12 = e1x * e2x + e1y * e2y;
    const double d = d11 * d22 - d12 * d12;
    if (!(d <= -eps || d >= eps))
        return false;
    const double w1 = e1x * wx + e1y * wy;
    const double w2 = e2x * wx + e2y * wy;
    const double s = (d22 * w1 - d12 * w2) / d;
    const double t = (d11 * w2 - d12 * w1) / d;
    return s > -eps && t > -eps && s + t < 1.0;
}

} // namespace zomra::geom
