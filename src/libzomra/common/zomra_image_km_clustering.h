#pragma once
// Capacity-limited k-means clustering of image positions, for splitting a
// project into spatial subprojects.
//
// The horizontal positions of the geolocated images (metres; geographic
// systems go through the UTM zone of the first usable image) are grouped
// into K = ceil(n / maxSize) clusters. Each step assigns every position to
// the nearest centre, hands the surplus of over-full clusters to the nearest
// clusters with room (by the distance to the perpendicular bisector between
// the two centres) and moves the centres; it stops when no centre moves by
// more than 0.1 or after m_maxSteps steps. The last assignment keeps the
// size limit as far as other clusters have room. Finally every cluster is
// widened by a band of up to 20 overlapping positions from each neighbouring
// cluster (neighbours by a Delaunay triangulation of the centres).
//
// The whole computation runs in the constructor; the object is read-only
// afterwards. Images without a usable position are in no group. One thread
// at a time.

#include <zomra/geo/CoordSystem.h>
#include <zomra/model/InputImage.h>

#include <Eigen/Core>

#include <cstddef>
#include <set>
#include <vector>

namespace zomra {

struct km_cluster_t
{
    Eigen::Vector2d mean{Eigen::Vector2d::Zero()}; // centre (x, y)
    std::vector<size_t> points;                    // indices into the position list
};

// A candidate move of one point of cluster `cluster` (at `point` in its
// list) to cluster `target`; `dist` is a whole-number distance.
struct point_cluster_dist_t
{
    size_t cluster;
    size_t point;
    size_t target;
    size_t dist;
};

struct dist_index_pair_t
{
    size_t dist;
    size_t index;
    bool operator<(const dist_index_pair_t& o) const { return dist < o.dist; }
};

class ImageKMClustering
{
public:
    static constexpr size_t m_maxSteps = 50;

    // Collects the positions of `images` (geotag positions in `cs`) and
    // clusters them into groups of at most maxSize. A maxSize below 1 is
    // refused with a warning: no cluster is made.
    ImageKMClustering(const std::vector<InputImage>& images, const geo::CoordSystem& cs, size_t maxSize);

    // One group per cluster: the input image indices of its points, in list
    // order. Overlap images appear in several groups.
    void getImageClusters(std::vector<std::vector<size_t>>& out) const;

    // The clustering of all positions followed by the overlap.
    void createClusters();
    // The capacity-limited k-means over `points` (position indices). False
    // when there is nothing to cluster, maxSize is 0, or it did not converge
    // within m_maxSteps (the last state is kept).
    bool createClusters(const std::vector<size_t>& points, size_t maxSize, std::vector<km_cluster_t>& clusters) const;
    // Every point to the cluster with the nearest mean (squared distance
    // rounded to whole numbers; ties to the lower index).
    void distributeClusterPoints(const std::vector<size_t>& points, std::vector<km_cluster_t>& clusters) const;
    // Candidate moves of the points of cluster `cluster` to the other
    // clusters (those in `candidates`, or all when it is empty; with
    // maxSize > 0 only clusters with room, and only when `cluster` is
    // over-full). One entry per point: its nearest candidate.
    void pointsNearestClusters(const std::vector<km_cluster_t>& clusters, size_t maxSize, size_t cluster,
                               const std::set<size_t>& candidates, std::vector<point_cluster_dist_t>& out) const;
    // Moves up to `extra` points of cluster j to their targets while those
    // hold fewer than maxSize points, nearest first; `extra` is decreased by
    // the number moved.
    static void moveExtraPoints(std::vector<km_cluster_t>& clusters, size_t maxSize, size_t j, size_t& extra,
                                std::vector<point_cluster_dist_t>& candidates);
    // Adds to every cluster the overlapping points of its neighbours.
    void addOverlap(std::vector<km_cluster_t>& clusters) const;
    // Adds the candidates of cluster j to their target clusters: at most 20
    // per target, fewer when the distances spread.
    static void addOverlapToNeighbours(std::vector<km_cluster_t>& clusters, size_t cluster,
                                       std::vector<point_cluster_dist_t>& candidates);
    // mean = average of the cluster's positions; (0, 0) when it is empty.
    void updateMeanPoint(km_cluster_t& cluster) const;

    const std::vector<km_cluster_t>& clusters() const { return m_clusters; }
    const std::vector<Eigen::Vector2d>& positions() const { return m_positions; }
    const std::vector<size_t>& imageIndices() const { return m_imageIndices; }

private:
    size_t m_maxSize;
    std::vector<Eigen::Vector2d> m_positions;
    std::vector<size_t> m_imageIndices;
    std::vector<km_cluster_t> m_clusters;
};

} // namespace zomra
