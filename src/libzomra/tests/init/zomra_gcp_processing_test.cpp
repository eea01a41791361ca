#include "libzomra/init/zomra_gcp_processing.h"
#include "libzomra/init/zomra_gcp_processing_log.h"

#include "libzomra/coord/zomra_proc_coord_converter.h"
#include "libzomra/init/zomra_camera_tracks.h"
#include "libzomra/init/zomra_constraints.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/tests/SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <random>

using namespace zomra;
using velkad::test::LogCapture;

namespace {

RigidTransform3D knownSimilarity()
{
    return RigidTransform3D(RotationMatrix(-0.5, 0.2, 2.0), Eigen::Vector3d(1000.0, 2000.0, -30.0), 3.0);
}

struct GcpScene
{
    velkad::test::SyntheticBlock truth, recon;
    PointTrackControlVector gcps;
    std::vector<std::size_t> gcpTracks;
};

// Five GCPs spread over the block, marked with Gaussian noise of markPx in
// every image that sees them, surveyed exactly.
GcpScene makeGcpScene(double markPx)
{
    velkad::test::SyntheticBlockOptions o;
    o.columns = 5;
    o.rows = 4;
    o.points = 400;
    o.noisePx = 0.0;
    GcpScene s;
    s.truth = velkad::test::makeSyntheticBlock(o);
    s.recon = velkad::test::transformedBlock(s.truth, knownSimilarity().inverse());
    std::mt19937 g(21);
    std::normal_distribution<double> n(0.0, markPx);
    const std::size_t nt = s.recon.tracks.tracks.size();
    for (std::size_t k = 0; k < 5; ++k) {
        // The most-observed track of each fifth of the list.
        std::size_t best = k * nt / 5;
        for (std::size_t t = k * nt / 5; t < (k + 1) * nt / 5; ++t)
            if (s.recon.tracks.tracks[t].points.size() > s.recon.tracks.tracks[best].points.size())
                best = t;
        PointTrackControl p = velkad::test::syntheticControlPoint(s.recon, best, QStringLiteral("G%1").arg(k));
        p.id = k + 1;
        p.xyz = s.truth.truePoints[best];
        p.p3.setZero();
        for (CalibratedImagePoint& m : p.points)
            m.p2 += Eigen::Vector2d(n(g), n(g));
        s.gcps.controlPoints.push_back(p);
        s.gcpTracks.push_back(best);
    }
    return s;
}

int countPart(const LogCapture& log, log::level level, const char* part)
{
    int n = 0;
    for (const auto& l : log.lines())
        if (l.level == level && l.message.contains(QLatin1String(part)))
            ++n;
    return n;
}

Param paramWithoutBundle()
{
    Param param;
    param.initial().internalParamOptimization = static_cast<OptimIntType>(0);
    param.initial().externalParamOptimization = static_cast<OptimExtType>(0);
    return param;
}

} // namespace

TEST(GCPProcessing, FiveGcpsPlaceTheCheckPointsWithinTheMarkingNoise)
{
    const double markPx = 0.5;
    GcpScene s = makeGcpScene(markPx);
    const Param param = paramWithoutBundle();
    ProcCoordConverter conv;
    ScaleConstraintVector scales;
    OrientationConstraintVector orients;
    GCPProcessing gcp(param, conv, s.recon.cameras, s.recon.tracks, s.gcps, scales, orients);
    LogCapture log(log::info);
    EXPECT_TRUE(gcp.transformGeoReference(GCPProcessing::Initial));
    EXPECT_TRUE(log.has(log::info, "Triangulate MTPs done."));
    EXPECT_EQ(s.recon.cameras.georeferenced, conv.gcp2outConversion() ? 1 : 0);

    // Check points: every track not used as a GCP (the cameras are exact, so
    // the tracks carry the truth in the reconstruction's frame).
    double sse = 0.0;
    int n = 0;
    for (std::size_t t = 0; t < s.truth.tracks.tracks.size(); ++t) {
        if (std::find(s.gcpTracks.begin(), s.gcpTracks.end(), t) != s.gcpTracks.end())
            continue;
        sse += (s.recon.tracks.tracks[t].p3 - s.truth.truePoints[t]).squaredNorm() / 3.0;
        ++n;
    }
    const double rmse = std::sqrt(sse / n);
    // Marking noise on the ground: pixels times flying height over focal length.
    const double markGround = markPx * 100.0 / 1000.0;
    EXPECT_LT(rmse, 1.5 * markGround) << rmse;
    RecordProperty("check_rmse_per_axis", std::to_string(rmse));
}

TEST(GCPProcessing, OnlyReoptimisationFallsBackToTheGeotags)
{
    for (auto mode : {GCPProcessing::Initial, GCPProcessing::Reoptimize}) {
        GcpScene s = makeGcpScene(0.0);
        for (std::size_t i = 0; i < s.recon.cameras.size(); ++i) {
            CameraImage& c = s.recon.cameras[i];
            c.hasGeo = true;
            c.gpsInlierProbability = 1.0;
            c.xyzPos = s.truth.cameras[i].xyzOutputPos();
        }
        PointTrackControlVector none;
        const Param param = paramWithoutBundle();
        ProcCoordConverter conv;
        ScaleConstraintVector scales;
        OrientationConstraintVector orients;
        GCPProcessing gcp(param, conv, s.recon.cameras, s.recon.tracks, none, scales, orients);
        const Eigen::Vector3d before = s.recon.cameras[0].xyzOutputPos();
        const bool moved = gcp.transformGeoReference(mode);
        EXPECT_EQ(moved, mode == GCPProcessing::Reoptimize);
        const Eigen::Vector3d expected = moved ? s.truth.cameras[0].xyzOutputPos() : before;
        EXPECT_LT((s.recon.cameras[0].xyzOutputPos() - expected).norm(), 1e-6);
    }
}

