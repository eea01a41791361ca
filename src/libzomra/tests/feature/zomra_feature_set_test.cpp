#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"

#include <velkad/test/LogCapture.h>

#include <zomra/features/FeatureRegistry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

constexpr std::uint64_t kEmpty = ~std::uint64_t(0);

// A grey tile of random blobs: enough structure for a few hundred keypoints.
FeatureSet::Tile texturedTile(int rows, int cols, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0.0f, float(cols)), y(0.0f, float(rows)), s(2.0f, 7.0f),
        a(-0.4f, 0.4f);
    FeatureSet::Tile t = FeatureSet::Tile::Constant(rows, cols, 0.5f);
    for (int b = 0; b < rows * cols / 150; ++b) {
        const float cx = x(rng), cy = y(rng), sigma = s(rng), amp = a(rng);
        const int reach = int(3 * sigma);
        for (int r = std::max(0, int(cy) - reach); r < std::min(rows, int(cy) + reach); ++r)
            for (int c = std::max(0, int(cx) - reach); c < std::min(cols, int(cx) + reach); ++c)
                t(r, c) += amp * std::exp(-((c - cx) * (c - cx) + (r - cy) * (r - cy)) / (2 * sigma * sigma));
    }
    return t.cwiseMax(0.0f).cwiseMin(1.0f);
}

void registerAll()
{
    registerMainFeatureDetectors();
    registerMainKeypointSelectors();
    registerMainDescriptorExtractors();
    registerMainTransforms();
}

FeatureSet setOf(const QStringList& paths, DescriptorType type = DescriptorBitString)
{
    FeatureSet set(FeatureSetSettings(std::uint64_t(paths.size()), type, KeypointSelectorAutomatic, 0),
                   QStringLiteral("LDAH"), QStringLiteral("LDAH"), QStringLiteral("Default"));
    set.paths() = paths;
    return set;
}

// Gives image i `n` keypoints at (i, k) with descriptor bytes k.
void fill(FeatureSet& set, std::size_t i, int n)
{
    set.points2()[i].clear();
    DescMat d(n, 16, DescMat::U8);
    for (int k = 0; k < n; ++k) {
        set.points2()[i].emplace_back(float(i), float(k), 1.0f);
        std::fill(d.rowU8(k), d.rowU8(k) + 16, std::uint8_t(k * 13 + i));
    }
    set.descriptors()[i] = d;
    set.done(i);
}

} // namespace

TEST(FeatureSet, SettingsSizesAndNames)
{
    EXPECT_EQ(descriptorSizeInWords(DescriptorFloat), 128);
    EXPECT_EQ(descriptorSizeInWords(DescriptorBitString), 16);
    EXPECT_EQ(descriptorSizeInWords(DescriptorType(7)), 16);
    EXPECT_EQ(selector2Implementation(KeypointSelectorTargetedCount), "SDCOri");
    EXPECT_EQ(selector2Implementation(KeypointSelectorType(9)), "Default");

    const FeatureSetSettings automatic(3, DescriptorFloat, KeypointSelectorAutomatic, 5000);
    FeatureSetSettings otherCount = automatic;
    otherCount.targetKeypoints = 9000;
    EXPECT_EQ(automatic.descriptorWords, 128);
    EXPECT_EQ(automatic, otherCount); // the count matters only for the targeted selection
    const FeatureSetSettings targeted(3, DescriptorFloat, KeypointSelectorTargetedCount, 5000);
    FeatureSetSettings targetedOther = targeted;
    targetedOther.targetKeypoints = 9000;
    EXPECT_NE(targeted, targetedOther);
    EXPECT_EQ(FeatureSetSettings(4).descriptorWords, 16);

    const FeatureSet set(targeted, "LDAH", "LDAH", "Spherical");
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.points2().size(), 3u);
    EXPECT_EQ(set.points3Hom().size(), 3u);
    EXPECT_EQ(set.descriptors().size(), 3u);
    ASSERT_EQ(set.histograms().size(), 3u);
    EXPECT_EQ(set.histograms()[2].type(), DescriptorFloat);
    EXPECT_EQ(set.selectorName(), "SDCOri");
    EXPECT_EQ(set.transformName(), "Spherical");
    EXPECT_EQ(set.type(), DescriptorFloat);
}

