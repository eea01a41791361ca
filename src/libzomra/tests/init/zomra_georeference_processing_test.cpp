#include "libzomra/init/zomra_georeference_processing.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_tracks.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/math/Random.h>

#include <gtest/gtest.h>

#include <random>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

RigidTransform3D knownSimilarity()
{
    return RigidTransform3D(RotationMatrix(0.3, 0.1, -0.9), Eigen::Vector3d(-200.0, 800.0, 15.0), 0.4);
}

// The block in a frame of its own, its cameras geotagged at their true
// positions plus noise of sigma.
velkad::test::SyntheticBlock geotaggedBlock(const velkad::test::SyntheticBlock& truth, double sigma)
{
    velkad::test::SyntheticBlock b = velkad::test::transformedBlock(truth, knownSimilarity().inverse());
    std::mt19937 g(5);
    std::normal_distribution<double> n(0.0, sigma);
    for (std::size_t i = 0; i < b.cameras.size(); ++i) {
        CameraImage& c = b.cameras[i];
        c.hasGeo = true;
        c.gpsInlierProbability = 1.0;
        c.xyzAccuracy = Eigen::Vector3d::Constant(sigma);
        c.xyzPos = truth.cameras[i].xyzOutputPos() + Eigen::Vector3d(n(g), n(g), n(g));
    }
    return b;
}

velkad::test::SyntheticBlock truthBlock()
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 4;
    o.points = 600;
    o.pathPrefix = QStringLiteral("/synthetic/geo_");
    return velkad::test::makeSyntheticBlock(o);
}

} // namespace

TEST(GeoreferenceProcessing, GeotagsMoveTheBlockOntoTheTruth)
{
    const auto truth = truthBlock();
    auto block = geotaggedBlock(truth, 0.5);
    Param param;
    ProcCoordConverter conv;
    GeoreferenceProcessing geo(param, conv);
    PointTrackControlVector controls;
    Random random;
    EXPECT_TRUE(geo.transformGeoReference(block.cameras, block.tracks, controls, random));
    EXPECT_EQ(block.cameras.georeferenced, conv.img2outConversion() ? 1 : 0);
    double sse = 0.0;
    for (std::size_t i = 0; i < block.cameras.size(); ++i)
        sse += (block.cameras[i].xyzOutputPos() - truth.cameras[i].xyzOutputPos()).squaredNorm();
    const double rmse = std::sqrt(sse / (3.0 * block.cameras.size()));
    EXPECT_LT(rmse, 2.0 * 0.5 / std::sqrt(double(block.cameras.size()))) << rmse;
    RecordProperty("centre_rmse_per_axis", std::to_string(rmse));
}

TEST(GeoreferenceProcessing, TooFewGeotagsOrCoincidingCamerasNormaliseTheBlockInstead)
{
    const auto truth = truthBlock();
    Param param;
    ProcCoordConverter conv;
    GeoreferenceProcessing geo(param, conv);
    PointTrackControlVector controls;
    Random random;

    auto two = geotaggedBlock(truth, 0.5);
    for (std::size_t i = 2; i < two.cameras.size(); ++i)
        two.cameras[i].hasGeo = false;
    LogCapture log(log::info);
    EXPECT_FALSE(geo.transformGeoReference(two.cameras, two.tracks, controls, random));
    EXPECT_EQ(two.cameras.georeferenced, 0);
    EXPECT_TRUE(log.has(log::info, "less than 3 good geotagges images "));

    // Geotagged cameras whose computed positions coincide give no transform:
    // the block must not be moved by a made-up one.
    auto stacked = geotaggedBlock(truth, 0.5);
    for (std::size_t i = 0; i < stacked.cameras.size(); ++i)
        stacked.cameras[i].hasGeo = i < 3;
    for (std::size_t i = 1; i < 3; ++i)
        stacked.cameras[i].calibCamera->ext().setTranslation(stacked.cameras[0].xyzOutputPos(), true);
    EXPECT_FALSE(geo.transformGeoReference(stacked.cameras, stacked.tracks, controls, random));
    EXPECT_EQ(stacked.cameras.georeferenced, 0);
}

TEST(GeoreferenceProcessing, BundleIterationsFollowTheBlockSize)
{
    const std::pair<unsigned long, int> cases[] = {{0, 40}, {99, 40}, {100, 39}, {199, 20}, {200, 19}, {362, 11},
                                                   {363, 10}, {400, 10}, {100000, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(GeoreferenceProcessing::bundleIterations(c.first), c.second) << c.first;
}

TEST(GeoreferenceProcessing, BlockFilesAreRewrittenOnlyWhenGeoreferenced)
{
    const auto truth = truthBlock();
    const QString dir = velkad::test::tempDir();
    const QString good = dir + QStringLiteral("/block_0.zrdrec"), small = dir + QStringLiteral("/block_1.zrdrec");
    auto block = geotaggedBlock(truth, 0.5);
    PointTrackControlVector controls;
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(good, block.cameras, block.tracks, controls, false, {}));
    auto tiny = block;
    tiny.tracks.tracks.resize(19);
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(small, tiny.cameras, tiny.tracks, controls, false, {}));
    const QByteArray smallBefore = velkad::test::fileBytes(small);

    Param param;
    ProcCoordConverter conv;
    GeoreferenceProcessing geo(param, conv);
    LogCapture log(log::info);
    geo.transformGeoReferenceClusters({good, small, dir + QStringLiteral("/missing.zrdrec")});
    EXPECT_TRUE(log.hasPart(log::info, "has only 19 tracks."));
    EXPECT_EQ(velkad::test::fileBytes(small), smallBefore);

    CameraImageVector cams;
    PointTrackVector tracks;
    cluster_info_t header;
    ASSERT_TRUE(InitialProcessing::readCameraTracks(good, cams, tracks, controls, header));
    ASSERT_EQ(cams.size(), truth.cameras.size());
    EXPECT_LT((cams[0].xyzOutputPos() - truth.cameras[0].xyzOutputPos()).norm(), 1.0);
    EXPECT_FALSE(header.georeferenced); // the header flag is the calibration's
}
