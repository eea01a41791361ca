#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/params/zomra_param.h"
#include "SyntheticBlock.h"

#include <zomra/framework/ServiceRecorders.h>

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QFile>

using zomra::InitialProcessing;

TEST(DebugMatchFiles, OneFilePerPairWithATwelveColumnHeader)
{
    const QString ws = velkad::test::tempPath("ws");
    ASSERT_TRUE(QDir().mkpath(ws));
    zomra::Param param(QStringLiteral("site"), ws);
    zomra::FeatureSet features;
    features.points2().resize(13);
    features.points3Hom().resize(13);
    features.points2()[3] = {Eigen::Vector3f(10.5f, 20.25f, 1.0f), Eigen::Vector3f(1, 2, 1)};
    features.points2()[12] = {Eigen::Vector3f(7.0f, 8.0f, 2.0f)};
    features.points3Hom()[3] = {Eigen::Vector3d(0.1, 0.2, 1.0), Eigen::Vector3d(0, 0, 1)};
    features.points3Hom()[12] = {Eigen::Vector3d(-0.5, 0.25, 1.0)};
    zomra::MatchSet matches;
    matches.pairs = {{3, 12}, {12, 3}};
    matches.processed = {true, true};
    matches.matches = {{zomra::DMatch(0, 0, 1.0f)}, {}};

    InitialProcessing::writeMatches(param, matches, features);

    const QString dir = param.workspaceDir() + "site_matches/";
    QFile f(dir + "binary_matches_pair_3_12.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].split(", ").size(), 12);
    EXPECT_EQ(lines[1], "0, 0, 10.5, 20.25, 7, 8, 0.1, 0.2, 1, -0.5, 0.25, 1");
    QFile empty(dir + "binary_matches_pair_12_3.csv");
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(empty.readAll()).count('\n'), 1);

    // A keypoint outside its list.
    matches.matches[0] = {zomra::DMatch(5, 0, 1.0f)};
    EXPECT_THROW(InitialProcessing::writeMatches(param, matches, features), std::out_of_range);
}

TEST(DebugMatchFiles, RaysComputedFromTheCamerasOfTheImages)
{
    zomra::servicetest::ScopedFreshServices fresh;
    const QString ws = velkad::test::tempPath("wsrays");
    QDir(ws).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(ws));
    zomra::Param param(QStringLiteral("site"), ws);
    velkad::test::SyntheticBlockOptions o;
    o.columns = 2;
    o.rows = 1;
    const auto b = velkad::test::makeSyntheticBlock(o); // focal 1000 px, principal point (1000, 750)
    zomra::FeatureSet features;
    features.paths() = QStringList{b.cameras[0].path, b.cameras[1].path, QStringLiteral("/no/camera.jpg")};
    features.points2() = {{Eigen::Vector3f(1100, 750, 1)}, {Eigen::Vector3f(1000, 850, 1)}, {Eigen::Vector3f(5, 5, 1)}};
    zomra::MatchSet matches;
    matches.pairs = {{0, 1}, {1, 2}};
    matches.processed = {true, true};
    matches.matches = {{zomra::DMatch(0, 0, 1.0f)}, {zomra::DMatch(0, 0, 1.0f)}};
    const QString dir = param.workspaceDir() + "site_matches/";

    // A stopped ray computation writes nothing.
    zomra::serviceProgress()->stop();
    velkad::test::LogCapture log;
    InitialProcessing::writeMatches(param, matches, features, b.cameras);
    EXPECT_TRUE(log.has(zomra::log::debug, "calculation homogeneous points failed: could not write matches"));
    EXPECT_FALSE(QDir(dir).exists());
    zomra::serviceProgress()->start();

    InitialProcessing::writeMatches(param, matches, features, b.cameras);
    ASSERT_EQ(features.points3Hom().size(), 3u);
    QFile f(dir + "binary_matches_pair_0_1.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList v = lines[1].split(", ");
    ASSERT_EQ(v.size(), 12);
    EXPECT_EQ(v.mid(0, 6).join(", "), "0, 0, 1100, 750, 1000, 850");
    // The rays point through the keypoints: (100, 0, 1000) and (0, 100, 1000).
    const double z0 = v[8].toDouble(), z1 = v[11].toDouble();
    ASSERT_NE(z0, 0.0);
    ASSERT_NE(z1, 0.0);
    EXPECT_NEAR(v[6].toDouble() / z0, 0.1, 1e-9);
    EXPECT_NEAR(v[7].toDouble() / z0, 0.0, 1e-9);
    EXPECT_NEAR(v[9].toDouble() / z1, 0.0, 1e-9);
    EXPECT_NEAR(v[10].toDouble() / z1, 0.1, 1e-9);

    // An image without a camera has zero rays.
    QFile g(dir + "binary_matches_pair_1_2.csv");
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(g.readAll()).trimmed();
    EXPECT_TRUE(text.endsWith(", 5, 5, 0, 0.099503719, 0.99503719, 0, 0, 0")) << text.toStdString();
}
