#include "libzomra/init/zomra_rematch_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/features/DMatch.h>
#include <zomra/features/FeatureRegistry.h>
#include <zomra/framework/ProgressStatusService.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace zomra {
namespace {

using velkad::test::LogCapture;
using velkad::test::makeSyntheticBlock;
using velkad::test::SyntheticBlock;
using velkad::test::SyntheticBlockOptions;

// Keypoint k of every image is ground point k of the block: at its
// observation where the image sees it, far outside the image otherwise. Its
// descriptor is the same in every image, so a match is right exactly when
// both keypoint indices are equal.
void fillKeypoints(const SyntheticBlock& block, FeatureSet& set)
{
    const std::size_t nCams = block.cameras.size(), nPoints = block.tracks.tracks.size();
    std::mt19937 g(5);
    DescMat desc(int(nPoints), 16, DescMat::U8);
    for (std::size_t k = 0; k < nPoints; ++k)
        for (int b = 0; b < 16; ++b)
            desc.rowU8(int(k))[b] = std::uint8_t(g());
    set.points2().assign(nCams, {});
    set.descriptors().assign(nCams, DescMat());
    for (std::size_t i = 0; i < nCams; ++i) {
        for (std::size_t k = 0; k < nPoints; ++k)
            set.points2()[i].emplace_back(-5000.f, -5000.f, 1.f);
        set.descriptors()[i] = desc;
    }
    for (const PointTrack& t : block.tracks.tracks)
        for (const CalibratedImagePoint& o : t.points)
            set.points2()[std::size_t(o.cam)][std::size_t(o.feat)] = Eigen::Vector3f(float(o.p2.x()), float(o.p2.y()), 1.f);
}

// The tracks left after a first matching missed some: every third ground
// point has no track, and the others lose the observations of every fourth
// camera (keeping two at least).
PointTrackVector thinnedTracks(const SyntheticBlock& block)
{
    PointTrackVector out;
    for (const PointTrack& t : block.tracks.tracks) {
        if (t.index % 3 == 0)
            continue;
        PointTrack kept = t;
        kept.points.clear();
        for (std::size_t k = 0; k < t.points.size(); ++k) {
            const bool drop = (t.points[k].cam + t.index) % 4 == 0 && t.points.size() - (k + 1) + kept.points.size() > 2;
            if (!drop)
                kept.points.push_back(t.points[k]);
        }
        out.tracks.push_back(kept);
    }
    return out;
}

std::size_t observationCount(const PointTrackVector& tracks)
{
    std::size_t n = 0;
    for (const PointTrack& t : tracks.tracks)
        n += t.points.size();
    return n;
}

double meanError(const CameraImageVector& cameras, PointTrackVector& tracks)
{
    InitialProcessing::computeProjectionError(cameras, tracks);
    double sum = 0.0;
    for (const PointTrack& t : tracks.tracks)
        sum += t.error;
    return tracks.tracks.empty() ? 0.0 : sum / double(tracks.tracks.size());
}

// Every observation of a track is the keypoint of one ground point, and the
// track lies on that point.
void expectTracksOnTruth(const SyntheticBlock& block, const PointTrackVector& tracks, double tolerance)
{
    for (const PointTrack& t : tracks.tracks) {
        ASSERT_FALSE(t.points.empty());
        const int point = t.points.front().feat;
        for (const CalibratedImagePoint& o : t.points)
            ASSERT_EQ(o.feat, point) << "a track joined keypoints of different ground points";
        EXPECT_LT((t.p3 - block.truePoints[std::size_t(point)]).norm(), tolerance);
    }
}

SyntheticBlockOptions blockOptions()
{
    SyntheticBlockOptions o;
    o.points = 500;
    return o;
}

struct Scene
{
    SyntheticBlock block = makeSyntheticBlock(blockOptions());
    FeatureSet features{FeatureSetSettings(block.cameras.size()), QString(), QString(), QString()};
    Param param;
    ProcCoordConverter converter;
    PointTrackVector tracks = thinnedTracks(block);
    PointTrackControlVector controls;
    PointTrackStructVector raw;

