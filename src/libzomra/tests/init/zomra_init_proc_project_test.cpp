#include "libzomra/init/zomra_init_proc_project.h"

#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_dirs.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/services/param_service.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/Projection.h>
#include <zomra/framework/ServiceRecorders.h>
#include <zomra/geo/CoordSystem.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace zomra;
using velkad::test::EigenNear;
using velkad::test::SyntheticBlock;

namespace {

// A processed project: the block's cameras and tracks, and a converter equal
// to the one of `param`'s inputs.
InitProcProject projectOf(const SyntheticBlock& b, const Param& param)
{
    InitProcProject p;
    p.converter = param.inputs();
    p.cameras = b.cameras;
    p.tracks = b.tracks;
    return p;
}

// A parameter set over the block's images in a fresh workspace, with the
// systems of a default converter.
Param paramOf(const SyntheticBlock& b, const QString& name)
{
    Inputs inputs;
    static_cast<ProcCoordConverter&>(inputs) = ProcCoordConverter();
    // GCPs surveyed in the output system.
    inputs.gcpCS = inputs.outCS;
    for (const CameraImage& c : b.cameras.cameras) {
        InputImage image;
        image.setPath(c.path);
        inputs.images.push_back(image);
    }
    const QString dir = velkad::test::tempPath(name);
    QDir(dir).removeRecursively();
    Param param(name, dir, inputs);
    param.initial().internalParamOptimization = static_cast<OptimIntType>(0);
    param.initial().externalParamOptimization = static_cast<OptimExtType>(0);
    EXPECT_TRUE(makeFirstStepDirs(param));
    return param;
}

PointTrackControl point(unsigned long id, const Eigen::Vector3d& p3)
{
    PointTrackControl p;
    p.id = id;
    p.label = QStringLiteral("P%1").arg(id);
    p.p3 = p3;
    p.projected3dPosition = true;
    return p;
}

} // namespace

TEST(InitProcProject, IndexedAccessOutOfRangeThrowsInsteadOfReadingPastTheEnd)
{
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    InitProcProject p;
    p.cameras = b.cameras;
    p.tracks = b.tracks;
    const unsigned long nc = p.cameras.size(), nt = p.tracks.tracks.size();
    EXPECT_EQ(&p.camera(nc - 1), &p.cameras[nc - 1]);
    EXPECT_EQ(&p.track(nt - 1), &p.tracks.tracks[nt - 1]);
    EXPECT_THROW(p.camera(nc), std::out_of_range);
    EXPECT_THROW(p.track(nt), std::out_of_range);
    EXPECT_THROW(p.calibratedCamera(nc), std::out_of_range);
    EXPECT_FALSE(p.enableCameraImage(nc, false));
    ASSERT_TRUE(p.enableCameraImage(1, false));
    EXPECT_FALSE(p.cameraEnabled(1));
    EXPECT_EQ(p.imagePathToIndex(p.cameras[2].path), 2u);
    EXPECT_EQ(p.imagePathToIndex(QStringLiteral("/nowhere.jpg")), ~0ul);
}

TEST(InitProcProject, ControlPointIndexFollowsRemovalsAndTheLatestIdIsReused)
{
    InitProcProject p;
    for (unsigned long id : {0ul, 1ul, 2ul})
        ASSERT_TRUE(p.addGCP(point(id, Eigen::Vector3d(double(id), 0, 0))));
    EXPECT_FALSE(p.addGCP(point(1, Eigen::Vector3d::Zero())));
    EXPECT_EQ(p.idGenerator.newId(), 3u);

    // The most recent id comes back: the next tie point reuses id and label.
    EXPECT_FALSE(p.removeGCP(3));
    ASSERT_TRUE(p.addGCP(p.newTiePoint(Eigen::Vector3d(5, 5, 5), 3, true, false)));
    EXPECT_EQ(p.gcpById(3).label, QStringLiteral("mtp4"));
    ASSERT_TRUE(p.removeGCP(3));
    EXPECT_EQ(p.idGenerator.newId(), 3u);

    // Removing an older point renumbers the later ones and keeps the
    // generator where it is.
    ASSERT_TRUE(p.removeGCP(0));
    EXPECT_EQ(p.gcpId2Index(0), -1);
    EXPECT_EQ(p.gcpId2Index(1), 0);
    EXPECT_EQ(p.gcpById(2).p3.x(), 2.0);
    EXPECT_EQ(p.findGCP(0), p.controlPoints.controlPoints.end());
    EXPECT_EQ(p.idGenerator.newId(), 4u);
    EXPECT_EQ(InitProcProject::defaultTiePointLabel(point(0, Eigen::Vector3d::Zero())), QStringLiteral("mtp1"));

    unsigned long id = 0;
    EXPECT_NEAR(p.findClosestGcp(point(9, Eigen::Vector3d(1.2, 0, 0)), id), 0.2, 1e-12);
    EXPECT_EQ(id, 1u);
    InitProcProject single;
    single.addGCP(point(7, Eigen::Vector3d::Zero()));
    EXPECT_EQ(single.findClosestGcp(single.gcpById(7), id), std::numeric_limits<double>::max());
    EXPECT_EQ(id, ~0ul);
}

