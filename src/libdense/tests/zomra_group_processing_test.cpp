#include <gtest/gtest.h>

#include "DenseBlockFixture.h"
#include "TrackStereo.h"

#include "libdense/zomra_dense_files.h"
#include "libdense/zomra_dense_proc_params.h"
#include "libdense/zomra_group_processing.h"
#include "libzomra/report/zomra_failure_message.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QFileInfo>

#include <numeric>

using namespace zomra::dense;
using velkad::test::DenseBlock;
using velkad::test::LogCapture;
using velkad::test::TrackStereo;

namespace {

DenseProcParams groupParams(std::uint64_t maxPhotos, int minMatches = 3)
{
    zomra::DenseParams o;
    o.pclMinNoMatches = minMatches;
    DenseProcParams p(o);
    p.projectName = "site";
    p.tempDir = velkad::test::tempPath("temp/");
    p.dataDir = velkad::test::tempPath("data/");
    QDir().mkpath(p.tempDir);
    QDir().mkpath(p.dataDir);
    p.maxPhotosPerCluster = maxPhotos;
    p.avgMatchesPerTrack = 4;
    p.maxCPUs = 2;
    return p;
}

struct IndexFile {
    std::vector<std::uint64_t> cameras, tracks, clusters;
};

IndexFile readIndex(const QString& path)
{
    IndexFile f;
    IdxStreamer s;
    EXPECT_TRUE(s.openRead(path)) << path.toStdString();
    s.readCameraIndices(f.cameras, 0, 0);
    s.readTrackIndices(f.tracks, 0, 0);
    s.readClusterIndices(f.clusters, 0, 0);
    return f;
}

// Two blocks of cameras that share no track: the first block's cameras
// 0 .. n-1, the second's n .. 2n-1, all in group "g".
std::unique_ptr<DenseBlock> twoBlocks(int columns, int rows)
{
    velkad::test::DenseBlockOptions o;
    o.columns = columns;
    o.rows = rows;
    o.pointsPerCell = 30;
    auto a = velkad::test::makeDenseBlock(o);
    const std::uint64_t n = a->cameras.size();
    auto b = std::make_unique<DenseBlock>();
    for (std::uint64_t i = 0; i < 2 * n; ++i) {
        b->cameras.emplace_back(b->masks, i, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), true);
        b->cameraIndices.push_back(i);
    }
    b->tracks = makeDenseTrackVector(2 * n);
    const auto& src = dynamic_cast<const DenseTrackVectorT<unsigned char>&>(*a->tracks);
    for (std::uint64_t shift : {std::uint64_t(0), n})
        for (std::uint64_t t = 0; t < src.getNoPoints(); ++t) {
            std::vector<unsigned char> cams(src.cameras(t), src.cameras(t) + src.noCameras(t));
            for (auto& c : cams)
                c = static_cast<unsigned char>(c + shift);
            b->trackIndices.push_back(b->tracks->getNoPoints());
            b->tracks->addTrack<unsigned char>(src.getPoint(t) + Eigen::Vector3f(float(shift) * 10.0f, 0, 0), cams);
        }
    return b;
}

} // namespace

TEST(GroupProcessing, GroupThatFitsIsOneClusterAndIsTiledIntoItsResult)
{
    velkad::test::DenseBlockOptions o;
    o.columns = 6;
    o.rows = 4;
    o.pointsPerCell = 20;
    auto b = velkad::test::makeDenseBlock(o);
    // A camera of the group that sees no track, one of another group that
    // sees every track, and an invalid one.
    b->cameras.emplace_back(b->masks, 24, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), true);
    b->cameras.emplace_back(b->masks, 25, nullptr, nullptr, nullptr, QString(), QStringLiteral("other"), true);
    b->cameras.emplace_back(b->masks, 26, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), false);
    auto tracks = makeDenseTrackVector(b->cameras.size());
    const auto& src = dynamic_cast<const DenseTrackVectorT<unsigned char>&>(*b->tracks);
    for (std::uint64_t t = 0; t < src.getNoPoints(); ++t) {
        std::vector<unsigned char> cams(src.cameras(t), src.cameras(t) + src.noCameras(t));
        cams.push_back(25);
        tracks->addTrack<unsigned char>(src.getPoint(t), cams);
    }
    tracks->addTrack<unsigned char>(Eigen::Vector3f(0, 0, 0), {25, 26}); // no camera of the group

    const DenseProcParams params = groupParams(200);
    InverseTransformLutMap tables;
    auto stereo = std::make_shared<TrackStereo>();
    GroupProcessing group(params, b->cameras, *tracks, tables, "g", stereo);
    ASSERT_TRUE(zomra::Worker::manage(group, "Processing group g", 1));

    EXPECT_EQ(group.getNoClusters(), 1u);
    const IndexFile idx = readIndex(params.clusterIndexPath("g", 0));
    std::vector<std::uint64_t> expectedCameras(24);
    std::iota(expectedCameras.begin(), expectedCameras.end(), 0);
    EXPECT_EQ(idx.cameras, expectedCameras); // not the trackless one, nor the other group's
    EXPECT_EQ(idx.tracks.size(), src.getNoPoints());
    EXPECT_TRUE(idx.clusters.empty());

    EXPECT_EQ(group.getNoPoints(), src.getNoPoints());
    EXPECT_TRUE(group.getBox().valid());
    DensePointReader reader;
    ASSERT_TRUE(reader.open(params.rawPath("g", kNoIndex)));
    EXPECT_EQ(reader.size(), src.getNoPoints());
    EXPECT_TRUE(QFileInfo::exists(params.dataPath("g", kNoIndex)));
    EXPECT_FALSE(QFileInfo::exists(params.clusterTexPath("g", 0)));
}