    Scene()
    {
        registerMainDescriptorMatchers();
        for (const CameraImage& c : block.cameras.cameras)
            features.paths().append(c.path);
        fillKeypoints(block, features);
    }
};

TEST(ReMatchProcessing, MatchesNearTheTracksRestoreObservationsAndTracksOnTheTruth)
{
    Scene s;
    const std::size_t tracksBefore = s.tracks.tracks.size(), observationsBefore = observationCount(s.tracks);
    const double errorBefore = meanError(s.block.cameras, s.tracks);

    ReMatchProcessing rematch(s.param, s.converter, s.block.cameras, s.tracks, s.controls, s.raw);
    std::vector<std::vector<DMatch>> matches{{DMatch(1, 1, 1.f)}};
    ReMatchProcessing::ImagePairs pairs{{0, 1}};
    ASSERT_TRUE(rematch.newMatches(s.features, matches, pairs));
    ASSERT_EQ(matches.size(), pairs.size());
    ASSERT_FALSE(pairs.empty());
    const unsigned n = unsigned(s.block.cameras.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        EXPECT_GT(pairs[p].first, pairs[p].second); // (larger, smaller)
        if (p > 0)
            EXPECT_LT(pairs[p - 1].first * n + pairs[p - 1].second, pairs[p].first * n + pairs[p].second);
    }

    ASSERT_TRUE(rematch.rematchAllCalibratedCameras(s.features));
    EXPECT_GT(s.tracks.tracks.size(), tracksBefore + 50);
    EXPECT_GT(observationCount(s.tracks), observationsBefore + 300);
    expectTracksOnTruth(s.block, s.tracks, 0.6);
    EXPECT_LT(meanError(s.block.cameras, s.tracks), std::max(0.6, 1.2 * errorBefore));
}

// A project on disk: the keypoint file of the scene, no matches file yet,
// geotags at the true camera centres.
struct Project : Scene
{
    Project()
    {
        Inputs inputs;
        for (CameraImage& c : block.cameras.cameras) {
            InputImage image;
            image.setPath(c.path);
            inputs.images.push_back(image);
            c.hasGeo = true;
            c.xyzPos = c.calibCamera->ext().c;
        }
        block.cameras.nrWithGeo = block.cameras.size();
        param = Param(QStringLiteral("rematch"), velkad::test::tempPath("projects"), inputs);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(featuresPath(param)).path()));
        FeatureManager manager(param);
        FeatureSet& set = *manager.getSet();
        fillKeypoints(block, set);
        for (std::size_t i = 0; i < block.cameras.size(); ++i)
            set.done(i);
        EXPECT_TRUE(manager.write());
    }
};

TEST(ReMatchProcessing, RematchOfACalibratedBlockDensifiesTheTracksAndKeepsTheError)
{
    Project p;
    const std::size_t tracksBefore = p.tracks.tracks.size(), observationsBefore = observationCount(p.tracks);
    ReMatchProcessing rematch(p.param, p.param.inputs(), p.block.cameras, p.tracks, p.controls, p.raw);
    ASSERT_TRUE(rematch.rematch(false));

    EXPECT_GT(p.tracks.tracks.size(), tracksBefore + 100);
    EXPECT_GT(observationCount(p.tracks), observationsBefore + 1000);
    expectTracksOnTruth(p.block, p.tracks, 0.5);
    EXPECT_LT(meanError(p.block.cameras, p.tracks), 0.6);
    for (std::size_t i = 0; i < p.block.cameras.size(); ++i)
        EXPECT_TRUE(p.block.cameras[i].isCal);

    // The matched camera-position pairs went into the matches file, and the
    // standard-matches file follows its pair list.
    MatchSet written, standard;
    ASSERT_TRUE(io::ZrbMatchSet::read(matchesPath(p.param), written));
    ASSERT_TRUE(io::ZrbMatchSet::read(matchesStdPath(p.param), standard));
    EXPECT_FALSE(written.pairs.empty());
    EXPECT_EQ(standard.pairs, written.pairs);
}

TEST(ReMatchProcessing, ShortRigRematchLeavesTheMatchFilesAloneWithoutKeypoints)
{
    Inputs inputs;
    for (int i = 0; i < 3; ++i) {
        InputImage image;
        image.setPath(QStringLiteral("/img/%1.jpg").arg(i));
        inputs.images.push_back(image);
    }
    const Param param(QStringLiteral("nokeys"), velkad::test::tempPath("projects"), inputs);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(matchesPath(param)).path()));
    MatchSet set(QStringList{"/img/0.jpg", "/img/1.jpg", "/img/2.jpg"}, {{0, 1}}, {true}, {{DMatch(3, 4, 1.f)}});
    ASSERT_TRUE(io::ZrbMatchSet::write(matchesPath(param), set));
    const QByteArray before = velkad::test::fileBytes(matchesPath(param));

    SyntheticBlock block = makeSyntheticBlock();
    block.cameras.cameras.erase(block.cameras.cameras.begin() + 3, block.cameras.cameras.end());
    LogCapture log(log::error);
    ReMatchProcessing::rematchRig(param, param.inputs(), block.cameras, block.tracks,
                                  ReMatchProcessing::GeometryEstimateNone, ReMatchProcessing::SkipRigRematchNo);
    EXPECT_EQ(velkad::test::fileBytes(matchesPath(param)), before);
    EXPECT_FALSE(QFileInfo::exists(matchesStdPath(param)));
    EXPECT_EQ(log.atLeast(log::error), 1);
}

