#include "libzomra/params/zomra_ortho_region.h"

#include <cmath>
#include <cstddef>

namespace zomra {

const QString OrthoRegion::WHOLE_MAP = QStringLiteral("__WholeMap__");

OrthoRegion::OrthoRegion(const QString& name, const Polygons& polygons)
    : m_name(name), m_polygons(polygons)
{
}

bool operator==(const OrthoRegion::Point& a, const OrthoRegion::Point& b)
{
    return a.x == b.x && a.y == b.y;
}

bool operator!=(const OrthoRegion::Point& a, const OrthoRegion::Point& b)
{
    return !(a == b);
}

bool operator==(const OrthoRegion& a, const OrthoRegion& b)
{
    return a.name() == b.name() && a.polygons() == b.polygons();
}

bool operator!=(const OrthoRegion& a, const OrthoRegion& b)
{
    return !(a == b);
}

namespace {

using Point = OrthoRegion::Point;

// Sign of the turn a -> b -> c: 1 left, -1 right, 0 collinear.
int orientation(const Point& a, const Point& b, const Point& c)
{
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return (cross > 0.0) - (cross < 0.0);
}

// p is collinear with a-b; is it inside the segment's bounding box?
bool onSegment(const Point& a, const Point& b, const Point& p)
{
    return std::fmin(a.x, b.x) <= p.x && p.x <= std::fmax(a.x, b.x) &&
           std::fmin(a.y, b.y) <= p.y && p.y <= std::fmax(a.y, b.y);
}

// Closed segments a-b and c-d share at least one point.
bool segmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const int o1 = orientation(a, b, c);
    const int o2 = orientation(a, b, d);
    const int o3 = orientation(c, d, a);
    const int o4 = orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0)
        return true;
    return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) ||
           (o3 == 0 && onSegment(c, d, a)) || (o4 == 0 && onSegment(c, d, b));
}

// Edges p-shared and shared-q meet beyond their shared vertex only when the
// ring turns back on itself along a line.
bool foldsBack(const Point& p, const Point& shared, const Point& q)
{
    if (orientation(p, shared, q) != 0)
        return false;
    const double dot = (p.x - shared.x) * (q.x - shared.x) + (p.y - shared.y) * (q.y - shared.y);
    return dot > 0.0;
}

bool isSimpleRing(const OrthoRegion::Ring& ring)
{
    std::vector<Point> v;
    v.reserve(ring.size());
    for (const Point& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        if (v.empty() || v.back() != p)
            v.push_back(p);
    }
    // Closed rings repeat the first point; it is not a vertex of its own.
    while (v.size() > 1 && v.front() == v.back())
        v.pop_back();
    const std::size_t n = v.size();
    if (n < 3)
        return false;

    // Every pair of edges; edge i runs from v[i] to v[(i + 1) % n]. Quadratic,
    // which suits hand-drawn regions of up to a few thousand vertices.
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = v[i];
        const Point& b = v[(i + 1) % n];
        for (std::size_t j = i + 1; j < n; ++j) {
            const Point& c = v[j];
            const Point& d = v[(j + 1) % n];
            if (j == i + 1) {
                if (foldsBack(a, b, d))
                    return false;
            } else if (i == 0 && j == n - 1) {
                if (foldsBack(c, a, b))
                    return false;
            } else if (segmentsMeet(a, b, c, d)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool OrthoRegion::isValid() const
{
    if (m_polygons.empty())
        return false;
    for (const Ring& ring : m_polygons)
        if (!isSimpleRing(ring))
            return false;
    return true;
}

} // namespace zomra