TEST(GroupProcessing, DisconnectedBlocksAreClusteredSeparatelyAndNumberedOnward)
{
    auto b = twoBlocks(8, 5);
    const std::uint64_t n = b->cameras.size() / 2;
    const DenseProcParams params = groupParams(20);
    InverseTransformLutMap tables;
    auto stereo = std::make_shared<TrackStereo>();
    LogCapture log;
    GroupProcessing group(params, b->cameras, *b->tracks, tables, "g", stereo);
    ASSERT_TRUE(group.createClusters());
    EXPECT_TRUE(log.has(zomra::log::debug, "2 blocks detected"));

    const std::uint64_t k = group.getNoClusters();
    ASSERT_GE(k, 4u);
    // The first block's clusters come first, then the second's; each
    // cluster stays within its block and names neighbours of its own block.
    std::uint64_t firstOfSecond = k;
    for (std::uint64_t c = 0; c < k; ++c) {
        const IndexFile idx = readIndex(params.clusterIndexPath("g", c));
        ASSERT_FALSE(idx.cameras.empty());
        EXPECT_LE(idx.cameras.size(), 20u);
        const bool second = idx.cameras.front() >= n;
        if (second && firstOfSecond == k)
            firstOfSecond = c;
        EXPECT_EQ(second, c >= firstOfSecond) << "cluster " << c;
        for (std::uint64_t cam : idx.cameras)
            EXPECT_EQ(cam >= n, second);
        for (std::uint64_t nb : idx.clusters) {
            EXPECT_LT(nb, k);
            EXPECT_EQ(nb >= firstOfSecond, second);
        }
    }
    EXPECT_GT(firstOfSecond, 0u);
    EXPECT_LT(firstOfSecond, k);
    EXPECT_FALSE(QFileInfo::exists(params.clusterIndexPath("g", k)));
}

TEST(GroupProcessing, BlocksBelowTheMinimumGiveNoClusterAndFail)
{
    // Pairs of cameras: every block has two cameras.
    DenseBlock b;
    for (std::uint64_t i = 0; i < 6; ++i)
        b.cameras.emplace_back(b.masks, i, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), true);
    b.tracks = makeDenseTrackVector(6);
    for (unsigned char c = 0; c < 6; c += 2)
        for (int t = 0; t < 20; ++t)
            b.tracks->addTrack<unsigned char>(Eigen::Vector3f(float(c), float(t), 0), {c, (unsigned char)(c + 1)});
    const DenseProcParams params = groupParams(1, 3);
    InverseTransformLutMap tables;
    GroupProcessing group(params, b.cameras, *b.tracks, tables, "g", std::make_shared<TrackStereo>());
    EXPECT_FALSE(group.createClusters());
    EXPECT_EQ(group.getNoClusters(), 0u);
}

TEST(GroupProcessing, EmptyClusterWarnsAndTheRestIsTiled)
{
    auto b = twoBlocks(8, 5);
    const DenseProcParams params = groupParams(20);
    InverseTransformLutMap tables;
    auto stereo = std::make_shared<TrackStereo>(std::set<std::uint64_t>{1});
    LogCapture log;
    GroupProcessing group(params, b->cameras, *b->tracks, tables, "g", stereo);
    ASSERT_TRUE(zomra::Worker::manage(group, "Processing group g", 1));
    EXPECT_TRUE(log.has(zomra::log::warning, "No dense points were created from cluster 1"));
    ASSERT_EQ(stereo->calls.size(), group.getNoClusters()); // every cluster, in order
    for (std::uint64_t i = 0; i < stereo->calls.size(); ++i)
        EXPECT_EQ(stereo->calls[i].second, i);

    // The tiles hold every point the other clusters produced.
    std::uint64_t total = 0;
    for (std::uint64_t part = 0;; ++part) {
        DensePointReader reader;
        if (!reader.open(params.rawPath("g", part)))
            break;
        total += reader.size();
    }
    if (total == 0) {
        DensePointReader reader;
        ASSERT_TRUE(reader.open(params.rawPath("g", kNoIndex)));
        total = reader.size();
    }
    EXPECT_EQ(total, group.getNoPoints());
    EXPECT_GT(total, 0u);
}

TEST(GroupProcessing, StereoMissingFromTheBuildStopsWithItsCodedFailure)
{
    auto b = velkad::test::makeDenseBlock({});
    const DenseProcParams params = groupParams(1000);
    InverseTransformLutMap tables;
    LogCapture log;
    GroupProcessing group(params, b->cameras, *b->tracks, tables, "g");
    EXPECT_FALSE(zomra::Worker::manage(group, "Processing group g", 1));
    EXPECT_EQ(group.step(), 1u); // the clusters were written, the stereo stopped the run
    EXPECT_TRUE(zomra::failure_message::message().contains("not available in this build"));
    EXPECT_FALSE(QFileInfo::exists(params.rawPath("g", kNoIndex)));
}
