#include "libzomra/init/zomra_camera_tracks.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "SyntheticBlock.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <QFile>

using zomra::cluster_info_t;
using zomra::InitialProcessing;
using zomra::PointTrackControlVector;
using zomra::PointTrackVector;
using velkad::test::makeSyntheticBlock;
using velkad::test::tempPath;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(CameraTracksFile, RoundTripWithBlockMembership)
{
    auto b = makeSyntheticBlock();
    b.cameras[0].setXyzPos(Eigen::Vector3d(1, 2, 3));
    b.cameras[0].gpsInlierProbability = 0.5;
    b.cameras[1].setXyzPos(Eigen::Vector3d(1, 2, 3));
    b.cameras[1].gpsInlierProbability = 0.1; // not above 0.1
    PointTrackControlVector gcps;
    gcps.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 0, "G"));
    auto tie = velkad::test::syntheticControlPoint(b, 1, "T");
    tie.type = zomra::MANUAL_TIE_POINT;
    gcps.controlPoints.push_back(tie);
    auto single = velkad::test::syntheticControlPoint(b, 2, "S");
    single.points.resize(1);
    gcps.controlPoints.push_back(single);

    std::vector<int> clusterIds(b.cameras.size(), 0);
    clusterIds[2] = -1;
    clusterIds[3] = -1;
    const QString path = tempPath("block_000.zrdrec");
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(path, b.cameras, b.tracks, gcps, true, clusterIds));
    EXPECT_TRUE(b.cameras[2].isCal); // the caller's cameras do not change

    cluster_info_t header;
    ASSERT_TRUE(InitialProcessing::readCameraTracksHeader(path, header));
    EXPECT_EQ(header.nrCameras, b.cameras.size() - 2);
    EXPECT_EQ(header.nrCamerasWithGeo, 1u);
    EXPECT_EQ(header.nrTracks, b.tracks.tracks.size());
    EXPECT_TRUE(header.georeferenced);

    zomra::CameraImageVector cams;
    PointTrackVector tracks;
    PointTrackControlVector points;
    cluster_info_t info;
    ASSERT_TRUE(InitialProcessing::readCameraTracks(path, cams, tracks, points, info));
    EXPECT_EQ(info.nrCameras, header.nrCameras);
    EXPECT_EQ(info.nrMtps, header.nrMtps);
    EXPECT_EQ(info.nrGcps3D, header.nrGcps3D);
    ASSERT_EQ(cams.size(), b.cameras.size());
    EXPECT_FALSE(cams[2].isCal);
    EXPECT_FALSE(cams[3].isCal);
    EXPECT_TRUE(cams[4].isCal);
    EXPECT_EQ(cams[4].calibCamera->ext().c, b.cameras[4].calibCamera->ext().c);
    ASSERT_EQ(tracks.tracks.size(), b.tracks.tracks.size());
    EXPECT_EQ(tracks.tracks[7].p3, b.tracks.tracks[7].p3);
    EXPECT_EQ(tracks.tracks[7].points.size(), b.tracks.tracks[7].points.size());
    EXPECT_EQ(tracks.tracks[7].points[1].p2, b.tracks.tracks[7].points[1].p2);
    ASSERT_EQ(points.controlPoints.size(), 3u);
    EXPECT_EQ(points.controlPoints[1].label, "T");
}

TEST(CameraTracksFile, HeaderCountsAndWidths)
{
    auto b = makeSyntheticBlock();
    PointTrackControlVector gcps;
    auto g = velkad::test::syntheticControlPoint(b, 0, "G");
    g.points.resize(2);
    gcps.controlPoints.push_back(g); // 3D GCP seen twice: counts as both
    auto one = g;
    one.label = "one";
    one.points.resize(1);
    gcps.controlPoints.push_back(one); // seen once: neither
    auto disabled = g;
    disabled.label = "disabled";
    gcps.controlPoints.push_back(disabled);
    auto cams = b.cameras;
    cams[static_cast<std::size_t>(disabled.points[1].cam)].enabled = 0; // also disables g's second mark
    const QString path = tempPath("counts.zrdrec");
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(path, cams, b.tracks, gcps, false, {}));
    cluster_info_t h;
    ASSERT_TRUE(InitialProcessing::readCameraTracksHeader(path, h));
    EXPECT_EQ(h.nrMtps, 0u);
    EXPECT_EQ(h.nrGcps3D, 0u);
    EXPECT_EQ(h.nrCameras, cams.size()); // the enabled state does not count here
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(path, b.cameras, b.tracks, gcps, false, {}));
    ASSERT_TRUE(InitialProcessing::readCameraTracksHeader(path, h));
    EXPECT_EQ(h.nrMtps, 2u);
    EXPECT_EQ(h.nrGcps3D, 2u);

    // Empty block: zeros but the track count. The 32-bit counts keep their
    // low bits, the track count all 64.
    cluster_info_t big;
    big.nrCameras = (std::uint64_t(1) << 32) + 5;
    big.nrTracks = (std::uint64_t(1) << 40) + 3;
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(path, zomra::CameraImageVector(), PointTrackVector(),
                                                     PointTrackControlVector(), big));
    ASSERT_TRUE(InitialProcessing::readCameraTracksHeader(path, h));
    EXPECT_EQ(h.nrCameras, 5u);
    EXPECT_EQ(h.nrTracks, big.nrTracks);
    EXPECT_EQ(fileBytes(path).left(25).size(), 25);
}

TEST(CameraTracksFile, DamagedFilesAndFailedWrites)
{
    const QString path = tempPath("short.zrdrec");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(24, '\1'));
    }
    velkad::test::LogCapture log(zomra::log::error);
    cluster_info_t h;
    EXPECT_FALSE(InitialProcessing::readCameraTracksHeader(path, h));
    zomra::CameraImageVector cams;
    PointTrackVector tracks;
    PointTrackControlVector gcps;
    EXPECT_FALSE(InitialProcessing::readCameraTracks(path, cams, tracks, gcps, h));
    EXPECT_EQ(log.count(zomra::log::error, "Unable to read camera tracks: invalid data file too small"), 2);
    EXPECT_FALSE(InitialProcessing::readCameraTracks(tempPath("missing.zrdrec"), cams, tracks, gcps, h));

    // A failure after the file was opened (here a control-point id the
    // file cannot hold) is reported and leaves the previous file in place.
    auto b = makeSyntheticBlock();
    const QString good = tempPath("good.zrdrec");
    ASSERT_TRUE(InitialProcessing::writeCameraTracks(good, b.cameras, b.tracks, gcps, false, {}));
    const QByteArray before = fileBytes(good);
    PointTrackControlVector bad;
    bad.controlPoints.push_back(velkad::test::syntheticControlPoint(b, 0, "X"));
    bad.controlPoints[0].id = (1ul << 33);
    EXPECT_FALSE(InitialProcessing::writeCameraTracks(good, b.cameras, b.tracks, bad, false, {}));
    EXPECT_TRUE(log.hasPart(zomra::log::error, "Unable to write camera tracks "));
    EXPECT_EQ(fileBytes(good), before);
}
