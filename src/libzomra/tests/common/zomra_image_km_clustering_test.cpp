// Capacity-limited k-means of image positions and the overlap between the
// groups.

#include "libzomra/common/zomra_image_km_clustering.h"
#include <velkad/test/LogCapture.h>

#include <zomra/log/Log.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

using namespace zomra;

namespace {

using velkad::test::LogCapture;

geo::CoordSystem metricSystem()
{
    geo::CoordSystem cs;
    cs.setArbitraryCS();
    return cs;
}

std::vector<InputImage> imagesAt(const std::vector<Eigen::Vector2d>& xy)
{
    std::vector<InputImage> images(xy.size());
    for (size_t i = 0; i < xy.size(); ++i)
        images[i].geo.xyz = Eigen::Vector3d(xy[i].x(), xy[i].y(), 100.0);
    return images;
}

// n positions around a centre, a metre apart on a small grid.
std::vector<Eigen::Vector2d> blob(const Eigen::Vector2d& centre, int n)
{
    std::vector<Eigen::Vector2d> out;
    for (int i = 0; i < n; ++i)
        out.push_back(centre + Eigen::Vector2d(i % 4, i / 4));
    return out;
}

std::vector<size_t> allIndices(size_t n)
{
    std::vector<size_t> v(n);
    std::iota(v.begin(), v.end(), size_t(0));
    return v;
}

} // namespace

TEST(ImageKMClustering, ClusterCountFollowsTheMaximumSize)
{
    std::vector<Eigen::Vector2d> xy;
    for (int i = 0; i < 10; ++i)
        xy.emplace_back(10.0 * i, 3.0 * i);
    const std::vector<InputImage> images = imagesAt(xy);

    const ImageKMClustering one(images, metricSystem(), 10);
    std::vector<std::vector<size_t>> groups;
    one.getImageClusters(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], allIndices(10)); // no overlap with one cluster

    // Maximum size 1: one cluster per position, centres left at (0, 0).
    const ImageKMClustering single(images, metricSystem(), 1);
    std::vector<km_cluster_t> clusters;
    EXPECT_TRUE(single.createClusters(allIndices(10), 1, clusters));
    ASSERT_EQ(clusters.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(clusters[i].points, std::vector<size_t>{i});
        EXPECT_EQ(clusters[i].mean, Eigen::Vector2d::Zero());
    }
}

TEST(ImageKMClustering, SeparatedBlobsStayTogetherWithinTheLimit)
{
    // 25 positions, maximum 10: three clusters.
    std::vector<Eigen::Vector2d> xy = blob({0.0, 0.0}, 10);
    for (const auto& p : blob({500.0, 0.0}, 10))
        xy.push_back(p);
    for (const auto& p : blob({0.0, 500.0}, 5))
        xy.push_back(p);
    const ImageKMClustering km(imagesAt(xy), metricSystem(), 10);

    std::vector<km_cluster_t> clusters;
    EXPECT_TRUE(km.createClusters(allIndices(25), 10, clusters));
    ASSERT_EQ(clusters.size(), 3u);
    std::multiset<std::set<size_t>> got;
    for (const km_cluster_t& c : clusters)
        got.insert(std::set<size_t>(c.points.begin(), c.points.end()));
    std::multiset<std::set<size_t>> want;
    for (const auto& range : {std::make_pair(0, 10), std::make_pair(10, 20), std::make_pair(20, 25)}) {
        std::set<size_t> s;
        for (int i = range.first; i < range.second; ++i)
            s.insert(static_cast<size_t>(i));
        want.insert(s);
    }
    EXPECT_EQ(got, want);

    // Every group of the constructor holds its cluster plus overlap taken
    // from the other clusters.
    std::vector<std::vector<size_t>> groups;
    km.getImageClusters(groups);
    ASSERT_EQ(groups.size(), 3u);
    std::set<size_t> covered;
    for (const auto& g : groups)
        covered.insert(g.begin(), g.end());
    EXPECT_EQ(covered.size(), 25u);
}

// When the converged centres pull more positions than the limit, the last
// assignment still hands the surplus to clusters with room.
TEST(ImageKMClustering, FinalAssignmentKeepsTheLimit)
{
    std::vector<Eigen::Vector2d> xy(7, Eigen::Vector2d(0.0, 0.0)); // seven images at one place
    for (int i = 0; i < 3; ++i)
        xy.emplace_back(1000.0 + i, 0.0);
    const ImageKMClustering km(imagesAt(xy), metricSystem(), 5);
    std::vector<km_cluster_t> clusters;
    km.createClusters(allIndices(10), 5, clusters);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].points.size() + clusters[1].points.size(), 10u);
    for (const km_cluster_t& c : clusters)
        EXPECT_LE(c.points.size(), 5u);
}

