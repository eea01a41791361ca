#include "libzomra/init/zomra_matching.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/io/match_set_io.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"

#include <velkad/test/TestSupport.h>

#include <zomra/camera/CameraModels.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

namespace zomra {
namespace {

// Four images: 0, 1 and 2 show the same 200 keypoints (moved 50 px from image
// to image), image 3 none.
struct MatchingProject {
    Param param;
    CameraImageVector cameras;

    MatchingProject()
    {
        Inputs inputs;
        auto model = std::make_shared<PerspectiveCamera0>(1000.0, 1000.0, 750.0, 2000, 1500);
        for (int i = 0; i < 4; ++i) {
            InputImage image;
            image.setPath(QStringLiteral("/img/%1.jpg").arg(i));
            inputs.images.push_back(image);
            CameraImage c(CalibCamera(model, ShutterGlobal));
            c.setPath(image.path);
            cameras.cameras.push_back(c);
        }
        param = Param(QStringLiteral("matching"), velkad::test::tempPath("projects"), inputs);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(featuresPath(param)).path()));

        FeatureManager manager(param);
        FeatureSet& set = *manager.getSet();
        std::mt19937 g(21);
        DescMat shared(200, 16, DescMat::U8);
        for (int r = 0; r < 200; ++r)
            for (int k = 0; k < 16; ++k)
                shared.rowU8(r)[k] = std::uint8_t(g());
        for (std::size_t i = 0; i < 3; ++i) {
            set.points2()[i].clear();
            for (int k = 0; k < 200; ++k)
                set.points2()[i].emplace_back(float(k % 20) * 60.f + 50.f * float(i), float(k / 20) * 60.f, 2.f);
            set.descriptors()[i] = shared;
            set.done(i);
        }
        set.descriptors()[3] = DescMat(0, 16, DescMat::U8);
        set.done(3);
        EXPECT_TRUE(manager.write());
    }
};

TEST(Matching, PairsMatchesAndRawTracksOfAProject)
{
    MatchingProject p;
    const ProcCoordConverter converter;
    const PointTrackControlVector noControlPoints;
    MatchSet set;
    ASSERT_TRUE(generateImagePairs(p.param, converter, p.cameras, noControlPoints, set));
    // Two sequential neighbours each, and image 3's two most similar images.
    EXPECT_EQ(set.pairs, (std::vector<MatchSet::Pair>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_TRUE(set.needsProcessing());

    ASSERT_TRUE(matchImagePairs(p.param, p.cameras, set));
    for (const QString& path : {matchesPath(p.param), matchesStdPath(p.param)}) {
        MatchSet stored;
        ASSERT_TRUE(io::ZrbMatchSet::read(path, stored));
        ASSERT_EQ(stored.pairs, set.pairs);
        EXPECT_EQ(stored.matches[0].size(), 200u);
        EXPECT_EQ(stored.matches[1].size(), 200u);
        EXPECT_TRUE(stored.matches[2].empty());
        EXPECT_EQ(stored.matches[3].size(), 200u);
    }
    // Image 3 has no keypoints: its pairs stay unprocessed in memory.
    EXPECT_EQ(set.unprocessedPairIndices(), (std::vector<std::uint64_t>{2, 4, 5}));

    ASSERT_TRUE(buildRawTracks(p.param, p.cameras, set));
    PointTrackStructVector tracks;
    ASSERT_TRUE(tracks.read(initTracksPath(p.param), 4));
    ASSERT_EQ(tracks.size(), 200u);
    for (const PointTrackStruct& t : tracks)
        EXPECT_EQ(t.points.size(), 3u);
    // The cameras before calibration are kept beside them for the report.
    CameraImageVector before;
    ASSERT_TRUE(before.read(initCamerasPath(p.param)));
    EXPECT_EQ(before.size(), p.cameras.size());

    // A new run starts from the matches file: its pairs count as matched.
    MatchSet again;
    ASSERT_TRUE(generateImagePairs(p.param, converter, p.cameras, noControlPoints, again));
    EXPECT_EQ(again.matches[0].size(), 200u);
    EXPECT_FALSE(again.needsProcessing());
}

} // namespace
} // namespace zomra
