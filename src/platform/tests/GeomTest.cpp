#include <zomra/geom/Geom2d.h>
#include <zomra/geom/Geom3d.h>
#include <zomra/geom/WorkspaceUnits.h>

#include <velkad/test/TestSupport.h>

// Boost 1.74's math headers announce a deprecated include of their own.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/algorithms/area.hpp>
#include <boost/geometry/algorithms/equals.hpp>
#include <boost/geometry/algorithms/within.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace bg = boost::geometry;

using PointD = bg::model::d2::point_xy<double>;
using PointL = bg::model::d2::point_xy<long>;
using PointI = bg::model::d2::point_xy<int>;
using BoxD = bg::model::box<PointD>;
using BoxL = bg::model::box<PointL>;
using BoxI = bg::model::box<PointI>;
using RingD = bg::model::ring<PointD, true, true>; // clockwise, closed
using RingL = bg::model::ring<PointL, true, true>;

using zomra::geom::inside;
using zomra::geom::inside_triangle;
using zomra::geom3d::TBox;
using zomra::geom3d::TTriangle;

TEST(Geom3d, BoxStartsEmptyAndExtends)
{
    TBox<float> box;
    EXPECT_FALSE(box.valid());
    EXPECT_EQ(box.min, Eigen::Vector3f::Constant(FLT_MAX));
    EXPECT_EQ(box.max, Eigen::Vector3f::Constant(-FLT_MAX));

    box.extend(Eigen::Vector3d(1.0, -2.0, 3.0));
    EXPECT_TRUE(box.valid());
    EXPECT_EQ(box.min, Eigen::Vector3f(1.f, -2.f, 3.f));
    EXPECT_EQ(box.max, box.min);
    box.extend(Eigen::Vector3f(-1.f, 5.f, std::nanf("")));
    EXPECT_EQ(box.min, Eigen::Vector3f(-1.f, -2.f, 3.f));
    EXPECT_EQ(box.max, Eigen::Vector3f(1.f, 5.f, 3.f));

    TBox<float> other;
    box.extend(other); // an empty box adds nothing
    EXPECT_EQ(box.max, Eigen::Vector3f(1.f, 5.f, 3.f));
    other.extend(Eigen::Vector3f(0.f, 0.f, 10.f));
    box.extend(other);
    EXPECT_EQ(box.max, Eigen::Vector3f(1.f, 5.f, 10.f));
    EXPECT_EQ(box.min, Eigen::Vector3f(-1.f, -2.f, 3.f));

    TBox<double> d;
    EXPECT_EQ(d.min.x(), DBL_MAX);
    EXPECT_EQ(d.max.z(), -DBL_MAX);

    // Stored layouts.
    EXPECT_EQ(sizeof(TBox<float>), 24u);
    EXPECT_EQ(sizeof(TTriangle<int>), 12u);
    const TTriangle<int> t(4, 5, 6);
    EXPECT_EQ(t[0], 4);
    EXPECT_EQ(t.v[2], 6);
    EXPECT_EQ(t, TTriangle<int>(4, 5, 6));
    EXPECT_NE(t, TTriangle<int>(4, 6, 5));
}

TEST(Geom3d, UpdateMinMax3d)
{
    Eigen::Vector3d min = Eigen::Vector3d::Constant(DBL_MAX);
    Eigen::Vector3d max = Eigen::Vector3d::Constant(-DBL_MAX);
    const std::vector<Eigen::Vector3d> points{
        {1, 2, 3}, {-4, 8, 0}, {2, -6, 1}, {std::nan(""), 100, -100}};
    for (const auto& p : points)
        zomra::updateMinMax3d(min, max, p);
    EXPECT_EQ(min, Eigen::Vector3d(-4, -6, -100));
    EXPECT_EQ(max, Eigen::Vector3d(2, 100, 3));
}

