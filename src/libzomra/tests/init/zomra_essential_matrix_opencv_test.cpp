// Cross-checks of the essential-matrix estimation against OpenCV's
// findEssentialMat and recoverPose on the same synthetic pairs.

#include "libzomra/init/zomra_essential_matrix_decomposer.h"
#include "libzomra/init/zomra_essential_matrix_estimator.h"
#include "libzomra/init/zomra_ransac.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zomra;
using Samples = PairSamples<PairSample>;

namespace {

std::vector<cv::Point2d> points(const Samples& s, bool first)
{
    std::vector<cv::Point2d> out;
    for (const auto& p : s.pairs) {
        const Eigen::Vector3d& x = first ? p.first : p.second;
        out.emplace_back(x.x() / x.z(), x.y() / x.z());
    }
    return out;
}

Eigen::Matrix3d toEigen(const cv::Mat& m)
{
    Eigen::Matrix3d E;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            E(r, c) = m.at<double>(r, c);
    return E;
}

} // namespace

TEST(EssentialMatrixOpenCvTest, MinimalSolutionsAgree)
{
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const auto pair = velkad::test::makeTwoViewPair(seed, 5, 0.0, 0.0);
        const cv::Mat E = cv::findEssentialMat(points(pair.samples, true), points(pair.samples, false), 1.0,
                                               cv::Point2d(0, 0), cv::RANSAC, 0.999, 1e-3);
        std::vector<Eigen::Matrix3d> ours;
        compute5point(impl::epipolarSystem(IndexSubsetWrapperW<Samples>(pair.samples, {0, 1, 2, 3, 4})), ours);
        // Every matrix OpenCV returns for the five pairs is one of ours.
        ASSERT_EQ(E.rows % 3, 0);
        for (int k = 0; k < E.rows / 3; ++k) {
            const Eigen::Matrix3d theirs = toEigen(E.rowRange(3 * k, 3 * k + 3)).normalized();
            double best = 1e9;
            for (const auto& o : ours)
                best = std::min({best, (o - theirs).norm(), (o + theirs).norm()});
            EXPECT_LT(best, 1e-6) << "seed " << seed << " candidate " << k;
        }
    }
}

TEST(EssentialMatrixOpenCvTest, RobustPoseAgreesWithFindEssentialMatAndRecoverPose)
{
    for (unsigned seed = 50; seed < 55; ++seed) {
        const auto pair = velkad::test::makeTwoViewPair(seed, 400, 0.3, 0.5);
        const double threshold = 0.0015;

        EssentialMatrixModel<EssentialMatrix5PtAlgorithm> model;
        MultipleSolutionErrorEstimator<TwoSidedSampsonErrorEstimator> est{TwoSidedSampsonErrorEstimator(threshold)};
        RANSAC ransac;
        ASSERT_EQ(ransac.estimate(model, pair.samples, est, ransac::FinalRefit, 0.999, 5000, 0), ransac::Success);
        Eigen::Matrix3d R;
        Eigen::Vector3d t;
        essentialMatrixDecomposer::decompose(model.selected(), IndexSubsetWrapper<Samples>(pair.samples, est.inliers),
                                             R, t);

        const auto p1 = points(pair.samples, true);
        const auto p2 = points(pair.samples, false);
        cv::Mat mask;
        const cv::Mat E = cv::findEssentialMat(p1, p2, 1.0, cv::Point2d(0, 0), cv::RANSAC, 0.999, threshold, mask);
        cv::Mat Rcv, tcv;
        cv::recoverPose(E, p1, p2, Rcv, tcv, 1.0, cv::Point2d(0, 0), mask);
        const Eigen::Matrix3d Rtheirs = toEigen(Rcv);
        const Eigen::Vector3d ttheirs(tcv.at<double>(0), tcv.at<double>(1), tcv.at<double>(2));

        EXPECT_LT(velkad::test::rotationErrorDeg(R, pair.R), 0.1) << seed;
        EXPECT_LT(velkad::test::directionErrorDeg(t, pair.t), 0.5) << seed;
        // Both find the same pose (OpenCV's own precision bounds the match).
        EXPECT_LT(velkad::test::rotationErrorDeg(R, Rtheirs), 0.5) << seed;
        EXPECT_LT(velkad::test::directionErrorDeg(t, ttheirs), 3.0) << seed;
        // And mostly the same inliers (OpenCV keeps the inliers of its best
        // minimal sample, without a refit).
        std::size_t common = 0;
        for (std::uint64_t i : est.inliers)
            common += mask.at<unsigned char>(static_cast<int>(i)) != 0;
        EXPECT_GE(common, est.inliers.size() * 8 / 10) << seed;
    }
}
