#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/camera/CalibCamera.h>

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

using namespace zomra;

namespace {

// Four calibrated, enabled cameras a.jpg .. d.jpg with their project images,
// and tracks given by their cameras.
struct RedundantCameras : ::testing::Test {
    Param param{QStringLiteral("site"), QStringLiteral("/tmp")};
    CameraImageVector cams;
    PointTrackVector tracks;
    PointTrackControlVector gcps;

    void SetUp() override
    {
        for (const char* name : {"a", "b", "c", "d"}) {
            CameraImage image(CalibCamera(nullptr, ShutterGlobal));
            image.setPath(QStringLiteral("/img/%1.jpg").arg(name));
            image.isCal = true;
            image.enabled = 2;
            cams.cameras.push_back(image);
            InputImage input;
            input.setPath(image.path);
            param.inputs().images.push_back(input);
        }
    }

    void add(std::initializer_list<int> cameras, int times)
    {
        for (int k = 0; k < times; ++k) {
            PointTrack t;
            for (int c : cameras) {
                CalibratedImagePoint o;
                o.cam = c;
                t.points.push_back(o);
            }
            tracks.tracks.push_back(t);
        }
    }

    std::vector<bool> removed() const
    {
        std::vector<bool> out;
        for (std::size_t i = 0; i < cams.size(); ++i) {
            const bool gone = cams[i].enabled == 0 && !cams[i].isCal;
            EXPECT_EQ(param.inputs().images[i].enabled, !gone) << i;
            out.push_back(gone);
        }
        return out;
    }
};

} // namespace

TEST_F(RedundantCameras, PatternScoresPickTheCameraAndItsLaterPartner)
{
    add({0, 1, 2}, 3);
    add({1, 3}, 1);
    add({2, 3}, 1);
    add({0}, 4); // too short to count
    const std::size_t before = tracks.tracks.size();

    // Scores 6, 4, 1, 0: camera 0 gives way to camera 2 (ties go to the
    // higher index), then camera 1 (score 4 once camera 0 left) to camera 2.
    velkad::test::LogCapture log;
    InitialProcessing::removeRedundantCameras(param, cams, tracks, gcps, 1, 2.0);
    EXPECT_EQ(removed(), (std::vector<bool>{true, true, false, false}));
    EXPECT_TRUE(log.has(log::debug, "0 2 6 3 matches 3 replace image a.jpg with c.jpg"));
    EXPECT_TRUE(log.has(log::debug, "1 2 4 3 matches 3 replace image b.jpg with c.jpg"));
    EXPECT_EQ(tracks.tracks.size(), before);
}

TEST_F(RedundantCameras, ThresholdAboveEveryScoreAndNegativeThresholds)
{
    add({0, 1, 2}, 3);
    add({1, 3}, 1);
    add({2, 3}, 1);
    InitialProcessing::removeRedundantCameras(param, cams, tracks, gcps, 1, 6.0);
    EXPECT_EQ(removed(), (std::vector<bool>(4, false)));

    // Below 0 the thinning goes on until the picked camera has no later
    // camera left, and ends there instead of reading beyond the set.
    InitialProcessing::removeRedundantCameras(param, cams, tracks, gcps, 1, -1.0);
    EXPECT_EQ(removed(), (std::vector<bool>{true, true, true, false}));

    cams.cameras.clear();
    param.inputs().images.clear();
    SetUp();
    PointTrackVector none;
    InitialProcessing::removeRedundantCameras(param, cams, none, gcps, 1, -1.0);
    EXPECT_EQ(removed(), (std::vector<bool>(4, false)));
}

TEST_F(RedundantCameras, SpanningForestKeepsItsLeavesAndDropsTheRemovedObservations)
{
    // Forest 1-0-2-3: camera 0 links 1 and 2, which share 5 tracks; camera 2
    // links 0 and 3, which share none.
    add({0, 1, 2}, 5);
    add({2, 3}, 2);

    // Nothing shares more than 5.
    PointTrackVector copy = tracks;
    InitialProcessing::removeRedundantCamerasMST(param, cams, copy, gcps, 1, 5.0);
    EXPECT_EQ(removed(), (std::vector<bool>(4, false)));
    EXPECT_EQ(copy.tracks.size(), tracks.tracks.size());

    // Camera 0 goes first; camera 1, which then lists itself and 2, follows.
    // Camera 2 joins 3 by 2 tracks only, and camera 3 stays a leaf.
    velkad::test::LogCapture log;
    InitialProcessing::removeRedundantCamerasMST(param, cams, tracks, gcps, 1, 3.0);
    EXPECT_TRUE(log.has(log::debug, "besttoremove 0 5"));
    EXPECT_TRUE(log.has(log::debug, "besttoremove 2 2"));
    EXPECT_EQ(removed(), (std::vector<bool>{true, true, false, false}));
    ASSERT_EQ(tracks.tracks.size(), 2u);
    for (const PointTrack& t : tracks.tracks) {
        ASSERT_EQ(t.points.size(), 2u);
        EXPECT_EQ(t.points[0].cam, 2);
        EXPECT_EQ(t.points[1].cam, 3);
    }
}
