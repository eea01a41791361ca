#include "SegmentImages.h"

#include "libzomra/init/segment/zomra_segment_tree.h"

#include <zomra/framework/ServiceRecorders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

using namespace velkad::test;
using zomra::segment::Pixel;
using zomra::segment::Segment;
using zomra::segment::SegmentTree;

namespace {

// Builds a tree from an image written to a PNG file.
void build(SegmentTree& tree, const SegmentRgb& rgb)
{
    const QString path = writeRgbPng(rgb, QStringLiteral("image.png"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(tree.createTree(path));
}

// Four quadrants of clearly different colours, with a texture of the given
// amplitude.
SegmentRgb quadrants(int rows, int cols, int texture = 3)
{
    std::uniform_int_distribution<int> jitter(-texture, texture);
    return makeRgb(rows, cols, [&](int r, int c) {
        const int q = (r < rows / 2 ? 0 : 2) + (c < cols / 2 ? 0 : 1);
        const unsigned base[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 220, 40}};
        return packRgb(base[q][0] + jitter(rng()), base[q][1] + jitter(rng()), base[q][2] + jitter(rng()));
    });
}

std::set<int> leavesUnder(const SegmentTree& tree, int node)
{
    std::set<int> out;
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (tree.getNode(n).isLeaf())
            out.insert(n);
        else {
            stack.push_back(tree.getNode(n).getLeftChild());
            stack.push_back(tree.getNode(n).getRightChild());
        }
    }
    return out;
}

} // namespace

TEST(SegmentTree, uniformImageMergesAllLeavesBreakingTiesTowardsLargerPairs)
{
    SegmentTree tree;
    build(tree, makeRgb(21, 28, [](int, int) { return packRgb(128, 128, 128); }));
    ASSERT_EQ(tree.getNoLeaves(), 12u);
    ASSERT_EQ(tree.getNoNodes(), 23u);
    EXPECT_EQ(tree.getNoRows(), 21);
    EXPECT_EQ(tree.getNoCols(), 28);
    // All costs are equal: the pair of leaves with the largest indices first.
    EXPECT_EQ(tree.getNode(12).getLeftChild(), 10);
    EXPECT_EQ(tree.getNode(12).getRightChild(), 11);
    const int root = 22;
    EXPECT_EQ(tree.getNode(root).getParent(), root);
    EXPECT_EQ(tree.getSegment(root).getNoPixels(), 21 * 28);
    for (int i = 0; i < root; ++i)
        EXPECT_GT(tree.getNode(i).getParent(), i);
}

TEST(SegmentTree, mergesTheCheapestAdjacentRegionsFirst)
{
    SegmentTree tree;
    build(tree, noiseRgb(35, 42, 40, 220));
    const int leaves = static_cast<int>(tree.getNoLeaves());
    const int nodes = static_cast<int>(tree.getNoNodes());
    ASSERT_EQ(nodes, 2 * leaves - 1);

    // Leaf adjacency from the pixels.
    std::vector<std::set<int>> adjacent(static_cast<std::size_t>(leaves));
    for (int r = 0; r < tree.getNoRows(); ++r)
        for (int c = 0; c < tree.getNoCols(); ++c) {
            const int a = tree.getNodeIndex(r, c);
            for (const auto& [dr, dc] : {std::pair{1, 0}, std::pair{0, 1}}) {
                const int b = tree.getNodeIndex(r + dr, c + dc);
                if (b >= 0 && b != a) {
                    adjacent[static_cast<std::size_t>(a)].insert(b);
                    adjacent[static_cast<std::size_t>(b)].insert(a);
                }
            }
        }

    // Replays the merges: each must join the adjacent pair of current regions
    // with the smallest union cost, and the costs never fall.
    std::vector<int> regionOf(static_cast<std::size_t>(leaves));
    for (int i = 0; i < leaves; ++i)
        regionOf[static_cast<std::size_t>(i)] = i;
    double lastCost = -1.0;
    for (int k = leaves; k < nodes; ++k) {
        std::set<std::pair<int, int>> pairs;
        for (int a = 0; a < leaves; ++a)
            for (const int b : adjacent[static_cast<std::size_t>(a)]) {
                const int ra = regionOf[static_cast<std::size_t>(a)], rb = regionOf[static_cast<std::size_t>(b)];
                if (ra != rb)
                    pairs.emplace(std::min(ra, rb), std::max(ra, rb));
            }
        double best = std::numeric_limits<double>::max();
        for (const auto& [a, b] : pairs)
            best = std::min(best, Segment::computeColorVarDistance(tree.getSegment(a), tree.getSegment(b)));
        const int left = tree.getNode(k).getLeftChild(), right = tree.getNode(k).getRightChild();
        ASSERT_TRUE(pairs.count({std::min(left, right), std::max(left, right)})) << "node " << k;
        const double cost = Segment::computeColorVarDistance(tree.getSegment(left), tree.getSegment(right));
        EXPECT_LE(cost, best * (1 + 1e-12)) << "node " << k;
        EXPECT_GE(cost, lastCost * (1 - 1e-12)) << "node " << k;
        lastCost = cost;
        for (int& r : regionOf)
            if (r == left || r == right)
                r = k;
    }
}

