#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include "libvelkad/zomra_initial_processing_driver.h"
#include "libzomra/feature/zomra_feature_manager.h"
#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_point_track_struct.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/services/param_service.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraModels.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ServiceRecorders.h>
#include <zomra/model/CameraData.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

using namespace zomra;

namespace {

struct InitialDriver : ::testing::Test {
    servicetest::ScopedFreshServices fresh;
    std::vector<std::string> calls;
    int reports = 0;
    bool reportFailed = false;

    void SetUp() override
    {
        const QString dir = velkad::test::tempPath("step1");
        QDir(dir).removeRecursively();
        serviceParam()->param() = Param("step1", dir);
    }

    // Every stage records its name and succeeds.
    InitialStages recording()
    {
        InitialStages s;
        auto stage = [this](const char* name) {
            return [this, name](InitialWorkingSet&) {
                calls.push_back(name);
                return StageResult::Ok;
            };
        };
        // The cameras of the run have a rig, so the rig stage runs.
        s.setup = [this](InitialWorkingSet& ws) {
            calls.push_back("setup");
            ws.cameras.rigs.emplace_back();
            return StageResult::Ok;
        };
        s.keypoints = stage("keypoints");
        s.pairs = stage("pairs");
        s.matching = stage("matching");
        s.rawTracks = stage("rawTracks");
        s.calibration = stage("calibration");
        s.relativePipeline = stage("relativePipeline");
        s.rollingShutter = stage("rollingShutter");
        s.rematch = stage("rematch");
        s.addCameras = stage("addCameras");
        s.gcps = stage("gcps");
        s.rigs = stage("rigs");
        s.uncertainties = stage("uncertainties");
        s.results = stage("results");
        s.report = [this](InitialWorkingSet&, bool failed) {
            ++reports;
            reportFailed = failed;
            return true;
        };
        return s;
    }

    static std::vector<int> stepsOf(const servicetest::ApplicationStateRecorder& r)
    {
        std::vector<int> out;
        for (const auto& s : r.steps())
            out.push_back(static_cast<int>(s.second));
        return out;
    }
};

} // namespace

TEST_F(InitialDriver, WalksItsStagesInOrderWithTheirStageNumbers)
{
    servicetest::ApplicationStateRecorder state;
    ASSERT_TRUE(runInitialProcessing(recording()));
    EXPECT_EQ(calls, (std::vector<std::string>{"setup", "keypoints", "pairs", "matching", "rawTracks", "calibration",
                                               "rollingShutter", "rematch", "addCameras", "gcps", "rigs",
                                               "uncertainties", "results"}));
    std::vector<int> steps = stepsOf(state);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 2, -1}));
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(reportFailed);

    // Without rematching, stage 3 is neither set nor run.
    calls.clear();
    serviceParam()->param().initial().rematch = false;
    servicetest::ApplicationStateRecorder again;
    ASSERT_TRUE(runInitialProcessing(recording()));
    EXPECT_EQ(stepsOf(again), (std::vector<int>{0, 1, 2, 4, 5, 2, -1}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rematch"), 0);
}

TEST_F(InitialDriver, MissingStageStopsTheRunWithItsCodedFailureAndAFailedReport)
{
    InitialStages s = defaultInitialStages();
    s.setup = recording().setup;
    s.report = recording().report;
    EXPECT_FALSE(runInitialProcessing(s));
    // Nothing to calibrate in a project without images: failure 17.
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 17);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(reportFailed);
}

TEST_F(InitialDriver, StopRequestEndsTheRunAtTheNextPollWithoutReport)
{
    InitialStages s = recording();
    s.pairs = [this](InitialWorkingSet&) {
        calls.push_back("pairs");
        serviceProgress()->stop();
        return StageResult::Ok;
    };
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(calls.back(), "pairs");
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 0);
}