TEST(FeatureSet, ProjectSetTakesPathsAndSphericalTransform)
{
    Inputs inputs;
    for (const char* p : {"/img/a.jpg", "/img/b.jpg", "/img/c.jpg"}) {
        InputImage image;
        image.setPath(QString::fromLatin1(p));
        inputs.images.push_back(image);
    }
    CameraData spherical;
    spherical.params.type = CameraSpherical;
    inputs.cameras[1] = spherical;
    inputs.cameras[2] = spherical;
    InitialParams initial;
    initial.keypointSelectionMethod = KeypointSelectorTargetedCount;
    initial.numberOfKeypoints = 4000;

    const FeatureSet all(initial, inputs, DescriptorFloat);
    EXPECT_EQ(all.paths(), QStringList({"/img/a.jpg", "/img/b.jpg", "/img/c.jpg"}));
    EXPECT_EQ(all.transformName(), "Spherical");
    EXPECT_EQ(all.selectorName(), "SDCOri");
    EXPECT_EQ(all.detectorName(), "LDAH");
    EXPECT_EQ(all.settings(), FeatureSetSettings(3, DescriptorFloat, KeypointSelectorTargetedCount, 4000));

    inputs.cameras[2].params.type = CameraPerspective;
    EXPECT_EQ(FeatureSet(initial, inputs, DescriptorFloat).transformName(), "Default");
}

// clear, push per tile, done: the extraction sequence of one image.
TEST(FeatureSet, PushAppendsTilesAtTheirOffsets)
{
    registerAll();
    FeatureSet set = setOf({"/a.jpg", "/b.jpg"});
    const FeatureSet::Tile tile = texturedTile(160, 200, 4);

    set.push(1, tile, 1.0, 0, 0, 160, 400);
    const std::uint64_t first = set.size(1);
    ASSERT_GT(first, 20u);
    set.push(1, tile, 1.0, 200, 0, 160, 400);
    ASSERT_EQ(set.size(1), 2 * first);
    ASSERT_EQ(set.descriptors()[1].rows(), int(2 * first));
    EXPECT_EQ(set.descriptors()[1].cols(), 16);
    for (std::size_t k = 0; k < first; ++k) {
        EXPECT_FLOAT_EQ(set.points2()[1][first + k].x(), set.points2()[1][k].x() + 200.0f);
        EXPECT_FLOAT_EQ(set.points2()[1][first + k].y(), set.points2()[1][k].y());
    }
    EXPECT_EQ(set.size(0), 0u);

    // A flat tile adds nothing.
    set.push(1, FeatureSet::Tile::Constant(100, 100, 0.3f), 1.0, 0, 0, 160, 400);
    EXPECT_EQ(set.size(1), 2 * first);

    set.done(1);
    EXPECT_EQ(set.histograms()[1].total(), 2 * first);
    set.points3Hom()[1].assign(std::size_t(set.size(1)), Eigen::Vector3d::UnitZ());
    set.clear(1);
    EXPECT_EQ(set.size(1), 0u);
    EXPECT_TRUE(set.points3Hom()[1].empty());
    EXPECT_EQ(set.descriptors()[1].rows(), 0);
    EXPECT_EQ(set.histograms()[1].total(), 2 * first); // the histogram stays
}

TEST(FeatureSet, ResizeAndSetPaths)
{
    FeatureSet set = setOf({"/a", "/b", "/c"});
    fill(set, 0, 3);
    set.points2().resize(5);
    set.histograms().resize(1);
    set.resize();
    EXPECT_EQ(set.points2().size(), 3u);
    EXPECT_EQ(set.histograms().size(), 3u);
    EXPECT_EQ(set.size(0), 3u);
    EXPECT_EQ(set.histograms()[2].total(), 0u);
    EXPECT_EQ(set.paths().size(), 3);

    EXPECT_FALSE(set.setPaths({"/x", "/y"}));
    EXPECT_FALSE(set.setPaths({"/x", "/y", "/z", "/w"}));
    EXPECT_EQ(set.paths(), QStringList({"/a", "/b", "/c"}));
    EXPECT_TRUE(set.setPaths({"/x", "/y", "/z"}));
    EXPECT_EQ(set.paths()[2], "/z");
}