TEST(InitProcProject, RemovedTracksRenumberTheMatchesOfUncalibratedImages)
{
    InitProcProject p;
    p.tracks.tracks.resize(8);
    for (int t = 0; t < 8; ++t)
        p.tracks.tracks[t].index = t;
    CalibratedImagePoint seen;
    for (std::uint64_t t : {1u, 2u, 5u, 7u})
        p.uncalibratedMatches[4][t] = seen;

    EXPECT_FALSE(p.removeTracks({}));
    EXPECT_FALSE(p.removeTracks({8, 12}));
    EXPECT_EQ(p.tracks.tracks.size(), 8u);

    ASSERT_TRUE(p.removeTracks({5, 2, 2, 40}));
    ASSERT_EQ(p.tracks.tracks.size(), 6u);
    std::vector<int> kept;
    for (const PointTrack& t : p.tracks.tracks)
        kept.push_back(t.index);
    EXPECT_EQ(kept, (std::vector<int>{0, 1, 3, 4, 6, 7}));
    std::vector<std::uint64_t> keys;
    for (const auto& e : p.uncalibratedMatches[4])
        keys.push_back(e.first);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{1, 5})); // track 7 is now track 5
}

TEST(InitProcProject, UncalibrateCameraChecksBeforeItChangesAnything)
{
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    InitProcProject p;
    p.cameras = b.cameras;
    p.tracks = b.tracks;
    p.initTracksFile = velkad::test::tempPath("no_such_tracks.zrb");
    QFile::remove(p.initTracksFile);
    const InitProcProject before = p;

    EXPECT_FALSE(p.uncalibrateCamera(p.cameras.size()));
    // Without readable raw tracks nothing is changed (the camera stays
    // calibrated and its observations stay in the tracks).
    EXPECT_FALSE(p.uncalibrateCamera(3));
    EXPECT_TRUE(p.cameras[3].isCal);
    ASSERT_EQ(p.tracks.tracks.size(), before.tracks.tracks.size());
    for (std::size_t t = 0; t < p.tracks.tracks.size(); ++t)
        EXPECT_EQ(p.tracks.tracks[t].points.size(), before.tracks.tracks[t].points.size());

    // With raw tracks the camera leaves the calibration and the tracks.
    PointTrackStructVector raw;
    ASSERT_TRUE(raw.write(p.initTracksFile));
    ASSERT_TRUE(p.uncalibrateCamera(3));
    EXPECT_FALSE(p.cameras[3].isCal);
    for (const PointTrack& t : p.tracks.tracks)
        EXPECT_FALSE(t.hasCamIndex(3));
    EXPECT_FALSE(p.uncalibrateCamera(3));
}

namespace {

RigidTransform3D offTruth()
{
    return RigidTransform3D(RotationMatrix(0.3, -0.1, 1.2), Eigen::Vector3d(40.0, -25.0, 7.0), 1.7);
}

// The block in a frame off the truth, with five 3D GCPs surveyed at the true
// positions but not marked yet.
struct GcpProject {
    SyntheticBlock truth, recon;
    std::vector<PointTrackControl> marked;
};

GcpProject gcpProject()
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 4;
    o.points = 300;
    o.noisePx = 0.0;
    GcpProject g;
    g.truth = velkad::test::makeSyntheticBlock(o);
    g.recon = velkad::test::transformedBlock(g.truth, offTruth());
    const std::size_t nt = g.recon.tracks.tracks.size();
    for (std::size_t k = 0; k < 5; ++k) {
        std::size_t best = k * nt / 5;
        for (std::size_t t = k * nt / 5; t < (k + 1) * nt / 5; ++t)
            if (g.recon.tracks.tracks[t].points.size() > g.recon.tracks.tracks[best].points.size())
                best = t;
        PointTrackControl p = velkad::test::syntheticControlPoint(g.recon, best, QStringLiteral("G%1").arg(k));
        p.id = k;
        p.xyz = g.truth.truePoints[best];
        p.gcpPosition = p.xyz;
        p.p3.setZero();
        g.marked.push_back(p);
    }
    return g;
}

} // namespace

