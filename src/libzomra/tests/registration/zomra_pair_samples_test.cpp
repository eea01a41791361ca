#include "libzomra/registration/zomra_pair_samples.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zomra;
using Samples = PairSamples<PairSample>;

namespace {

Samples withWeights(const std::vector<double>& weights)
{
    Samples s;
    for (std::size_t i = 0; i < weights.size(); ++i)
        s.push_back(PairSample(Eigen::Vector3d(double(i), 0, 1), Eigen::Vector3d(0, double(i), 1), weights[i]));
    return s;
}

} // namespace

TEST(PairSamplesTest, CountsUsableSamples)
{
    Samples pushed;
    Samples emplaced;
    for (double w : {1.0, 0.0, 2.0, std::nan(""), -1.0}) {
        pushed.push_back(PairSample(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), w));
        emplaced.emplace_back(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), w);
    }
    EXPECT_EQ(pushed.numFiltered, 2u);   // only positive weights
    EXPECT_EQ(emplaced.numFiltered, 4u); // every non-zero weight, NaN included
    pushed.clear();
    EXPECT_EQ(pushed.size(), 0u);
    EXPECT_EQ(pushed.numFiltered, 0u);
}

TEST(PairSamplesTest, ViewsAndSubsetCopies)
{
    const Samples s = withWeights({0.5, 0.0, 3.0, 1.0, 7.0, 2.0, 0.0, 4.0, 1.0, 9.0});
    IndexSubsetWrapperW<Samples> view(s, {0, 1, 2});
    EXPECT_EQ(view.numFiltered, 2u);
    view.calcNumFiltered(); // adds to the count
    EXPECT_EQ(view.numFiltered, 4u);

    const IndexSubsetWrapperW<Samples> parent(s, {7, 9, 4});
    const IndexSubsetWrapperW<Samples> child(parent, {2, 0});
    EXPECT_EQ(child.indices, (std::vector<std::uint64_t>{4, 7}));
    EXPECT_EQ(child[0].first, s[4].first);
    EXPECT_EQ(child.numFiltered, 2u);

    const std::vector<int> list = {10, 11, 12};
    EXPECT_TRUE(indexSubsetCopy(list, {}).empty());
    EXPECT_EQ(indexSubsetCopy(list, {1, 1}), (std::vector<int>{11, 11}));
}
