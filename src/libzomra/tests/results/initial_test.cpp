#include "libzomra/results/initial.h"

#include "libzomra/init/zomra_calibration_covariance_data.h"

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/params/zomra_initial_params.h"
#include "libzomra/params/zomra_param_paths.h"
#include "libzomra/common/zomra_pcl_streamer.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/camera/CameraModels.h>
#include "ReportProject.h"

#include <velkad/test/LogCapture.h>

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/ServiceRecorders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <gtest/gtest.h>

using namespace zomra;
using velkad::test::fileText;
using velkad::test::ReportProject;

TEST(InitialResults, ProjectionMatricesAndPositionsReadBack)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    PointTrackControlVector gcps;
    ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));

    // Every projection matrix maps the true ground points onto their image
    // observations (within the synthetic image noise).
    const QStringList lines = fileText(paramsPmatrixPath(p.param)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(p.block.cameras.size()));
    std::vector<Eigen::Matrix<double, 3, 4>> P(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(f.size(), 13);
        EXPECT_EQ(f[0], p.block.cameras[std::size_t(i)].fileName);
        for (int k = 0; k < 12; ++k)
            P[std::size_t(i)](k / 4, k % 4) = f[k + 1].toDouble();
    }
    int checked = 0;
    for (std::size_t t = 0; t < p.block.tracks.tracks.size(); ++t)
        for (const auto& obs : p.block.tracks.tracks[t].points) {
            const Eigen::Vector3d x = P[std::size_t(obs.cam)] * p.block.truePoints[t].homogeneous();
            EXPECT_LT((x.hnormalized() - obs.p2).norm(), 3.0);
            ++checked;
        }
    EXPECT_GT(checked, 100);

    const QStringList positions = fileText(paramsImagePosPath(p.param)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(positions.size(), int(p.block.cameras.size()));
    const QStringList first = positions[0].split(',');
    ASSERT_EQ(first.size(), 4);
    Eigen::Vector3d out;
    p.converter.proc2out(p.block.cameras[0].calibCamera->ext().c, out);
    EXPECT_NEAR(first[1].toDouble(), out.x(), 1e-5);
    EXPECT_NEAR(first[3].toDouble(), out.z(), 1e-5);

    // Tie points: one camera block per calibrated image, flagged tracks
    // numbered from 1001 without gaps.
    const QString bingo = fileText(paramsTpBingoPath(p.param));
    EXPECT_EQ(bingo.count("-99\n"), int(p.block.cameras.size()));
    EXPECT_TRUE(bingo.startsWith("img_0\n") || bingo.startsWith("img_0 H_"));
    EXPECT_TRUE(bingo.contains("\n1001 "));
    EXPECT_EQ(fileText(paramsSSKphotoPath(p.param)).count("begin photo_measurements"), int(p.block.cameras.size()));
    EXPECT_TRUE(QFile::exists(paramsMetriccalPath(p.param)));
}

TEST(InitialResults, InteriorFilesAndTiePointCloudsReadBack)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    // A model with distortion; its interior files give the focal length in mm.
    auto model = std::make_shared<PerspectiveCamera5>(1000.0, 1000.0, 750.0, 0.01, 0.0, 0.0, 0.0, 0.0, 2000, 1500);
    model->setPixelSizeUm(4.0);
    model->setCameraIndex(0);
    for (auto& c : p.block.cameras.cameras)
        c.calibCamera->setModel(model);
    PointTrackControlVector gcps;
    ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));
    const QString cam = fileText(paramsInternalsPath(p.param));
    const int focal = cam.indexOf("\nFOCAL ");
    ASSERT_GE(focal, 0);
    EXPECT_NEAR(cam.mid(focal + 7, 30).section('\n', 0, 0).toDouble(), 4.0, 1e-9); // 1000 px of 4 um
    EXPECT_TRUE(fileText(paramsZRDInternalsPath(p.param)).contains("\nK1 0.01"));
    EXPECT_EQ(fileText(paramsMetriccalPath(p.param)).count("\n0 0 1\n"), int(p.block.cameras.size()));

    ASSERT_TRUE(saveTracks(p.param, p.converter, p.block.tracks));
    std::size_t seenThrice = 0;
    for (const auto& t : p.block.tracks.tracks)
        seenThrice += t.points.size() >= 3;
    for (const auto& [minImages, expected] : {std::pair<int, std::size_t>{2, p.block.tracks.tracks.size()}, {3, seenThrice}}) {
        std::vector<Eigen::Vector3d> points;
        io::PCLReader reader;
        reader.setPoints(points);
        ASSERT_TRUE(reader.load(resultsTracksLASPath(p.param, std::uint64_t(minImages))));
        EXPECT_EQ(points.size(), expected) << minImages;
    }
}

