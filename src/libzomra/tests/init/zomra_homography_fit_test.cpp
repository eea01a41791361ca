#include "libzomra/init/zomra_homography_fit.h"

#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/tests/TwoViewFixtures.h"

#include <velkad/test/LogCapture.h>

#include <gtest/gtest.h>

namespace zomra {
namespace {

// Images 0 and 1 see a plane through 200 raw tracks (30 % outliers);
// image 2 shares 5 tracks with image 0; image 3, seen by every track, is
// disabled.
struct Block
{
    velkad::test::TwoViewPair truth = velkad::test::makeTwoViewPair(9, 200, 0.3, 0.3, true);
    CameraImageVector cameras;
    PointTrackStructVector tracks;
    Param param;

    Block()
    {
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 2000.0, 1500.0, 4000, 3000);
        for (int i = 0; i < 4; ++i) {
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(QStringLiteral("/img/%1.jpg").arg(i));
            c.enabled = i == 3 ? 0 : 2;
            cameras.cameras.push_back(c);
        }
        for (std::size_t k = 0; k < truth.samples.size(); ++k) {
            PointTrackStruct t;
            t.filter = 1;
            t.weight = 2.0;
            RawImagePoint a, b;
            a.cam = 0;
            a.p2h = truth.samples[k].first;
            b.cam = 1;
            b.p2h = truth.samples[k].second;
            t.points = {a, b};
            if (k < 5) {
                RawImagePoint c = a;
                c.cam = 2;
                t.points.push_back(c);
            }
            RawImagePoint d = a; // pairs count in tracks of three observations or more
            d.cam = 3;
            t.points.push_back(d);
            tracks.push_back(t);
        }
    }
};

TEST(HomographyFit, FitsThePairsLackingARelationFromTheirRawTracks)
{
    Block b;
    EdgeInfoMatrix edges(b.cameras);
    velkad::test::LogCapture log;
    HomographyFit fit(b.param, b.cameras, b.tracks, edges);
    ASSERT_TRUE(Worker::manage(fit, QStringLiteral("Calculating more image relations"), 2)) << fit.message().toStdString();
    // (0,2) shares too few tracks, image 3 is disabled.
    EXPECT_EQ(fit.pairs(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}}));
    EXPECT_TRUE(fit.hasPair(1, 0));
    const EdgeInfoRef r = fit.edges()(0, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.relation->type(), RelationHomography);
    const Eigen::Matrix3d H = r.relation->homography() / r.relation->homography()(2, 2);
    EXPECT_LT((H - b.truth.H / b.truth.H(2, 2)).norm(), 1e-2 * H.norm());
    for (std::uint64_t t : r.relation->inliers)
        EXPECT_FALSE(b.truth.outlier[t]) << t;
    EXPECT_GE(r.relation->inliers.size(), 120u);
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Link 0,1 <0.jpg,1.jpg>: inlier ")));

    // Nothing left to fit and no relation yet: the run has nothing to do.
    PointTrackStructVector none;
    HomographyFit idle(b.param, b.cameras, none, edges);
    unsigned long steps = 9;
    EXPECT_FALSE(idle.do_init(steps));
    EXPECT_EQ(steps, 0u);
}

} // namespace
} // namespace zomra