TEST(InitProcProject, EditedGcpMarksMoveTheReoptimisedBlockOntoTheSurveyAndTheResultsAreRewritten)
{
    servicetest::ScopedFreshServices fresh;
    GcpProject g = gcpProject();
    const Param param = paramOf(g.recon, QStringLiteral("reopt"));
    InitProcProject project = projectOf(g.recon, param);
    for (PointTrackControl p : g.marked) {
        p.points.clear(); // not marked yet
        p.projected3dPosition = false;
        ASSERT_TRUE(project.addGCP(p));
    }
    // The editor marks every GCP in its images and places it from its marks.
    for (PointTrackControl p : g.marked) {
        ASSERT_TRUE(project.bundleGCP(p));
        ASSERT_TRUE(project.replaceGCP(p));
    }

    ASSERT_TRUE(project.reoptimize(param, false));
    for (std::size_t i = 0; i < g.truth.cameras.size(); ++i)
        EXPECT_THAT(project.cameras[i].calibCamera->ext().c, EigenNear(g.truth.cameras[i].calibCamera->ext().c, 0.05))
            << i;
    for (const PointTrackControl& p : project.controlPoints.controlPoints) {
        EXPECT_TRUE(p.projected3dPosition);
        EXPECT_THAT(p.p3, EigenNear(p.xyz, 0.05)) << p.label.toStdString();
    }

    // The result files hold the reoptimised state.
    CameraImageVector cams;
    ASSERT_TRUE(cams.read(resultsCamerasPath(param)));
    ASSERT_EQ(cams.size(), project.cameras.size());
    for (std::size_t i = 0; i < cams.size(); ++i)
        EXPECT_THAT(cams[i].calibCamera->ext().c, EigenNear(project.cameras[i].calibCamera->ext().c, 1e-9));
    PointTrackVector tracks;
    ASSERT_TRUE(tracks.read(resultsTracksPath(param), cams.size()));
    ASSERT_EQ(tracks.tracks.size(), project.tracks.tracks.size());
    EXPECT_THAT(tracks.tracks.back().p3, EigenNear(project.tracks.tracks.back().p3, 1e-9));
    PointTrackControlVector gcps;
    ASSERT_TRUE(gcps.read(resultsGCPsPath(param)));
    EXPECT_EQ(gcps.controlPoints.size(), 5u);
    EXPECT_TRUE(hasAllFirstStepResults(param));
}

TEST(InitProcProject, ReoptimisationFailsWhenAResultFileCannotBeWritten)
{
    servicetest::ScopedFreshServices fresh;
    GcpProject g = gcpProject();
    const Param param = paramOf(g.recon, QStringLiteral("reopt_fail"));
    InitProcProject project = projectOf(g.recon, param);
    // A directory in place of the cameras file: its write fails.
    ASSERT_TRUE(QDir().mkpath(resultsCamerasPath(param)));
    velkad::test::LogCapture log(log::error);
    EXPECT_FALSE(project.reoptimize(param, false));
    EXPECT_TRUE(log.hasPart(log::error, "writing the result files failed"));

    InitProcProject empty;
    EXPECT_FALSE(empty.reoptimize(param, false));
    EXPECT_TRUE(log.has(log::error, "Cannot reoptimize a project which has not been processed yet!"));
}