TEST_F(InitialDriver, AbortingStageAndExceptionsEndTheRunWithoutReport)
{
    InitialStages s = recording();
    s.setup = [](InitialWorkingSet&) {
        serviceApplicationState()->setProcFailure(2, QString(), QString());
        return StageResult::Abort;
    };
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(reports, 0);

    s = recording();
    s.calibration = [](InitialWorkingSet&) -> StageResult { throw std::runtime_error("boom"); };
    velkad::test::LogCapture log;
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_TRUE(log.has(log::error, "Caught exception <boom> during initial processing!"));
    s.calibration = [](InitialWorkingSet&) -> StageResult { throw 7; };
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_TRUE(log.has(log::error, "Caught unknown exception during initial processing!"));
    EXPECT_EQ(reports, 0);
}

TEST(InitialDriverRollingShutter, IterationsFollowTheCalibratedCameraCount)
{
    const std::pair<unsigned long, int> cases[] = {{0, 40}, {99, 40}, {100, 39}, {362, 11}, {363, 10}, {100000, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(rollingShutterIterations(c.first), c.second) << c.first;
}

TEST_F(InitialDriver, SetupChecksTheOptionsAndWritesTheEarlyResultFiles)
{
    Param& param = serviceParam()->param();
    InitialStages s = recording();
    s.setup = defaultInitialStages().setup;

    // The alternative calibration needs geometrically verified matching.
    param.initial().calibrationMethod = CalibrationAlternative;
    param.initial().geometricallyVerifiedMatching = 0;
    velkad::test::LogCapture log;
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 14);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(reportFailed);
    EXPECT_FALSE(QFileInfo(resultsCamerasPath(param)).exists());

    param.initial().geometricallyVerifiedMatching = 1;
    reports = 0;
    EXPECT_TRUE(runInitialProcessing(s));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 0);
    EXPECT_TRUE(QFileInfo(resultsCamerasPath(param)).isFile());
    EXPECT_TRUE(QFileInfo(resultsGCPsPath(param)).isFile());
    EXPECT_TRUE(QFileInfo(coordSystemsPath(param)).isFile());
}

TEST_F(InitialDriver, StagesOfThisBuildFailWithTheirCodedFailures)
{
    const InitialStages real = defaultInitialStages();
    InitialWorkingSet ws(serviceParam()->param());

    // A rematch without keypoints does not run; that is no failure, and no
    // result is written.
    serviceApplicationState()->clearProcFailure();
    EXPECT_EQ(real.rematch(ws), StageResult::Ok);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 0);
    EXPECT_FALSE(QFile::exists(resultsCamerasPath(ws.param)));
    EXPECT_FALSE(QFile::exists(resultsTracksPath(ws.param)));

    // Results need more than two calibrated cameras.
    EXPECT_EQ(real.results(ws), StageResult::Failed);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 17);

    // The report of a failed step is written but never counts as success;
    // the step's own failure stays recorded.
    EXPECT_FALSE(real.report(ws, true));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 17);
    EXPECT_TRUE(QFile::exists(reportHTMLPath(ws.param)));

    const struct {
        const char* name;
        InitialStages::Stage stage;
        const char* text;
    } cases[] = {{"pairs", real.pairs, "Cannot read the keypoints of the images."},
                 {"matching", real.matching, "Cannot read the keypoints of the images."},
                 {"rawTracks", real.rawTracks, "Cannot read the keypoints of the images."},
                 {"calibration", real.calibration, "Cannot read the keypoints of the images."},
                 {"relativePipeline", real.relativePipeline, "The relative pipeline is not available in this build."}};
    // The GCP stage goes on with a block that nothing places.
    EXPECT_EQ(real.gcps(ws), StageResult::Ok);
    for (const auto& c : cases) {
        serviceApplicationState()->clearProcFailure();
        EXPECT_EQ(c.stage(ws), StageResult::Failed) << c.name;
        EXPECT_EQ(serviceApplicationState()->procFailCode(), 1) << c.name;
        EXPECT_EQ(serviceApplicationState()->procFailArg(0), c.text) << c.name;
    }
    // The rig stage has nothing to do without rigs.
    serviceApplicationState()->clearProcFailure();
    EXPECT_EQ(real.rigs(ws), StageResult::Ok);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 0);
    // The uncertainties are computed where they can be and never fail the run.
    EXPECT_EQ(real.uncertainties(ws), StageResult::Ok);

    // Without a rolling-shutter camera the bundle is not run.
    bool bundled = false;
    InitialStages::Stage rolling = rollingShutterStage([&bundled](InitialWorkingSet&, int) { return bundled = true; });
    EXPECT_EQ(rolling(ws), StageResult::Ok);
    EXPECT_FALSE(bundled);
}