TEST(ImageKMClustering, MaximumSizeZeroIsRefused)
{
    LogCapture capture;
    const ImageKMClustering km(imagesAt(blob({0.0, 0.0}, 6)), metricSystem(), 0);
    std::vector<std::vector<size_t>> groups{{1}};
    km.getImageClusters(groups);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(capture.messages(log::warning).size(), 1);
    std::vector<km_cluster_t> clusters(2);
    EXPECT_FALSE(km.createClusters(allIndices(6), 0, clusters));
    EXPECT_TRUE(clusters.empty());

    const ImageKMClustering nothing(std::vector<InputImage>(), metricSystem(), 3);
    nothing.getImageClusters(groups);
    EXPECT_TRUE(groups.empty());
}

// A point on the bisector between two centres is a candidate at distance 0;
// the note about it goes to the debug log, never to standard output.
TEST(ImageKMClustering, PointOnTheBisector)
{
    const ImageKMClustering km(imagesAt({{5.0, 0.0}, {1.0, 0.0}, {12.0, 0.0}}), metricSystem(), 10);
    std::vector<km_cluster_t> clusters(2);
    clusters[0].mean = Eigen::Vector2d(0.0, 0.0);
    clusters[0].points = {0, 1};
    clusters[1].mean = Eigen::Vector2d(10.0, 0.0);
    clusters[1].points = {2};

    LogCapture capture;
    testing::internal::CaptureStdout();
    std::vector<point_cluster_dist_t> out;
    km.pointsNearestClusters(clusters, 0, 0, {1}, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(capture.has(log::debug, "negative dist 0"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].point, 0u);
    EXPECT_EQ(out[0].target, 1u);
    EXPECT_EQ(out[0].dist, 0u);
    EXPECT_EQ(out[1].dist, 4u); // 1 m from the centre, 4 m from the bisector

    // With a size limit nothing is proposed for a cluster within it.
    km.pointsNearestClusters(clusters, 5, 0, {}, out);
    EXPECT_TRUE(out.empty());
}

TEST(ImageKMClustering, OverlapPerTargetIsBounded)
{
    struct Case {
        const char* what;
        std::vector<size_t> dists;
        size_t added;
    };
    std::vector<size_t> equal(30, 100);
    std::vector<size_t> growing;
    for (size_t k = 0; k < 30; ++k)
        growing.push_back(100 + k);
    std::vector<size_t> plateau(10, 100);
    for (size_t k = 10; k < 30; ++k)
        plateau.push_back(100 + k);
    const Case cases[] = {
        {"all at one distance: at most 20", equal, 20},
        {"steady spread: the first six", growing, 6},
        {"first two equal: six, then only that distance", plateau, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<km_cluster_t> clusters(2);
        std::vector<point_cluster_dist_t> candidates;
        for (size_t k = 0; k < c.dists.size(); ++k) {
            clusters[0].points.push_back(100 + k);
            candidates.push_back({0, k, 1, c.dists[k]});
        }
        ImageKMClustering::addOverlapToNeighbours(clusters, 0, candidates);
        ASSERT_EQ(clusters[1].points.size(), c.added);
        for (size_t k = 0; k < c.added; ++k)
            EXPECT_EQ(clusters[1].points[k], 100 + k);
        EXPECT_EQ(clusters[0].points.size(), c.dists.size());
    }
}

TEST(ImageKMClustering, GeographicPositionsGoThroughUtm)
{
    std::vector<InputImage> images(5);
    for (size_t i = 0; i < images.size(); ++i) {
        const double lat = 55.70 + 0.001 * static_cast<double>(i);
        images[i].geo.gps = Eigen::Vector3d(50.0, lat, 13.19);
        images[i].geo.xyz = Eigen::Vector3d(lat, 13.19, 50.0);
    }
    images[2].geo = GeoData(); // no position: in no group
    geo::CoordSystem wgs84;
    wgs84.setWGS84();
    const ImageKMClustering km(images, wgs84, 2);
    ASSERT_EQ(km.positions().size(), 4u);
    EXPECT_EQ(km.imageIndices(), (std::vector<size_t>{0, 1, 3, 4}));
    // About 111 m per thousandth of a degree of latitude, in metres.
    EXPECT_NEAR((km.positions()[1] - km.positions()[0]).norm(), 111.3, 1.0);
    std::vector<std::vector<size_t>> groups;
    km.getImageClusters(groups);
    ASSERT_EQ(groups.size(), 2u);
    for (const auto& g : groups)
        EXPECT_EQ(std::count(g.begin(), g.end(), size_t(2)), 0);
}