TEST(InitProcProject, ReplacedOutputSystemConvertsCamerasAndPointsExactly)
{
    servicetest::ScopedFreshServices fresh;
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    Param param = paramOf(b, QStringLiteral("outcs"));
    Inputs& inputs = param.inputs();
    const Eigen::Vector3d oldOffset(500000.0, 5200000.0, 400.0);
    inputs.outCS.offset = oldOffset;
    InitProcProject project = projectOf(b, param);
    project.addGCP(point(0, b.truePoints[0]));
    project.addGCP(point(1, b.truePoints[1]));
    project.controlPoints.controlPoints[0].type = MANUAL_TIE_POINT;
    project.controlPoints.controlPoints[1].type = MANUAL_TIE_POINT;
    ScaleConstraint s;
    s.gcpIds = {{0, 1}};
    s.length = 10.0;
    project.scaleConstraints.constraints.push_back(s);

    struct Case {
        const char* what;
        bool feet;
        Eigen::Vector3d newOffset;
    };
    const double k = 3937.0 / 1200.0; // US survey feet per metre
    for (const Case& c : {Case{"same system, new offset", false, Eigen::Vector3d(500100.0, 5200050.0, 410.0)},
                          Case{"metres to US feet", true, Eigen::Vector3d(1640400.0, 17060000.0, 1300.0)}}) {
        SCOPED_TRACE(c.what);
        InitProcProject p = project;
        Param target = param;
        geo::OutCoordSystem cs = target.inputs().outCS;
        if (c.feet)
            ASSERT_TRUE(cs.setLinearUnit(geo::UnitFootUS));
        cs.offset = c.newOffset;
        target.inputs().outCS = cs;
        serviceParam()->param() = target;

        ASSERT_TRUE(p.replaceProjectOutCS(false));
        const double f = c.feet ? k : 1.0;
        auto expected = [&](const Eigen::Vector3d& proc) { return Eigen::Vector3d((proc + oldOffset) * f - c.newOffset); };
        EXPECT_TRUE(p.converter.outCS.equal(cs));
        EXPECT_THAT(p.converter.outCS.offset, EigenNear(c.newOffset, 0.0));
        for (std::size_t i = 0; i < b.cameras.size(); ++i)
            EXPECT_THAT(p.cameras[i].calibCamera->ext().c, EigenNear(expected(b.cameras[i].calibCamera->ext().c), 1e-5));
        for (std::size_t t = 0; t < b.tracks.tracks.size(); t += 7)
            EXPECT_THAT(p.tracks.tracks[t].p3, EigenNear(expected(b.tracks.tracks[t].p3), 1e-5));
        EXPECT_NEAR(p.scaleConstraints.constraints[0].length, 10.0 * f, 1e-9);

        // Written and read back.
        CameraImageVector cams;
        ASSERT_TRUE(cams.read(resultsCamerasPath(target)));
        EXPECT_THAT(cams[0].calibCamera->ext().c, EigenNear(p.cameras[0].calibCamera->ext().c, 1e-9));
        ProcCoordConverter stored;
        ASSERT_TRUE(stored.read(coordSystemsPath(target)));
        EXPECT_THAT(stored.outCS.offset, EigenNear(c.newOffset, 0.0));
    }
}

TEST(InitProcProject, OutputSystemFilesHoldTheWktAndTheOffsetWithThreeDecimals)
{
    servicetest::ScopedFreshServices fresh;
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    Param param = paramOf(b, QStringLiteral("outfiles"));
    param.inputs().outCS.offset = Eigen::Vector3d(2510.125, 6011.5, 0.0);
    serviceParam()->param() = param;
    ASSERT_TRUE(doWriteOutCSFiles());
    EXPECT_EQ(velkad::test::fileText(paramsOutXYZPath(param)), "2510.125 6011.500 0.000");
    EXPECT_EQ(velkad::test::fileText(paramsOutPRJPath(param)).toStdString(), param.inputs().outCS.wkt().toStdString());

    serviceParam()->param().initial().exportCameraParamsAATBBA = false;
    QFile::remove(paramsOutXYZPath(param));
    EXPECT_TRUE(doWriteOutCSFiles());
    EXPECT_FALSE(QFile::exists(paramsOutXYZPath(param)));
}

