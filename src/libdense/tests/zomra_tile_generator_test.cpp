#include "libdense/tests/DenseFixtures.h"
#include "libdense/zomra_tile_generator.h"

#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

using zomra::dense::DensePointReader;
using zomra::dense::DensePoints;
using zomra::dense::TileGenerator;
using zomra::dense::TileRunSettings;
using zomra::dense::VisibilityReader;
using zomra::geom3d::TBox;

namespace {

TBox<float> makeBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    TBox<float> b;
    b.extend(Eigen::Vector3f(x0, y0, z0));
    b.extend(Eigen::Vector3f(x1, y1, z1));
    return b;
}

TileRunSettings settings(int maxRamMB)
{
    TileRunSettings s;
    s.projectName = "site";
    s.dataDir = velkad::test::tempPath("data") + "/";
    s.tempDir = velkad::test::tempPath("temp") + "/";
    QDir().mkpath(s.dataDir);
    QDir().mkpath(s.tempDir);
    s.maxCPUs = 1;
    s.maxRamMB = maxRamMB;
    s.avgMatchesPerTrack = 3;
    return s;
}

struct Part {
    DensePoints points;
    std::vector<std::uint8_t> counts;
    std::vector<std::uint8_t> cameras;
};

Part readPart(const TileRunSettings& s, const QString& group, std::uint64_t part)
{
    Part p;
    DensePointReader pr;
    EXPECT_TRUE(pr.open(s.rawPath(group, part))) << part;
    EXPECT_TRUE(pr.read(0, pr.size(), p.points));
    VisibilityReader vr;
    EXPECT_TRUE(vr.open(s.dataPath(group, part))) << part;
    EXPECT_TRUE(vr.read(0, vr.noInfos(), 0, p.counts, p.cameras));
    return p;
}

QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

} // namespace

TEST(TileRunSettingsTest, NamesFollowTheDensificationScheme)
{
    TileRunSettings s;
    s.projectName = "site";
    s.dataDir = "/d/";
    s.tempDir = "/t/";
    EXPECT_EQ(s.rawPath("group1", 0), "/d/site_group1_densified_point_cloud_part_1.zrb");
    EXPECT_EQ(s.dataPath("group1", TileRunSettings::noIndex), "/d/site_group1_densification_data.zrb");
    EXPECT_EQ(s.rawPath("", TileRunSettings::noIndex), "/d/site_densified_point_cloud.zrb");
    EXPECT_EQ(s.tileRawPath("group1", 4, 0), "/t/site_group1_raw_part_5_1.tmp");
    EXPECT_EQ(s.tileDataPath("g", 0, 9), "/t/site_g_data_part_1_10.tmp");
    EXPECT_EQ(s.clusterRawPath("g", 2), "/t/site_g_raw_part_3.tmp");
    EXPECT_EQ(s.clusterDataPath("g", 0), "/t/site_g_data_part_1.tmp");
}

