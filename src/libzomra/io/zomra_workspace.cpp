#include "libzomra/io/zomra_workspace.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/vector.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

// Archive form of the geometry types: a point as x then y, a box as its min
// corner then its max corner.
namespace boost::serialization {

template <class Archive, class T>
void save(Archive& ar, const boost::geometry::model::d2::point_xy<T>& p, const unsigned int)
{
    const T x = p.x(), y = p.y();
    ar << x << y;
}

template <class Archive, class T>
void load(Archive& ar, boost::geometry::model::d2::point_xy<T>& p, const unsigned int)
{
    T x{}, y{};
    ar >> x >> y;
    p.x(x);
    p.y(y);
}

template <class Archive, class T>
void serialize(Archive& ar, boost::geometry::model::d2::point_xy<T>& p, const unsigned int version)
{
    split_free(ar, p, version);
}

template <class Archive, class P>
void serialize(Archive& ar, boost::geometry::model::box<P>& b, const unsigned int)
{
    ar & b.min_corner() & b.max_corner();
}

} // namespace boost::serialization

namespace zomra {

namespace {

constexpr double kUnitsPerMapUnit = 100000.0;

} // namespace

Workspace::Workspace(long x1, long y1, long x2, long y2, long resolution) { reset(x1, y1, x2, y2, resolution); }

Workspace::Workspace(const wbox_t& box, long resolution)
{
    reset(box.min_corner().x(), box.min_corner().y(), box.max_corner().x(), box.max_corner().y(), resolution);
}

void Workspace::reset(long x1, long y1, long x2, long y2, long resolution)
{
    m_xmin = std::min(x1, x2);
    m_xmax = std::max(x1, x2);
    m_ymin = std::min(y1, y2);
    m_ymax = std::max(y1, y2);
    m_resolution = resolution > 0 ? resolution : 1;
    clearTiles();
}

void Workspace::merge(const Workspace& other)
{
    // Only the width decides whether this workspace is still unset.
    if (m_xmax - m_xmin <= 0) {
        reset(other.m_xmin, other.m_ymin, other.m_xmax, other.m_ymax, other.m_resolution);
        return;
    }
    const long res = std::min(m_resolution, other.m_resolution);
    reset(std::min(m_xmin, other.m_xmin), std::min(m_ymin, other.m_ymin), std::max(m_xmax, other.m_xmax),
          std::max(m_ymax, other.m_ymax), res);
}

void Workspace::clearTiles()
{
    m_tileBoxes.clear();
    m_tilePixelBoxes.clear();
    m_tileIndices.clear();
}

bool Workspace::createTiles(int tileWidth, int tileHeight)
{
    clearTiles();
    // A tile size below one pixel would never advance through the grid.
    if (tileWidth < 1 || tileHeight < 1)
        return false;
    const int W = width();
    const int H = height();
    if (W < 1 || H < 1)
        return false;
    const size_t n = static_cast<size_t>(std::ceil(double(W) / tileWidth)) *
                     static_cast<size_t>(std::ceil(double(H) / tileHeight));
    m_tileBoxes.reserve(n);
    m_tilePixelBoxes.reserve(n);
    m_tileIndices.reserve(n);
    int col = 0;
    for (int u = 0; u < W; ++col) {
        const int w = u + std::min(tileWidth, W - u);
        int row = 0;
        for (int a = 0; a < H; ++row) {
            const int d = a + std::min(tileHeight, H - a);
            m_tilePixelBoxes.emplace_back(ipoint_t(u, a), ipoint_t(w, d));
            m_tileBoxes.emplace_back(wpoint_t(m_xmin + m_resolution * u, m_ymin + m_resolution * a),
                                     wpoint_t(m_xmin + m_resolution * w, m_ymin + m_resolution * d));
            m_tileIndices.emplace_back(col, row);
            a = d;
        }
        u = w;
    }
    return !m_tileBoxes.empty();
}

Workspace Workspace::tile(size_t i) const { return Workspace(m_tileBoxes.at(i), m_resolution); }

wbox_t Workspace::mbounds() const { return wbox_t(wpoint_t(m_xmin, m_ymin), wpoint_t(m_xmax, m_ymax)); }

ibox_t Workspace::ibounds() const
{
    const int W = width(), H = height();
    return ibox_t(ipoint_t(std::min(0, W), std::min(0, H)), ipoint_t(std::max(0, W), std::max(0, H)));
}

ipoint_t Workspace::map(const wpoint_t& p) const
{
    return ipoint_t(static_cast<int>(x2px(p.x())), static_cast<int>(y2px(p.y())));
}

wpoint_t Workspace::map(const ipoint_t& p) const
{
    return wpoint_t(m_xmin + m_resolution * p.x(), m_ymin + m_resolution * p.y());
}

ibox_t Workspace::map(const wbox_t& b) const { return ibox_t(map(b.min_corner()), map(b.max_corner())); }

wbox_t Workspace::map(const ibox_t& b) const { return wbox_t(map(b.min_corner()), map(b.max_corner())); }

iring_t Workspace::map(const wring_t& r) const
{
    iring_t out;
    out.reserve(r.size());
    for (const auto& p : r)
        out.push_back(map(p));
    return out;
}

wring_t Workspace::map(const iring_t& r) const
{
    wring_t out;
    out.reserve(r.size());
    for (const auto& p : r)
        out.push_back(map(p));
    return out;
}

long Workspace::round(double v) { return static_cast<long>(v >= 0 ? v + 0.5 : v - 0.5); }

long Workspace::x2px(double X) const { return (round(X * kUnitsPerMapUnit) - m_xmin) / m_resolution; }
long Workspace::y2px(double Y) const { return (round(-Y * kUnitsPerMapUnit) - m_ymin) / m_resolution; }
long Workspace::dx2px(double d) const { return round(d * kUnitsPerMapUnit) / m_resolution; }
long Workspace::dy2px(double d) const { return round(d * kUnitsPerMapUnit) / m_resolution; }

template <class Archive>
void Workspace::serialize(Archive& ar, const unsigned int /*version*/)
{
    ar & m_xmin & m_ymin & m_xmax & m_ymax & m_resolution;
    ar & m_tileBoxes & m_tilePixelBoxes & m_tileIndices;
}

template void Workspace::serialize(boost::archive::binary_oarchive&, const unsigned int);
template void Workspace::serialize(boost::archive::binary_iarchive&, const unsigned int);

std::ostream& operator<<(std::ostream& os, const Workspace& ws)
{
    return os << "{x = [" << ws.xmin() << ", " << ws.xmax() << "], y = [" << ws.ymin() << ", " << ws.ymax()
              << "], res = " << ws.resolution() << ", pixels = " << ws.width() << " x " << ws.height() << "}";
}

} // namespace zomra