TEST_F(InitialDriver, RigStageOnlyForCamerasWithRigs)
{
    InitialStages s = recording();
    s.setup = [this](InitialWorkingSet&) {
        calls.push_back("setup");
        return StageResult::Ok;
    };
    servicetest::ApplicationStateRecorder state;
    ASSERT_TRUE(runInitialProcessing(s));
    EXPECT_EQ(stepsOf(state), (std::vector<int>{0, 1, 2, 3, 4, 2, -1}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rigs"), 0);
}

TEST_F(InitialDriver, RelativePipelineReplacesPairsMatchingTracksAndCalibration)
{
    serviceParam()->param().initial().calibrationMethod = CalibrationRelativePipeline;
    servicetest::ApplicationStateRecorder state;
    velkad::test::LogCapture log;
    ASSERT_TRUE(runInitialProcessing(recording()));
    EXPECT_EQ(calls, (std::vector<std::string>{"setup", "keypoints", "relativePipeline", "rollingShutter", "rematch",
                                               "addCameras", "gcps", "rigs", "uncertainties", "results"}));
    EXPECT_EQ(stepsOf(state), (std::vector<int>{0, 1, 3, 4, 5, 2, -1}));
    for (const char* banner : {"************ Pairs           ************************",
                               "************ matching        ************************",
                               "************ build tracks        ********************",
                               "************ calibrate          *********************"})
        EXPECT_FALSE(log.has(log::info, banner)) << banner;
    EXPECT_TRUE(log.has(log::info, "************ Keypoints       ************************"));
}

namespace {

// One camera model of 400 x 300 pixels, id 0.
CameraData cameraModel()
{
    CameraData d;
    d.id = 0;
    d.params.name = QStringLiteral("Cam");
    d.params.width = 400;
    d.params.height = 300;
    d.params.ppx = 200;
    d.params.ppy = 150;
    d.params.pixelSize = 2.0;
    d.params.perspective.focalLengthPx = 500;
    d.params.source = CameraSourceExif;
    return d;
}

} // namespace

TEST_F(InitialDriver, SetupFailuresForGcpsAndTheOutputSystem)
{
    Param& param = serviceParam()->param();
    InitialStages s = recording();
    s.setup = defaultInitialStages().setup;

    // A GCP that cannot be carried into the output system ends the run at
    // once with failure 3: no report, no early result file.
    Gcp far;
    far.id = std::uint64_t(1) << 40;
    far.label = QStringLiteral("far");
    param.inputs().gcps[far.id] = far;
    velkad::test::LogCapture log;
    EXPECT_FALSE(runInitialProcessing(s));
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 3);
    EXPECT_TRUE(log.hasPart(log::error, "Cannot convert the GCPs coordinate system to the output coordinate system."));
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(QFileInfo(resultsCamerasPath(param)).exists());
    param.inputs().gcps.clear();

    // The inputs always give a valid output system; a converter without
    // one (here: no finite offset) fails the checks with failure 4, before
    // any early result file.
    InitialWorkingSet ws(param);
    ws.converter.outCS.offset.x() = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(initialSetupChecks(ws), StageResult::Failed);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 4);
    EXPECT_TRUE(log.hasPart(log::error, "Invalid output coordinate system."));
    EXPECT_FALSE(QFileInfo(resultsCamerasPath(param)).exists());
}

TEST_F(InitialDriver, GyroRateFilterRunsOnlyWithARateAndATargetDistance)
{
    Param& param = serviceParam()->param();
    InitialStages s = recording();
    s.setup = defaultInitialStages().setup;
    param.inputs().cameras.add(cameraModel());
    InputImage image;
    image.setPath(QStringLiteral("/img/a.jpg"));
    image.cameraId = 0;
    image.exif.width = 400;
    image.exif.height = 300;
    image.exif.gyroRate = 0.0;
    param.inputs().images.push_back(image);
    param.initial().targetCameraDist = 10.0;
    const QString filtered = QStringLiteral("Gyro filter: no image has GPS, nothing filtered.");

    velkad::test::LogCapture log;
    ASSERT_TRUE(runInitialProcessing(s));
    EXPECT_FALSE(log.has(log::warning, filtered));

    param.inputs().images.front().exif.gyroRate = 2.5;
    param.initial().targetCameraDist = 0.0;
    ASSERT_TRUE(runInitialProcessing(s));
    EXPECT_FALSE(log.has(log::warning, filtered));

    param.initial().targetCameraDist = 10.0;
    ASSERT_TRUE(runInitialProcessing(s));
    EXPECT_TRUE(log.has(log::warning, filtered));
}

