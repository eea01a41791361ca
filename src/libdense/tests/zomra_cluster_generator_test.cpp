#include <gtest/gtest.h>

#include "DenseBlockFixture.h"
#include "libdense/zomra_cluster_generator.h"
#include "libdense/zomra_dense_proc_params.h"

#include <velkad/test/LogCapture.h>

#include <omp.h>

#include <set>

using namespace zomra::dense;
using velkad::test::DenseBlock;
using velkad::test::LogCapture;

namespace {

DenseProcParams clusterParams(std::uint64_t maxPhotos, int minMatches = 3)
{
    zomra::DenseParams o;
    o.pclMinNoMatches = minMatches;
    DenseProcParams p(o);
    p.maxPhotosPerCluster = maxPhotos;
    p.maxCPUs = 2;
    return p;
}

struct Result
{
    bool ok = false;
    std::vector<std::vector<std::uint64_t>> cameras, tracks, neighbours;
};

Result runGenerator(const DenseProcParams& params, const DenseBlock& b)
{
    ClusterGenerator gen(params, b.cameras, *b.tracks, b.cameraIndices, b.trackIndices, "g");
    Result r;
    r.ok = zomra::Worker::manage(gen, "clusters", 1);
    if (!r.ok)
        return r;
    for (std::uint64_t k = 0; k < gen.getNoClusters(); ++k) {
        r.cameras.push_back(gen.getCameraIndices(k));
        r.tracks.push_back(gen.getTrackIndices(k));
        r.neighbours.push_back(gen.getClusterIndices(k));
    }
    return r;
}

// A block of n cameras whose tracks are given as camera lists, each
// repeated `times`.
struct TrackSpec
{
    std::vector<unsigned char> cameras;
    int times;
};

std::unique_ptr<DenseBlock> smallBlock(std::uint64_t n, const std::vector<TrackSpec>& specs)
{
    auto b = std::make_unique<DenseBlock>();
    for (std::uint64_t i = 0; i < n; ++i) {
        b->cameras.emplace_back(b->masks, i, nullptr, nullptr, nullptr, QString(), QStringLiteral("g"), true);
        b->cameraIndices.push_back(i);
    }
    b->tracks = makeDenseTrackVector(n);
    for (const TrackSpec& s : specs)
        for (int k = 0; k < s.times; ++k) {
            b->trackIndices.push_back(b->tracks->getNoPoints());
            b->tracks->addTrack<unsigned char>(Eigen::Vector3f::Zero(), s.cameras);
        }
    return b;
}

} // namespace

TEST(ClusterGenerator, LargeBlockGivesBoundedCoveringDeterministicClusters)
{
    const auto block = velkad::test::makeDenseBlock(); // 20 x 10 cameras
    const DenseProcParams params = clusterParams(30);
    const Result first = runGenerator(params, *block);
    ASSERT_TRUE(first.ok);
    ASSERT_GT(first.cameras.size(), 1u);

    std::set<std::uint64_t> covered;
    for (std::size_t k = 0; k < first.cameras.size(); ++k) {
        const auto& cams = first.cameras[k];
        EXPECT_LE(cams.size(), params.maxPhotosPerCluster) << k;
        EXPECT_GE(cams.size(), std::size_t(params.pclMinNoMatches)) << k;
        covered.insert(cams.begin(), cams.end());
        // Neighbour lists are symmetric and never name the cluster itself.
        for (std::uint64_t j : first.neighbours[k]) {
            EXPECT_NE(j, k);
            const auto& back = first.neighbours[j];
            EXPECT_TRUE(std::find(back.begin(), back.end(), k) != back.end()) << k << " " << j;
        }
    }
    EXPECT_EQ(covered.size(), block->cameras.size()); // every camera is in a cluster

    // Every track seen by a cluster's camera belongs to that cluster.
    const auto& tracks = dynamic_cast<const DenseTrackVectorT<unsigned char>&>(*block->tracks);
    for (std::size_t k = 0; k < first.cameras.size(); ++k) {
        const std::set<std::uint64_t> cams(first.cameras[k].begin(), first.cameras[k].end());
        const std::set<std::uint64_t> own(first.tracks[k].begin(), first.tracks[k].end());
        for (std::uint64_t t = 0; t < tracks.getNoPoints(); ++t) {
            bool sees = false;
            for (std::uint64_t p = 0; p < tracks.noCameras(t); ++p)
                sees = sees || cams.count(tracks.cameras(t)[p]) > 0;
            ASSERT_EQ(sees, own.count(t) > 0) << "cluster " << k << " track " << t;
        }
    }

    // The same clusters on every run, whatever the number of threads.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const Result single = runGenerator(params, *block);
    omp_set_num_threads(std::max(threads, 3));
    const Result many = runGenerator(params, *block);
    omp_set_num_threads(threads);
    for (const Result* again : {&single, &many}) {
        ASSERT_TRUE(again->ok);
        EXPECT_EQ(again->cameras, first.cameras);
        EXPECT_EQ(again->tracks, first.tracks);
        EXPECT_EQ(again->neighbours, first.neighbours);
    }
}