TEST(FeatureSet, MergeTakesTheOtherSetsKeypointsByPath)
{
    FeatureSet mine = setOf({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"});
    fill(mine, 1, 4); // b: equal count in the other set
    fill(mine, 2, 5); // c: other count in the other set
    fill(mine, 3, 6); // d: no keypoints in the other set
    FeatureSet other = setOf({"/p/d.jpg", "/p/c.jpg", "/p/b.jpg", "/p/a.jpg", "/q/x.jpg"});
    fill(other, 1, 2);
    fill(other, 2, 4);
    fill(other, 3, 7);
    fill(other, 4, 9);

    LogCapture log;
    EXPECT_TRUE(mine.merge(other));
    EXPECT_EQ(mine.size(0), 7u); // a: set
    EXPECT_EQ(mine.size(1), 4u);
    EXPECT_EQ(mine.size(2), 2u); // the other set wins
    EXPECT_EQ(mine.size(3), 6u); // kept
    EXPECT_EQ(mine.points2()[0][0].x(), 3.0f);
    EXPECT_EQ(mine.descriptors()[0].rows(), 7);
    EXPECT_EQ(mine.descriptors()[0].rowU8(1)[0], other.descriptors()[3].rowU8(1)[0]);
    EXPECT_EQ(mine.histograms()[2].counts(), other.histograms()[1].counts());
    EXPECT_EQ(mine.paths().size(), 4);

    EXPECT_EQ(log.messages(log::processing), QStringList{"Merging keypoints for project."});
    EXPECT_EQ(log.messages(log::info),
              QStringList({"Merging keypoints: <1<-2> </p/b.jpg>, no keypoints: <4->4>",
                           "Set keypoints: <0<-3> </p/a.jpg>, no keypoints: <7->0>"}));
    EXPECT_EQ(log.messages(log::warning),
              QStringList{"Merging keypoints do not match size: <2<-1> </p/c.jpg>, no keypoints: <2->5>"});

    LogCapture again;
    EXPECT_TRUE(mine.merge(FeatureSet()));
    EXPECT_EQ(again.messages(), QStringList{"Merging keypoints for project."});
}

TEST(FeatureSet, ReorderPermutesEveryArray)
{
    FeatureSet set = setOf({"/a", "/b", "/c"});
    fill(set, 0, 2);
    fill(set, 1, 30);
    fill(set, 2, 3);
    set.points3Hom()[2].assign(3, Eigen::Vector3d(1, 2, 3));
    const std::uint64_t ab = set.distance(0, 1);
    const std::uint64_t ac = set.distance(0, 2);
    ASSERT_NE(ab, ac);

    LogCapture log;
    EXPECT_EQ(set.reorder({0, 1, 2}), 1);
    EXPECT_TRUE(log.messages().isEmpty());

    EXPECT_EQ(set.reorder({2, kEmpty, 0, 1}), 2);
    EXPECT_EQ(set.paths(), QStringList({"/c", "", "/a", "/b"}));
    EXPECT_EQ(set.size(0), 3u);
    EXPECT_EQ(set.size(1), 0u);
    EXPECT_EQ(set.points3Hom()[0].size(), 3u);
    EXPECT_TRUE(set.points3Hom()[1].empty());
    EXPECT_EQ(set.descriptors()[1].rows(), 0);
    EXPECT_EQ(set.histograms()[1].total(), 0u);
    EXPECT_EQ(set.descriptors()[3].rows(), 30);
    EXPECT_EQ(set.distance(2, 3), ab);
    EXPECT_EQ(set.distance(2, 0), ac);
    EXPECT_TRUE(log.hasPart(log::debug, "Reordered paths: /c"));
}