TEST_F(InitialDriver, RollingShutterBundleReportsFullProgressAndFailsWithFailureOne)
{
    InitialWorkingSet ws(serviceParam()->param());
    ws.param.initial().externalParamOptimization = OptimExtMotionModel;
    CameraImage image(CalibCamera(nullptr, ShutterRollingLinear));
    image.isCal = true;
    for (int i = 0; i < 99; ++i)
        ws.cameras.cameras.push_back(image);

    servicetest::ProgressRecorder progress;
    int rounds = 0;
    bool ok = true;
    InitialStages::Stage stage = rollingShutterStage([&](InitialWorkingSet&, int iterations) {
        rounds = iterations;
        return ok;
    });
    EXPECT_EQ(stage(ws), StageResult::Ok);
    EXPECT_EQ(rounds, 40);
    ASSERT_FALSE(progress.progress().empty());
    EXPECT_EQ(progress.progress().back().percent, 100);
    EXPECT_EQ(progress.progress().back().text, "Optimizing with rolling shutter");

    // A failed bundle: failure 1 without a message of its own.
    ok = false;
    velkad::test::LogCapture log;
    EXPECT_EQ(stage(ws), StageResult::Failed);
    EXPECT_EQ(serviceApplicationState()->procFailCode(), 1);
    EXPECT_TRUE(log.has(log::info, "bundle rolling shutter failed"));
    EXPECT_EQ(progress.progress().back().percent, 100);

    // Other external optimisations leave the bundle out.
    rounds = 0;
    ws.param.initial().externalParamOptimization = OptimExtSix;
    EXPECT_EQ(stage(ws), StageResult::Ok);
    EXPECT_EQ(rounds, 0);
}

TEST_F(InitialDriver, MarkedControlPointsAgainstOutlyingGeotagsRerunTheGcpStageBeforeTheUncertainties)
{
    const InitialStages real = defaultInitialStages();
    InitialWorkingSet ws(serviceParam()->param());
    CameraImage image(CalibCamera(nullptr, ShutterGlobal));
    image.isCal = true;
    image.hasGeo = true;
    image.gpsInlierProbability = 1.0;
    ws.cameras.cameras.assign(10, image);
    PointTrackControl marked;
    marked.projected3dPosition = true;
    ws.controlPoints.controlPoints.push_back(marked);
    const QString gcpStage = QStringLiteral("******* GCPProcessing *********");

    // Nine of ten geotags are inliers: no second GCP stage.
    ws.cameras[0].gpsInlierProbability = 0.0;
    velkad::test::LogCapture log;
    EXPECT_EQ(real.uncertainties(ws), StageResult::Ok);
    EXPECT_FALSE(log.hasPart(log::info, gcpStage));

    // Eight of ten are fewer than 90 %.
    ws.cameras[1].gpsInlierProbability = 0.0;
    EXPECT_EQ(real.uncertainties(ws), StageResult::Ok);
    EXPECT_TRUE(log.hasPart(log::info, gcpStage));
}