TEST(TileGeneratorTest, LayoutUsesTheRealExtentsAndGuardsDegenerateBoxes)
{
    TileGenerator::Layout l;
    const std::uint64_t cap = TileGenerator::kMaxTilePoints;

    // Up to the cap: one tile, whatever the box.
    ASSERT_TRUE(TileGenerator::computeLayout(cap, makeBox(0, 0, 0, 100, 100, 10), cap, l));
    EXPECT_EQ(l.noTiles, 1u);
    EXPECT_EQ(l.tileOf(makeBox(0, 0, 0, 100, 100, 10), Eigen::Vector3f(100, 100, 10)), 0);

    // 40 million points over 100 x 100 x 10: h = 2, tiles of 50, 3 x 3 x 1.
    // A point near the maximum corner lies in the middle tile, not in tile 0,
    // so the points spread over four tiles instead of one.
    const TBox<float> box = makeBox(0, 0, 0, 100, 100, 10);
    ASSERT_TRUE(TileGenerator::computeLayout(40000000, box, cap, l));
    EXPECT_FLOAT_EQ(l.tileSize, 50.0f);
    EXPECT_EQ(l.countY, 3);
    EXPECT_EQ(l.countX, 3);
    EXPECT_EQ(l.countZ, 1);
    EXPECT_EQ(l.noTiles, 9u);
    EXPECT_EQ(l.tileOf(box, Eigen::Vector3f(0, 0, 0)), 0);
    EXPECT_EQ(l.tileOf(box, Eigen::Vector3f(99.9f, 10, 5)), 1);
    EXPECT_EQ(l.tileOf(box, Eigen::Vector3f(10, 99.9f, 5)), 3);
    EXPECT_EQ(l.tileOf(box, Eigen::Vector3f(99.9f, 99.9f, 5)), 4);
    EXPECT_EQ(l.tileOf(box, Eigen::Vector3f(1e9f, 1e9f, -1e9f)), 8);          // clamped into the border
    EXPECT_EQ(l.tileOf(box, Eigen::Vector3f(std::nanf(""), 0, 0)), 0);       // NaN is clamped too

    // A box without extent in x and y tiles along z instead of dividing by 0.
    const TBox<float> column = makeBox(5, 5, 0, 5, 5, 90);
    ASSERT_TRUE(TileGenerator::computeLayout(3 * (cap + 1), column, cap, l));
    EXPECT_FLOAT_EQ(l.tileSize, 22.5f);
    EXPECT_EQ(l.countX, 1);
    EXPECT_EQ(l.countY, 1);
    EXPECT_EQ(l.countZ, 5);
    EXPECT_EQ(l.tileOf(column, Eigen::Vector3f(5, 5, 45)), 2);

    // All points at one position: one tile of size 0, no division.
    const TBox<float> dot = makeBox(1, 2, 3, 1, 2, 3);
    ASSERT_TRUE(TileGenerator::computeLayout(5 * cap, dot, cap, l));
    EXPECT_EQ(l.noTiles, 1u);
    EXPECT_EQ(l.tileOf(dot, Eigen::Vector3f(1, 2, 3)), 0);

    // A grid whose tile count does not fit a tile index is refused rather
    // than wrapped around.
    EXPECT_FALSE(TileGenerator::computeLayout(std::uint64_t(1) << 62, makeBox(0, 0, 0, 1e6f, 1e6f, 1e6f), 1, l));
}

TEST(TileGeneratorTest, SortsOneTileAndPermutesItsVisibility)
{
    const TileRunSettings s = settings(0);
    // Three points with counts 2, 1, 3 and cameras a b | c | d e f; sorting
    // by x, y, z puts the third first, then the first, then the second.
    DensePoints pts;
    pts.points = {Eigen::Vector3f(1, 0, 0), Eigen::Vector3f(2, 5, 5), Eigen::Vector3f(0, 5, 4)};
    pts.normals = {Eigen::Vector3f(1, 1, 1), Eigen::Vector3f(2, 2, 2), Eigen::Vector3f(3, 3, 3)};
    pts.colors = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    TBox<float> box;
    for (const auto& p : pts.points)
        box.extend(p);
    ASSERT_TRUE(zomra::dense::writeDensePointFile(s.clusterRawPath("g", 0), pts, box));
    ASSERT_TRUE(zomra::dense::writeVisibilityFile<std::uint8_t>(s.clusterDataPath("g", 0), {2, 1, 3},
                                                                {10, 11, 12, 13, 14, 15}));

    TileGenerator gen(s, "g", 20, 1, 3, box);
    ASSERT_TRUE(zomra::Worker::manage(gen, "Generating tiles", 1));
    EXPECT_EQ(gen.getNoTiles(), 1u);

    // One part: the names carry no part number.
    const Part p = readPart(s, "g", TileRunSettings::noIndex);
    ASSERT_EQ(p.points.size(), 3u);
    EXPECT_EQ(p.points.points[0], Eigen::Vector3f(0, 5, 4));
    EXPECT_EQ(p.points.points[1], Eigen::Vector3f(1, 0, 0));
    EXPECT_EQ(p.points.points[2], Eigen::Vector3f(2, 5, 5));
    EXPECT_EQ(p.points.normals[0], Eigen::Vector3f(3, 3, 3));
    EXPECT_EQ(p.points.colors[2], (zomra::color::rgb_t{2, 2, 2}));
    EXPECT_EQ(p.counts, (std::vector<std::uint8_t>{3, 2, 1}));
    EXPECT_EQ(p.cameras, (std::vector<std::uint8_t>{13, 14, 15, 10, 11, 12}));
    EXPECT_EQ(filesIn(s.dataDir),
              QStringList({"site_g_densification_data.zrb", "site_g_densified_point_cloud.zrb"}));
    EXPECT_TRUE(filesIn(s.tempDir).isEmpty());
}

