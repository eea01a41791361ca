#include "libzomra/common/zomra_image_km_clustering.h"

#include <zomra/geom/Delaunay.h>
#include <zomra/log/Log.h>
#include <zomra/model/Validity.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace zomra {

namespace {

bool byDistance(const point_cluster_dist_t& a, const point_cluster_dist_t& b) { return a.dist < b.dist; }

// The first image with a usable WGS84 reference position: its GPS triple
// when the system is WGS84, else its geotag converted to WGS84.
bool referencePosition(const std::vector<InputImage>& images, const geo::CoordSystem& cs, bool wgs84,
                       Eigen::Vector3d& reference)
{
    for (const InputImage& image : images) {
        if (wgs84) {
            if (gpsValid(image.geo.gps)) {
                reference = image.geo.gps;
                return true;
            }
        } else if (xyzValid(image.geo.xyz) && cs.toWGS84(image.geo.xyz, reference)) {
            return true;
        }
    }
    return false;
}

} // namespace

ImageKMClustering::ImageKMClustering(const std::vector<InputImage>& images, const geo::CoordSystem& cs,
                                     size_t maxSize)
    : m_maxSize(maxSize)
{
    if (maxSize < 1) {
        // The cluster count divides by the size: there is no clustering.
        log_warning() << "Image clustering needs a maximum cluster size of at least 1";
        return;
    }
    if (cs.isGeogCS()) {
        const bool wgs84 = cs.isWGS84();
        Eigen::Vector3d reference;
        if (!referencePosition(images, cs, wgs84, reference))
            return;
        geo::CoordSystem utm(QStringLiteral("WGS84"), geo::VerticalDef(geo::AltGeoidHeight, 0.0));
        if (!utm.setUTM(reference, geo::VerticalDef(static_cast<geo::AltReference>(0), 0.0)))
            return;
        for (size_t i = 0; i < images.size(); ++i) {
            const GeoData& geo = images[i].geo;
            const bool valid = wgs84 ? gpsValid(geo.gps) : xyzValid(geo.xyz);
            Eigen::Vector3d p;
            if (valid && cs.toOtherCS(geo.xyz, p, utm)) {
                m_positions.emplace_back(p.x(), p.y());
                m_imageIndices.push_back(i);
            }
        }
    } else {
        const double factor = cs.linearUnitFactor();
        for (size_t i = 0; i < images.size(); ++i) {
            const Eigen::Vector3d& p = images[i].geo.xyz;
            if (xyzValid(p)) {
                m_positions.emplace_back(p.x() * factor, p.y() * factor);
                m_imageIndices.push_back(i);
            }
        }
    }
    createClusters();
}

void ImageKMClustering::getImageClusters(std::vector<std::vector<size_t>>& out) const
{
    out.assign(m_clusters.size(), std::vector<size_t>());
    for (size_t i = 0; i < m_clusters.size(); ++i)
        for (size_t p : m_clusters[i].points)
            out[i].push_back(m_imageIndices[p]);
}

void ImageKMClustering::createClusters()
{
    std::vector<size_t> all(m_positions.size());
    std::iota(all.begin(), all.end(), size_t(0));
    createClusters(all, m_maxSize, m_clusters);
    addOverlap(m_clusters);
}