TEST(ReMatchProcessing, RigRematchWithoutRigPairs)
{
    // The full form with the skip flag stops before touching the pairs; without
    // it the pair list is aligned and the relations follow it.
    for (const auto skip : {ReMatchProcessing::SkipRigRematchYes, ReMatchProcessing::SkipRigRematchNo}) {
        Project p;
        MatchSet set(p.features.paths(), {{0, 1}, {1, 2}}, {true, true}, {{DMatch(3, 3, 1.f)}, {DMatch(4, 4, 1.f)}});
        TwoImageRelationMatrix relations;
        ReMatchProcessing::rematchRig(p.param, p.param.inputs(), p.block.cameras, p.tracks, p.features, set,
                                      &relations, ReMatchProcessing::GeometryEstimateNone, skip);
        EXPECT_EQ(set.pairs, (std::vector<MatchSet::Pair>{{0, 1}, {1, 2}}));
        EXPECT_EQ(relations.size(), skip ? 0u : 2u);
    }
    // The short form still writes both match files over the project's images.
    Project p;
    ReMatchProcessing::rematchRig(p.param, p.param.inputs(), p.block.cameras, p.tracks,
                                  ReMatchProcessing::GeometryEstimateRig, ReMatchProcessing::SkipRigRematchNo);
    MatchSet written, standard;
    ASSERT_TRUE(io::ZrbMatchSet::read(matchesPath(p.param), written));
    ASSERT_TRUE(io::ZrbMatchSet::read(matchesStdPath(p.param), standard));
    EXPECT_EQ(written.paths, p.features.paths());
    EXPECT_EQ(standard.paths, p.features.paths());
}

TEST(ReMatchProcessing, TracksAreExtendedIntoTheCamerasTheyProjectInto)
{
    Scene s;
    const std::size_t tracksBefore = s.tracks.tracks.size(), observationsBefore = observationCount(s.tracks);
    ReMatchProcessing rematch(s.param, s.converter, s.block.cameras, s.tracks, s.controls, s.raw);
    ASSERT_TRUE(rematch.addCamerasToTracks3d2d(s.features, 5.0));
    EXPECT_EQ(s.tracks.tracks.size(), tracksBefore);
    std::size_t full = 0;
    for (const PointTrack& t : s.tracks.tracks)
        full += s.block.tracks.tracks[std::size_t(t.points.front().feat)].points.size();
    // Every dropped observation is back, and nothing else was added.
    EXPECT_GT(full, observationsBefore);
    EXPECT_EQ(observationCount(s.tracks), full);
    expectTracksOnTruth(s.block, s.tracks, 0.6);
}

// Cameras of a small model whose track observations are placed by hand.
struct SmallImages
{
    CameraImageVector cameras;
    PointTrackVector tracks;
    FeatureSet features{FeatureSetSettings(2), QString(), QString(), QString()};
    Param param;
    ProcCoordConverter converter;
    PointTrackControlVector controls;
    PointTrackStructVector raw;

    SmallImages(std::uint32_t width, std::uint32_t height, int trackCount)
    {
        registerMainDescriptorMatchers();
        auto model = std::make_shared<PerspectiveCamera0>(100.0, width / 2.0, height / 2.0, width, height);
        for (int i = 0; i < 2; ++i) {
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(QStringLiteral("/small/%1.jpg").arg(i));
            c.isCal = true;
            cameras.cameras.push_back(c);
            features.paths().append(c.path);
        }
        // Track t observed at (0.2 + 0.3 t) of the width, 0.5 of the height
        // (t = 2: 0.5 of the width, 0.2 of the height) in both cameras.
        for (int t = 0; t < trackCount; ++t) {
            PointTrack track;
            for (int c = 0; c < 2; ++c) {
                CalibratedImagePoint o;
                o.cam = c;
                o.feat = t;
                o.p2 = t == 2 ? Eigen::Vector2d(0.5 * width, 0.2 * height)
                              : Eigen::Vector2d((0.2 + 0.3 * t) * width, 0.5 * height);
                track.points.push_back(o);
            }
            tracks.tracks.push_back(track);
        }
        features.points2().assign(2, {});
        features.descriptors().assign(2, DescMat(0, 16, DescMat::U8));
    }

