#include "libzomra/init/zomra_match_processing_geom.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <velkad/test/LogCapture.h>
#include <zomra/features/FeatureRegistry.h>

#include <gtest/gtest.h>

#include <random>

namespace zomra {
namespace {

constexpr int kPoints = 300;

// Images 0 and 1 see one scene (the first 30 % of image 1's keypoints moved
// to random places, so they match by descriptor but not by geometry);
// image 2 has unrelated descriptors; image 3 is disabled.
struct Scene
{
    velkad::test::TwoViewPair truth;
    FeatureSet features{FeatureSetSettings(4), QString(), QString(), QString()};
    CameraImageVector cameras;
    Param param;

    explicit Scene(bool planar = false) : truth(velkad::test::makeTwoViewPair(5, kPoints, 0.3, 0.3, planar))
    {
        registerMainDescriptorMatchers();
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 2000.0, 1500.0, 4000, 3000);
        std::mt19937 g(17);
        std::vector<DescMat> desc;
        for (int i = 0; i < 4; ++i) {
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(QStringLiteral("/img/%1.jpg").arg(i));
            c.enabled = i == 3 ? 0 : 2;
            cameras.cameras.push_back(c);
            features.paths().append(c.path);
            desc.emplace_back(kPoints, 16, DescMat::U8);
        }
        for (int r = 0; r < kPoints; ++r)
            for (int k = 0; k < 16; ++k) {
                const auto v = std::uint8_t(g());
                desc[0].rowU8(r)[k] = v;
                desc[1].rowU8(r)[k] = std::uint8_t(v ^ (k == r % 16 ? 0x01 : 0));
                desc[2].rowU8(r)[k] = std::uint8_t(g());
                desc[3].rowU8(r)[k] = v;
            }
        features.setDescriptors(desc);
        features.points3Hom().resize(4);
        features.points2().resize(4);
        for (int i = 0; i < 4; ++i)
            for (int r = 0; r < kPoints; ++r) {
                const Eigen::Vector3d ray = i == 1 ? truth.samples[r].second : truth.samples[r].first;
                features.points3Hom()[i].push_back(ray);
                features.points2()[i].emplace_back(float(ray.x() * 1000.0 + 2000.0), float(ray.y() * 1000.0 + 1500.0),
                                                   1.f);
            }
    }
};

TEST(MatchProcessingGeom, VerifiesSelectedPairsAndKeepsTheirInliers)
{
    Scene s;
    // 0: (0,1) to verify; 1: (0,2) unrelated; 2: (0,3) disabled image;
    // 3: (1,2) processed with an essential matrix: skipped; 4: (2,1)
    // processed but with a homography: verified again; 5: (2,0) processed
    // without a relation: verified. A relation slot beyond the pairs is
    // ignored.
    MatchSet set(s.features.paths(), {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 0}, {2, 0}},
                 {false, false, false, true, true, true}, {{}, {}, {}, {DMatch(1, 1, 1.f)}, {}, {}});
    TwoImageRelationMatrix relations;
    relations.setPairs(set.pairs, set.paths);
    relations.setRelation(3, std::make_shared<TwoImageRelationEssentialMatrix>());
    relations.setRelation(4, std::make_shared<TwoImageRelationHomography>());
    relations.setRelation(9, std::make_shared<TwoImageRelationHomography>());
    ASSERT_EQ(relations.relations.size(), 10u);

    velkad::test::LogCapture log;
    MatchProcessingGeom worker(s.param, s.cameras, s.features, set, relations);
    ASSERT_TRUE(Worker::manage(worker, QStringLiteral("Computing matches"), 2));
    EXPECT_EQ(worker.selectedPairs(), (std::vector<std::uint64_t>{0, 1, 4, 5}));

    // The verified pair keeps the geometric inliers, nearly all of them;
    // the rematch may add a rare chance match next to an epipolar line.
    ASSERT_TRUE(s.truth.outlier[0] && !s.truth.outlier[kPoints - 1]);
    ASSERT_TRUE(set.processed[0]);
    std::size_t same = 0, outliers = 0;
    for (const DMatch& m : set.matches[0]) {
        same += m.queryIdx == m.trainIdx ? 1 : 0;
        outliers += m.queryIdx == m.trainIdx && s.truth.outlier[m.queryIdx] ? 1 : 0;
    }
    EXPECT_EQ(outliers, 0u);
    EXPECT_GE(same, std::size_t(0.95 * 0.7 * kPoints));
    EXPECT_LE(set.matches[0].size() - same, std::size_t(3));
    const auto r0 = relations.relations[0];
    ASSERT_TRUE(r0);
    EXPECT_EQ(r0->type(), RelationEssentialMatrix);
    EXPECT_EQ(r0->status, RelationComputed);
    EXPECT_TRUE(r0->inliers.empty()); // the match set holds them
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Re-match pair 0 inl/tot ")));

