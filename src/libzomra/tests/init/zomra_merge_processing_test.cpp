#include "libzomra/init/zomra_merge_processing.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/init/zomra_camera_tracks.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/model/InputImage.h>

#include <QDir>
#include <QFile>

using zomra::CameraImageVector;
using zomra::InitialProcessing;
using zomra::MergeProcessing;
using zomra::PointTrack;
using zomra::PointTrackControlVector;
using zomra::PointTrackVector;
using zomra::RigidTransform3D;
using zomra::RotationMatrix;
using velkad::test::EigenNear;
using velkad::test::SyntheticBlock;
using velkad::test::calibratedPart;

namespace {

zomra::Param projectOf(const SyntheticBlock& b)
{
    zomra::Inputs inputs;
    for (const auto& c : b.cameras.cameras) {
        zomra::InputImage img;
        img.setPath(c.path);
        inputs.images.push_back(img);
    }
    return zomra::Param(QStringLiteral("merge"), QString(), inputs);
}

CameraImageVector uncalibratedProject(const SyntheticBlock& b)
{
    CameraImageVector cams = b.cameras;
    for (auto& c : cams.cameras)
        c.isCal = false;
    return cams;
}

} // namespace

TEST(MergeProcessing, TwoBlocksRelatedByASimilarityMergeOntoTheTruth)
{
    velkad::test::SyntheticBlockOptions opt;
    opt.noisePx = 0.3;
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(opt);
    zomra::Param param = projectOf(truth);
    CameraImageVector merged = uncalibratedProject(truth);
    PointTrackVector mergedTracks;
    const zomra::ProcCoordConverter conv;
    MergeProcessing merger(param, merged, mergedTracks, conv);
    MergeProcessing::KnownPoints known;
    std::vector<int> marks(truth.cameras.size(), -1);

    // Block A in the true frame, cameras 0..7; block B in a frame turned,
    // shifted and scaled, cameras 3..11 (five shared, not on one line).
    SyntheticBlock a = calibratedPart(truth, 0, 7);
    const RigidTransform3D S(RotationMatrix(0.4, -0.1, 2.0), Eigen::Vector3d(500, -200, 30), 0.3);
    SyntheticBlock bb = velkad::test::transformedBlock(calibratedPart(truth, 3, 11), S);
    // B also holds an image that is not in the project, with a track on it.
    zomra::CameraImage stranger = bb.cameras[5];
    stranger.setPath(QStringLiteral("/elsewhere/other.jpg"));
    bb.cameras.cameras.push_back(stranger);
    auto withStranger = bb.tracks.tracks.front();
    zomra::CalibratedImagePoint o = withStranger.points.front();
    o.cam = static_cast<int>(bb.cameras.size() - 1);
    withStranger.points.push_back(o);
    bb.tracks.tracks.push_back(withStranger);

    PointTrackControlVector noControls;
    {
        velkad::test::LogCapture log(zomra::log::info);
        ASSERT_TRUE(merger.mergeMTPCam(a.cameras, a.tracks, noControls, nullptr, conv, known, marks, true));
        EXPECT_TRUE(log.has(zomra::log::info, "0 common tie points"));
    }
    // B without force: five shared cameras are enough.
    RigidTransform3D found;
    EXPECT_TRUE(merger.computeRigidTransform3D(bb.cameras, noControls, conv, known, marks, found));
    const RigidTransform3D inverse = S.inverse();
    for (const Eigen::Vector3d& x : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(80, 60, 5)})
        EXPECT_THAT(found.transform(S.transform(x)), EigenNear(x, 0.05));
    EXPECT_NEAR(found.s, inverse.s, 1e-3);

    const std::size_t tracksBefore = mergedTracks.tracks.size();
    ASSERT_TRUE(merger.mergeMTPCam(bb.cameras, bb.tracks, noControls, nullptr, conv, known, marks, false));

    // Every camera of the project is merged, within centimetres of the truth.
    for (std::size_t i = 0; i < truth.cameras.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(merged[i].isCal);
        EXPECT_EQ(marks[i], 1);
        EXPECT_THAT(merged[i].calibCamera->ext().c, EigenNear(truth.cameras[i].calibCamera->ext().c, 0.05));
        EXPECT_TRUE(merged[i].calibCamera->ext().R.matrix().isApprox(truth.cameras[i].calibCamera->ext().R.matrix(),
                                                                     1e-3));
    }
    // B's tracks were re-triangulated in the merged set: inlier weights,
    // positions near the truth, and no observation of the stranger image.
    ASSERT_EQ(mergedTracks.tracks.size(), tracksBefore + bb.tracks.tracks.size());
    int checked = 0;
    for (std::size_t i = tracksBefore; i < mergedTracks.tracks.size(); ++i) {
        const PointTrack& t = mergedTracks.tracks[i];
        for (const auto& p : t.points) {
            ASSERT_LT(p.cam, static_cast<int>(truth.cameras.size()));
            EXPECT_GT(p.weight, 0.5);
        }
        const bool strangerTrack = i + 1 == mergedTracks.tracks.size();
        if (!strangerTrack && t.index >= 0 && static_cast<std::size_t>(t.index) < truth.truePoints.size()) {
            EXPECT_THAT(t.p3, EigenNear(truth.truePoints[static_cast<std::size_t>(t.index)], 0.2));
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    const PointTrack& last = mergedTracks.tracks.back();
    EXPECT_EQ(last.points.size(), withStranger.points.size() - 1);
}

TEST(MergeProcessing, TooFewPairsWithoutForceChangeNothing)
{
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock();
    zomra::Param param = projectOf(truth);
    CameraImageVector merged = uncalibratedProject(truth);
    PointTrackVector mergedTracks;
    const zomra::ProcCoordConverter conv;
    MergeProcessing merger(param, merged, mergedTracks, conv);
    MergeProcessing::KnownPoints known;
    std::vector<int> marks(truth.cameras.size(), -1);
    SyntheticBlock a = calibratedPart(truth, 0, 5);
    PointTrackControlVector controls;
    controls.controlPoints.push_back(velkad::test::syntheticControlPoint(a, 0, "G1"));
    ASSERT_TRUE(merger.mergeMTPCam(a.cameras, a.tracks, controls, nullptr, conv, known, marks, true));
    EXPECT_EQ(known.count("G1"), 1u);

    // Shares two cameras only (4, 5): two pairs from cameras, plus the GCP
    // makes three... without the GCP flag it stays at two.
    SyntheticBlock b = calibratedPart(truth, 4, 11);
    PointTrackControlVector bControls;
    bControls.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 0, "G1"));
    bControls.controlPoints[0].projected3dPosition = false;
    const auto mergedBefore = mergedTracks.tracks.size();
    velkad::test::LogCapture log(zomra::log::warning);
    EXPECT_FALSE(merger.mergeMTPCam(b.cameras, b.tracks, bControls, nullptr, conv, known, marks, false));
    EXPECT_TRUE(log.hasPart(zomra::log::warning, "No common tie points or cameras: effective GPS bias "));
    EXPECT_EQ(mergedTracks.tracks.size(), mergedBefore);
    EXPECT_FALSE(merged[8].isCal);
    EXPECT_EQ(marks[8], -1);
}