TEST(GCPProcessing, BundleIterationsFollowTheCalibratedCameras)
{
    EXPECT_EQ(GCPProcessing::bundleIterations(1), 40);
    EXPECT_EQ(GCPProcessing::bundleIterations(199), 20);
    EXPECT_EQ(GCPProcessing::bundleIterations(363), 10);
}

TEST(GCPProcessing, LogLinesCompareSurveyedAndComputedPositions)
{
    GcpScene s = makeGcpScene(0.0);
    ProcCoordConverter conv;
    CameraImageVector& cams = s.recon.cameras;
    cams[0].hasGeo = true;
    cams[0].xyzPos = cams[0].xyzOutputPos() + Eigen::Vector3d(1, 2, 3);
    cams[1].hasGeo = true;
    cams[1].isCal = false;
    PointTrackControlVector gcps = s.gcps;
    gcps.controlPoints[0].p3 = gcps.controlPoints[0].xyz - Eigen::Vector3d(0.5, 0, 0);
    gcps.controlPoints[1].type = MANUAL_TIE_POINT;
    gcps.controlPoints[2].projected3dPosition = false;
    LogCapture log;
    gcpProcessingLog::cameraLogOutput(cams, conv);
    gcpProcessingLog::gcpLogOutput1(gcps, conv);
    gcpProcessingLog::gcpLogOutput2(cams, gcps, conv);
    EXPECT_TRUE(log.hasPart(log::info, "xyzProc (as out) "));
    EXPECT_EQ(countPart(log, log::info, "> xyzoutT "), 2);
    EXPECT_EQ(countPart(log, log::info, "3D error "), 1 + 2 * 3); // one camera, three GCPs twice
    EXPECT_TRUE(log.has(log::info, "GCP <G0> 3D error 0.5 0 0"));
    EXPECT_FALSE(log.hasPart(log::info, "GCP <G1> 3D error"));
    EXPECT_FALSE(log.hasPart(log::info, "GCP <G2>"));
    EXPECT_EQ(countPart(log, log::debug, " clicked in cam "),
              static_cast<int>(gcps.controlPoints[0].points.size() + gcps.controlPoints[3].points.size() +
                               gcps.controlPoints[4].points.size()));
}

// Block files are georeferenced side by side and rewritten whole, with the
// result as their flag; small or unreadable blocks keep their files; a single
// block file of a project without a standard rig is left to the in-memory
// georeferencing.
TEST(GCPProcessing, BlockFilesAreGeoreferencedInPlace)
{
    GcpScene s = makeGcpScene(0.3);
    const QString dir = velkad::test::tempDir();
    const QString a = dir + QStringLiteral("/block_0.zrdrec"), b = dir + QStringLiteral("/block_1.zrdrec"),
                  small = dir + QStringLiteral("/block_2.zrdrec"), missing = dir + QStringLiteral("/none.zrdrec");
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(a, s.recon.cameras, s.recon.tracks, s.gcps, false, {}));
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(b, s.recon.cameras, s.recon.tracks, s.gcps, false, {}));
    auto tiny = s.recon.tracks;
    tiny.tracks.resize(19);
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(small, s.recon.cameras, tiny, s.gcps, false, {}));
    const QByteArray smallBefore = velkad::test::fileBytes(small);
    const QByteArray aBefore = velkad::test::fileBytes(a);

    const Param param = paramWithoutBundle();
    ProcCoordConverter conv;
    ScaleConstraintVector scales;
    OrientationConstraintVector orients;
    CameraImageVector cams;
    PointTrackVector tracks;
    PointTrackControlVector controls;
    GCPProcessing gcp(param, conv, cams, tracks, controls, scales, orients);

    EXPECT_FALSE(gcp.transformGeoReferenceClusters(QStringList{a}));
    EXPECT_EQ(velkad::test::fileBytes(a), aBefore);
    EXPECT_TRUE(gcp.transformGeoReferenceClusters(QStringList{}));

    LogCapture log(log::info);
    EXPECT_TRUE(gcp.transformGeoReferenceClusters(QStringList{a, b, small, missing}));
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Block %1 has: 19 tracks.").arg(small)));
    EXPECT_TRUE(log.hasPart(log::info, QStringLiteral("Block %1 has: 0 tracks.").arg(missing)));
    EXPECT_EQ(velkad::test::fileBytes(small), smallBefore);
    EXPECT_FALSE(QFileInfo::exists(missing));
    for (const QString& path : {a, b}) {
        CameraImageVector c;
        PointTrackVector t;
        PointTrackControlVector g;
        cluster_info_t header;
        ASSERT_TRUE(InitialProcessing::readCameraTracks(path, c, t, g, header));
        EXPECT_TRUE(header.georeferenced) << path.toStdString();
        ASSERT_EQ(c.size(), s.truth.cameras.size());
        for (std::size_t i = 0; i < c.size(); ++i)
            EXPECT_LT((c[i].calibCamera->ext().c - s.truth.cameras[i].calibCamera->ext().c).norm(), 0.5)
                << path.toStdString() << " camera " << i;
    }
}