    // The unrelated pair is processed with the best half of its matches and a
    // failed relation.
    EXPECT_TRUE(set.processed[1]);
    ASSERT_TRUE(relations.relations[1]);
    EXPECT_NE(relations.relations[1]->status, RelationComputed);

    // Untouched: the disabled image's pair and the essential-matrix pair.
    EXPECT_FALSE(set.processed[2]);
    EXPECT_FALSE(relations.relations[2]);
    EXPECT_EQ(set.matches[3], std::vector<DMatch>{DMatch(1, 1, 1.f)});

    // The reversed pair is verified again and now holds an essential matrix.
    ASSERT_TRUE(relations.relations[4]);
    EXPECT_EQ(relations.relations[4]->type(), RelationEssentialMatrix);
    EXPECT_FALSE(set.matches[4].empty());
    ASSERT_TRUE(relations.relations[5]);
    EXPECT_FALSE(log.hasPart(log::debug, QStringLiteral(" from ")));
}

TEST(MatchProcessingGeom, TooFewInliersKeepTheBestHalf)
{
    Scene s;
    s.param.initial().threshAdd = 100000; // no fit has that many inliers
    MatchSet set(s.features.paths(), {{0, 1}}, {false}, {{}});
    TwoImageRelationMatrix relations;
    relations.setPairs(set.pairs, set.paths);
    velkad::test::LogCapture log;
    MatchProcessingGeom worker(s.param, s.cameras, s.features, set, relations);
    ASSERT_TRUE(Worker::manage(worker, QStringLiteral("Computing matches"), 1));
    EXPECT_TRUE(log.has(log::info, QStringLiteral("Pair 0 not enough inlier")));
    EXPECT_FALSE(log.hasPart(log::info, QStringLiteral("Re-match pair")));
    EXPECT_TRUE(set.processed[0]);
    EXPECT_EQ(set.matches[0].size(), std::size_t(kPoints / 2));
    ASSERT_TRUE(relations.relations[0]);
    EXPECT_EQ(relations.relations[0]->status, RelationFitFailed);
}

TEST(MatchProcessingGeom, AlternativeCalibrationVerifiesWithHomographies)
{
    Scene s(true);
    s.param.initial().calibrationMethod = CalibrationAlternative;
    ASSERT_TRUE(s.param.isAlternative());
    MatchSet set(s.features.paths(), {{0, 1}}, {false}, {{}});
    TwoImageRelationMatrix relations;
    relations.setPairs(set.pairs, set.paths);
    velkad::test::LogCapture log;
    MatchProcessingGeom worker(s.param, s.cameras, s.features, set, relations);
    ASSERT_TRUE(Worker::manage(worker, QStringLiteral("Computing matches"), 1));

    ASSERT_TRUE(set.processed[0]);
    std::size_t same = 0, outliers = 0;
    for (const DMatch& m : set.matches[0]) {
        same += m.queryIdx == m.trainIdx ? 1 : 0;
        outliers += m.queryIdx == m.trainIdx && s.truth.outlier[m.queryIdx] ? 1 : 0;
    }
    EXPECT_EQ(outliers, 0u);
    EXPECT_GE(same, std::size_t(0.85 * 0.7 * kPoints));
    EXPECT_LE(set.matches[0].size() - same, std::size_t(3));
    const auto r = std::dynamic_pointer_cast<TwoImageRelationHomography>(relations.relations[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, RelationComputed);
    EXPECT_EQ(r->inliers.size(), set.matches[0].size()); // homographies keep their inliers
    EXPECT_FALSE(r->solutions.empty());
    EXPECT_EQ(r->firstImage, 0u);
    EXPECT_EQ(r->secondImage, 1u);
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Re-match pair 0 inl/tot ")));
}

} // namespace
} // namespace zomra