TEST(InitProcProject, LoadTakesTheInputsOrTheStoredResultsOfTheSameCoordinateSystems)
{
    servicetest::ScopedFreshServices fresh;
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    Param param = paramOf(b, QStringLiteral("load"));
    for (std::uint64_t id : {3u, 7u})
        param.inputs().gcps[id] = Gcp(QStringLiteral("G%1").arg(id), Eigen::Vector3d(10.0 * id, 5.0, 1.0),
                                      Eigen::Vector3d::Zero(), GCP_3D, 0.02, 0.02, id);
    serviceParam()->param() = param;

    // Without step-1 results: the control points of the inputs, unmarked.
    InitProcProject p;
    ASSERT_TRUE(p.load());
    EXPECT_EQ(p.loadResult, 0);
    EXPECT_TRUE(p.cameras.empty());
    ASSERT_EQ(p.controlPoints.controlPoints.size(), 2u);
    EXPECT_EQ(p.gcpId2Index(7), 1);
    EXPECT_EQ(p.idGenerator.newId(), 8u);
    EXPECT_EQ(p.initTracksFile, initTracksPath(param));

    // Stored results of the same systems load with their cameras and tracks.
    ASSERT_TRUE(b.cameras.write(resultsCamerasPath(param)));
    ASSERT_TRUE(b.tracks.write(resultsTracksPath(param)));
    const ProcCoordConverter& systems = param.inputs();
    ASSERT_TRUE(systems.write(coordSystemsPath(param)));
    ASSERT_TRUE(p.load());
    EXPECT_EQ(p.cameras.size(), b.cameras.size());
    EXPECT_EQ(p.tracks.tracks.size(), b.tracks.tracks.size());

    // Results of another output offset are refused before the cameras.
    ProcCoordConverter moved = systems;
    moved.outCS.offset += Eigen::Vector3d(1.0, 0.0, 0.0);
    ASSERT_TRUE(moved.write(coordSystemsPath(param)));
    velkad::test::LogCapture log(log::error);
    EXPECT_FALSE(p.load());
    EXPECT_EQ(p.loadResult, 2);
    EXPECT_TRUE(log.has(log::error, "Failed coord converter comparison!"));
    EXPECT_TRUE(p.cameras.empty());
}

TEST(InitProcProject, RigidTransformFromTheMarkedGcpsGeoreferencesTheBlockAndWritesIt)
{
    servicetest::ScopedFreshServices fresh;
    GcpProject g = gcpProject();
    Param param = paramOf(g.recon, QStringLiteral("rigid"));
    serviceParam()->param() = param;
    InitProcProject project = projectOf(g.recon, param);
    {
        // Without any GCP there is nothing to fit: nothing changes.
        const Eigen::Vector3d before = project.cameras[0].calibCamera->ext().c;
        EXPECT_FALSE(project.applyRigidTransform());
        EXPECT_THAT(project.cameras[0].calibCamera->ext().c, EigenNear(before, 0.0));
    }
    for (PointTrackControl p : g.marked) {
        ASSERT_TRUE(project.bundleGCP(p));
        ASSERT_TRUE(project.addGCP(p));
    }
    ASSERT_TRUE(project.applyRigidTransform());
    for (std::size_t i = 0; i < g.truth.cameras.size(); ++i)
        EXPECT_THAT(project.cameras[i].calibCamera->ext().c, EigenNear(g.truth.cameras[i].calibCamera->ext().c, 1e-6))
            << i;
    CameraImageVector cams;
    ASSERT_TRUE(cams.read(resultsCamerasPath(param)));
    EXPECT_THAT(cams[4].calibCamera->ext().c, EigenNear(g.truth.cameras[4].calibCamera->ext().c, 1e-6));
    EXPECT_TRUE(QFile::exists(paramsOutXYZPath(param)));

    // Rematching needs the raw tracks; without them the reoptimisation runs
    // on what it has.
    ASSERT_FALSE(QFile::exists(initTracksPath(param)));
    EXPECT_TRUE(project.reoptimize(param, true));
}