TEST(TileGeneratorTest, KeepsEveryPointOnceUnderATightBudget)
{
    // 1 MB allows a few thousand points per tile; 90,000 points in three
    // clusters, half of them crowded into one corner, need a refined grid.
    const TileRunSettings s = settings(1);
    const std::uint64_t noCameras = 200, perCluster = 30000, noClusters = 3;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(0.0f, 100.0f), corner(0.0f, 5.0f), height(0.0f, 8.0f);
    TBox<float> box;
    for (std::uint64_t c = 0; c < noClusters; ++c) {
        auto position = [&](std::uint64_t id) {
            if (id % 2 == 0)
                return Eigen::Vector3f(corner(rng), corner(rng), height(rng));
            return Eigen::Vector3f(wide(rng), wide(rng), height(rng));
        };
        ASSERT_TRUE(velkad::test::writeSyntheticCluster<std::uint8_t>(s, "g", c, c * perCluster, perCluster,
                                                                      noCameras, position, box));
    }

    TileGenerator gen(s, "g", noCameras, noClusters, noClusters * perCluster, box);
    ASSERT_TRUE(zomra::Worker::manage(gen, "Generating tiles", 1));
    const std::uint64_t parts = gen.getNoTiles();
    ASSERT_GT(parts, 1u);
    EXPECT_LT(gen.maxTilePoints(), perCluster);

    std::vector<int> seen(static_cast<std::size_t>(noClusters * perCluster), 0);
    std::vector<std::uint8_t> expected;
    for (std::uint64_t k = 0; k < parts; ++k) {
        const Part p = readPart(s, "g", k);
        ASSERT_EQ(p.counts.size(), p.points.size());
        EXPECT_LE(p.points.size(), gen.maxTilePoints()) << "part " << k;
        std::size_t at = 0;
        for (std::size_t i = 0; i < p.points.size(); ++i) {
            if (i > 0) {
                const auto& a = p.points.points[i - 1];
                const auto& b = p.points.points[i];
                EXPECT_TRUE(a.x() < b.x() || (a.x() == b.x() && (a.y() < b.y() || (a.y() == b.y() && a.z() <= b.z()))));
            }
            const std::uint64_t id = velkad::test::syntheticId(p.points.normals[i]);
            ASSERT_LT(id, seen.size());
            ++seen[static_cast<std::size_t>(id)];
            velkad::test::syntheticCameras(id, noCameras, expected);
            ASSERT_EQ(p.counts[i], expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.cameras.begin() + static_cast<std::ptrdiff_t>(at)));
            at += expected.size();
        }
        EXPECT_EQ(at, p.cameras.size());
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(seen.size()));
    EXPECT_EQ(static_cast<std::uint64_t>(filesIn(s.dataDir).size()), 2 * parts);
    EXPECT_TRUE(filesIn(s.tempDir).isEmpty());
}

TEST(TileGeneratorTest, ATileWithoutCameraIndicesStillBecomesAPart)
{
    // Two tiles; the points of the second carry no camera at all. Both become
    // parts, and no point file is left behind under its tile number.
    const TileRunSettings s = settings(1);
    const std::uint64_t n = 20000;
    DensePoints pts;
    std::vector<std::uint8_t> counts, cameras;
    TBox<float> box;
    for (std::uint64_t i = 0; i < n; ++i) {
        const bool right = i % 2 == 1;
        pts.points.emplace_back(right ? 90.0f + (i % 7) : float(i % 7), float(i % 11), 0.0f);
        pts.normals.emplace_back(0.0f, float(i), 0.0f);
        pts.colors.push_back({});
        box.extend(pts.points.back());
        counts.push_back(right ? 0 : 1);
        if (!right)
            cameras.push_back(static_cast<std::uint8_t>(i % 5));
    }
    ASSERT_TRUE(zomra::dense::writeDensePointFile(s.clusterRawPath("g", 0), pts, box));
    ASSERT_TRUE(zomra::dense::writeVisibilityFile(s.clusterDataPath("g", 0), counts, cameras));

    TileGenerator gen(s, "g", 5, 1, n, box);
    ASSERT_TRUE(zomra::Worker::manage(gen, "Generating tiles", 1));
    const std::uint64_t parts = gen.getNoTiles();
    ASSERT_GE(parts, 2u);
    std::uint64_t total = 0, withoutCameras = 0;
    for (std::uint64_t k = 0; k < parts; ++k) {
        const Part p = readPart(s, "g", k);
        ASSERT_EQ(p.counts.size(), p.points.size());
        total += p.points.size();
        if (p.cameras.empty())
            withoutCameras += p.points.size();
    }
    EXPECT_EQ(total, n);
    EXPECT_EQ(withoutCameras, n / 2);
    EXPECT_EQ(static_cast<std::uint64_t>(filesIn(s.dataDir).size()), 2 * parts);
}

