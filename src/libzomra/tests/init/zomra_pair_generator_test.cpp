#include "libzomra/init/zomra_pair_generator.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_overlap_estimator.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "params/InputsFixtures.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace zomra {
namespace {

using Pairs = std::vector<ImagePair>;

// A project of n images, camera i belonging to input image i, every pairing
// strategy off until a test switches it on.
struct Project {
    Param param;
    ProcCoordConverter converter;
    CameraImageVector cameras;
    PointTrackVector tracks;
    PointTrackControlVector controlPoints;

    explicit Project(std::size_t n, std::uint64_t cameraId = 0)
    {
        InitialParams& o = param.initial();
        o.matchTimeNbNeighbours = 0;
        o.matchUseTriangulation = false;
        o.matchRelativeDistanceImages = 0.0;
        o.matchMtpMaxImagePair = 0;
        o.matchImageSimilarityMaxPairs = 0;
        param.inputs().cameras[cameraId] = CameraData();
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
        model->setCameraIndex(cameraId);
        for (std::size_t i = 0; i < n; ++i) {
            const QString path = QStringLiteral("/img/%1.jpg").arg(i);
            param.inputs().images.push_back(velkad::test::image(path, cameraId));
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(path);
            cameras.cameras.push_back(c);
        }
    }

    void geotag(std::size_t i, double x, double y)
    {
        cameras[i].setXyzPos(x, y, 100.0);
    }
};

Pairs generate(const Project& p)
{
    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    g.generate();
    return g.pairs();
}

bool has(const Pairs& pairs, std::uint32_t a, std::uint32_t b)
{
    return std::find(pairs.begin(), pairs.end(), ImagePair(a, b)) != pairs.end();
}

TEST(PairGenerator, MatchAllPairsUsableImagesWithoutOrientationFilter)
{
    Project p(5);
    p.param.initial().matchAll = true;
    p.cameras[1].enabled = 0;
    p.cameras[2].isFeatureless = true;
    p.cameras[3].setRig(0, -1, 3);
    p.cameras[4].setRig(0, 0, 3);
    p.cameras.cameras.push_back(p.cameras[0]);
    p.param.inputs().images.push_back(velkad::test::image(QStringLiteral("/img/5.jpg"), 0));
    p.param.inputs().images[0].geo.opk.reset(0, 0, 0, UnitDegrees);
    p.param.inputs().images[5].geo.opk.reset(0, 100, 0, UnitDegrees);
    EXPECT_EQ(generate(p), (Pairs{{0, 3}, {0, 4}, {0, 5}, {3, 5}, {4, 5}}));
}

TEST(PairGenerator, SequentialWindowSkipsUnusableImages)
{
    Project p(6);
    p.param.initial().matchTimeNbNeighbours = 2;
    p.cameras[2].enabled = 0;
    EXPECT_EQ(generate(p), (Pairs{{0, 1}, {0, 3}, {1, 3}, {1, 4}, {3, 4}, {3, 5}, {4, 5}}));
}

TEST(PairGenerator, SequentialRigExtensionSkipsMissingSecondaryCameras)
{
    // Two captures of a rig with a primary camera (id 0) and two secondary
    // cameras (ids 1, 2); the second capture lacks the camera at index 1.
    Project p(5);
    p.param.initial().calibrationMethod = CalibrationType(1);
    p.param.initial().matchTimeNbNeighbours = 1;
    Rig rig;
    rig.refCamera.id = 0;
    rig.secCameras.resize(2);
    rig.secCameras[0].attr.id = 1;
    rig.secCameras[1].attr.id = 2;
    p.param.inputs().rigs.push_back(rig);
    p.param.inputs().cameras[1] = CameraData();
    p.param.inputs().cameras[2] = CameraData();
    p.cameras.rigs.resize(1);
    p.cameras.rigs[0].secondaries.resize(2);
    const std::uint64_t ids[5] = {0, 1, 2, 0, 1};
    const int rigCam[5] = {-1, 0, 1, -1, 0};
    const unsigned long instance[5] = {0, 0, 0, 3, 3};
    // Image order puts the primaries next to each other for the window.
    const std::size_t order[5] = {0, 3, 1, 2, 4};
    for (std::size_t k = 0; k < 5; ++k) {
        const std::size_t i = order[k];
        p.param.inputs().images[k].cameraId = ids[i];
        p.cameras[k].setRig(0, rigCam[i], instance[i] == 0 ? 0 : 1);
    }
    // Images: 0 primary A, 1 primary B, 2 A cam0, 3 A cam1, 4 B cam0.
    const Pairs pairs = generate(p);
    EXPECT_TRUE(has(pairs, 0, 1));
    EXPECT_TRUE(has(pairs, 2, 4)); // camera 0 of both captures
    EXPECT_FALSE(has(pairs, 3, 4));
    for (const ImagePair& q : pairs)
        EXPECT_LT(q.second, 5u);
}

// A 6 x 5 grid flight, 100 m apart, geotagged, with triangulation and
// relative distance on.
Project gridFlight()
{
    Project p(30);
    for (std::size_t i = 0; i < 30; ++i)
        p.geotag(i, 100.0 * double(i % 6), 100.0 * double(i / 6));
    p.param.initial().matchUseTriangulation = true;
    p.param.initial().matchRelativeDistanceImages = -1.5;
    return p;
}

TEST(PairGenerator, GridFlightPairsNeighboursOnly)
{
    const Project p = gridFlight();
    const Pairs pairs = generate(p);
    std::set<ImagePair> got(pairs.begin(), pairs.end());
    for (std::uint32_t a = 0; a < 30; ++a)
        for (std::uint32_t b = a + 1; b < 30; ++b) {
            const double dx = double(a % 6) - double(b % 6), dy = double(a / 6) - double(b / 6);
            const double d = 100.0 * std::hypot(dx, dy);
            if (d < 142.0)
                EXPECT_TRUE(got.count({a, b})) << a << "," << b;
            if (d > 230.0)
                EXPECT_FALSE(got.count({a, b})) << a << "," << b;
        }
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
    // The jitter is seeded: a second generator gives the same pairs.
    EXPECT_EQ(generate(p), pairs);

    // Per camera model as well when the project has several; model ids are
    // not image positions.
    Project two = gridFlight();
    two.param.inputs().cameras[4000000000u] = CameraData();
    for (std::size_t i = 15; i < 30; ++i)
        two.param.inputs().images[i].cameraId = 4000000000u;
    const Pairs both = generate(two);
    for (const ImagePair& q : pairs)
        EXPECT_TRUE(has(both, q.first, q.second)) << q.first << "," << q.second;
}

TEST(PairGenerator, TriangleMedianAndDegenerateGeotags)
{
    Project p = gridFlight();
    {
        PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
        const double median = g.addPairsTriangle(5, 20.0, ~0ul, true);
        EXPECT_GT(median, 80.0);
        EXPECT_LT(median, 150.0);
        EXPECT_EQ(g.addPairsTriangle(5, 20.0, ~0ul, true), median);
    }
    for (std::size_t i = 0; i < 30; ++i)
        p.geotag(i, 5.0, double(i));
    velkad::test::LogCapture log;
    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    EXPECT_EQ(g.addPairsTriangle(5, 20.0, ~0ul, true), 0.0);
    EXPECT_TRUE(g.computePairsFromExistsMap().empty());
    EXPECT_TRUE(log.has(log::info, QStringLiteral("all geotags are the same: not used triangle pairs")));
}

TEST(PairGenerator, TrianglePositionModeLeavesTheGeotagBoxAndRejectsDivergentViews)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 2;
    o.spacing = 50.0;
    auto b = velkad::test::makeSyntheticBlock(o);
    Project p(8);
    p.cameras = b.cameras;
    for (std::size_t i = 0; i < 8; ++i)
        p.geotag(i, 1000.0 + double(i), 2000.0 + double(i % 3));
    // Camera 7 looks sideways.
    RotationMatrix side;
    side.setOmegaPhiKappa(M_PI / 2.0, 0.0, 0.0);
    p.cameras[7].calibCamera->ext().setRotation(side, true);

    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    const Eigen::Vector3d min = g.geoBoxMin(), max = g.geoBoxMax();
    EXPECT_EQ(g.addPairsTriangle(5, 20.0, ~0ul, false), 100.0);
    EXPECT_EQ(g.geoBoxMin(), min);
    EXPECT_EQ(g.geoBoxMax(), max);
    const Pairs pairs = g.computePairsFromExistsMap();
    EXPECT_TRUE(has(pairs, 0, 1));
    EXPECT_TRUE(has(pairs, 0, 4));
    for (const ImagePair& q : pairs)
        EXPECT_NE(q.second, 7u);
}