TEST(SegmentTree, oneByOneImageIsOneFlaggedLeaf)
{
    SegmentTree tree;
    build(tree, makeRgb(1, 1, [](int, int) { return packRgb(1, 2, 3); }));
    ASSERT_EQ(tree.getNoNodes(), 1u);
    EXPECT_EQ(tree.getNode(0).getParent(), 0);
    EXPECT_EQ(tree.getFlagedNodeIndex(Eigen::Vector2d(0, 0)), 0);
    EXPECT_EQ(tree.computeDepth(0), 1);
    EXPECT_EQ(tree.computeHeight(0), 1);
}

TEST(SegmentTree, refusesWhatIsNotAThreeBandByteImage)
{
    SegmentTree tree;
    EXPECT_FALSE(tree.createTree(tempPath(QStringLiteral("missing.png"))));
    EXPECT_EQ(tree.getNoNodes(), 0u);

    const QString grey = tempPath(QStringLiteral("grey.png"));
    {
        zomra::GDALStreamer out;
        ASSERT_TRUE(out.openWrite(grey, 1, zomra::DByte, 8, 8));
        ASSERT_TRUE(out.write(zomra::RasterMatrix<std::uint8_t>::Constant(8, 8, 7), 1,
                              zomra::ibox_t(zomra::ipoint_t(0, 0), zomra::ipoint_t(0, 0))));
    }
    EXPECT_FALSE(tree.createTree(grey));
    EXPECT_EQ(tree.getNoNodes(), 0u);
    // An empty tree answers every pick with -1.
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(0, 0)), -1);
    EXPECT_EQ(tree.getFlagedNodeIndex(Eigen::Vector2d(0, 0)), -1);
    EXPECT_TRUE(tree.computeDepths().empty());
    tree.updateFlags(10.0);
}

TEST(SegmentTree, showsItsStagesOnTheStatusBar)
{
    zomra::servicetest::ScopedFreshServices fresh;
    zomra::servicetest::StatusBarRecorder bar;
    SegmentTree tree;
    build(tree, makeRgb(14, 14, [](int r, int) { return packRgb(10 * r, 0, 0); }));
    std::vector<int> steps;
    for (const auto& e : bar.events()) {
        ASSERT_EQ(e.text, QStringLiteral("Creating segmented image"));
        EXPECT_EQ(e.maximum, 8);
        steps.push_back(e.value);
    }
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7}));
}

TEST(SegmentTree, picksLeavesAndFlaggedRegions)
{
    SegmentTree tree;
    build(tree, quadrants(28, 28, 0));
    const int cols = tree.getNoCols();
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(-0.4, 0)), tree.getNodeIndex(0, 0));
    EXPECT_GE(tree.getNodeIndex(0, 0), 0);
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(cols - 0.5, 0)), -1);
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(cols - 0.6, 0)), tree.getNodeIndex(0, cols - 1));
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(std::nan(""), 0)), -1);
    EXPECT_EQ(tree.getNodeIndex(Eigen::Vector2d(1e300, 0)), -1);
    EXPECT_EQ(tree.getNodeIndex(5, -1), -1);

    const int root = static_cast<int>(tree.getNoNodes()) - 1;
    const double pixels = 28.0 * 28.0;
    // Right after building only the leaves are flagged.
    for (int r = 0; r < 28; r += 3)
        for (int c = 0; c < 28; c += 3)
            EXPECT_EQ(tree.getFlagedNodeIndex(Eigen::Vector2d(c, r)), tree.getNodeIndex(r, c));

    // A threshold at which each uniform quadrant, but nothing larger, is
    // one region.
    tree.updateFlags(4.0 * 14 * 14 + 8.0);
    std::set<int> regions;
    for (int r = 0; r < 28; ++r)
        for (int c = 0; c < 28; ++c)
            regions.insert(tree.getFlagedNodeIndex(Eigen::Vector2d(c, r)));
    EXPECT_EQ(regions.size(), 4u);
    for (const int node : regions)
        EXPECT_EQ(tree.getSegment(node).getNoPixels(), 14 * 14);

    tree.updateFlags(1000.0 * pixels + 1.0);
    EXPECT_EQ(tree.getFlagedNodeIndex(Eigen::Vector2d(3, 17)), root);
    EXPECT_EQ(tree.getFlagedNodeIndex(Eigen::Vector2d(27, 27)), root);
}