TEST(Geom2d, InsideBoxIncludesEdges)
{
    const BoxD box(PointD(0, 0), PointD(4, 2));
    struct Case
    {
        double x, y;
        bool in;
    };
    const Case cases[] = {
        {1, 1, true}, {0, 0, true}, {4, 2, true}, {4, 1, true}, {2, 0, true},
        {-0.001, 1, false}, {4.001, 1, false}, {2, 2.001, false}, {2, -1, false},
        {std::nan(""), 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inside(PointD(c.x, c.y), box), c.in) << c.x << "," << c.y;
        EXPECT_EQ(inside(Eigen::Vector2d(c.x, c.y), box), c.in) << c.x << "," << c.y;
    }
    // Integer boxes and a box with swapped corners (contains nothing).
    EXPECT_TRUE(inside(PointI(3, 1), BoxI(PointI(0, 0), PointI(3, 1))));
    EXPECT_FALSE(inside(PointD(1, 1), BoxD(PointD(4, 2), PointD(0, 0))));
}

TEST(Geom2d, InsideRing)
{
    // An L shape (concave), written clockwise and closed; the same ring
    // counter-clockwise and open must give the same answers.
    RingD ring;
    for (const auto& p : {PointD(0, 0), PointD(0, 4), PointD(2, 4), PointD(2, 2), PointD(4, 2), PointD(4, 0),
                          PointD(0, 0)})
        ring.push_back(p);
    std::vector<Eigen::Vector2d> openReversed;
    for (auto it = ring.rbegin() + 1; it != ring.rend(); ++it)
        openReversed.emplace_back(it->x(), it->y());

    struct Case
    {
        double x, y;
        bool in;
    };
    const Case cases[] = {
        {1, 1, true},    {1, 3, true},  {3, 1, true},   // the three arms
        {3, 3, false},                                  // the notch
        {0, 2, true},    {1, 4, true},  {2, 3, true},   // on edges
        {2, 2, true},    {4, 0, true},                  // on vertices
        {3, 2, true},                                   // on the notch edge
        {5, 1, false},   {1, 5, false},
        {1, 2, true},                                   // on the ray through vertex y = 2
        {-1, 2, false},  {5, 2, false},                 // ray through two vertices
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inside(PointD(c.x, c.y), ring), c.in) << c.x << "," << c.y;
        EXPECT_EQ(inside(Eigen::Vector2d(c.x, c.y), openReversed), c.in) << c.x << "," << c.y;
        if (c.x != 2 && c.x != 0 && c.y != 0 && c.y != 2 && c.y != 4 && c.x != 4) { // strictly off the boundary
            EXPECT_EQ(bg::within(PointD(c.x, c.y), ring), c.in) << c.x << "," << c.y;
        }
    }
    EXPECT_FALSE(inside(PointD(0, 0), RingD()));
}