TEST(PairGenerator, ControlPointPartnersTakeTheLowestCountsFirst)
{
    Project p(10);
    p.param.initial().matchMtpMaxImagePair = 1;
    auto point = [&](std::vector<int> cams, GCPType type = GCP_3D) {
        PointTrackControl c;
        c.type = type;
        for (int cam : cams) {
            CalibratedImagePoint o;
            o.cam = cam;
            c.points.push_back(o);
        }
        p.controlPoints.controlPoints.push_back(c);
    };
    point({3, 7});
    point({3, 7});
    point({3, 9});
    point({7, 8});
    point({0, 1}, MTP_CHECK_POINT);
    point({5, 6, 42});
    p.cameras[6].enabled = 0;
    // Image 3: 9 (once) before 7 (twice); image 7: 8 before 3.
    EXPECT_EQ(generate(p), (Pairs{{3, 9}, {7, 8}}));
}

TEST(PairGenerator, MultiCameraPairsNeighbouringPositionsOfTheOtherCamera)
{
    Project p(20);
    p.param.initial().matchTimeMultiCamera = 1;
    p.param.inputs().cameras[1] = CameraData();
    for (std::size_t i = 10; i < 20; ++i)
        p.param.inputs().images[i].cameraId = 1;
    const Pairs pairs = generate(p);
    EXPECT_TRUE(has(pairs, 4, 13));
    EXPECT_TRUE(has(pairs, 4, 15));
    EXPECT_FALSE(has(pairs, 4, 14));
    EXPECT_FALSE(has(pairs, 4, 16));
    EXPECT_EQ(pairs.size(), 18u);
}

