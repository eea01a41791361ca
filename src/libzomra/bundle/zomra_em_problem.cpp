#include "libzomra/bundle/zomra_em_problem.h"

#include <zomra/log/Log.h>

#include <Eigen/Cholesky>

#include <algorithm>
#include <cmath>
#include <set>

namespace zomra {
namespace zomraCeres {

struct EMProblem::Block
{
    ceres::CostFunction* inner = nullptr; // owned by the wrapper
    int group = -1;
    double weight = 1.0;      // given weight
    double probability = 1.0; // from the last expectation step
    std::vector<double*> parameters;
    Eigen::MatrixXd scale; // residual multiplier, read at evaluation time
};

// Multiplies the residuals and Jacobians of its inner cost by the block's
// scale matrix.
class EMProblem::WeightedCost : public ceres::CostFunction
{
public:
    WeightedCost(ceres::CostFunction* inner, const Eigen::MatrixXd* scale) : m_inner(inner), m_scale(scale)
    {
        set_num_residuals(inner->num_residuals());
        *mutable_parameter_block_sizes() = inner->parameter_block_sizes();
    }

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override
    {
        const int n = num_residuals();
        const auto& sizes = parameter_block_sizes();
        Eigen::VectorXd r(n);
        std::vector<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> j;
        std::vector<double*> jp;
        if (jacobians) {
            j.resize(sizes.size());
            jp.assign(sizes.size(), nullptr);
            for (std::size_t k = 0; k < sizes.size(); ++k)
                if (jacobians[k]) {
                    j[k].resize(n, sizes[k]);
                    jp[k] = j[k].data();
                }
        }
        if (!m_inner->Evaluate(parameters, r.data(), jacobians ? jp.data() : nullptr))
            return false;
        Eigen::Map<Eigen::VectorXd>(residuals, n) = *m_scale * r;
        if (jacobians)
            for (std::size_t k = 0; k < sizes.size(); ++k)
                if (jacobians[k])
                    Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
                        jacobians[k], n, sizes[k]) = *m_scale * j[k];
        return true;
    }

private:
    std::unique_ptr<ceres::CostFunction> m_inner;
    const Eigen::MatrixXd* m_scale;
};

EMProblem::EMProblem()
{
    ceres::Problem::Options o;
    o.cost_function_ownership = ceres::TAKE_OWNERSHIP;
    o.loss_function_ownership = ceres::TAKE_OWNERSHIP;
    m_problem = std::make_unique<ceres::Problem>(o);
}

EMProblem::~EMProblem() = default;

void EMProblem::add(ceres::CostFunction* cost, ceres::LossFunction* loss, int group, double weight,
                    std::vector<double*> blocks)
{
    m_blocks.emplace_back();
    Block& b = m_blocks.back();
    b.inner = cost;
    b.group = group;
    b.weight = weight;
    b.parameters = std::move(blocks);
    b.scale = weight * Eigen::MatrixXd::Identity(cost->num_residuals(), cost->num_residuals());
    m_problem->AddResidualBlock(new WeightedCost(cost, &b.scale), loss, b.parameters);
}

void EMProblem::addResidualBlock(ceres::CostFunction* c, ceres::LossFunction* l, int g, double w, double* b1)
{
    add(c, l, g, w, {b1});
}
void EMProblem::addResidualBlock(ceres::CostFunction* c, ceres::LossFunction* l, int g, double w, double* b1,
                                 double* b2)
{
    add(c, l, g, w, {b1, b2});
}
void EMProblem::addResidualBlock(ceres::CostFunction* c, ceres::LossFunction* l, int g, double w, double* b1,
                                 double* b2, double* b3)
{
    add(c, l, g, w, {b1, b2, b3});
}
void EMProblem::addResidualBlock(ceres::CostFunction* c, ceres::LossFunction* l, int g, double w, double* b1,
                                 double* b2, double* b3, double* b4)
{
    add(c, l, g, w, {b1, b2, b3, b4});
}

void EMProblem::setParameterBlockConstant(double* block)
{
    m_problem->SetParameterBlockConstant(block);
}

void EMProblem::setErrorDistribution(int group, ErrorDistribution* distribution, bool takeOwnership)
{
    m_distributions[group] = distribution;
    m_estimated[group] = false;
    if (takeOwnership)
        m_owned.emplace_back(distribution);
}

void EMProblem::setExpectationCallback(int group, ExpectationCallback* callback)
{
    m_expectationCallbacks[group] = callback;
}

void EMProblem::pushMinimizationCallback(MinimizationCallback* callback)
{
    m_minimizationCallbacks.push_back(callback);
}

void EMProblem::runMinimizationCallbacks()
{
    for (MinimizationCallback* c : m_minimizationCallbacks)
        (*c)();
}

std::vector<int> EMProblem::groups() const
{
    std::vector<int> out;
    for (const auto& e : m_distributions)
        if (e.second)
            out.push_back(e.first);
    return out;
}

int EMProblem::residualBlocks(int group) const
{
    return static_cast<int>(std::count_if(m_blocks.begin(), m_blocks.end(),
                                          [group](const Block& b) { return b.group == group; }));
}

Eigen::VectorXd EMProblem::residual(const Block& block) const
{
    Eigen::VectorXd r(block.inner->num_residuals());
    if (!block.inner->Evaluate(block.parameters.data(), r.data(), nullptr))
        r.setConstant(std::numeric_limits<double>::quiet_NaN());
    return r;
}

void EMProblem::updateScale(Block& block, const Eigen::MatrixXd& whitening) const
{
    const Eigen::Index n = block.scale.rows();
    Eigen::MatrixXd w = Eigen::MatrixXd::Identity(n, n);
    const Eigen::Index m = std::min(n, whitening.rows());
    w.topLeftCorner(m, m) = whitening.topLeftCorner(m, m);
    block.scale = block.weight * block.probability * w;
}

namespace {

// W with W^T W = covariance^-1, from what ErrorDistribution::covariance gives
// (a square matrix, or a column of variances); identity where it cannot be
// formed.
Eigen::MatrixXd whitening(const Eigen::MatrixXd& covariance)
{
    if (covariance.cols() == 1 && covariance.rows() > 1) {
        Eigen::VectorXd d(covariance.rows());
        for (Eigen::Index i = 0; i < d.size(); ++i)
            d(i) = covariance(i, 0) > 0.0 ? 1.0 / std::sqrt(covariance(i, 0)) : 1.0;
        return d.asDiagonal();
    }
    const Eigen::LLT<Eigen::MatrixXd> llt(covariance);
    if (llt.info() != Eigen::Success || !covariance.allFinite())
        return Eigen::MatrixXd::Identity(covariance.rows(), covariance.cols());
    // covariance = L L^T, so W = L^-1 whitens.
    return llt.matrixL().solve(Eigen::MatrixXd::Identity(covariance.rows(), covariance.cols()));
}

} // namespace

bool EMProblem::expectation(int group, double /*tolerance*/, EMBlockResult& result, int /*type*/)
{
    result = EMBlockResult();
    const auto it = m_distributions.find(group);
    if (it == m_distributions.end() || !it->second)
        return false;
    ErrorDistribution* d = it->second;
    std::vector<Block*> blocks;
    std::vector<Eigen::VectorXd> residuals;
    for (Block& b : m_blocks)
        if (b.group == group) {
            blocks.push_back(&b);
            residuals.push_back(residual(b));
        }
    if (blocks.empty())
        return false;
    const bool first = !m_estimated[group];
    d->setZero();
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (residuals[i].allFinite())
            d->accumulate(residuals[i], first ? 1.0 : blocks[i]->probability);
    result.finished = d->finish();
    m_estimated[group] = true;
    const Eigen::MatrixXd w = whitening(d->covariance());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const double p = residuals[i].allFinite() ? d->probability(residuals[i]) : 0.0;
        result.maxChange = std::max(result.maxChange, std::abs(p - blocks[i]->probability));
        blocks[i]->probability = p;
        result.weightSum += p;
        updateScale(*blocks[i], w);
    }
    result.blocks = static_cast<int>(blocks.size());
    const auto cb = m_expectationCallbacks.find(group);
    if (cb != m_expectationCallbacks.end() && cb->second)
        (*cb->second)(d);
    return true;
}