namespace {

// A project in a fresh workspace whose images are the block's.
zomra::Param projectInWorkspace(const SyntheticBlock& b, const QString& dir)
{
    zomra::Inputs inputs;
    for (const auto& c : b.cameras.cameras) {
        zomra::InputImage img;
        img.setPath(c.path);
        inputs.images.push_back(img);
    }
    zomra::Param param(QStringLiteral("blocks"), dir, inputs);
    EXPECT_TRUE(zomra::makeFirstStepDirs(param));
    return param;
}

} // namespace

TEST(MergeProcessing, BlockFilesAreOrderedMergedAndWritten)
{
    velkad::test::SyntheticBlockOptions opt;
    opt.points = 400;
    const SyntheticBlock truth = velkad::test::makeSyntheticBlock(opt);
    zomra::Param param = projectInWorkspace(truth, velkad::test::tempPath("ws"));
    const zomra::ProcCoordConverter conv;

    CameraImageVector merged = uncalibratedProject(truth);
    PointTrackVector mergedTracks;
    {
        MergeProcessing none(param, merged, mergedTracks, conv);
        velkad::test::LogCapture log(zomra::log::error);
        EXPECT_FALSE(none.mergeClusters());
        EXPECT_TRUE(log.has(zomra::log::error, "no blocks computed"));
    }

    // Block 0: cameras 0..7, true frame. Block 1: cameras 3..11 in another
    // frame. Block 2: fewer than 10 tracks. Block 3: a damaged file that
    // passes the header pass. All georeferenced: merged by falling camera
    // count, 1, 3, 0.
    const QString base = zomra::resultsClustersPath(param);
    const SyntheticBlock a = calibratedPart(truth, 0, 7);
    const RigidTransform3D S(RotationMatrix(0.2, 0.1, -0.5), Eigen::Vector3d(-50, 20, 4), 1.6);
    const SyntheticBlock b = velkad::test::transformedBlock(calibratedPart(truth, 3, 11), S);
    PointTrackControlVector none;
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(base + "_000.zrdrec", a.cameras, a.tracks, none, true, {}));
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(base + "_001.zrdrec", b.cameras, b.tracks, none, true, {}));
    PointTrackVector few;
    few.tracks.assign(a.tracks.tracks.begin(), a.tracks.tracks.begin() + 5);
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(base + "_002.zrdrec", a.cameras, few, none, false, {}));
    {
        const QString damaged = base + "_003.zrdrec";
        ASSERT_TRUE(InitialProcessing::writeCameraTracks(damaged, a.cameras, a.tracks, none, true, {}));
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(200); // header intact, body cut short
    }

    MergeProcessing merger(param, merged, mergedTracks, conv);
    velkad::test::LogCapture log;
    ASSERT_TRUE(merger.mergeClusters());
    EXPECT_TRUE(log.has(zomra::log::info, "Block 2: has less than 10 tracks, ignored"));
    EXPECT_TRUE(log.hasPart(zomra::log::warning, "could not be read, skipped"));
    EXPECT_TRUE(log.has(zomra::log::info, "Blocks order [ 1 3 0 ]"));
    EXPECT_TRUE(log.hasPart(zomra::log::info, "Final merge with 2 blocks "));
    // Merged in block 1's frame: block 0's cameras carried by S.
    EXPECT_THAT(merged[0].calibCamera->ext().c, EigenNear(S.transform(truth.cameras[0].calibCamera->ext().c), 0.1));

    CameraImageVector written;
    ASSERT_TRUE(written.read(zomra::resultsCamerasPath(param)));
    EXPECT_EQ(written.size(), truth.cameras.size());
    PointTrackVector writtenTracks;
    ASSERT_TRUE(writtenTracks.read(zomra::resultsTracksPath(param), written.size()));
    EXPECT_EQ(writtenTracks.tracks.size(), mergedTracks.tracks.size());
    EXPECT_GT(mergedTracks.tracks.size(), 100u);

    // A result file that cannot be written makes the merge fail.
    ASSERT_TRUE(QFile::remove(zomra::resultsTracksPath(param)));
    ASSERT_TRUE(QDir().mkpath(zomra::resultsTracksPath(param)));
    CameraImageVector again = uncalibratedProject(truth);
    PointTrackVector againTracks;
    MergeProcessing second(param, again, againTracks, conv);
    EXPECT_FALSE(second.mergeClusters());
    EXPECT_TRUE(log.has(zomra::log::error, "Unable to write the merged cameras and tracks"));
}