TEST(PairGenerator, OrientationFilterRemovesPairsLookingApart)
{
    Project p(3);
    p.param.initial().matchTimeNbNeighbours = 1;
    p.param.inputs().images[0].geo.opk.reset(0, 0, 0, UnitDegrees);
    p.param.inputs().images[1].geo.opk.reset(0, 100, 0, UnitDegrees);
    EXPECT_EQ(generate(p), (Pairs{{1, 2}}));

    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    double angle = -1.0;
    EXPECT_TRUE(g.pairOrientationDifference(0, 1, angle));
    EXPECT_NEAR(angle, 100.0 * M_PI / 180.0, 1e-9);
    EXPECT_FALSE(g.pairOrientationDifference(1, 2, angle));
    p.param.inputs().images[0].geo.ypr.reset(30, 0, 0, UnitDegrees);
    p.param.inputs().images[2].geo.ypr.reset(30, 0, 0, UnitDegrees);
    EXPECT_TRUE(g.pairOrientationDifference(0, 2, angle));
    EXPECT_NEAR(angle, 0.0, 1e-12);
}

TEST(PairGenerator, ImageSimilarityTakesTheNearestHistograms)
{
    Project p(4);
    p.param.initial().matchImageSimilarityMaxPairs = 1;
    p.cameras[2].setRig(0, -1, 2);
    p.cameras[3].setRig(0, 0, 2);
    p.cameras[1].enabled = 0;
    FeatureSet features(FeatureSetSettings(4), QString(), QString(), QString());
    std::mt19937 g(3);
    DescMat a(200, 16, DescMat::U8), c(200, 16, DescMat::U8), other(200, 16, DescMat::U8);
    for (int r = 0; r < 200; ++r)
        for (int k = 0; k < 16; ++k) {
            a.rowU8(r)[k] = std::uint8_t(g());
            c.rowU8(r)[k] = std::uint8_t(r < 150 ? a.rowU8(r)[k] : g());
            other.rowU8(r)[k] = std::uint8_t(g());
        }
    for (int i = 0; i < 4; ++i)
        features.paths().append(QStringLiteral("/img/%1.jpg").arg(i));
    features.histograms()[0].classify(c);
    features.histograms()[1].classify(other);
    features.histograms()[2].classify(a);
    features.histograms()[3].classify(a);
    // 2 and 3 are alike but one rig capture; 0 is near both.
    PairGeneratorHist gen(p.param, p.converter, features, p.cameras, p.tracks, p.controlPoints);
    gen.addPairsHistogram(1, true);
    EXPECT_TRUE(gen.pairExists(0, 2));
    EXPECT_TRUE(gen.pairExists(0, 3));
    EXPECT_FALSE(gen.pairExists(2, 3));
    gen.generate();
    EXPECT_EQ(gen.pairs(), (Pairs{{0, 2}, {0, 3}}));
}