TEST(Geom2d, InsideTriangleBarycentric)
{
    const Eigen::Vector2d a(0, 0), b(4, 0), c(0, 4);
    struct Case
    {
        double x, y;
        bool in;
    };
    const Case cases[] = {
        {1, 1, true},
        {0, 0, true},      // corner a
        {2, 0, true},      // edge ab (t = 0) counts
        {0, 2, true},      // edge ac (s = 0) counts
        {2, 2, false},     // edge bc (s + t = 1) does not
        {4, 0, false},     // corners b and c lie on bc
        {1.999, 1.999, true},
        {-0.01, 1, false},
        {3, 3, false},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(inside_triangle(Eigen::Vector2d(cs.x, cs.y), a, b, c), cs.in) << cs.x << "," << cs.y;
    // 3D points use x and y only; a degenerate triangle holds nothing.
    EXPECT_TRUE(inside_triangle(Eigen::Vector3d(1, 1, 50), Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(4, 0, 9),
                                Eigen::Vector3d(0, 4, -9)));
    EXPECT_FALSE(inside_triangle(PointD(1, 1), PointD(0, 0), PointD(2, 2), PointD(4, 4)));
    EXPECT_FALSE(inside_triangle(PointD(0, 0), PointD(0, 0), PointD(0, 0), PointD(0, 0)));
}

TEST(WorkspaceUnits, RoundHalfAwayFromZero)
{
    // Coordinates whose scaled value is exactly a half in double precision.
    struct Case
    {
        double coordinate;
        long x;
        long y; // y flips sign
    };
    const Case cases[] = {
        {0.5e-5, 1, -1},
        {1.5e-5, 2, -2},
        {2.5e-5, 3, -3},       // half-to-even would give 2
        {12.5e-5, 13, -13},
        {1.000005, 100001, -100001},
        {-2.5e-5, -3, 3},
        {-1.000005, -100001, 100001},
        {123456.789015, 12345678902, -12345678902},
        {0.0, 0, 0},
    };
    for (const Case& c : cases) {
        const BoxL box = zomra::xy2mm<BoxL>(BoxD(PointD(c.coordinate, 0.0), PointD(c.coordinate, c.coordinate)));
        EXPECT_EQ(box.min_corner().x(), c.x) << c.coordinate;
        EXPECT_EQ(std::min(box.min_corner().y(), box.max_corner().y()), std::min(0L, c.y)) << c.coordinate;
        EXPECT_EQ(std::max(box.min_corner().y(), box.max_corner().y()), std::max(0L, c.y)) << c.coordinate;
    }
}

TEST(WorkspaceUnits, BoxCornersReorderedAndRoundTrip)
{
    const BoxD coords(PointD(100.25, -50.5), PointD(200.75, 80.125));
    BoxL units;
    zomra::xy2mm(coords, units);
    EXPECT_EQ(units.min_corner().x(), 10025000);
    EXPECT_EQ(units.max_corner().x(), 20075000);
    EXPECT_EQ(units.min_corner().y(), -8012500); // from the max y
    EXPECT_EQ(units.max_corner().y(), 5050000);

    const BoxD back = zomra::mm2xy<BoxD>(units);
    EXPECT_EQ(back.min_corner().x(), 100.25);
    EXPECT_EQ(back.min_corner().y(), -50.5);
    EXPECT_EQ(back.max_corner().x(), 200.75);
    EXPECT_EQ(back.max_corner().y(), 80.125);

    // Units -> coordinates -> units is exact for any integer box.
    const BoxL wide(PointL(-123456789012, 98765), PointL(4000000000, 5432109876));
    EXPECT_TRUE(bg::equals(zomra::xy2mm<BoxL>(zomra::mm2xy<BoxD>(wide)), wide));
}

TEST(WorkspaceUnits, RingKeepsItsWindingAndCloses)
{
    RingD ring;
    for (const auto& p : {PointD(0, 0), PointD(0, 10), PointD(20, 10), PointD(20, 0), PointD(0, 0)})
        ring.push_back(p);
    ASSERT_GT(bg::area(ring), 0.0); // clockwise in coordinates

    RingL units;
    zomra::xy2mm(ring, units);
    ASSERT_EQ(units.size(), ring.size());
    EXPECT_TRUE(bg::equals(units.front(), units.back()));
    EXPECT_GT(bg::area(units), 0.0); // still clockwise after the flip of y
    EXPECT_DOUBLE_EQ(bg::area(units), bg::area(ring) * 1e10);
    for (const PointL& p : units) {
        bool found = false;
        for (const PointD& q : ring)
            found = found || (p.x() == std::lround(q.x() * 1e5) && p.y() == std::lround(-q.y() * 1e5));
        EXPECT_TRUE(found) << p.x() << "," << p.y();
    }

    const RingD back = zomra::mm2xy<RingD>(units);
    EXPECT_TRUE(bg::equals(back, ring));
    ASSERT_EQ(back.size(), ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i)
        EXPECT_TRUE(bg::equals(back[i], ring[i])) << i; // two reversals: original order
}

TEST(WorkspaceUnits, RefusesCoordinatesOutsideTheUnitRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    BoxL outL;
    BoxI outI;
    EXPECT_THROW(zomra::xy2mm(BoxD(PointD(nan, 0), PointD(1, 1)), outL), std::out_of_range);
    EXPECT_THROW(zomra::xy2mm(BoxD(PointD(0, 0), PointD(1, -inf)), outL), std::out_of_range);
    EXPECT_THROW(zomra::xy2mm(BoxD(PointD(0, 0), PointD(1e15, 1)), outL), std::out_of_range);
    // 30 km is 3e9 units: more than a 32-bit integer holds.
    EXPECT_THROW(zomra::xy2mm(BoxD(PointD(0, 0), PointD(30000, 1)), outI), std::out_of_range);
    EXPECT_NO_THROW(zomra::xy2mm(BoxD(PointD(0, 0), PointD(20000, 1)), outI));
    RingL ringOut;
    RingD ring;
    ring.push_back(PointD(0, 0));
    ring.push_back(PointD(nan, 1));
    EXPECT_THROW(zomra::xy2mm(ring, ringOut), std::out_of_range);
}
