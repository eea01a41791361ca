#pragma once
// The geometry of a georeferenced raster grid in fixed point.
//
// Units: one workspace unit is 1e-5 of the output system's linear unit. A
// map easting X is x = X * 100000 and a northing Y is y = -Y * 100000, so
// the y axis points south: (xmin, ymin) is the north-west corner and pixel
// (0, 0) the north-west pixel; columns grow east, rows south.
//
// The grid is W = (xmax - xmin) / resolution columns by H = (ymax - ymin) /
// resolution rows (integer division; a remainder under one pixel is not part
// of the grid). Pixel boxes have an exclusive max corner.
//
// A workspace may be divided into tiles (createTiles); the three tile lists
// have one entry per tile, in column-major order (north to south within a
// column, columns west to east).
//
// A plain value: copyable, no locks. Const members may run concurrently;
// reset, merge, clearTiles and createTiles need exclusive access.
//
// Archive form (a file format of the mosaic editor): serialize() with a
// Boost binary archive writes xmin, ymin, xmax, ymax, resolution as int64,
// then the tile boxes, tile pixel boxes and tile indices as std::vector in
// Boost's standard form; boxes as min then max corner, points as x then y.
// serialize() is defined in Workspace.cpp for boost::archive::binary_oarchive
// and binary_iarchive only, so that Boost.Serialization stays out of this
// header; `archive << ws` and `archive >> ws` work with those two.

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

static_assert(sizeof(long) == 8, "workspace units are 64-bit longs");

namespace zomra {

// Points, boxes and rings in workspace units (long) and in pixels (int).
using wpoint_t = boost::geometry::model::d2::point_xy<long>;
using wbox_t = boost::geometry::model::box<wpoint_t>;
using wring_t = boost::geometry::model::ring<wpoint_t>;
using ipoint_t = boost::geometry::model::d2::point_xy<int>;
using ibox_t = boost::geometry::model::box<ipoint_t>;
using iring_t = boost::geometry::model::ring<ipoint_t>;

class Workspace {
public:
    // Corners in any order; a resolution <= 0 becomes 1. No tiles.
    Workspace(long x1 = 0, long y1 = 0, long x2 = 0, long y2 = 0, long resolution = 1);
    Workspace(const wbox_t& box, long resolution);

    void reset(long x1, long y1, long x2, long y2, long resolution);
    // Grows this workspace to cover other and takes the finer resolution.
    // A workspace of zero width becomes a copy of other's bounds and
    // resolution. Clears the tiles.
    void merge(const Workspace& other);
    void clearTiles();
    // Divides the grid into tiles of at most tileWidth x tileHeight pixels
    // (the last column and row narrower). Replaces any earlier tiles. False,
    // with no tiles, for an empty grid or a tile size below 1 pixel.
    bool createTiles(int tileWidth, int tileHeight);

    size_t tileCount() const { return m_tileBoxes.size(); }
    // The workspace of tile i (i < tileCount()): its box at this resolution.
    Workspace tile(size_t i) const;

    long xmin() const { return m_xmin; }
    long ymin() const { return m_ymin; }
    long xmax() const { return m_xmax; }
    long ymax() const { return m_ymax; }
    long resolution() const { return m_resolution; }
    // Grid size in pixels.
    int width() const { return static_cast<int>(dx2px(m_xmax - m_xmin)); }
    int height() const { return static_cast<int>(dy2px(m_ymax - m_ymin)); }

    const std::vector<wbox_t>& tileBoxes() const { return m_tileBoxes; }
    const std::vector<ibox_t>& tilePixelBoxes() const { return m_tilePixelBoxes; }
    const std::vector<ipoint_t>& tileIndices() const { return m_tileIndices; }

    wbox_t mbounds() const;
    ibox_t ibounds() const;

    // Units <-> pixels. Integer divisions truncate toward zero.
    ipoint_t map(const wpoint_t& p) const;
    wpoint_t map(const ipoint_t& p) const;
    ibox_t map(const wbox_t& b) const;
    wbox_t map(const ibox_t& b) const;
    iring_t map(const wring_t& r) const;
    wring_t map(const iring_t& r) const;

    long x2px(long x) const { return (x - m_xmin) / m_resolution; }
    long y2px(long y) const { return (y - m_ymin) / m_resolution; }
    long dx2px(long dx) const { return dx / m_resolution; }
    long dy2px(long dy) const { return dy / m_resolution; }
    // Map coordinates (easting, northing, lengths) to pixels; the map value
    // is rounded half away from zero to units first.
    long x2px(double X) const;
    long y2px(double Y) const;
    long dx2px(double d) const;
    long dy2px(double d) const;

    // Round half away from zero to a 64-bit integer.
    static long round(double v);

    // The archive form above; Archive is a Boost binary archive.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    long m_xmin = 0;
    long m_ymin = 0;
    long m_xmax = 0;
    long m_ymax = 0;
    long m_resolution = 1;
    std::vector<wbox_t> m_tileBoxes;
    std::vector<ibox_t> m_tilePixelBoxes;
    std::vector<ipoint_t> m_tileIndices;
};

// "{x = [xmin, xmax], y = [ymin, ymax], res = r, pixels = W x H}".
std::ostream& operator<<(std::ostream& os, const Workspace& ws);

} // namespace zomra