namespace {

// The photographs of the development data as the project's images, with one
// camera model of 1024 x 768 pixels; 4 CPUs and 4 GB for processing. Empty
// when the photographs are absent.
QStringList addLundPhotographs(Param& param)
{
    const QDir dir(velkad::test::sharedDataDir() + QStringLiteral("/lund"));
    const QStringList files = dir.entryList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return files;
    getProcessingResources()->setMaxCPUs(4);
    getProcessingResources()->setMaxRAMGB(4);
    CameraData camera;
    camera.setName(QStringLiteral("phone"));
    camera.params.width = 1024;
    camera.params.height = 768;
    const std::uint64_t id = param.inputs().addCamera(camera);
    for (const QString& f : files) {
        InputImage image;
        image.setPath(dir.filePath(f));
        image.cameraId = id;
        image.exif.dataType = DByte;
        image.exif.bandCount = 3;
        image.exif.pageCount = 1;
        EXPECT_TRUE(param.inputs().addImage(image));
    }
    return files;
}

// The setup stage of the photograph runs: one camera per image, focal 900 px
// and the principal point in the middle.
StageResult lundCameras(InitialWorkingSet& ws)
{
    for (const InputImage& input : ws.param.inputs().images) {
        CameraImage image(
            CalibCamera(std::make_shared<PerspectiveCamera0>(900.0, 512.0, 384.0, 1024, 768), ShutterGlobal));
        image.setPath(input.path);
        ws.cameras.cameras.push_back(image);
    }
    return StageResult::Ok;
}

} // namespace

// The keypoint stage on real photographs: every image gets keypoints and the
// keypoint file is written; the next run takes them from the file without
// extracting anything.
TEST_F(InitialDriver, KeypointsOfThePhotographsAreExtractedOnceThenReused)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QStringList files = addLundPhotographs(serviceParam()->param());
    if (files.isEmpty())
        GTEST_SKIP() << "no photographs in the development data";
    Param& param = serviceParam()->param();
    InitialStages s = recording();
    s.setup = lundCameras;
    s.keypoints = defaultInitialStages().keypoints;
    std::vector<std::uint64_t> counts;
    std::vector<std::uint32_t> extracted;
    s.pairs = [&](InitialWorkingSet& ws) {
        counts.clear();
        for (std::size_t i = 0; i < ws.cameras.size(); ++i)
            counts.push_back(ws.features->getSet()->size(i));
        extracted = ws.newKeypointImages;
        return StageResult::Ok;
    };

    ASSERT_TRUE(runInitialProcessing(s));
    ASSERT_EQ(counts.size(), std::size_t(files.size()));
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_GT(counts[i], 500u) << files[int(i)].toStdString();
    EXPECT_EQ(extracted.size(), counts.size());
    const QString path = featuresPath(param);
    ASSERT_TRUE(QFileInfo(path).isFile());
    const QByteArray written = velkad::test::fileBytes(path);

    const std::vector<std::uint64_t> first = counts;
    velkad::test::LogCapture log;
    ASSERT_TRUE(runInitialProcessing(s));
    EXPECT_EQ(counts, first);
    EXPECT_TRUE(extracted.empty());
    EXPECT_FALSE(log.hasPart(log::info, "Feature Processing"));
    EXPECT_EQ(velkad::test::fileBytes(path), written);
}

// Step 1 on the photographs up to calibration: the standard calibration
// registers the images from the raw tracks of matching.
TEST_F(InitialDriver, PhotographsAreCalibratedFromTheirMatches)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QStringList files = addLundPhotographs(serviceParam()->param());
    if (files.isEmpty())
        GTEST_SKIP() << "no photographs in the development data";
    InitialStages s = recording();
    s.setup = lundCameras;
    const InitialStages real = defaultInitialStages();
    s.keypoints = real.keypoints;
    s.pairs = real.pairs;
    s.matching = real.matching;
    s.rawTracks = real.rawTracks;
    s.calibration = real.calibration;
    s.rematch = real.rematch;
    s.addCameras = real.addCameras;
    unsigned long calibrated = 0;
    double rms = 0.0;
    std::size_t tracks = 0;
    s.rollingShutter = [&](InitialWorkingSet& ws) {
        calibrated = ws.cameras.nrCalibratedAndEnabled();
        rms = InitialProcessing::computeProjectionErrorScale(ws.cameras, ws.tracks);
        tracks = ws.tracks.tracks.size();
        return StageResult::Ok;
    };
    // After rematching, the cameras left out of the block are resected.
    unsigned long resected = 0;
    double resectedRms = 0.0;
    s.gcps = [&](InitialWorkingSet& ws) {
        resected = ws.cameras.nrCalibratedAndEnabled();
        resectedRms = InitialProcessing::computeProjectionErrorScale(ws.cameras, ws.tracks);
        return StageResult::Ok;
    };
    velkad::test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const bool ran = runInitialProcessing(s);
    std::cout << "lund: " << calibrated << "/" << files.size() << " calibrated, " << tracks
              << " tracks, reprojection rms " << rms << " (keypoint scale units); after resection " << resected
              << " calibrated, rms " << resectedRms << "; "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
    // The calibration ran on the real raw tracks and tried initial pairs;
    // a run that calibrated nothing ends with failure 17.
    EXPECT_TRUE(log.hasPart(log::info, "Init frame: "));
    // The calibration leaves two blocks (15 and 3 images); they are placed
    // and merged into one frame, where today the block of 15 stands (the
    // other shares too little with it) at about a tenth of the keypoint
    // scale (about 0.5 px); fewer or worse is a regression.
    EXPECT_GE(calibrated, 15u);
    EXPECT_LT(rms, 0.12);
    // Resection from the raw tracks that agree with the block's tracks adds
    // the neighbours of the block (21 of 29 today, 16 when raw tracks chained
    // through wrong matches were taken at their word).
    EXPECT_GE(resected, 19u);
    EXPECT_LT(resectedRms, 0.3);
    if (!ran) {
        EXPECT_EQ(serviceApplicationState()->procFailCode(), 17);
    }
}