bool ImageKMClustering::createClusters(const std::vector<size_t>& points, size_t maxSize,
                                       std::vector<km_cluster_t>& clusters) const
{
    clusters.clear();
    if (points.empty() || maxSize < 1)
        return false;
    const size_t k = (points.size() - 1) / maxSize + 1;
    clusters.resize(k);
    if (k == 1) {
        clusters[0].points = points;
        return true;
    }
    if (k == points.size()) {
        for (size_t i = 0; i < k; ++i)
            clusters[i].points.push_back(points[i]);
        return true;
    }
    for (size_t j = 0; j < k; ++j)
        clusters[j].mean = m_positions[points[j]];

    // Hands the surplus of every over-full cluster to its nearest clusters
    // with room.
    auto limitSizes = [&]() {
        for (size_t j = 0; j < clusters.size(); ++j) {
            if (clusters[j].points.size() <= maxSize)
                continue;
            size_t extra = clusters[j].points.size() - maxSize;
            std::vector<point_cluster_dist_t> candidates;
            pointsNearestClusters(clusters, maxSize, j, std::set<size_t>(), candidates);
            moveExtraPoints(clusters, maxSize, j, extra, candidates);
        }
    };

    for (size_t step = 0;;) {
        distributeClusterPoints(points, clusters);
        limitSizes();
        bool moved = false;
        for (km_cluster_t& c : clusters) {
            const Eigen::Vector2d old = c.mean;
            updateMeanPoint(c);
            if ((c.mean - old).squaredNorm() > 0.01)
                moved = true;
        }
        if (!moved) {
            // The last assignment keeps the limit too: otherwise the groups
            // handed out could exceed the size the user asked for.
            distributeClusterPoints(points, clusters);
            limitSizes();
            return true;
        }
        if (++step >= m_maxSteps)
            return false;
    }
}

void ImageKMClustering::distributeClusterPoints(const std::vector<size_t>& points,
                                                std::vector<km_cluster_t>& clusters) const
{
    for (km_cluster_t& c : clusters)
        c.points.clear();
    if (clusters.empty())
        return;
    for (size_t p : points) {
        dist_index_pair_t best{0, 0};
        for (size_t j = 0; j < clusters.size(); ++j) {
            const double d2 = (m_positions[p] - clusters[j].mean).squaredNorm();
            const dist_index_pair_t pair{static_cast<size_t>(d2 + 0.5), j};
            if (j == 0 || pair < best)
                best = pair;
        }
        clusters[best.index].points.push_back(p);
    }
}

void ImageKMClustering::pointsNearestClusters(const std::vector<km_cluster_t>& clusters, size_t maxSize,
                                              size_t b, const std::set<size_t>& candidates,
                                              std::vector<point_cluster_dist_t>& out) const
{
    out.clear();
    if (!(maxSize == 0 || clusters[b].points.size() > maxSize))
        return;

    struct Candidate
    {
        size_t index;
        Eigen::Vector2d u;
        double distance;
        bool coincident;
    };
    std::vector<Candidate> list;
    auto consider = [&](size_t c) {
        if (c == b || c >= clusters.size())
            return;
        if (maxSize > 0 && clusters[c].points.size() >= maxSize)
            return;
        Candidate cand{c, clusters[c].mean - clusters[b].mean, 0.0, false};
        cand.distance = cand.u.norm();
        if (cand.distance > 1e-9)
            cand.u /= cand.distance;
        else
            cand.coincident = true;
        list.push_back(cand);
    };
    if (candidates.empty())
        for (size_t c = 0; c < clusters.size(); ++c)
            consider(c);
    else
        for (size_t c : candidates)
            consider(c);

    const km_cluster_t& from = clusters[b];
    for (size_t k = 0; k < from.points.size(); ++k) {
        const Eigen::Vector2d w = m_positions[from.points[k]] - from.mean;
        bool found = false;
        bool recorded = false;
        size_t best = 0;
        size_t bestDist = 0;
        for (const Candidate& c : list) {
            if (c.coincident) {
                out.push_back({b, k, c.index, 0});
                recorded = true;
                break;
            }
            const double g = 0.5 * c.distance - w.dot(c.u);
            if (g <= 0.0) {
                // The point lies on or beyond the bisector: it belongs to the
                // other cluster already.
                log_debug() << "negative dist " << g;
                out.push_back({b, k, c.index, 0});
                recorded = true;
                break;
            }
            const size_t d = static_cast<size_t>(g);
            if (!found || d < bestDist) {
                found = true;
                best = c.index;
                bestDist = d;
            }
        }
        if (found && !recorded)
            out.push_back({b, k, best, bestDist});
    }
}

