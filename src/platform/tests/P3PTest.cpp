#include <zomra/camera/P3P.h>

#include <zomra/math/RotationMatrix.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <random>
#include <vector>

using namespace zomra;

namespace {

struct PoseCase
{
    const char* name;
    Eigen::Vector3d angles; // Euler angles of R
    Eigen::Vector3d centre;
    double spread;          // size of the point cloud in front of the camera
    double depth;
};

class P3PPoses : public ::testing::TestWithParam<PoseCase>
{
};

} // namespace

TEST_P(P3PPoses, OneSolutionIsTheTruePose)
{
    const PoseCase& c = GetParam();
    const Eigen::Matrix3d R = RotationMatrix(c.angles[0], c.angles[1], c.angles[2]).matrix();
    std::mt19937 g(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<Eigen::Vector3d> points, rays;
        for (int i = 0; i < 3; ++i) {
            const Eigen::Vector3d Xc(c.spread * u(g), c.spread * u(g), c.depth * (1.0 + 0.3 * u(g)));
            points.push_back(c.centre + R * Xc);
            rays.push_back(Xc * 3.0); // need not be unit length
        }
        P3P p3p(points, rays);
        ASSERT_TRUE(p3p.computePose());
        ASSERT_FALSE(p3p.solutions.empty());
        ASSERT_LE(p3p.solutions.size(), 4u);
        double bestC = 1e300, bestR = 1e300;
        for (const P3P::Solution& s : p3p.solutions) {
            // Every solution sees the three points along their rays.
            for (int i = 0; i < 3; ++i) {
                const Eigen::Vector3d d = s.rotation.transpose() * (points[static_cast<std::size_t>(i)] - s.centre);
                EXPECT_GT(d.z() * rays[static_cast<std::size_t>(i)].z(), 0.0);
                EXPECT_LT((d.normalized() - rays[static_cast<std::size_t>(i)].normalized()).norm(), 1e-6);
            }
            EXPECT_NEAR(s.rotation.determinant(), 1.0, 1e-9);
            if ((s.centre - c.centre).norm() < bestC) {
                bestC = (s.centre - c.centre).norm();
                bestR = (s.rotation - R).norm();
            }
        }
        EXPECT_LT(bestC, 1e-6 * (c.depth + c.centre.norm())) << trial;
        EXPECT_LT(bestR, 1e-6) << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, P3PPoses,
                         ::testing::Values(PoseCase{"nadir", {M_PI, 0.0, 0.0}, {10, 20, 100}, 60.0, 100.0},
                                           PoseCase{"oblique", {2.5, 0.4, -0.7}, {-5, 3, 40}, 15.0, 30.0},
                                           PoseCase{"narrow", {0.1, -0.2, 0.3}, {0, 0, 0}, 1.0, 50.0},
                                           PoseCase{"close", {1.0, 1.0, 1.0}, {1000, -2000, 300}, 2.0, 2.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(P3P, RefusesDegenerateInput)
{
    const std::vector<Eigen::Vector3d> rays{{0, 0, 1}, {0.1, 0, 1}, {0, 0.1, 1}};
    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector3d> points;
        std::vector<Eigen::Vector3d> rays;
    };
    for (const Case& c : {Case{"collinear", {{0, 0, 10}, {1, 1, 10}, {2, 2, 10}}, rays},
                          Case{"coincident", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, rays},
                          Case{"tooFew", {{0, 0, 10}, {1, 0, 10}}, rays},
                          Case{"zeroRay", {{0, 0, 10}, {1, 0, 10}, {0, 1, 10}}, {{0, 0, 0}, {0.1, 0, 1}, {0, 0.1, 1}}}}) {
        SCOPED_TRACE(c.name);
        P3P p3p(c.points, c.rays);
        EXPECT_FALSE(p3p.computePose());
        EXPECT_TRUE(p3p.solutions.empty());
    }
}