// Step 1 on the photographs up to calibration with geometric verification:
// pairs are matched, verified and tracked.
TEST_F(InitialDriver, PhotographsArePairedMatchedVerifiedAndTracked)
{
    VELKAD_REQUIRE_SHARED_DATA();
    const QStringList files = addLundPhotographs(serviceParam()->param());
    if (files.isEmpty())
        GTEST_SKIP() << "no photographs in the development data";
    serviceParam()->param().initial().geometricallyVerifiedMatching = 1;
    InitialStages s = recording();
    s.setup = lundCameras;
    const InitialStages real = defaultInitialStages();
    s.keypoints = real.keypoints;
    s.pairs = real.pairs;
    s.rawTracks = real.rawTracks;
    std::size_t descriptorMatches = 0;
    s.matching = [&](InitialWorkingSet& ws) {
        // Run the descriptor matching alone first to count what the
        // verification removes.
        ws.param.initial().geometricallyVerifiedMatching = 0;
        const auto start = std::chrono::steady_clock::now();
        const StageResult plain = real.matching(ws);
        ws.param.initial().geometricallyVerifiedMatching = 1;
        if (plain != StageResult::Ok)
            return plain;
        std::cout << "lund: descriptor matching "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
                  << std::endl;
        for (const auto& m : ws.matches.matches)
            descriptorMatches += m.size();
        const auto verifyStart = std::chrono::steady_clock::now();
        const StageResult verified = real.matching(ws);
        std::cout << "lund: verification "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - verifyStart).count() << " s"
                  << std::endl;
        return verified;
    };
    InitialWorkingSet* seen = nullptr;
    s.calibration = [&](InitialWorkingSet& ws) {
        seen = &ws;
        std::size_t pairs = ws.matches.pairs.size(), verified = 0, inliers = 0;
        for (std::size_t k = 0; k < pairs; ++k) {
            EXPECT_TRUE(ws.matches.processed[k]);
            const auto& r = k < ws.relations.size() ? ws.relations.relations[k] : nullptr;
            EXPECT_TRUE(r) << k;
            if (r && r->status == RelationComputed) {
                ++verified;
                inliers += ws.matches.matches[k].size();
            }
        }
        PointTrackStructVector tracks;
        EXPECT_TRUE(tracks.read(initTracksPath(ws.param), ws.cameras.size()));
        std::cout << "lund: " << files.size() << " images, " << pairs << " pairs, " << descriptorMatches
                  << " descriptor matches, " << verified << " verified pairs with " << inliers << " inliers, "
                  << tracks.size() << " raw tracks" << std::endl;
        EXPECT_GT(verified, pairs / 2);
        EXPECT_GT(inliers, descriptorMatches / 4); // the rematch adds matches too
        EXPECT_GT(tracks.size(), 100u);
        return StageResult::Failed;
    };
    runInitialProcessing(s);
    EXPECT_NE(seen, nullptr);
}
