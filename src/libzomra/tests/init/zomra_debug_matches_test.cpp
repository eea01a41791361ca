#include "libzomra/init/zomra_initial_processing.h"

#include "libzomra/feature/zomra_feature_set.h"
#include "libzomra/init/zomra_matchset.h"
#include "libzomra/params/zomra_param.h"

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