TEST(PairGenerator, InitMapSkipsPairsBeyondTheImagesAndRematchAddsOverlaps)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 8;
    o.rows = 1;
    o.spacing = 40.0;
    o.points = 1500;
    auto b = velkad::test::makeSyntheticBlock(o);
    Project p(8);
    p.cameras = b.cameras;
    p.tracks = b.tracks;
    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    g.initMap({{5, 2}, {0, 4294967295u}, {1, 8}, {5, 2}});
    EXPECT_EQ(g.pairs(), (Pairs{{5, 2}, {5, 2}}));
    g.generateRematch();
    const Pairs& pairs = g.pairs();
    EXPECT_TRUE(has(pairs, 2, 5));
    EXPECT_TRUE(has(pairs, 0, 1));
    EXPECT_TRUE(has(pairs, 6, 7));
    EXPECT_FALSE(has(pairs, 0, 7));
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
}

} // namespace
} // namespace zomra

namespace zomra {
namespace {

TEST(PairGenerator, RigOverlapPairsCamerasOfOtherModelsInOtherCaptures)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 4;
    o.rows = 1;
    o.spacing = 20.0;
    o.points = 1500;
    auto b = velkad::test::makeSyntheticBlock(o);
    auto second = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
    second->setCameraIndex(1);
    // Captures (0, 1) and (2, 3); 1 and 3 are the secondary cameras of model 1.
    b.cameras[1].setCameraModel(second);
    b.cameras[3].setCameraModel(second);
    b.cameras[0].setRig(0, -1, 0);
    b.cameras[1].setRig(0, 0, 0);
    b.cameras[2].setRig(0, -1, 2);
    b.cameras[3].setRig(0, 0, 2);
    Project p(4);
    p.cameras = b.cameras;
    p.tracks = b.tracks;
    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    g.initMap({{0, 2}});
    OverlapEstimator estimator(p.cameras, p.tracks);
    EXPECT_EQ(g.generateRig(estimator), 2u);
    EXPECT_EQ(g.pairs(), (Pairs{{0, 2}, {0, 3}, {1, 2}}));
    EXPECT_EQ(g.generateRig(estimator), 0u);
}

} // namespace
} // namespace zomra

namespace zomra {

TEST(PairGenerator, PairPictureGoesOnlyToAnAbsolutePath)
{
    Project p(2);
    p.geotag(0, 0.0, 0.0);
    p.geotag(1, 100.0, 0.0);
    PairGenerator g(p.param, p.converter, p.cameras, p.tracks, p.controlPoints);
    g.initMap({{0u, 1u}});
    EXPECT_FALSE(g.showPairs(QStringLiteral("pairs.png")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pairs.png")));
    const QString path = velkad::test::tempPath(QStringLiteral("pairs.png"));
    ASSERT_TRUE(g.showPairs(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
}

} // namespace zomra
