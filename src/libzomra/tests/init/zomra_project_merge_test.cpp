#include "libzomra/init/zomra_project_merge.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/framework/ServiceRecorders.h>

#include <QDir>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::EigenNear;
using velkad::test::SyntheticBlock;
using velkad::test::calibratedPart;

namespace {

Param projectOver(const SyntheticBlock& b, const QString& name)
{
    Inputs inputs;
    for (const CameraImage& c : b.cameras.cameras) {
        InputImage image;
        image.setPath(c.path);
        inputs.images.push_back(image);
    }
    const QString dir = velkad::test::tempPath(name);
    QDir(dir).removeRecursively();
    Param param(name, dir, inputs);
    EXPECT_TRUE(makeFirstStepDirs(param));
    return param;
}

// A processed sub-project holding the block's results.
Param processed(const SyntheticBlock& b, const QString& name, const PointTrackControlVector& gcps)
{
    const Param p = projectOver(b, name);
    EXPECT_TRUE(b.cameras.write(resultsCamerasPath(p)));
    EXPECT_TRUE(b.tracks.write(resultsTracksPath(p)));
    EXPECT_TRUE(ProcCoordConverter().write(coordSystemsPath(p)));
    if (!gcps.controlPoints.empty())
        EXPECT_TRUE(gcps.write(resultsGCPsPath(p)));
    return p;
}

struct ProjectMerge : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    velkad::test::SyntheticBlockOptions options()
    {
        velkad::test::SyntheticBlockOptions o;
        o.points = 400;
        o.noisePx = 0.3;
        return o;
    }
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(options());
    const ProcCoordConverter converter;

    CameraImageVector uncalibrated() const
    {
        CameraImageVector cams = truth.cameras;
        for (CameraImage& c : cams.cameras)
            c.isCal = false;
        return cams;
    }

    // Sub-project A in the true frame with three marked GCPs (so it is merged
    // first), sub-project B in a frame turned, shifted and scaled.
    std::vector<Param> subProjects()
    {
        const SyntheticBlock a = calibratedPart(truth, 0, 7);
        PointTrackControlVector gcps;
        for (std::size_t k = 0; k < 3; ++k) {
            PointTrackControl p = velkad::test::syntheticControlPoint(a, k * 20, QStringLiteral("G%1").arg(k));
            p.id = k;
            gcps.controlPoints.push_back(p);
        }
        const RigidTransform3D S(RotationMatrix(0.4, -0.1, 2.0), Eigen::Vector3d(500, -200, 30), 0.3);
        const SyntheticBlock b = velkad::test::transformedBlock(calibratedPart(truth, 3, 11), S);
        return {processed(a, "merge_a", gcps), processed(b, "merge_b", {})};
    }
};

} // namespace

TEST_F(ProjectMerge, TwoSubProjectsMergeIntoOneBlockOnTheTruth)
{
    Param open = projectOver(truth, "merge_open");
    CameraImageVector cameras = uncalibrated();
    PointTrackVector tracks;
    velkad::test::LogCapture log(log::info);
    ASSERT_TRUE(mergeProjectResults(open, subProjects(), cameras, tracks, converter));
    // A (more projected control points) goes first, then B onto it.
    std::vector<QString> merged;
    for (const auto& l : log.lines())
        if (l.message.startsWith(QLatin1String("merge project ")))
            merged.push_back(l.message);
    EXPECT_EQ(merged, (std::vector<QString>{"merge project 0 merge_a", "merge project 1 merge_b"}));

    for (std::size_t i = 0; i < truth.cameras.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cameras[i].isCal);
        EXPECT_THAT(cameras[i].calibCamera->ext().c, EigenNear(truth.cameras[i].calibCamera->ext().c, 0.05));
        EXPECT_TRUE(cameras[i].calibCamera->ext().R.matrix().isApprox(truth.cameras[i].calibCamera->ext().R.matrix(),
                                                                       1e-3));
    }
    EXPECT_GT(tracks.tracks.size(), 100u);
}

TEST_F(ProjectMerge, AProjectWithUnreadableResultsFailsTheMergeAndAppendsNothing)
{
    std::vector<Param> projects = subProjects();
    velkad::test::putFile(resultsCamerasPath(projects[1]), "not a camera file");
    Param open = projectOver(truth, "merge_open_bad");
    CameraImageVector cameras = uncalibrated();
    PointTrackVector tracks;
    velkad::test::LogCapture log(log::error);
    EXPECT_FALSE(mergeProjectResults(open, projects, cameras, tracks, converter));
    EXPECT_TRUE(log.has(log::error, "Cannot read the processing results of the project merge_b to merge."));
    EXPECT_TRUE(tracks.tracks.empty());
    EXPECT_EQ(cameras.nrCalibrated(), 0u);
}
