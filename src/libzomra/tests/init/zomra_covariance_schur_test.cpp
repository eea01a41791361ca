#include "libzomra/init/zomra_covariance_schur.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <limits>
#include <random>
#include <vector>

namespace {

using SpMat = Eigen::SparseMatrix<double>;
using zomra::invertCovarianceSchur;

// A bundle-like Jacobian: `points` points, each seen in `views` measurements
// of two rows that couple all camera columns with that point only.
SpMat blockJacobian(int cameraParams, int points, int views, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Eigen::Triplet<double>> t;
    int row = 0;
    for (int k = 0; k < points; ++k)
        for (int v = 0; v < views; ++v)
            for (int r = 0; r < 2; ++r, ++row) {
                for (int c = 0; c < cameraParams; ++c)
                    t.emplace_back(row, c, u(rng));
                for (int j = 0; j < 3; ++j)
                    t.emplace_back(row, cameraParams + 3 * k + j, u(rng));
            }
    SpMat j(row, cameraParams + 3 * points);
    j.setFromTriplets(t.begin(), t.end());
    return j;
}

SpMat densePattern(Eigen::Index n)
{
    return Eigen::MatrixXd::Ones(n, n).sparseView();
}

TEST(CovarianceSchur, MatchesDenseInverseOfNormalMatrix)
{
    for (int cameraParams : {0, 6, 12}) {
        const SpMat j = blockJacobian(cameraParams, 5, 4, 7u + static_cast<unsigned>(cameraParams));
        SpMat result = densePattern(j.cols());
        ASSERT_TRUE(invertCovarianceSchur(j, result, cameraParams)) << cameraParams;
        const Eigen::MatrixXd dense = Eigen::MatrixXd(SpMat(j.transpose()) * j).inverse();
        EXPECT_LT((Eigen::MatrixXd(result) - dense).norm(), 1e-8 * dense.norm()) << cameraParams;
    }
}

TEST(CovarianceSchur, FillsOnlyTheRequestedEntries)
{
    const SpMat j = blockJacobian(6, 4, 3, 3u);
    // Camera block and the 3x3 point blocks, as the uncertainty files need.
    std::vector<Eigen::Triplet<double>> t;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            t.emplace_back(r, c, 0.0);
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t.emplace_back(6 + 3 * k + r, 6 + 3 * k + c, 0.0);
    SpMat result(j.cols(), j.cols());
    result.setFromTriplets(t.begin(), t.end());
    const Eigen::Index stored = result.nonZeros();
    ASSERT_TRUE(invertCovarianceSchur(j, result, 6));
    EXPECT_EQ(result.nonZeros(), stored);
    const Eigen::MatrixXd dense = Eigen::MatrixXd(SpMat(j.transpose()) * j).inverse();
    for (int col = 0; col < result.outerSize(); ++col)
        for (SpMat::InnerIterator it(result, col); it; ++it)
            EXPECT_NEAR(it.value(), dense(it.row(), col), 1e-8 * dense.norm());
}

TEST(CovarianceSchur, RefusesUnusableInput)
{
    struct Case {
        const char* name;
        SpMat jacobian;
        int cameraParams;
        Eigen::Index resultSize;
        const char* message;
    };
    SpMat nonFinite = blockJacobian(6, 3, 3, 1u);
    nonFinite.coeffRef(2, 7) = std::numeric_limits<double>::quiet_NaN();
    SpMat coupled = blockJacobian(6, 3, 3, 2u);
    coupled.coeffRef(0, 6 + 3) = 0.5; // first row also touches the second point
    // The first point is seen by one measurement only: its 3x3 block has rank 2.
    SpMat singular = blockJacobian(6, 3, 3, 4u);
    for (int row = 2; row < 6; ++row)
        for (int c = 6; c < 9; ++c)
            singular.coeffRef(row, c) = 0.0;
    const SpMat good = blockJacobian(6, 3, 3, 5u);
    const std::vector<Case> cases{
        {"size", good, 6, good.cols() - 1, "Matrix size mismatch: jacobian "},
        {"rows", SpMat(good.topRows(10)), 6, good.cols(), "Jacobian must have more measurements than variables"},
        {"finite", nonFinite, 6, nonFinite.cols(), "Found NaN/Infs in input jacobian"},
        {"no points", good, static_cast<int>(good.cols()), good.cols(), "Index out of range: "},
        {"not triples", good, 5, good.cols(), "Point parameters must be a multiple of three, but is 10"},
        {"coupled", coupled, 6, coupled.cols(), "is not in a 3x3 block around the diagonal"},
        {"singular block", singular, 6, singular.cols(), "Point block 0 (columns 6 to 8) is singular"},
    };
    for (const Case& c : cases) {
        velkad::test::LogCapture log(zomra::log::error);
        SpMat result = densePattern(c.resultSize);
        EXPECT_FALSE(invertCovarianceSchur(c.jacobian, result, c.cameraParams)) << c.name;
        EXPECT_TRUE(log.hasPart(zomra::log::error, c.message)) << c.name;
    }
}

TEST(CovarianceSchur, GaugeFreedomGivesThePseudoInverse)
{
    // Two camera columns that always move together leave S rank deficient.
    SpMat j = blockJacobian(4, 4, 4, 9u);
    for (int row = 0; row < j.rows(); ++row)
        j.coeffRef(row, 1) = j.coeff(row, 0);
    SpMat result = densePattern(j.cols());
    ASSERT_TRUE(invertCovarianceSchur(j, result, 4));
    const Eigen::MatrixXd h = Eigen::MatrixXd(SpMat(j.transpose()) * j);
    const Eigen::MatrixXd cov(result);
    // A generalised inverse: H cov H = H.
    EXPECT_LT((h * cov * h - h).norm(), 1e-6 * h.norm());
}

} // namespace