TEST(TileGeneratorTest, AFailedSortLeavesTheMergedTileIntact)
{
    const TileRunSettings s = settings(0);
    TBox<float> box;
    auto position = [](std::uint64_t id) { return Eigen::Vector3f(float(100 - id), 0.0f, 0.0f); };
    ASSERT_TRUE(velkad::test::writeSyntheticCluster<std::uint8_t>(s, "g", 0, 0, 50, 10, position, box));
    TileGenerator gen(s, "g", 10, 1, 50, box);
    unsigned long steps = 0;
    ASSERT_TRUE(gen.do_init(steps));
    ASSERT_TRUE(gen.computeIndices(0));
    ASSERT_TRUE(gen.createRawTiles(0));
    ASSERT_TRUE(gen.createDataTiles(0));
    ASSERT_TRUE(gen.mergeRawTiles(0));
    const QString tile = s.rawPath("g", 0);
    const QByteArray merged = velkad::test::fileBytes(tile);

    // Something in the way of the rewrite: the sort fails and the tile keeps
    // its merged content instead of being truncated.
    ASSERT_TRUE(QDir().mkpath(tile + ".part"));
    velkad::test::LogCapture log(zomra::log::level::error);
    EXPECT_FALSE(gen.sortRawTiles(0));
    EXPECT_EQ(log.count(zomra::log::level::error, "Failed to write " + tile), 1);
    EXPECT_EQ(velkad::test::fileBytes(tile), merged);
}

TEST(TileGeneratorTest, RefusesUnreadableOrMismatchedClusterFiles)
{
    const TileRunSettings s = settings(0);
    TBox<float> box = makeBox(0, 0, 0, 1, 1, 1);
    {
        // No cluster file: the first step fails before anything is deleted.
        TileGenerator gen(s, "g", 10, 1, 10, box);
        velkad::test::LogCapture log(zomra::log::level::error);
        EXPECT_FALSE(zomra::Worker::manage(gen, "Generating tiles", 1));
        EXPECT_EQ(log.count(zomra::log::level::error, "Failed to read " + s.clusterRawPath("g", 0)), 1);
    }
    {
        // A visibility file with fewer points than the point file is refused
        // instead of being read past its end.
        auto position = [](std::uint64_t id) { return Eigen::Vector3f(float(id), 0.0f, 0.0f); };
        TBox<float> b;
        ASSERT_TRUE(velkad::test::writeSyntheticCluster<std::uint8_t>(s, "g", 0, 0, 10, 10, position, b));
        ASSERT_TRUE(zomra::dense::writeVisibilityFile<std::uint8_t>(s.clusterDataPath("g", 0), {1, 1}, {0, 1}));
        TileGenerator gen(s, "g", 10, 1, 10, b);
        velkad::test::LogCapture log(zomra::log::level::error);
        EXPECT_FALSE(zomra::Worker::manage(gen, "Generating tiles", 1));
        EXPECT_EQ(log.count(zomra::log::level::error, "Invalid file " + s.clusterDataPath("g", 0)), 1);
    }
    {
        // Finalising a group without any point writes no part and fails.
        TileGenerator gen(s, "empty", 10, 0, 0, box);
        EXPECT_FALSE(zomra::Worker::manage(gen, "Generating tiles", 1));
        EXPECT_EQ(gen.getNoTiles(), 0u);
    }
}

TEST(TileGeneratorTest, VisibilityWidthFollowsTheCameraCount)
{
    const std::map<std::uint64_t, std::uint32_t> cases = {
        {1, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 4}, {4294967295ull, 4}, {4294967296ull, 0}};
    for (const auto& [cameras, width] : cases)
        EXPECT_EQ(zomra::dense::visibilityWidth(cameras), width) << cameras;
}
