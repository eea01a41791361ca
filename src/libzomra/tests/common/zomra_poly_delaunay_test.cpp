#include "libzomra/common/zomra_poly_delaunay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using zomra::PolyDelaunay;
using Pts = std::vector<Eigen::Vector3d>;

Eigen::Vector2d centroid(const PolyDelaunay& d, const zomra::geom3d::TTriangle<int>& t)
{
    Eigen::Vector2d c = Eigen::Vector2d::Zero();
    for (int k = 0; k < 3; ++k)
        c += d.points()[static_cast<std::size_t>(t[k])].head<2>() / 3.0;
    return c;
}

double area(const PolyDelaunay& d)
{
    double a = 0.0;
    for (const auto& t : d.triangles()) {
        const Eigen::Vector3d& p = d.points()[t[0]];
        const Eigen::Vector3d& q = d.points()[t[1]];
        const Eigen::Vector3d& r = d.points()[t[2]];
        a += 0.5 * ((q.x() - p.x()) * (r.y() - p.y()) - (r.x() - p.x()) * (q.y() - p.y()));
    }
    return a;
}

const Pts kSquare = {{0, 0, 1}, {0, 10, 2}, {10, 10, 3}, {10, 0, 4}};
const Pts kInside = {{2, 2, 5}, {5, 7, 6}, {8, 3, 7}};

TEST(PolyDelaunay, SquareWithInnerPointsWithOrWithoutClosingPoint)
{
    for (bool closed : {false, true}) {
        Pts square = kSquare;
        if (closed)
            square.push_back(square.front());
        PolyDelaunay d;
        d.add(square, kInside);
        ASSERT_TRUE(d.collectResults());
        EXPECT_EQ(d.points().size(), 7u) << closed;
        EXPECT_NEAR(area(d), 100.0, 1e-9) << closed; // counter-clockwise, covering the square
        std::set<double> zs;
        for (const auto& p : d.points())
            zs.insert(p.z());
        EXPECT_EQ(zs, std::set<double>({1, 2, 3, 4, 5, 6, 7}));
    }
}

TEST(PolyDelaunay, OutlineTrimsTheNotchInEitherOrientation)
{
    // An L: the square minus its upper right quarter; free points fill the
    // notch's corner so that the hull covers it.
    const Pts ell = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, 10, 0}, {0, 10, 0}};
    const Pts free = {{2, 2, 0}, {2, 8, 0}, {8, 2, 0}, {9, 9, 0}};
    Pts reversed(ell.rbegin(), ell.rend());
    for (const Pts* outline : std::vector<const Pts*>{&ell, &reversed}) {
        PolyDelaunay d;
        d.add(*outline, free);
        d.collectResults();
        for (const auto& t : d.triangles()) {
            const Eigen::Vector2d c = centroid(d, t);
            const bool touchesOutline = std::any_of(t.v, t.v + 3, [&](int i) { return i >= 4; });
            if (touchesOutline) {
                EXPECT_FALSE(c.x() > 5 && c.y() > 5) << c.transpose();
            }
        }
        // What remains of the notch is only the triangles among free points.
        EXPECT_NEAR(area(d), 75.0, 1e-9);
    }
}

TEST(PolyDelaunay, HolesAndRefusedInput)
{
    const Pts hole = {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}};
    PolyDelaunay d;
    d.addConstraint(kSquare, true);
    d.addConstraint(hole, false);
    d.collectResults();
    EXPECT_NEAR(area(d), 96.0, 1e-9);
    for (const auto& t : d.triangles()) {
        const Eigen::Vector2d c = centroid(d, t);
        EXPECT_FALSE(c.x() >= 4 && c.x() <= 6 && c.y() >= 4 && c.y() <= 6);
    }

    PolyDelaunay bowTie;
    bowTie.addConstraint({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, true);
    bowTie.addPoints({{1, 1, 0}, {2, 2, 0}}); // fewer than three: ignored
    bowTie.collectResults();
    EXPECT_TRUE(bowTie.points().empty());
    EXPECT_TRUE(bowTie.triangles().empty());

    PolyDelaunay onlyHoles;
    onlyHoles.addPoints({{-5, -5, 0}, {15, -5, 0}, {5, 15, 0}});
    onlyHoles.addConstraint(hole, false);
    onlyHoles.collectResults();
    for (const auto& t : onlyHoles.triangles())
        EXPECT_TRUE(t[0] < 3 && t[1] < 3 && t[2] < 3); // every triangle at a hole vertex is gone
}

TEST(PolyDelaunay, SameLocationKeepsTheLaterPoint)
{
    PolyDelaunay d;
    d.addPoints({{0, 0, 1}, {4, 0, 2}, {0, 4, 3}});
    d.addPoints({{0, 0, 9}, {5, 5, 8}, {6, 1, 7}});
    d.collectResults();
    std::set<int> used;
    for (const auto& t : d.triangles())
        used.insert(t.v, t.v + 3);
    EXPECT_EQ(used.count(0), 0u);
    EXPECT_EQ(used.count(3), 1u);
    EXPECT_EQ(d.points()[3].z(), 9.0);
}

} // namespace