TEST(InitialResults, ControlPointFilesOnlyFromThreePoints)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    PointTrackControlVector gcps;
    for (int i = 0; i < 3; ++i) {
        PointTrackControl g;
        g.label = QStringLiteral("g%1").arg(i);
        g.xyz = Eigen::Vector3d(10.0 * i, 5.0, 1.0);
        g.points.resize(i == 0 ? 1 : 2);
        g.points[0].cam = 0;
        if (i != 0)
            g.points[1].cam = 1;
        gcps.controlPoints.push_back(g);
        if (i == 1) {
            PointTrackControlVector two = gcps;
            ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, two));
            EXPECT_FALSE(QFile::exists(paramsGcpPath(p.param)));
        }
    }
    ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));
    EXPECT_EQ(fileText(paramsGcpPath(p.param)).split('\n', Qt::SkipEmptyParts).size(), 4);
    const QStringList measured = fileText(paramsMeasGcpPath(p.param)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(measured.size(), 3);
    EXPECT_EQ(measured[2].split("  ")[0].toDouble(), 20.0);
    // The point seen in one image has no estimated position.
    const QString estimated = fileText(paramsEstGcpPath(p.param));
    EXPECT_FALSE(estimated.contains("g0,"));
    EXPECT_TRUE(estimated.startsWith("g1, "));
}

TEST(InitialResults, UnwritableFilesAreLoggedAndReported)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    // A file where the parameter folder should be: nothing can be written.
    velkad::test::putText(p.param.workspaceDir() + "/site/1_initial/params", "blocked");
    velkad::test::LogCapture capture(log::error);
    PointTrackControlVector gcps;
    EXPECT_FALSE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));
    EXPECT_TRUE(capture.hasPart(log::error, "_pmatrix.txt"));
    EXPECT_TRUE(capture.hasPart(log::error, "_tp_bingo.txt"));
}

TEST(InitialResults, ExportOffWritesNothing)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    p.param.initial().exportCameraParamsAATBBA = false;
    PointTrackControlVector gcps;
    EXPECT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));
    EXPECT_FALSE(QFile::exists(paramsPmatrixPath(p.param)));
}

TEST(InitialResults, StopLeavesIncompleteTiePointFilesReported)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    QDir().mkpath(paramsDir(p.param));
    serviceProgress()->stop();
    velkad::test::LogCapture capture(log::error);
    EXPECT_FALSE(writeMatchesDistributed(p.param, p.block.cameras, p.block.tracks, PointTrackControlVector()));
    EXPECT_TRUE(capture.hasPart(log::error, "incomplete"));
}

TEST(InitialResults, SigmaColumnsComeFromTheAbsoluteCovarianceFile)
{
    servicetest::ScopedFreshServices fresh;
    ReportProject p;
    PointTrackControlVector gcps;

    // Without a covariance file every sigma is the -1 placeholder (angles in
    // degrees), and the missing file is logged.
    {
        velkad::test::LogCapture capture(log::info);
        ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));
        EXPECT_TRUE(capture.hasPart(log::info, "Reading covariance data for report failed: " +
                                                   resultsAbsoluteUncertaintiesPath(p.param)));
        const QStringList ext = fileText(paramsGeoCameraPath(p.param)).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(ext.size(), 2);
        EXPECT_TRUE(ext[1].endsWith(" -1.000000 -1.000000 -1.000000 -57.295780 -57.295780 -57.295780")) << ext[1].toStdString();
    }

    // Camera 1 gets position variances 0.04, 0.09, 0.16 and Euler-angle
    // variances of 1e-6 rad^2; camera 0 has no entry.
    calibrationUncertainties::CovarianceData data;
    Eigen::VectorXd diagonal(6);
    diagonal << 1e-6, 1e-6, 1e-6, 0.04, 0.09, 0.16;
    data.externals[1] = diagonal.asDiagonal();
    QDir().mkpath(QFileInfo(resultsAbsoluteUncertaintiesPath(p.param)).absolutePath());
    ASSERT_TRUE(calibrationUncertainties::writeCovarianceData(data, resultsAbsoluteUncertaintiesPath(p.param)));
    ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));

    const QStringList ext = fileText(paramsGeoCameraPath(p.param)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(ext.size(), int(p.block.cameras.size()) + 1);
    EXPECT_TRUE(ext[1].endsWith(" -1.000000 -1.000000 -1.000000 -57.295780 -57.295780 -57.295780"));
    const QStringList second = ext[2].split(' ');
    ASSERT_EQ(second.size(), 13);
    EXPECT_EQ(second.mid(7, 3), QStringList({"0.200000", "0.300000", "0.400000"}));
    // Near nadir the angle sigmas stay close to those of the Euler angles:
    // 0.001 rad = 0.0573 degrees.
    for (int k = 10; k < 13; ++k)
        EXPECT_NEAR(second[k].toDouble(), 0.0573, 0.01) << second[k].toStdString();

    const QStringList err = fileText(paramsGeoErrCameraPath(p.param)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(err.size(), ext.size());
    EXPECT_EQ(err[2].split(", ").mid(6, 3), QStringList({"0.200000", "0.300000", "0.400000"}));
    EXPECT_EQ(err[1].split(", ").mid(6, 3), QStringList({"-1.000000", "-1.000000", "-1.000000"}));

    // A damaged file counts as missing: placeholders, logged, export done.
    velkad::test::putFile(resultsAbsoluteUncertaintiesPath(p.param), QByteArray("\0\0\0\0\5", 5));
    velkad::test::LogCapture capture(log::info);
    ASSERT_TRUE(saveParameters(p.param, p.converter, p.block.cameras, p.block.tracks, gcps));
    EXPECT_TRUE(capture.hasPart(log::info, "Reading covariance data for report failed: "));
    EXPECT_TRUE(fileText(paramsGeoCameraPath(p.param)).split('\n')[2].endsWith("-57.295780"));
}