void ImageKMClustering::moveExtraPoints(std::vector<km_cluster_t>& clusters, size_t maxSize, size_t j,
                                        size_t& extra, std::vector<point_cluster_dist_t>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), byDistance);
    std::vector<size_t> moved;
    for (const point_cluster_dist_t& c : candidates) {
        if (extra == 0)
            break;
        if (clusters[c.target].points.size() >= maxSize)
            continue;
        clusters[c.target].points.push_back(clusters[j].points[c.point]);
        moved.push_back(c.point);
        --extra;
    }
    std::sort(moved.begin(), moved.end());
    std::vector<size_t>& list = clusters[j].points;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
}

void ImageKMClustering::addOverlap(std::vector<km_cluster_t>& clusters) const
{
    const size_t k = clusters.size();
    if (k < 2)
        return;
    std::vector<std::set<size_t>> neighbours(k);
    if (k <= 3) {
        for (size_t a = 0; a < k; ++a)
            for (size_t b = 0; b < k; ++b)
                if (a != b)
                    neighbours[a].insert(b);
    } else {
        // Clusters with the same centre share one vertex: the triangulation
        // gets distinct points only (it cannot place a repeated point while
        // it has no triangle yet).
        std::vector<Eigen::Vector2d> means;
        std::vector<std::vector<size_t>> members;
        for (size_t j = 0; j < k; ++j) {
            const auto it = std::find(means.begin(), means.end(), clusters[j].mean);
            if (it == means.end()) {
                means.push_back(clusters[j].mean);
                members.push_back({j});
            } else {
                members[static_cast<size_t>(it - means.begin())].push_back(j);
            }
        }
        if (means.size() >= 3) {
            Delaunay delaunay;
            delaunay.insert(means);
            for (const auto& t : delaunay.triangles())
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        if (a != b)
                            for (size_t from : members[static_cast<size_t>(t[a])])
                                for (size_t to : members[static_cast<size_t>(t[b])])
                                    neighbours[from].insert(to);
        }
    }

    std::vector<std::vector<point_cluster_dist_t>> lists(k);
    for (size_t j = 0; j < k; ++j)
        if (!neighbours[j].empty())
            pointsNearestClusters(clusters, 0, j, neighbours[j], lists[j]);
    for (size_t j = 0; j < k; ++j)
        if (!lists[j].empty())
            addOverlapToNeighbours(clusters, j, lists[j]);
}

void ImageKMClustering::addOverlapToNeighbours(std::vector<km_cluster_t>& clusters, size_t cluster,
                                               std::vector<point_cluster_dist_t>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), byDistance);
    std::set<size_t> targets;
    for (const point_cluster_dist_t& c : candidates)
        targets.insert(c.target);
    for (size_t target : targets) {
        int added = 0;
        std::int32_t first = 0;
        std::int32_t spread = 0;
        for (const point_cluster_dist_t& c : candidates) {
            if (c.target != target)
                continue;
            const std::int32_t d = static_cast<std::int32_t>(c.dist);
            if (added == 1) {
                spread = std::abs(first - d);
            } else if (added >= 2) {
                if (added >= 20)
                    break;
                if (added >= 6 && std::abs(std::abs(first - d) - spread) > 2 * spread)
                    break;
            } else {
                first = d;
            }
            clusters[target].points.push_back(clusters[cluster].points[c.point]);
            ++added;
        }
    }
}

void ImageKMClustering::updateMeanPoint(km_cluster_t& cluster) const
{
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    for (size_t p : cluster.points)
        sum += m_positions[p];
    cluster.mean = cluster.points.empty() ? Eigen::Vector2d::Zero()
                                          : Eigen::Vector2d(sum / static_cast<double>(cluster.points.size()));
}

} // namespace zomra