bool EMSolver::SolveEM(const EMOptions& options, EMProblem* problem, EMSummary* summary)
{
    ceres::Solver::Options o = options;
    ceres::Problem& p = problem->problem();
    // Every parameter block of the problem must be in the ordering; blocks
    // the caller left out go to the last (last eliminated) group.
    if (options.linear_solver_ordering) {
        auto ordering = std::make_shared<ceres::ParameterBlockOrdering>();
        std::vector<double*> all;
        p.GetParameterBlocks(&all);
        const int last = options.linear_solver_ordering->NumGroups() > 0
                             ? options.linear_solver_ordering->group_to_elements().rbegin()->first
                             : 0;
        for (double* b : all) {
            const int g = options.linear_solver_ordering->GroupId(b);
            ordering->AddElementToGroup(b, g >= 0 ? g : last);
        }
        o.linear_solver_ordering = ordering;
    }
    const std::vector<int> groups = problem->groups();
    const int rounds = options.useEM ? std::max(1, options.maxEMIterations) : 1;
    double previousCost = -1.0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        std::map<int, EMBlockResult> results;
        double maxChange = 0.0;
        if (options.useEM && !(options.fixDistributions && round > 0))
            for (int g : groups) {
                EMBlockResult r;
                if (problem->expectation(g, options.expectationTolerance, r, 0))
                    results[g] = r;
                maxChange = std::max(maxChange, r.maxChange);
            }
        if (round > 0 && options.useEM && maxChange < options.expectationTolerance && !options.finalMinimisation)
            break;
        ceres::Solver::Summary s;
        ceres::Solve(o, &p, &s);
        summary->summaries.push_back(s);
        summary->expectations.push_back(results);
        problem->runMinimizationCallbacks();
        if (!s.IsSolutionUsable()) {
            log_warning() << "EMSolver: minimisation failed: " << QString::fromStdString(s.message);
            ok = false;
            if (options.stopOnFailure)
                break;
        }
        if (problem->verbose)
            log_debug() << "EMSolver: round " << round << " cost " << s.final_cost << " max change " << maxChange
                        << " damp-threshold " << options.dampingThreshold;
        const double cost = s.final_cost;
        const bool stable = round > 0 && maxChange < options.expectationTolerance;
        const bool flat = previousCost > 0.0 && std::abs(previousCost - cost) <= options.emThreshold * previousCost;
        previousCost = cost;
        if (stable || (flat && round > 1))
            break;
    }
    return ok;
}

} // namespace zomraCeres
} // namespace zomra
