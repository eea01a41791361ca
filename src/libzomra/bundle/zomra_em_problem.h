#pragma once
// A non-linear least-squares problem whose residual blocks form numbered
// groups, each with an error distribution, solved by expectation-
// maximisation: the expectation step estimates each group's distribution
// from its residuals and gives every block its inlier probability; the
// minimisation step solves the problem with every block whitened by its
// group's covariance and scaled by its probability. Blocks of group -1
// (priors, gauges) keep their given weight.
//
// Include only where the solver is used (brings in the solver's headers).

#include "libzomra/bundle/zomra_error_distribution.h"

#include <ceres/cost_function.h>
#include <ceres/loss_function.h>
#include <ceres/ordered_groups.h>
#include <ceres/problem.h>
#include <ceres/solver.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace zomra {
namespace zomraCeres {

// What one expectation step saw in a group.
struct EMBlockResult
{
    int blocks = 0;          // residual blocks of the group
    double weightSum = 0.0;  // sum of their probabilities
    double maxChange = 0.0;  // largest change of a block's probability
    bool finished = false;   // the distribution's finish() verdict
};

class EMProblem
{
public:
    class MinimizationCallback
    {
    public:
        virtual ~MinimizationCallback() = default;
        virtual void operator()() = 0;
    };
    class ExpectationCallback
    {
    public:
        virtual ~ExpectationCallback() = default;
        virtual bool operator()(const ErrorDistribution* distribution) = 0;
    };

    EMProblem();
    ~EMProblem();
    EMProblem(const EMProblem&) = delete;
    EMProblem& operator=(const EMProblem&) = delete;

    // When set, the solver logs one line per EM iteration.
    bool verbose = true;

    // Adds a block of `group` (-1: outside every group) whose residuals are
    // multiplied by `weight`. The problem owns `cost`; `loss` may be null
    // and is owned too.
    void addResidualBlock(ceres::CostFunction* cost, ceres::LossFunction* loss, int group, double weight,
                          double* b1);
    void addResidualBlock(ceres::CostFunction* cost, ceres::LossFunction* loss, int group, double weight,
                          double* b1, double* b2);
    void addResidualBlock(ceres::CostFunction* cost, ceres::LossFunction* loss, int group, double weight,
                          double* b1, double* b2, double* b3);
    void addResidualBlock(ceres::CostFunction* cost, ceres::LossFunction* loss, int group, double weight,
                          double* b1, double* b2, double* b3, double* b4);
    void setParameterBlockConstant(double* block);

    // The distribution stays owned by the caller unless `takeOwnership`.
    void setErrorDistribution(int group, ErrorDistribution* distribution, bool takeOwnership);
    void setExpectationCallback(int group, ExpectationCallback* callback);
    void pushMinimizationCallback(MinimizationCallback* callback);

    // One expectation step of `group`: estimates its distribution from the
    // current residuals, weighted by the blocks' current probabilities (all
    // 1 on the first step), then gives every block its new probability and
    // calls the group's expectation callback. `type` 0 is the only kind.
    // False when the group has no blocks or no distribution.
    bool expectation(int group, double tolerance, EMBlockResult& result, int type);

    // The groups that have a distribution, in increasing order.
    std::vector<int> groups() const;
    int residualBlocks(int group) const;
    ceres::Problem& problem() { return *m_problem; }
    void runMinimizationCallbacks();

private:
    struct Block;
    class WeightedCost;
    void add(ceres::CostFunction* cost, ceres::LossFunction* loss, int group, double weight,
             std::vector<double*> blocks);
    Eigen::VectorXd residual(const Block& block) const;
    void updateScale(Block& block, const Eigen::MatrixXd& whitening) const;

    std::unique_ptr<ceres::Problem> m_problem;
    std::deque<Block> m_blocks;
    std::map<int, ErrorDistribution*> m_distributions;
    std::vector<std::unique_ptr<ErrorDistribution>> m_owned;
    std::map<int, ExpectationCallback*> m_expectationCallbacks;
    std::vector<MinimizationCallback*> m_minimizationCallbacks;
    std::map<int, bool> m_estimated;
};

class EMSolver
{
public:
    struct EMOptions : ceres::Solver::Options
    {
        bool useEM = true;                  // false: a single minimisation, no re-weighting
        int maxEMIterations = 10;           // minimisations at most
        double expectationTolerance = 1e-5; // stop when no probability changed by more
        double minVariance = 0.0;           // reported; the distributions carry their own bounds
        double maxVariance = 1e20;          // reported; the distributions carry their own bounds
        double emThreshold = 1e-6;          // stop when the cost falls by a smaller fraction
        bool fixDistributions = false;      // true: weights from the first expectation only
        bool finalMinimisation = true;      // minimise again after the last expectation
        double dampingThreshold = 0.0;      // reported in the log line of each iteration
        bool stopOnFailure = false;         // true: stop at the first unusable minimisation
    };

    struct EMSummary
    {
        std::vector<ceres::Solver::Summary> summaries;          // one per minimisation
        std::vector<std::map<int, EMBlockResult>> expectations; // per minimisation, by group
    };

    // Alternates expectation steps of every group with minimisations.
    // Returns false when a minimisation could not run (the summary's message
    // tells why); the caller's blocks then hold the last accepted values.
    static bool SolveEM(const EMOptions& options, EMProblem* problem, EMSummary* summary);
};

} // namespace zomraCeres
} // namespace zomra