TEST(ClusterGenerator, PairScoresAndLinks)
{
    // Cameras 0 and 1 share 10 tracks (5 of two cameras, 5 of four, two of
    // which lie outside the block); 2 and 3 share only 9; camera 4 shares
    // nothing.
    auto b = smallBlock(7, {{{0, 1}, 5}, {{0, 5, 1, 6}, 5}, {{2, 3}, 9}, {{4}, 3}});
    b->cameraIndices = {0, 1, 2, 3, 4};
    const DenseProcParams params = clusterParams(10, 2);
    ClusterGenerator gen(params, b->cameras, *b->tracks, b->cameraIndices, b->trackIndices, "g");
    ASSERT_TRUE(gen.computeScores());
    EXPECT_EQ(gen.sharedTracks()(0, 1), 10);
    EXPECT_EQ(gen.sharedTracks()(1, 0), 10);
    EXPECT_FLOAT_EQ(gen.pairScores()(0, 1), (5 * 1.0f + 5 * (1.0f / 3.0f)) / 10.0f);
    EXPECT_EQ(gen.sharedTracks()(2, 3), 0); // 9 shared tracks: no link
    EXPECT_EQ(gen.pairScores()(2, 3), 0.0f);
    EXPECT_EQ(gen.linkCounts(), (std::vector<std::int32_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(gen.getNoValidCameras(), 2u);

    // Both valid cameras fit one cluster; the unlinked cameras are in none.
    LogCapture log(zomra::log::debug);
    for (unsigned long step = 1; step <= 5; ++step)
        ASSERT_TRUE(gen.do_step(step)) << step;
    ASSERT_EQ(gen.getNoClusters(), 1u);
    EXPECT_EQ(gen.getCameraIndices(0), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(gen.getClusterIndices(0).empty());
    EXPECT_EQ(gen.getTrackIndices(0).size(), 10u);
    const QStringList lines = log.messages(zomra::log::debug);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString(); // steps 2 to 4 return at once
    EXPECT_TRUE(lines[0].startsWith("Finalizing 1 clusters done in "));
    EXPECT_FALSE(gen.do_step(6));
}

TEST(ClusterGenerator, RefusedInputs)
{
    auto b = smallBlock(4, {{{0, 1}, 10}, {{2, 3}, 10}});
    const DenseProcParams params = clusterParams(10, 3);
    {
        // Two valid cameras are fewer than three matches need.
        std::vector<std::uint64_t> cams = {0, 1};
        ClusterGenerator gen(params, b->cameras, *b->tracks, cams, b->trackIndices, "g");
        LogCapture log(zomra::log::error);
        EXPECT_FALSE(zomra::Worker::manage(gen, "clusters", 1));
        EXPECT_TRUE(log.has(zomra::log::error, "Cluster generator: not enough initial valid cameras !"));
    }
    for (const auto& [cams, tracks] :
         {std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>{{0, 1, 4}, {0}},
          std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>{{0, 1, 2}, {0, 20}}}) {
        // A camera or track the project does not have is refused, not read.
        ClusterGenerator gen(params, b->cameras, *b->tracks, cams, tracks, "g");
        LogCapture log(zomra::log::error);
        EXPECT_FALSE(gen.computeScores());
        EXPECT_EQ(log.atLeast(zomra::log::error), 1);
    }
    {
        // Tracks of another index width than the camera count asks for.
        DenseTrackVectorT<unsigned short> wide;
        wide.addTrack<unsigned short>(Eigen::Vector3f::Zero(), {0, 1});
        std::vector<std::uint64_t> cams = {0, 1}, tracks = {0};
        ClusterGenerator gen(params, b->cameras, wide, cams, tracks, "g");
        LogCapture log(zomra::log::error);
        EXPECT_FALSE(gen.computeScores());
        EXPECT_EQ(log.atLeast(zomra::log::error), 1);
    }
}

namespace {

// Cameras 0-1, 2-3 and 4-5 linked in pairs, nothing else.
std::unique_ptr<DenseBlock> pairsBlock()
{
    return smallBlock(6, {{{0, 1}, 10}, {{2, 3}, 10}, {{4, 5}, 10}});
}

} // namespace

TEST(ClusterGenerator, MoveWithoutACameraToTakeInIsRejected)
{
    auto b = pairsBlock();
    const DenseProcParams params = clusterParams(3, 2);
    ClusterGenerator gen(params, b->cameras, *b->tracks, b->cameraIndices, b->trackIndices, "g");
    ASSERT_TRUE(gen.computeScores());
    std::vector<CameraVector> list(2, CameraVector(6));
    for (std::uint64_t c : {0, 1, 2})
        gen.addCamera(list[0], c);
    for (std::uint64_t c : {2, 3})
        gen.addCamera(list[1], c);
    CameraVector coverage(6);
    coverage.merge(list);
    std::vector<float> weights(6, 0.0f);

    // r1 = 0.5 draws camera 2 (weights 1, 1, 4, 1, 0, 0), r2 = 0 the first
    // cluster. What is left of it, {0, 1}, is linked to no camera outside
    // it: nothing can be taken in, and the list stays as it was instead of
    // taking in the last camera of the block.
    const auto same = gen.generateCandidate(list, coverage, weights, 0.5f, 0.0f, 0.5f);
    ASSERT_EQ(same.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k)
        for (std::uint64_t i = 0; i < 6; ++i) {
            EXPECT_EQ(same[k].getCamera(i), list[k].getCamera(i)) << k << " " << i;
            EXPECT_EQ(same[k].getNoLinks(i), list[k].getNoLinks(i)) << k << " " << i;
        }

    // A move that has a camera to take in: camera 2 out of the second
    // cluster; 2 is the only camera linked to what is left, {3}.
    const auto moved = gen.generateCandidate(list, coverage, weights, 0.5f, 0.99f, 0.5f);
    EXPECT_EQ(moved[1].getCamera(2), 1);
    EXPECT_EQ(moved[1].getNoUniqueCameras(), 2u);
    EXPECT_EQ(moved[0].getNoUniqueCameras(), 3u);
}

TEST(ClusterGenerator, AnnealingTerms)
{
    auto b = pairsBlock();
    const DenseProcParams params = clusterParams(2, 2);
    ClusterGenerator gen(params, b->cameras, *b->tracks, b->cameraIndices, b->trackIndices, "g");
    ASSERT_TRUE(gen.computeScores());
    // Perfect clusters: full cover, every membership linked, every possible
    // link realised.
    std::vector<CameraVector> list(3, CameraVector(6));
    for (std::uint64_t k = 0; k < 3; ++k) {
        gen.addCamera(list[k], 2 * k);
        gen.addCamera(list[k], 2 * k + 1);
    }
    CameraVector coverage(6);
    coverage.merge(list);
    EXPECT_EQ(gen.computeNoLinkedCameras(list), 6u);
    EXPECT_FLOAT_EQ(gen.computeNoLinks(list), 6.0f);
    EXPECT_FLOAT_EQ(gen.computeEnergy(list, coverage), 0.0f);

    // Cameras 4 and 5 uncovered, and camera 2 held without its link.
    std::vector<CameraVector> worse(2, CameraVector(6));
    gen.addCamera(worse[0], 0);
    gen.addCamera(worse[0], 1);
    gen.addCamera(worse[1], 2);
    gen.addCamera(worse[1], 0);
    CameraVector worseCover(6);
    worseCover.merge(worse);
    // cover 3/6, linkage 2 of 4 memberships, connectivity (1/2 + 1 + 0) / 6.
    EXPECT_FLOAT_EQ(gen.computeEnergy(worse, worseCover), 50.0f + 5.0f + (1.0f - 1.5f / 6.0f));

    EXPECT_FLOAT_EQ(gen.computeTemperature(0, 200000), 0.1f / 6.0f);
    EXPECT_FLOAT_EQ(gen.computeTemperature(100000, 200000), 0.1f / 6.0f * 0.25f);
    EXPECT_EQ(ClusterGenerator::computeProbability(1.0f, 0.5f, 0.01f), 1.0f);
    EXPECT_EQ(ClusterGenerator::computeProbability(1.0f, 1.0f, 0.01f), 1.0f);
    EXPECT_NEAR(ClusterGenerator::computeProbability(1.0f, 1.001f, 0.001f), std::exp(-1.0f), 1e-4);
}

TEST(ClusterGenerator, AnnealingKeepsClusterCountAndSizes)
{
    const auto block = velkad::test::makeDenseBlock({8, 4, 1.5, 1.2, 60, 3});
    const DenseProcParams params = clusterParams(10);
    ClusterGenerator gen(params, block->cameras, *block->tracks, block->cameraIndices, block->trackIndices, "g");
    for (unsigned long step = 0; step < 3; ++step)
        ASSERT_TRUE(gen.do_step(step)) << step;
    ASSERT_GT(gen.getNoClusters(), 1u);
    std::vector<std::uint64_t> sizes;
    for (const CameraVector& c : gen.clusters())
        sizes.push_back(c.getNoUniqueCameras());
    LogCapture log(zomra::log::debug);
    ASSERT_TRUE(gen.optimizeClusters());
    std::vector<std::uint64_t> after;
    for (const CameraVector& c : gen.clusters())
        after.push_back(c.getNoUniqueCameras());
    EXPECT_EQ(after, sizes);
    // The coverage vector is the merge of the clusters.
    CameraVector merged(gen.coverage().getNoCameras());
    merged.merge(gen.clusters());
    for (std::uint64_t i = 0; i < merged.getNoCameras(); ++i)
        EXPECT_EQ(gen.coverage().getCamera(i), merged.getCamera(i));
    const QStringList lines = log.messages(zomra::log::debug);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.front().startsWith("0 : ")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().startsWith("Optimizing " + QString::number(sizes.size()) + " clusters with "));
}
