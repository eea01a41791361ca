#include <zomra/math/InverseSymm3x3.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <random>

using namespace zomra;

namespace {

void pack(const Eigen::Matrix3d& M, double* p)
{
    p[0] = M(0, 0);
    p[1] = M(0, 1);
    p[2] = M(0, 2);
    p[3] = M(1, 1);
    p[4] = M(1, 2);
    p[5] = M(2, 2);
}

Eigen::Matrix3d unpack(const double* p)
{
    Eigen::Matrix3d M;
    M << p[0], p[1], p[2], p[1], p[3], p[4], p[2], p[4], p[5];
    return M;
}

} // namespace

TEST(InverseSymm3x3, MatchesTheDenseInverse)
{
    std::mt19937 g(3);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int k = 0; k < 50; ++k) {
        Eigen::Matrix3d B;
        for (int i = 0; i < 9; ++i)
            B.data()[i] = n(g);
        const Eigen::Matrix3d A = B * B.transpose() * std::pow(10.0, k % 7 - 3) + Eigen::Matrix3d::Identity() * 1e-3;
        double a[6], inv[6], det = 0.0;
        pack(A, a);
        ASSERT_TRUE(inverseSymm3x3(a, inv, det, 1e-10, false));
        EXPECT_NEAR(det, A.determinant(), 1e-9 * std::abs(A.determinant()));
        EXPECT_TRUE((unpack(inv) * A).isApprox(Eigen::Matrix3d::Identity(), 1e-8));
        // In place.
        ASSERT_TRUE(inverseSymm3x3(a, a, det, 1e-10, false));
        EXPECT_TRUE(unpack(a).isApprox(unpack(inv)));
    }
}

TEST(InverseSymm3x3, RefusesSingularMatricesAndLeavesTheOutput)
{
    const Eigen::Vector3d u(1, 2, 3);
    double a[6], inv[6] = {7, 7, 7, 7, 7, 7}, det = -1.0;
    pack(u * u.transpose(), a); // rank 1
    EXPECT_FALSE(inverseSymm3x3(a, inv, det, 1e-10, false));
    EXPECT_EQ(inv[0], 7.0);
    EXPECT_NEAR(det, 0.0, 1e-12);

    // A tiny but regular matrix: singular at the absolute tolerance, regular
    // at the relative one.
    pack(Eigen::Matrix3d::Identity() * 1e-4, a);
    EXPECT_FALSE(inverseSymm3x3(a, inv, det, 1e-10, false));
    EXPECT_TRUE(inverseSymm3x3(a, inv, det, 1e-10, true));
    EXPECT_NEAR(inv[0], 1e4, 1e-8);

    a[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(inverseSymm3x3(a, inv, det, 1e-10, false));
}