TEST(SegmentTree, labelsSpreadDownAndMixedAncestorsBecomeMinusOne)
{
    SegmentTree tree;
    build(tree, quadrants(21, 21));
    const int root = static_cast<int>(tree.getNoNodes()) - 1;
    tree.setNodeLabel(root, 192);
    for (int i = 0; i <= root; ++i)
        ASSERT_EQ(tree.getNodeLabel(i), 192);

    const int leaf = tree.getNodeIndex(10, 10);
    tree.setNodeLabel(leaf, 0);
    std::set<int> ancestors;
    for (int n = tree.getNode(leaf).getParent(); ; n = tree.getNode(n).getParent()) {
        ancestors.insert(n);
        if (n == root)
            break;
    }
    for (int i = 0; i <= root; ++i) {
        if (i == leaf)
            EXPECT_EQ(tree.getNodeLabel(i), 0);
        else if (ancestors.count(i))
            EXPECT_EQ(tree.getNodeLabel(i), -1) << i;
        else
            EXPECT_EQ(tree.getNodeLabel(i), 192) << i;
    }
}

TEST(SegmentTree, depthsHeightsPixelsAndSegmentsAgree)
{
    SegmentTree tree;
    build(tree, quadrants(30, 26));
    const int nodes = static_cast<int>(tree.getNoNodes());
    const int root = nodes - 1;
    const std::vector<int> depths = tree.computeDepths();
    const std::vector<int> heights = tree.computeHeights();
    ASSERT_EQ(depths.size(), static_cast<std::size_t>(nodes));
    EXPECT_EQ(depths[static_cast<std::size_t>(root)], 1);
    EXPECT_EQ(tree.computeDepth(tree.getNode(root).getLeftChild()), 2);
    for (int i = 0; i < nodes; ++i) {
        EXPECT_EQ(tree.computeDepth(i), depths[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(tree.computeHeight(i), heights[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(tree.computeHeight(0), 1);

    // Every pixel exactly once under the root.
    const std::vector<Pixel> all = tree.computePixels(root);
    ASSERT_EQ(all.size(), 30u * 26u);
    std::set<std::pair<int, int>> seen;
    for (const Pixel& p : all)
        seen.emplace(p[0], p[1]);
    EXPECT_EQ(seen.size(), all.size());
    for (int i = 0; i < nodes; i += 7) {
        const std::vector<Pixel> mine = tree.computePixels(i);
        EXPECT_EQ(static_cast<int>(mine.size()), tree.getSegment(i).getNoPixels());
        for (const Pixel& p : mine)
            EXPECT_TRUE(leavesUnder(tree, i).count(tree.getNodeIndex(p[0], p[1])));
    }

    const Segment rootSegment = tree.computeSegment(root);
    EXPECT_EQ(rootSegment.getNoPixels(), 30 * 26);
    EXPECT_LT((rootSegment.getCenter() - tree.getSegment(root).getCenter()).norm(), 1e-9);
    const SegmentTree::SegmentList segments = tree.computeSegments();
    ASSERT_EQ(segments.size(), static_cast<std::size_t>(nodes));
    for (int i = 0; i < nodes; ++i) {
        EXPECT_EQ(segments[static_cast<std::size_t>(i)].getNoPixels(), tree.getSegment(i).getNoPixels());
        EXPECT_LT((segments[static_cast<std::size_t>(i)].getStddev() - tree.getSegment(i).getStddev()).norm(), 1e-9);
    }
}
