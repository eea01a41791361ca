#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "SyntheticBlock.h"

#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QFileInfo>

using namespace zomra;

namespace {

// A synthetic block of six cameras as a project in a fresh workspace, with
// camera 1 not calibrated.
struct BlockProject : ::testing::Test {
    velkad::test::SyntheticBlock b;
    Param param;

    void SetUp() override
    {
        velkad::test::SyntheticBlockOptions o;
        o.columns = 3;
        o.rows = 2;
        o.points = 60;
        b = velkad::test::makeSyntheticBlock(o);
        b.cameras[1].isCal = false;
        const QString dir = velkad::test::tempPath("blockproject");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        param = Param(QStringLiteral("site"), dir);
        for (const CameraImage& c : b.cameras.cameras) {
            InputImage input;
            input.setPath(c.path);
            param.inputs().images.push_back(input);
        }
    }

    QString blockDir() const { return initialDir(param) + QStringLiteral("blocks/"); }
};

} // namespace

TEST_F(BlockProject, SelectedCalibratedCamerasAndRenumberedTracksMakeAProject)
{
    // Block ids: cameras 0, 1 and 3 belong to the block; 1 is not calibrated.
    const std::vector<int> ids{0, 0, -1, 0, -1, -1};
    ASSERT_TRUE(InitialProcessing::saveBlockAsProject(QStringLiteral("/any/where/blockA"), param, b.cameras, b.tracks,
                                                      ids));
    const QString project = blockDir() + QStringLiteral("blockA.zrd");
    ASSERT_TRUE(QFileInfo(project).isFile());

    Param saved;
    ASSERT_TRUE(saved.loadFromFile(project));
    ASSERT_EQ(saved.inputs().images.size(), 2u);
    EXPECT_EQ(saved.inputs().images[0].path, b.cameras[0].path);
    EXPECT_EQ(saved.inputs().images[1].path, b.cameras[3].path);

    CameraImageVector cams;
    ASSERT_TRUE(cams.read(resultsCamerasPath(saved)));
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[1].path, b.cameras[3].path);
    EXPECT_TRUE(QFileInfo(coordSystemsPath(saved)).isFile());

    // Every track stays; observations of cameras 0 and 3 become 0 and 1.
    PointTrackVector tracks;
    ASSERT_TRUE(tracks.read(resultsTracksPath(saved), cams.size()));
    ASSERT_EQ(tracks.tracks.size(), b.tracks.tracks.size());
    for (std::size_t k = 0; k < tracks.tracks.size(); ++k) {
        std::vector<int> expected;
        for (const CalibratedImagePoint& o : b.tracks.tracks[k].points)
            if (o.cam == 0 || o.cam == 3)
                expected.push_back(o.cam == 0 ? 0 : 1);
        std::vector<int> got;
        for (const CalibratedImagePoint& o : tracks.tracks[k].points)
            got.push_back(o.cam);
        EXPECT_EQ(got, expected) << k;
    }
}

TEST_F(BlockProject, SelectorsAndFailedDirectories)
{
    // All calibrated cameras, and a flag list shorter than the cameras.
    ASSERT_TRUE(InitialProcessing::saveBlockAsProject(QStringLiteral("all"), param, b.cameras, b.tracks));
    CameraImageVector cams;
    Param all(QStringLiteral("all"), blockDir().chopped(1));
    ASSERT_TRUE(cams.read(resultsCamerasPath(all)));
    EXPECT_EQ(cams.size(), 5u);

    ASSERT_TRUE(InitialProcessing::saveBlockAsProject(QStringLiteral("flags"), param, b.cameras, b.tracks,
                                                      std::vector<bool>{false, true, true}));
    Param flags(QStringLiteral("flags"), blockDir().chopped(1));
    ASSERT_TRUE(cams.read(resultsCamerasPath(flags)));
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0].path, b.cameras[2].path);

    // The block's directory cannot be made: nothing is reported as saved.
    QDir(blockDir()).removeRecursively();
    velkad::test::putText(blockDir().chopped(1), "in the way");
    EXPECT_FALSE(InitialProcessing::saveBlockAsProject(QStringLiteral("blockB"), param, b.cameras, b.tracks));
}
