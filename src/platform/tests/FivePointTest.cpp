#include <zomra/geom/FivePoint.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <random>

namespace {

struct Scene
{
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    std::vector<Eigen::Vector3d> x1, x2;

    Eigen::Matrix3d essential() const
    {
        Eigen::Matrix3d tx;
        tx << 0, -t.z(), t.y(), t.z(), 0, -t.x(), -t.y(), t.x(), 0;
        return tx * R;
    }
};

Scene makeScene(unsigned seed, int n)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Scene s;
    s.R = Eigen::AngleAxisd(0.3 * u(rng), Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized()).toRotationMatrix();
    s.t = Eigen::Vector3d(u(rng), u(rng), 0.3 * u(rng)).normalized();
    for (int i = 0; i < n; ++i) {
        const Eigen::Vector3d X(2.0 * u(rng), 2.0 * u(rng), 5.0 + 2.0 * u(rng));
        const Eigen::Vector3d X2 = s.R * X + s.t;
        s.x1.push_back(X / X.z());
        s.x2.push_back(X2 / X2.z());
    }
    return s;
}

Eigen::MatrixXd system(const Scene& s)
{
    Eigen::MatrixXd A(static_cast<Eigen::Index>(s.x1.size()), 9);
    for (size_t i = 0; i < s.x1.size(); ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                A(static_cast<Eigen::Index>(i), 3 * j + k) = s.x2[i](j) * s.x1[i](k);
    return A;
}

// Distance of the nearest candidate to the true matrix, both of unit norm,
// up to sign.
double nearest(const std::vector<Eigen::Matrix3d>& candidates, const Eigen::Matrix3d& E)
{
    const Eigen::Matrix3d En = E.normalized();
    double best = 1e9;
    for (const Eigen::Matrix3d& c : candidates) {
        const Eigen::Matrix3d cn = c.normalized();
        best = std::min({best, (cn - En).norm(), (cn + En).norm()});
    }
    return best;
}

} // namespace

TEST(FivePointTest, AllThreeSolversFindTheTrueMatrix)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const Scene s = makeScene(seed, 5);
        const Eigen::MatrixXd A = system(s);
        std::vector<Eigen::Matrix3d> groebner, nister;
        zomra::compute5point(A, groebner);
        zomra::computeNister(A, nister);
        double q[5][3], qp[5][3], buf[10][3][3];
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 3; ++k) {
                q[i][k] = s.x1[static_cast<size_t>(i)](k);
                qp[i][k] = s.x2[static_cast<size_t>(i)](k);
            }
        int count = 0;
        ASSERT_TRUE(zomra::compute_E_matrices(q, qp, buf, count, true)) << seed;
        std::vector<Eigen::Matrix3d> hidden;
        for (int k = 0; k < count; ++k) {
            Eigen::Matrix3d E;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    E(r, c) = buf[k][r][c];
            hidden.push_back(E);
        }
        EXPECT_LE(groebner.size(), 10u);
        EXPECT_LT(nearest(groebner, s.essential()), 1e-6) << seed;
        EXPECT_LT(nearest(nister, s.essential()), 1e-6) << seed;
        EXPECT_LT(nearest(hidden, s.essential()), 1e-6) << seed;
        // Every candidate satisfies the five epipolar constraints.
        for (const auto& E : groebner)
            for (size_t i = 0; i < 5; ++i)
                EXPECT_NEAR(s.x2[i].dot(E * s.x1[i]), 0.0, 1e-9);
    }
}

TEST(FivePointTest, LeastSquaresOnManyPairsAndDegenerateInput)
{
    const Scene s = makeScene(7, 40);
    std::vector<Eigen::Matrix3d> out;
    zomra::compute5point(system(s), out);
    EXPECT_LT(nearest(out, s.essential()), 1e-6);

    std::vector<Eigen::Matrix3d> none;
    zomra::compute5point(Eigen::MatrixXd::Zero(4, 9), none);
    zomra::computeNister(Eigen::MatrixXd::Constant(5, 9, std::nan("")), none);
    EXPECT_TRUE(none.empty());
}

TEST(FivePointTest, OneOfTheFourPosesPlacesThePointsInFront)
{
    const Scene s = makeScene(3, 30);
    std::array<Eigen::Matrix3d, 4> R;
    std::array<Eigen::Vector3d, 4> t;
    zomra::recoverRt(s.essential(), R, t);
    int chosen = -1;
    for (int i = 0; i < 4; ++i) {
        int votes = 0;
        for (size_t k = 0; k < s.x1.size(); ++k)
            votes += zomra::pointIsInDirectionOfRays(R[i], t[i], s.x1[k], s.x2[k]);
        if (votes == 30) {
            EXPECT_EQ(chosen, -1);
            chosen = i;
        } else {
            EXPECT_LT(votes, 30);
        }
    }
    ASSERT_GE(chosen, 0);
    EXPECT_LT((R[chosen] - s.R).norm(), 1e-9);
    EXPECT_LT((t[chosen] - s.t).norm(), 1e-9);
    // Parallel rays define no point.
    EXPECT_FALSE(zomra::pointIsInDirectionOfRays(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 0, 0),
                                                 Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, 1)));
}

TEST(FivePointTest, SampsonErrorIsZeroOnTheConstraintAndScaleFree)
{
    const Scene s = makeScene(5, 3);
    const Eigen::Matrix3d E = s.essential();
    EXPECT_NEAR(zomra::essentialMatrix::computeSquaredSampsonError(E, s.x1[0], s.x2[0]), 0.0, 1e-20);
    const Eigen::Vector3d off = s.x2[1] + Eigen::Vector3d(0.01, 0, 0);
    const double d = zomra::essentialMatrix::computeSquaredSampsonError(E, s.x1[1], off);
    EXPECT_GT(d, 0.0);
    EXPECT_NEAR(zomra::essentialMatrix::computeSquaredSampsonError(3.0 * E, 2.0 * s.x1[1], 4.0 * off), d, 1e-15);
}

TEST(FivePointTest, PriorAdmitsOnlyTheNearbyPose)
{
    const Scene s = makeScene(9, 1);
    const zomra::essentialMatrixDecomposer::DecomposePrior near(s.R, s.t, Eigen::Vector3d::Constant(0.05),
                                                                Eigen::Vector3d::Constant(0.05));
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    ASSERT_TRUE(near.decomposePrior(s.essential(), R, t));
    EXPECT_LT((R - s.R).norm(), 1e-9);
    EXPECT_LT((t - s.t).norm(), 1e-9);
    const zomra::essentialMatrixDecomposer::DecomposePrior far(
        Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()).toRotationMatrix() * s.R, s.t,
        Eigen::Vector3d::Constant(0.05), Eigen::Vector3d::Constant(0.05));
    EXPECT_FALSE(far.decomposePrior(s.essential(), R, t));
}