    void addKeypoint(int camera, double x, double y)
    {
        features.points2()[std::size_t(camera)].emplace_back(float(x), float(y), 1.f);
    }
};

TEST(ReMatchProcessing, BorderRingFollowsTheImageSize)
{
    struct Case
    {
        std::uint32_t width, height;
        int vertices; // 3 track points and the ring
    };
    // 100 x 50: steps 1 and 1 (50 + 20 < 100 is raised to 1): 2 * 121 + 2 * 71.
    // 4000 x 3000: steps 40 and 30: 2 * 101 + 2 * 101.
    for (const Case& c : {Case{100, 50, 3 + 242 + 142}, Case{4000, 3000, 3 + 202 + 202}}) {
        SmallImages s(c.width, c.height, 3);
        ReMatchProcessing rematch(s.param, s.converter, s.cameras, s.tracks, s.controls, s.raw);
        LogCapture log(log::info);
        ReMatchProcessing::NearKeypoints near;
        ASSERT_TRUE(rematch.featuresNearTrackPoints(s.features, near));
        EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Add pairs triangle points %1 triangles").arg(c.vertices)))
            << c.width << " x " << c.height;
    }
}

TEST(ReMatchProcessing, KeypointsNearTheTracks)
{
    struct Case
    {
        const char* what;
        int tracks;
        std::function<void(SmallImages&)> setup;
        std::vector<std::vector<unsigned>> expected; // per track: camera 0's near keypoints
    };
    const std::vector<Case> cases{
        {"a keypoint inside the track triangle belongs to its three corners", 3,
         [](SmallImages& s) { s.addKeypoint(0, 450, 400); },
         {{0}, {0}, {0}}},
        {"a keypoint outside every triangle adds nothing", 3, [](SmallImages& s) { s.addKeypoint(0, -900, -900); },
         {{}, {}, {}}},
        {"a keypoint in a triangle of ring points only adds nothing", 3,
         [](SmallImages& s) { s.addKeypoint(0, -8, -8); },
         {{}, {}, {}}},
        {"a camera seeing fewer than 3 tracks contributes nothing", 2,
         [](SmallImages& s) { s.addKeypoint(0, 450, 400); },
         {{}, {}}},
        {"a featureless camera is skipped", 3,
         [](SmallImages& s) {
             s.addKeypoint(0, 450, 400);
             s.cameras.cameras[0].isFeatureless = true;
         },
         {{}, {}, {}}},
        {"an uncalibrated camera is skipped", 3,
         [](SmallImages& s) {
             s.addKeypoint(0, 450, 400);
             s.cameras.cameras[0].isCal = false;
         },
         {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SmallImages s(1000, 1000, c.tracks);
        c.setup(s);
        ReMatchProcessing rematch(s.param, s.converter, s.cameras, s.tracks, s.controls, s.raw);
        ReMatchProcessing::NearKeypoints near;
        ASSERT_TRUE(rematch.featuresNearTrackPoints(s.features, near)) << c.what;
        ASSERT_EQ(near.size(), c.expected.size()) << c.what;
        for (std::size_t t = 0; t < near.size(); ++t) {
            const auto it = near[t].find(0);
            const std::vector<unsigned> got = it == near[t].end() ? std::vector<unsigned>() : it->second;
            EXPECT_EQ(got, c.expected[t]) << c.what << ", track " << t;
        }
    }
}

TEST(ReMatchProcessing, ASingleKeypointInTheSmallerCameraIsNotMatched)
{
    // Track 0's lists: camera 0 (smaller index) holds one keypoint, camera 1
    // many identical ones.
    for (const int inSmaller : {1, 2}) {
        SmallImages s(1000, 1000, 3);
        std::mt19937 g(3);
        DescMat d0(inSmaller, 16, DescMat::U8), d1(4, 16, DescMat::U8);
        for (int k = 0; k < inSmaller; ++k) {
            s.addKeypoint(0, 450 + k, 400);
            for (int b = 0; b < 16; ++b)
                d0.rowU8(k)[b] = std::uint8_t(g());
        }
        // Camera 1: the keypoints of camera 0, then the complement of its first.
        for (int k = 0; k < 4; ++k) {
            s.addKeypoint(1, 450 + k, 400);
            for (int b = 0; b < 16; ++b)
                d1.rowU8(k)[b] = k < inSmaller ? d0.rowU8(k)[b] : std::uint8_t(~d0.rowU8(0)[b]);
        }
        s.features.setDescriptors({d0, d1});
        ReMatchProcessing rematch(s.param, s.converter, s.cameras, s.tracks, s.controls, s.raw);
        std::vector<std::vector<DMatch>> matches;
        ReMatchProcessing::ImagePairs pairs;
        ASSERT_TRUE(rematch.newMatches(s.features, matches, pairs));
        if (inSmaller == 1) {
            EXPECT_TRUE(pairs.empty());
        } else {
            ASSERT_EQ(pairs, (ReMatchProcessing::ImagePairs{{1, 0}}));
            // Both keypoints, once for each of the three tracks they lie near.
            EXPECT_EQ(matches[0].size(), 6u);
            for (const DMatch& m : matches[0])
                EXPECT_EQ(m.queryIdx, m.trainIdx);
        }
    }
}

TEST(ReMatchProcessing, IterationLimitOfTheAdjustment)
{
    const std::vector<std::pair<std::size_t, int>> cases{{0, 40}, {99, 40}, {150, 26}, {199, 20}, {500, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(ReMatchProcessing::iterationLimit(c.first), c.second) << c.first << " cameras";
}

TEST(ReMatchProcessing, OptimizeWithoutAdjustmentOnlyFiltersAndFixesTheScaleOfAPlainRematch)
{
    for (const auto type : {ReMatchProcessing::OptimiseRematch, ReMatchProcessing::OptimiseReoptimize}) {
        SyntheticBlockOptions o;
        o.points = 200;
        SyntheticBlock block = makeSyntheticBlock(o);
        // A low-weight observation and a track with one observation 300 px
        // off: the filters drop the observation and the track.
        block.tracks.tracks[0].points[0].weight = 0.1;
        block.tracks.tracks[1].points[0].p2 += Eigen::Vector2d(300.0, 0.0);
        const std::size_t before = observationCount(block.tracks) - 1 - block.tracks.tracks[1].points.size();
        const std::size_t tracks = block.tracks.tracks.size() - 1;
        Param param;
        param.initial().internalParamOptimization = OptimIntType(0);
        param.initial().externalParamOptimization = OptimExtType(0);
        const ProcCoordConverter converter;
        PointTrackControlVector controls;
        PointTrackStructVector raw;
        const Eigen::Vector3d centre = block.cameras[5].calibCamera->ext().c;
        ReMatchProcessing rematch(param, converter, block.cameras, block.tracks, controls, raw);
        LogCapture log(log::info);
        ASSERT_TRUE(rematch.optimize(type));
        EXPECT_EQ(block.tracks.tracks.size(), tracks);
        EXPECT_EQ(observationCount(block.tracks), before);
        const bool plain = type == ReMatchProcessing::OptimiseRematch;
        EXPECT_EQ(log.has(log::info, QStringLiteral("less that 3 geotagges images ")), plain);
        // Without geotags a plain rematch moves the block into a normalised frame.
        EXPECT_EQ((block.cameras[5].calibCamera->ext().c - centre).norm() > 1.0, plain);
    }
}

// A camera set with rigs is adjusted by the rig lattice adjustment.
TEST(ReMatchProcessing, ARigBlockIsOptimisedByTheRigAdjustment)
{
    SyntheticBlock block = makeSyntheticBlock();
    block.cameras.rigs.resize(1);
    Param param;
    const ProcCoordConverter converter;
    PointTrackControlVector controls;
    PointTrackStructVector raw;
    ReMatchProcessing rematch(param, converter, block.cameras, block.tracks, controls, raw);
    LogCapture log;
    EXPECT_TRUE(rematch.optimize(ReMatchProcessing::OptimiseRematch));
    EXPECT_TRUE(log.hasPart(log::info, "Bundle GPSGCP optimization: "));
    EXPECT_EQ(log.atLeast(log::error), 0);
}

TEST(ReMatchProcessing, AStopRequestEndsEachStage)
{
    Scene s;
    const std::size_t tracksBefore = s.tracks.tracks.size();
    ReMatchProcessing rematch(s.param, s.converter, s.block.cameras, s.tracks, s.controls, s.raw);
    const std::vector<std::pair<const char*, std::function<bool()>>> stages{
        {"featuresNearTrackPoints",
         [&] {
             ReMatchProcessing::NearKeypoints near;
             return rematch.featuresNearTrackPoints(s.features, near);
         }},
        {"rematchAllCalibratedCameras", [&] { return rematch.rematchAllCalibratedCameras(s.features); }},
        {"optimize", [&] { return rematch.optimize(ReMatchProcessing::OptimiseRematch); }},
    };
    serviceProgress()->stop();
    for (const auto& stage : stages)
        EXPECT_FALSE(stage.second()) << stage.first;
    serviceProgress()->start();
    EXPECT_EQ(s.tracks.tracks.size(), tracksBefore);
}

} // namespace
} // namespace zomra