// A camera taken out of the calibration of a synthetic block is posed again
// from clicked tie points: three by P3P, more by a 3D-2D resection, fewer
// only with a geotag.
TEST(InitProcProject, UncalibratedCameraIsPosedAgainFromClickedTiePoints)
{
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    const unsigned long c = 6;
    const QString rawFile = velkad::test::tempPath("reposed_raw_tracks.zrb");
    PointTrackStructVector raw;
    for (const PointTrack& t : b.tracks.tracks) {
        PointTrackStruct s;
        for (const CalibratedImagePoint& o : t.points) {
            RawImagePoint r = o;
            inverseTransform(*b.cameras[static_cast<std::size_t>(o.cam)].calibCamera, r.p2, r.p2h);
            s.points.push_back(r);
        }
        raw.push_back(s);
    }
    ASSERT_TRUE(raw.write(rawFile));

    struct Case {
        int clicks;
        int result;
    };
    for (const Case k : {Case{3, 2}, Case{5, 2}, Case{2, 1}, Case{0, 1}}) {
        SCOPED_TRACE(k.clicks);
        InitProcProject p;
        p.cameras = b.cameras;
        p.tracks = b.tracks;
        p.initTracksFile = rawFile;
        ASSERT_TRUE(p.uncalibrateCamera(c));
        ASSERT_GT(p.uncalibratedMatches[c].size(), 20u);
        const Eigen::Vector3d trueCentre = b.cameras[c].calibCamera->ext().c;
        p.cameras[c].hasGeo = false;
        p.cameras[c].calibCamera->ext().setRotation(RotationMatrix(0.4, -0.2, 1.0), true);
        p.cameras[c].calibCamera->ext().setTranslation(Eigen::Vector3d(-300.0, 80.0, 5.0), true);
        const std::vector<double> lost = p.cameras[c].calibCamera->ext().parameters();

        // Tie points at tracks the camera saw, spread over the image, marked
        // exactly in every camera that sees them.
        PointTrackControlVector clicks;
        for (std::size_t t = 0; t < b.tracks.tracks.size() && int(clicks.controlPoints.size()) < k.clicks; ++t)
            if (t % 37 == 0 && b.tracks.tracks[t].hasCamIndex(int(c)) && b.tracks.tracks[t].points.size() > 2)
                clicks.controlPoints.push_back(velkad::test::syntheticControlPoint(b, t, QStringLiteral("m%1").arg(t)));
        ASSERT_EQ(int(clicks.controlPoints.size()), k.clicks);

        std::vector<unsigned long> atp{7}, mtp{7};
        velkad::test::LogCapture log;
        EXPECT_EQ(p.estimateUncalibratedCameraPos(c, clicks, atp, mtp), k.result);
        EXPECT_FALSE(p.cameras[c].isCal);
        if (k.clicks >= 3) {
            EXPECT_LT((p.cameras[c].calibCamera->ext().c - trueCentre).norm(), 0.5);
            EXPECT_GT(atp.size(), p.uncalibratedMatches[c].size() * 8 / 10);
            EXPECT_EQ(mtp.size(), k.clicks > 3 ? std::size_t(k.clicks) : 0u);
            EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Estimate camera pose: %1 clicks, ").arg(k.clicks)));
        } else {
            EXPECT_EQ(p.cameras[c].calibCamera->ext().parameters(), lost);
            EXPECT_TRUE(atp.empty() && mtp.empty());
            EXPECT_EQ(log.has(log::info, QStringLiteral("Not enough clicks and no GPS")), k.clicks > 0);
        }
    }
}

TEST(InitProcProject, CompletePosFromBundleReportsAPendingUpdateWhenNoPositionIsCompleted)
{
    servicetest::ScopedFreshServices fresh;
    const SyntheticBlock b = velkad::test::makeSyntheticBlock();
    const Param param = paramOf(b, QStringLiteral("complete"));
    const InitProcProject processed = projectOf(b, param);
    const InitProcProject empty;

    // Unmarked points: nothing can be triangulated, so only a pending update
    // makes the record changed; a type that is never completed keeps it.
    struct Case {
        const InitProcProject* project;
        GCPType type;
        bool update;
        bool result;
        bool updateAfter;
    } const cases[] = {
        {&empty, MANUAL_TIE_POINT, true, true, false},     {&empty, MANUAL_TIE_POINT, false, false, false},
        {&empty, GCP_3D, true, true, false},               {&processed, MANUAL_TIE_POINT, true, true, false},
        {&processed, MANUAL_TIE_POINT, false, false, false}, {&processed, GCP_3D, true, false, true},
    };
    for (const Case& c : cases) {
        Gcp gcp(QStringLiteral("T"), Eigen::Vector3d(1, 2, 3), Eigen::Vector3d::Zero(), c.type, 0.02, 0.02, 7);
        gcp.update = c.update;
        const Gcp before = gcp;
        EXPECT_EQ(c.project->completePosFromBundle(gcp, param.inputs()), c.result) << int(c.type) << c.update;
        EXPECT_EQ(gcp.update, c.updateAfter) << int(c.type) << c.update;
        EXPECT_EQ(gcp, before); // positions untouched; the flag is not compared
    }
}
