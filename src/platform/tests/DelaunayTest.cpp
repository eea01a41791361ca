#include <zomra/geom/Delaunay.h>

#include <velkad/test/TestSupport.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

using zomra::Delaunay;
using zomra::geom3d::TTriangle;

namespace {

std::set<int> corners(const TTriangle<int>& t) { return {t[0], t[1], t[2]}; }

double signedArea(const std::vector<Eigen::Vector2d>& p, const TTriangle<int>& t)
{
    const Eigen::Vector2d u = p[t[1]] - p[t[0]], v = p[t[2]] - p[t[0]];
    return 0.5 * (u.x() * v.y() - u.y() * v.x());
}

// The square (0,0)-(1,1) and its centre, vertex 4.
std::vector<Eigen::Vector2d> squareAndCentre()
{
    return {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
}

} // namespace

TEST(Delaunay, SquareWithCentre)
{
    const auto pts = squareAndCentre();
    Delaunay d;
    d.insert(pts);
    EXPECT_EQ(d.noVertices(), 5);
    EXPECT_EQ(d.noFaces(), 4);

    const auto tris = d.triangles();
    ASSERT_EQ(tris.size(), 4u);
    std::set<std::set<int>> found;
    for (const auto& t : tris) {
        EXPECT_GT(signedArea(pts, t), 0.0); // counter-clockwise
        found.insert(corners(t));
    }
    EXPECT_EQ(found, (std::set<std::set<int>>{{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {0, 3, 4}}));

    struct Neighbours
    {
        int vertex;
        std::vector<int> expected;
    };
    const Neighbours table[] = {
        {4, {0, 1, 2, 3}}, {0, {1, 3, 4}}, {1, {0, 2, 4}}, {2, {1, 3, 4}}, {3, {0, 2, 4}},
    };
    for (const auto& n : table) {
        std::vector<int> out{99};
        EXPECT_TRUE(d.search(n.vertex, out));
        EXPECT_EQ(out, n.expected) << n.vertex;
        std::vector<unsigned long> wide;
        EXPECT_TRUE(d.search(n.vertex, wide));
        EXPECT_EQ(wide, std::vector<unsigned long>(n.expected.begin(), n.expected.end()));
    }
    std::vector<int> none{1};
    EXPECT_FALSE(d.search(5, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(d.search(-1, none));

    struct Locate
    {
        Eigen::Vector2d p;
        std::set<int> triangle; // empty: none
    };
    const Locate locate[] = {
        {{0.5, 0.2}, {0, 1, 4}},
        {{0.9, 0.5}, {1, 2, 4}},
        {{0.5, 0.9}, {2, 3, 4}},
        {{0.1, 0.5}, {0, 3, 4}},
        {{0.5, 0.0}, {0, 1, 4}}, // on a hull edge
        {{0.0, 0.5}, {0, 3, 4}},
        {{2.0, 2.0}, {}},
        {{-0.1, 0.5}, {}},
        {{NAN, 0.5}, {}},
    };
    for (const auto& l : locate) {
        const int t = d.search(l.p);
        if (l.triangle.empty()) {
            EXPECT_EQ(t, -1) << l.p.transpose();
        } else {
            ASSERT_GE(t, 0) << l.p.transpose();
            ASSERT_LT(t, 4);
            EXPECT_EQ(corners(tris[static_cast<std::size_t>(t)]), l.triangle) << l.p.transpose();
        }
    }
    // A vertex, even a hull corner, lies in one of its own triangles.
    for (int v = 0; v < 5; ++v) {
        const int t = d.search(pts[static_cast<std::size_t>(v)]);
        ASSERT_GE(t, 0);
        EXPECT_TRUE(corners(tris[static_cast<std::size_t>(t)]).count(v)) << v;
    }
}

TEST(Delaunay, ThreeDimensionalPointsUseXY)
{
    std::vector<Eigen::Vector3d> pts3;
    for (const auto& p : squareAndCentre())
        pts3.emplace_back(p.x(), p.y(), p.x() * 100.0 - 7.0);
    Delaunay a, b;
    a.insert(pts3);
    b.insert(squareAndCentre());
    EXPECT_EQ(a.triangles().size(), 4u);
    std::set<std::set<int>> ta, tb;
    for (const auto& t : a.triangles())
        ta.insert(corners(t));
    for (const auto& t : b.triangles())
        tb.insert(corners(t));
    EXPECT_EQ(ta, tb);
}

TEST(Delaunay, DegenerateInputs)
{
    Delaunay d;
    EXPECT_EQ(d.search(Eigen::Vector2d(0, 0)), -1);
    EXPECT_TRUE(d.triangles().empty());

    // Collinear: no faces, but the edges of the line exist.
    d.insert(std::vector<Eigen::Vector2d>{{0, 0}, {2, 0}, {1, 0}});
    EXPECT_EQ(d.noVertices(), 3);
    EXPECT_EQ(d.noFaces(), 0);
    EXPECT_EQ(d.search(Eigen::Vector2d(1, 0)), -1);
    std::vector<int> n;
    EXPECT_TRUE(d.search(2, n));
    EXPECT_EQ(n, (std::vector<int>{0, 1}));

    // A later insert continues the numbering and lifts the line into faces.
    d.insert(std::vector<Eigen::Vector2d>{{1, 1}});
    EXPECT_EQ(d.noFaces(), 2);
    EXPECT_TRUE(d.search(3, n));
    EXPECT_EQ(n, (std::vector<int>{0, 1, 2}));

    // clear() starts the numbering again.
    d.clear();
    EXPECT_EQ(d.noVertices(), 0);
    EXPECT_FALSE(d.search(0, n));
    d.insert(squareAndCentre());
    EXPECT_EQ(d.noFaces(), 4);

    // A non-finite point is refused and nothing of its batch is inserted.
    EXPECT_THROW(d.insert(std::vector<Eigen::Vector2d>{{3, 3}, {INFINITY, 0}}), std::invalid_argument);
    EXPECT_THROW(d.insert(std::vector<Eigen::Vector3d>{{3, 3, NAN}, {0, NAN, 0}}), std::invalid_argument);
    EXPECT_EQ(d.noVertices(), 5);
    EXPECT_FALSE(d.search(5, n));
}

TEST(Delaunay, CoincidentPointsShareAVertex)
{
    auto pts = squareAndCentre();
    pts.push_back(pts[0]); // point 5 repeats point 0
    Delaunay d;
    d.insert(pts);
    EXPECT_EQ(d.noVertices(), 5);
    EXPECT_EQ(d.noFaces(), 4);
    std::vector<int> n0, n5;
    EXPECT_TRUE(d.search(0, n0));
    EXPECT_TRUE(d.search(5, n5));
    EXPECT_EQ(n0, n5);
    EXPECT_EQ(n0, (std::vector<int>{1, 3, 4}));

    // Repeats before any triangle exists: one point three times, then a
    // line with a repeated end.
    Delaunay same;
    same.insert(std::vector<Eigen::Vector2d>{{1, 1}, {1, 1}, {1, 1}});
    EXPECT_EQ(same.noVertices(), 1);
    EXPECT_EQ(same.noFaces(), 0);
    Delaunay line;
    line.insert(std::vector<Eigen::Vector2d>{{0, 0}, {2, 0}, {0, 0}});
    EXPECT_EQ(line.noVertices(), 2);
    EXPECT_TRUE(line.search(2, n5));
    EXPECT_EQ(n5, (std::vector<int>{1}));
    // The triangles name the shared vertex by one of its two numbers.
    std::set<int> numbers;
    for (const auto& t : d.triangles())
        numbers.insert({t[0], t[1], t[2]});
    EXPECT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers.count(0) + numbers.count(5), 1u);
}

TEST(Delaunay, RandomPointsFormADelaunayTriangulation)
{
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    std::vector<Eigen::Vector2d> pts(300);
    for (auto& p : pts)
        p = Eigen::Vector2d(u(velkad::test::rng()), u(velkad::test::rng()));
    Delaunay d;
    d.insert(pts);
    const auto tris = d.triangles();
    ASSERT_EQ(static_cast<int>(tris.size()), d.noFaces());

    std::vector<int> used(pts.size(), 0);
    for (const auto& t : tris) {
        ASSERT_GT(signedArea(pts, t), 0.0);
        for (int i = 0; i < 3; ++i)
            used[static_cast<std::size_t>(t[i])] = 1;
        // Empty circumcircle.
        const Eigen::Vector2d a = pts[t[0]], b = pts[t[1]], c = pts[t[2]];
        const double dd = 2 * (a.x() * (b.y() - c.y()) + b.x() * (c.y() - a.y()) + c.x() * (a.y() - b.y()));
        const Eigen::Vector2d centre((a.squaredNorm() * (b.y() - c.y()) + b.squaredNorm() * (c.y() - a.y()) +
                                      c.squaredNorm() * (a.y() - b.y())) / dd,
                                     (a.squaredNorm() * (c.x() - b.x()) + b.squaredNorm() * (a.x() - c.x()) +
                                      c.squaredNorm() * (b.x() - a.x())) / dd);
        const double r = (a - centre).norm();
        for (std::size_t k = 0; k < pts.size(); ++k)
            EXPECT_GE((pts[k] - centre).norm(), r * (1 - 1e-9)) << "point " << k << " inside a circumcircle";
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), 1), 300);

    // Located triangles contain their query points.
    for (int i = 0; i < 200; ++i) {
        const Eigen::Vector2d q(u(velkad::test::rng()) * 0.5, u(velkad::test::rng()) * 0.5);
        const int t = d.search(q);
        if (t < 0)
            continue; // outside the hull
        const auto& tri = tris[static_cast<std::size_t>(t)];
        for (int e = 0; e < 3; ++e) {
            const Eigen::Vector2d p0 = pts[tri[e]], p1 = pts[tri[(e + 1) % 3]];
            const Eigen::Vector2d s = p1 - p0, w = q - p0;
            EXPECT_GE(s.x() * w.y() - s.y() * w.x(), -1e-9);
        }
    }
}
