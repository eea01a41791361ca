#include "libzomra/init/zomra_rig_feature_mapper.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_two_image_relation.h"

#include <zomra/camera/CameraModels.h>

#include <Eigen/Geometry>
#include <gtest/gtest.h>


namespace zomra {
namespace {

// Two captures (images 0-2 and 3-5) of a rig with two secondary cameras;
// image k has k + 2 keypoints on a diagonal.
struct Rig
{
    CameraImageVector cameras;
    FeatureSet features{FeatureSetSettings(6), QString(), QString(), QString()};
    Eigen::Matrix3d turn = Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY()).toRotationMatrix();

    Rig()
    {
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 500.0, 500.0, 1000, 1000);
        CameraRig rig(QStringLiteral("rig"), 0);
        rig.secondaries.resize(2);
        rig.secondaries[1].R = RotationMatrix(turn);
        cameras.rigs.push_back(rig);
        features.points3Hom().resize(6);
        features.points2().resize(6);
        for (int i = 0; i < 6; ++i) {
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(QStringLiteral("/img/%1.jpg").arg(i));
            const int capture = i < 3 ? 0 : 3;
            c.setRig(0, i % 3 == 0 ? -1 : i % 3 - 1, static_cast<unsigned long>(capture));
            cameras.cameras.push_back(c);
            features.paths().append(c.path);
            for (int k = 0; k < i + 2; ++k) {
                features.points3Hom()[std::size_t(i)].emplace_back(0.01 * k, 0.02 * k, 1.0);
                features.points2()[std::size_t(i)].emplace_back(500.f + 10.f * float(k), 500.f + 20.f * float(k), 1.f);
            }
        }
    }
};

std::vector<DMatch> diagonal(std::uint32_t n)
{
    std::vector<DMatch> m;
    for (std::uint32_t k = 0; k < n; ++k)
        m.emplace_back(k, k, 1.f);
    return m;
}

TEST(RigFeatureMapper, PairAloneKeepsItsSamplesAndInliers)
{
    Rig r;
    MatchSet set(r.features.paths(), {{0, 3}}, {true}, {diagonal(2)});
    TwoImageRelationMatrix relations;
    relations.setPairs(set.pairs, set.paths);
    RigFeatureMapper mapper(r.cameras, r.features, set, relations, 0, false);
    ASSERT_EQ(mapper.numRigPairs(), 1u);
    EXPECT_EQ(set.pairs.size(), 1u);
    mapper.wrapSamples(50);
    ASSERT_EQ(mapper.mergedSamples().samples.size(), 2u);
    EXPECT_EQ(mapper.mergedSamples().samples[1].first, r.features.points3Hom()[0][1]);
    TwoImageRelationEssentialMatrix relation;
    relation.inliers = {0, 1};
    mapper.restartUnwrapping();
    EXPECT_EQ(mapper.unwrapInlierNext(relation), (std::vector<std::uint64_t>{0, 1}));
}

TEST(RigFeatureMapper, RigCapturesMergeTheSecondaryPairsInThePrimaryFrame)
{
    Rig r;
    // (2,5) is already known with matches; (1,4) is new.
    MatchSet set(r.features.paths(), {{0, 3}, {2, 5}}, {true, true}, {diagonal(2), diagonal(4)});
    TwoImageRelationMatrix relations;
    relations.setPairs(set.pairs, set.paths);
    RigFeatureMapper mapper(r.cameras, r.features, set, relations, 0, true);
    ASSERT_EQ(mapper.numRigPairs(), 3u);
    EXPECT_EQ(mapper.pairIndex(1), 2u);
    EXPECT_EQ(mapper.pairIndex(2), 1u);
    EXPECT_EQ(set.pairs[2], MatchSet::Pair(1, 4));
    EXPECT_EQ(relations.pairIndex(1, 4), 2);
    mapper.setMatches(1, diagonal(3));
    EXPECT_EQ(mapper.numMatches(), 9u);

    mapper.wrapSamples(50);
    EXPECT_EQ(mapper.mergedSamples().offsets, (std::vector<std::uint64_t>{0, 2, 5}));
    const Eigen::Vector3d ray = r.features.points3Hom()[2][3];
    const Eigen::Vector3d turned = r.turn * ray;
    EXPECT_TRUE(mapper.mergedSamples().samples[8].first.isApprox(turned / turned.z()));
    EXPECT_EQ(mapper.mergedSamples().samples[3].first, r.features.points3Hom()[1][1]); // camera 0: identity

    // Inliers that skip the middle pair.
    TwoImageRelationEssentialMatrix relation;
    relation.inliers = {1, 6, 8};
    mapper.restartUnwrapping();
    EXPECT_EQ(mapper.unwrapInlierNext(relation), (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(mapper.unwrapInlierNext(relation).empty());
    EXPECT_EQ(mapper.unwrapInlierNext(relation), (std::vector<std::uint64_t>{1, 3}));
}

TEST(RigFeatureMapper, IncompleteCaptureKeepsThePairAlone)
{
    Rig r;
    r.cameras[4].setRig(-1, -1, ~0ul); // the second capture lacks camera 0
    MatchSet set(r.features.paths(), {{0, 3}}, {true}, {diagonal(2)});
    TwoImageRelationMatrix relations;
    RigFeatureMapper mapper(r.cameras, r.features, set, relations, 0, true);
    EXPECT_EQ(mapper.numRigPairs(), 1u);
    EXPECT_EQ(set.pairs.size(), 1u);
}

TEST(RigFeatureMapper, TransformerTurnsRaysIntoThePrimaryFrame)
{
    Rig r;
    const RigCameraPointTransformer identity(r.cameras.rigs[0], -1);
    EXPECT_EQ(identity.transform({0, 0, 1}), Eigen::Vector3d(0, 0, 1));
    const RigCameraPointTransformer second(r.cameras.rigs[0], 1);
    const PairSample s = second(PairSample({0, 0, 1}, {0.1, 0, 1}, 0.5));
    EXPECT_NEAR(s.first.x(), std::tan(0.1), 1e-12);
    EXPECT_DOUBLE_EQ(s.first.z(), 1.0);
    EXPECT_EQ(s.weight, 0.5);
}

} // namespace
} // namespace zomra
