#include "libzomra/bundle/zomra_em_problem.h"

#include <gtest/gtest.h>

#include <ceres/sized_cost_function.h>

#include <Eigen/Cholesky>

#include <random>
#include <vector>

namespace {

using namespace zomra::zomraCeres;
using Distribution = zomra::bundle::common::ErrorDistributionRootSquared<zomra::GaussNoise<double, 1>>;

// y - (a x + b) for one sample; the line (a, b) is the parameter block.
class LineResidual : public ceres::SizedCostFunction<1, 2>
{
public:
    LineResidual(double x, double y) : m_x(x), m_y(y) {}
    bool Evaluate(double const* const* p, double* r, double** j) const override
    {
        r[0] = m_y - (p[0][0] * m_x + p[0][1]);
        if (j && j[0]) {
            j[0][0] = -m_x;
            j[0][1] = -1.0;
        }
        return true;
    }

private:
    double m_x, m_y;
};

struct CountMinimisations : EMProblem::MinimizationCallback
{
    int calls = 0;
    void operator()() override { ++calls; }
};

struct LastProbabilities : EMProblem::ExpectationCallback
{
    int calls = 0;
    bool operator()(const ErrorDistribution* d) override
    {
        ++calls;
        variance = d->covariance()(0, 0);
        return true;
    }
    double variance = 0.0;
};

struct Samples
{
    std::vector<std::pair<double, double>> points;
    std::vector<bool> inlier;
};

// Samples of y = 2 x - 1 with Gaussian noise `sigma`, every tenth one moved
// far above the line.
Samples line(int n, double sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::uniform_real_distribution<double> far(20.0, 60.0);
    Samples s;
    for (int i = 0; i < n; ++i) {
        const double x = -5.0 + 10.0 * i / n;
        double y = 2.0 * x - 1.0 + noise(rng);
        if (i % 10 == 3)
            y += far(rng);
        s.points.emplace_back(x, y);
        s.inlier.push_back(i % 10 != 3);
    }
    return s;
}

// The weighted least-squares line of the inliers alone.
Eigen::Vector2d inlierLine(const std::vector<std::pair<Samples, double>>& sets)
{
    Eigen::Matrix2d n = Eigen::Matrix2d::Zero();
    Eigen::Vector2d b = Eigen::Vector2d::Zero();
    for (const auto& set : sets)
        for (std::size_t i = 0; i < set.first.points.size(); ++i)
            if (set.first.inlier[i]) {
                const Eigen::Vector2d a(set.first.points[i].first, 1.0);
                n += a * a.transpose() / (set.second * set.second);
                b += a * set.first.points[i].second / (set.second * set.second);
            }
    return n.ldlt().solve(b);
}

EMSolver::EMOptions options()
{
    EMSolver::EMOptions o;
    o.linear_solver_type = ceres::DENSE_QR;
    o.logging_type = ceres::SILENT;
    o.max_num_iterations = 50;
    o.maxEMIterations = 20;
    return o;
}

TEST(EMProblem, GroupsWithOutliersConvergeToTheTruthAndTheirNoise)
{
    double lineEM[2] = {0.0, 0.0};
    Distribution fine(zomra::GaussNoise<double, 1>(), 1e-4);
    Distribution coarse(zomra::GaussNoise<double, 1>(), 1e-4);
    fine.noise.minVariance = coarse.noise.minVariance = 1e-8;
    EMProblem problem;
    for (const auto& p : line(300, 0.5, 1u).points)
        problem.addResidualBlock(new LineResidual(p.first, p.second), nullptr, 0, 1.0, lineEM);
    for (const auto& p : line(300, 2.0, 2u).points)
        problem.addResidualBlock(new LineResidual(p.first, p.second), nullptr, 1, 1.0, lineEM);
    problem.setErrorDistribution(0, &fine, false);
    problem.setErrorDistribution(1, &coarse, false);
    LastProbabilities fineCallback;
    problem.setExpectationCallback(0, &fineCallback);
    CountMinimisations minimisations;
    problem.pushMinimizationCallback(&minimisations);
    EMSolver::EMSummary summary;
    ASSERT_TRUE(EMSolver::SolveEM(options(), &problem, &summary));

    // The EM line is the line of the inliers, each group weighted by its noise.
    const Eigen::Vector2d oracle = inlierLine({{line(300, 0.5, 1u), 0.5}, {line(300, 2.0, 2u), 2.0}});
    EXPECT_NEAR(lineEM[0], oracle(0), 1e-3);
    EXPECT_NEAR(lineEM[1], oracle(1), 1e-3);
    EXPECT_NEAR(lineEM[0], 2.0, 0.03);
    EXPECT_NEAR(lineEM[1], -1.0, 0.1);
    // Each group's noise is found despite the outliers.
    EXPECT_NEAR(std::sqrt(fine.covariance()(0, 0)), 0.5, 0.06);
    EXPECT_NEAR(std::sqrt(coarse.covariance()(0, 0)), 2.0, 0.25);
    EXPECT_EQ(minimisations.calls, static_cast<int>(summary.summaries.size()));
    EXPECT_EQ(fineCallback.calls, static_cast<int>(summary.summaries.size()));
    EXPECT_GT(summary.summaries.size(), 1u);

        // A plain least-squares solve of the same data is pulled off the line.
    double linePlain[2] = {0.0, 0.0};
    EMProblem plain;
    for (const auto& p : line(300, 0.5, 1u).points)
        plain.addResidualBlock(new LineResidual(p.first, p.second), nullptr, 0, 1.0, linePlain);
    EMSolver::EMOptions o = options();
    o.useEM = false;
    EMSolver::EMSummary plainSummary;
    ASSERT_TRUE(EMSolver::SolveEM(o, &plain, &plainSummary));
    EXPECT_GT(linePlain[1] + 1.0, 2.0);
}

TEST(EMProblem, UngroupedBlocksKeepTheirWeightAndConstantBlocksStay)
{
    // A prior of group -1 with weight 10 against a group of samples.
    double lineEM[2] = {0.0, 0.0};
    double fixed[2] = {5.0, 5.0};
    Distribution d(zomra::GaussNoise<double, 1>(), 1e-4);
    d.noise.minVariance = 1e-8;
    EMProblem problem;
    for (const auto& p : line(100, 0.5, 3u).points) {
        problem.addResidualBlock(new LineResidual(p.first, p.second), nullptr, 0, 1.0, lineEM);
        problem.addResidualBlock(new LineResidual(p.first, p.second), nullptr, -1, 1.0, fixed);
    }
    problem.setParameterBlockConstant(fixed);
    problem.setErrorDistribution(0, &d, false);
    EXPECT_EQ(problem.residualBlocks(0), 100);
    EXPECT_EQ(problem.residualBlocks(-1), 100);
    EXPECT_EQ(problem.groups(), std::vector<int>{0});
    EMBlockResult none;
    EXPECT_FALSE(problem.expectation(-1, 1e-5, none, 0));
    EMSolver::EMSummary summary;
    ASSERT_TRUE(EMSolver::SolveEM(options(), &problem, &summary));
    EXPECT_EQ(fixed[0], 5.0);
    EXPECT_EQ(fixed[1], 5.0);
    EXPECT_NEAR(lineEM[0], 2.0, 0.03);
}

} // namespace
