#pragma once
// The matches of one image pair: the two images' indices, calibrated cameras
// and keypoint data (held by reference) and the pair's own match list. It
// turns the matches into weighted samples for the robust estimation of the
// pair's relation, spreading the positive weights over the images, and
// cleans the match list once a relation is known.

#include "libzomra/init/zomra_homography_estimator.h"
#include "libzomra/init/zomra_two_image_relation.h"
#include "libzomra/registration/zomra_pair_samples.h"

#include <zomra/camera/CalibCamera.h>
#include <zomra/features/DMatch.h>
#include <zomra/features/DescMat.h>
#include <zomra/features/IDescriptorMatcher.h>
#include <zomra/geom/Delaunay.h>
#include <zomra/log/Log.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zomra {

// The main program's flavour of the pair matches.
struct VelkadPolicy
{
};

template <class Policy>
class PairMatches
{
public:
    using Rays = std::vector<Eigen::Vector3d>;
    using Keypoints = std::vector<Eigen::Vector3f>;

    PairMatches(std::uint32_t first, std::uint32_t second, std::shared_ptr<const CalibCamera> camera1,
                std::shared_ptr<const CalibCamera> camera2, const Rays& rays1, const Rays& rays2,
                const Keypoints& keypoints1, const Keypoints& keypoints2, std::vector<DMatch> matches)
        : firstImage(first), secondImage(second), camera1(std::move(camera1)), camera2(std::move(camera2)),
          rays1(&rays1), rays2(&rays2), keypoints1(&keypoints1), keypoints2(&keypoints2), matches(std::move(matches))
    {
    }
    // With the descriptor matrices of both images, which the rematching
    // needs.
    PairMatches(std::uint32_t first, std::uint32_t second, std::shared_ptr<const CalibCamera> camera1,
                std::shared_ptr<const CalibCamera> camera2, const DescMat& descriptors1, const DescMat& descriptors2,
                const Rays& rays1, const Rays& rays2, const Keypoints& keypoints1, const Keypoints& keypoints2,
                std::vector<DMatch> matches)
        : PairMatches(first, second, std::move(camera1), std::move(camera2), rays1, rays2, keypoints1, keypoints2,
                      std::move(matches))
    {
        this->descriptors1 = &descriptors1;
        this->descriptors2 = &descriptors2;
    }

    // The matches in order, each keeping its score only where it is the
    // strongest of its grid cell in at least one image; the others score 0.
    std::vector<DMatch> matchesDist(std::uint64_t divisions) const;

    // One sample per match of matchesDist: the rays of its keypoints and
    // its score as weight. A match naming a keypoint the pair does not have
    // gives a sample of weight 0 with non-finite rays, so that sample
    // positions stay match positions.
    PairSamples<PairSample> matchedPointsDist(std::uint64_t divisions) const
    {
        PairSamples<PairSample> samples;
        const std::vector<DMatch> dist = matchesDist(divisions);
        samples.reserve(dist.size());
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const DMatch& m : dist) {
            if (m.queryIdx >= rays1->size() || m.trainIdx >= rays2->size()) {
                samples.push_back(PairSample(Eigen::Vector3d::Constant(nan), Eigen::Vector3d::Constant(nan), 0.0));
                continue;
            }
            samples.push_back(PairSample((*rays1)[m.queryIdx], (*rays2)[m.trainIdx], static_cast<double>(m.weight)));
        }
        return samples;
    }

    // Order by first-image keypoint, then second-image keypoint.
    static bool compareMatches(const DMatch& a, const DMatch& b)
    {
        return a.queryIdx != b.queryIdx ? a.queryIdx < b.queryIdx : a.trainIdx < b.trainIdx;
    }

    // Sorts the match list and drops every match equal to the one before.
    void removeDuplicateMatches()
    {
        std::sort(matches.begin(), matches.end(), compareMatches);
        matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    }

    // The frame of points around the keypoints of the inlier matches of one
    // image for the rematch triangulation: the bounding box of `points`
    // widened by 0.005, walked with the step of its shorter side (a
    // hundredth of it) along x, then along y, each point jittered by a
    // normal draw (sigma 0.001, y first). The step is at least a thousandth
    // of the longer side, so nearly collinear points give at most about a
    // thousand points per side.
    static std::vector<Eigen::Vector2d> borderPoints(const std::vector<Eigen::Vector2d>& points, std::ranlux48& rng)
    {
        std::vector<Eigen::Vector2d> out;
        if (points.empty())
            return out;
        Eigen::Vector2d lo = points.front(), hi = points.front();
        for (const auto& p : points) {
            lo = lo.cwiseMin(p);
            hi = hi.cwiseMax(p);
        }
        lo -= Eigen::Vector2d::Constant(0.005);
        hi += Eigen::Vector2d::Constant(0.005);
        const double w = hi.x() - lo.x(), h = hi.y() - lo.y();
        const double step = std::max(std::min(h, w) / 100.0, std::max(h, w) / 1000.0);
        std::normal_distribution<double> jitter(0.0, 0.001);
        auto add = [&](double x, double y) {
            const double ey = jitter(rng);
            const double ex = jitter(rng);
            out.emplace_back(x + ex, y + ey);
        };
        for (double x = lo.x(); x <= hi.x(); x += step) {
            add(x, lo.y());
            add(x, hi.y());
        }
        for (double y = lo.y(); y <= hi.y(); y += step) {
            add(lo.x(), y);
            add(hi.x(), y);
        }
        return out;
    }

    // Rematches the pair around the inliers of a valid relation: the list is
    // cut to the inlier matches; every keypoint of an image lying in a
    // Delaunay triangle of the inliers' keypoints (framed by border points)
    // becomes a candidate of the inliers at the triangle's corners, and each
    // inlier's candidates of the two images are matched by descriptor and
    // appended. The list ends sorted without repeats. A relation that is not
    // valid changes nothing; without descriptor matrices the list is only cut
    // to the inliers. Inlier indices outside the list are ignored.
    template <class Matcher>
    void rematch2DPoints(const Matcher& matcher, const TwoImageRelationBase& relation);

    // Rematches the pair under a valid homography relation: the list is cut
    // to the relation's inliers, then every keypoint of the first image is
    // matched by descriptor against the keypoints of the second image whose
    // position lies within `radius` pixels of its image under H (and whose
    // image under H^-1 lies as near to it), and the matches sharing a
    // keypoint are resolved with the homography. The radius is turned into
    // ray units with the mean inverse focal length of the two cameras.
    // A relation that is not valid changes nothing.
    template <class Matcher>
    void rematchHomography(const Matcher& matcher, const TwoImageRelationHomography& relation, double radius);

    // Resolves matches that share a keypoint with the homography of the
    // relation: the shared keypoint keeps the partner nearest to its image
    // under the homography. A keypoint whose image is not finite keeps no
    // match.
    void removeDuplicateMatchesHom(const TwoImageRelationHomography& relation);

    std::uint32_t firstImage;
    std::uint32_t secondImage;
    std::shared_ptr<const CalibCamera> camera1;
    std::shared_ptr<const CalibCamera> camera2;
    const DescMat* descriptors1 = nullptr;
    const DescMat* descriptors2 = nullptr;
    const Rays* rays1;
    const Rays* rays2;
    const Keypoints* keypoints1;
    const Keypoints* keypoints2;
    std::vector<DMatch> matches;
};

template <class Policy>
std::vector<DMatch> PairMatches<Policy>::matchesDist(std::uint64_t divisions) const
{
    if (matches.empty())
        return {};
    const std::uint64_t xdiv = std::max<std::uint64_t>(divisions, 10);
    std::vector<unsigned char> votes(matches.size(), 0);
    for (int cam = 0; cam < 2; ++cam) {
        const auto& camera = cam == 0 ? camera1 : camera2;
        const Keypoints& keypoints = cam == 0 ? *keypoints1 : *keypoints2;
        const Rays& rays = cam == 0 ? *rays1 : *rays2;
        const double w = camera && camera->model() ? camera->model()->width() : 0.0;
        const double h = camera && camera->model() ? camera->model()->height() : 0.0;
        if (!(w > 0.0) || !(h > 0.0)) {
            // No grid without an image size: this image votes for no match.
            ZOMRA_LOG(log::warning) << "matchedPointsDist: image " << (cam == 0 ? firstImage : secondImage)
                                    << " has no size; its matches get no vote";
            continue;
        }
        const double dx = w / static_cast<double>(xdiv);
        const std::uint64_t ydiv = static_cast<std::uint64_t>(std::llround(static_cast<double>(xdiv) * h / w));
        const double dy = h / static_cast<double>(ydiv);
        std::vector<std::uint64_t> cellMatch(xdiv * ydiv, 0);
        std::vector<float> cellBest(xdiv * ydiv, 0.0f);
        for (std::size_t i = 0; i < matches.size(); ++i) {
            const std::uint32_t k = cam == 0 ? matches[i].queryIdx : matches[i].trainIdx;
            if (k >= keypoints.size() || k >= rays.size() || !rays[k].allFinite())
                continue;
            const Eigen::Vector3f& p = keypoints[k];
            const double fx = p.x() / dx;
            const double fy = p.y() / dy;
            if (!(fx >= 0.0 && fx < static_cast<double>(xdiv) && fy >= 0.0 && fy < static_cast<double>(ydiv))) {
                ZOMRA_LOG(log::error) << "matchedPointsDist incorrect tile " << static_cast<long long>(fx) << ","
                                      << static_cast<long long>(fy) << ": cam " << cam << " pnt " << p.x() << " "
                                      << p.y() << " " << p.z() << " dx " << dx << " dy " << dy << " xdiv "
                                      << static_cast<unsigned long long>(xdiv) << " ydiv "
                                      << static_cast<unsigned long long>(ydiv);
                continue;
            }
            const std::uint64_t cell =
                static_cast<std::uint64_t>(fy) * xdiv + static_cast<std::uint64_t>(fx);
            if (matches[i].weight > cellBest[cell]) {
                cellBest[cell] = matches[i].weight;
                cellMatch[cell] = i;
            }
        }
        for (std::size_t c = 0; c < cellBest.size(); ++c)
            if (cellBest[c] != 0.0f)
                votes[cellMatch[c]] = 1;
    }
    std::vector<DMatch> out = matches;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!votes[i])
            out[i].weight = 0.0f;
    return out;
}

template <class Policy>
template <class Matcher>
void PairMatches<Policy>::rematch2DPoints(const Matcher& matcher, const TwoImageRelationBase& relation)
{
    if (!relation.valid())
        return;
    {
        std::vector<DMatch> inl;
        inl.reserve(relation.inliers.size());
        for (std::uint64_t i : relation.inliers)
            if (i < matches.size())
                inl.push_back(matches[i]);
        matches = std::move(inl);
    }
    if (!descriptors1 || !descriptors2) {
        removeDuplicateMatches();
        return;
    }
    const std::size_t n = matches.size();
    std::vector<std::vector<std::uint32_t>> candidates[2];
    candidates[0].resize(n);
    candidates[1].resize(n);
    std::ranlux48 rng;
    const auto finite = [](const Eigen::Vector3f& p) { return p.allFinite(); };
    for (int cam = 0; cam < 2; ++cam) {
        const Keypoints& keypoints = cam == 0 ? *keypoints1 : *keypoints2;
        std::vector<Eigen::Vector2d> points;
        std::vector<std::size_t> standsFor;
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t k = cam == 0 ? matches[i].queryIdx : matches[i].trainIdx;
            if (k >= keypoints.size() || !finite(keypoints[k]))
                continue;
            points.emplace_back(keypoints[k].x(), keypoints[k].y());
            standsFor.push_back(i);
        }
        if (points.empty())
            continue;
        const std::vector<Eigen::Vector2d> border = borderPoints(points, rng);
        Delaunay delaunay;
        delaunay.insert(points);
        delaunay.insert(border);
        ZOMRA_LOG(log::debug) << "rematch: points " << delaunay.noVertices() << " triangles " << delaunay.noFaces();
        const auto triangles = delaunay.triangles();
        for (std::size_t k = 0; k < keypoints.size(); ++k) {
            if (!finite(keypoints[k]))
                continue;
            const int t = delaunay.search(Eigen::Vector2d(keypoints[k].x(), keypoints[k].y()));
            if (t < 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int v = triangles[std::size_t(t)][std::size_t(c)];
                if (v >= 0 && std::size_t(v) < standsFor.size())
                    candidates[cam][standsFor[std::size_t(v)]].push_back(static_cast<std::uint32_t>(k));
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (candidates[0][i].empty() || candidates[1][i].empty())
            continue;
        std::vector<DMatch> found = matcher.matchSubset(*descriptors1, *descriptors2, candidates[0][i], candidates[1][i]);
        updateWrappedIndices(found, candidates[0][i], candidates[1][i]);
        matches.insert(matches.end(), found.begin(), found.end());
    }
    removeDuplicateMatches();
}

template <class Policy>
template <class Matcher>
void PairMatches<Policy>::rematchHomography(const Matcher& matcher, const TwoImageRelationHomography& relation,
                                            double radius)
{
    if (!relation.valid())
        return;
    {
        std::vector<DMatch> inl;
        inl.reserve(relation.inliers.size());
        for (std::uint64_t i : relation.inliers)
            if (i < matches.size())
                inl.push_back(matches[i]);
        matches = std::move(inl);
    }
    if (!descriptors1 || !descriptors2 || !camera1 || !camera2 || !camera1->model() || !camera2->model()) {
        removeDuplicateMatchesHom(relation);
        return;
    }
    const HomographyModel forward(relation.H);
    const HomographyModel backward(relation.H.inverse());
    const auto& m1 = *camera1->model();
    const auto& m2 = *camera2->model();
    const auto focal = [](const auto& m) { return m.focalLength() > 0.0 ? m.focalLength() : 1.0; };
    const double r = radius * 0.5 * (1.0 / focal(m1) + 1.0 / focal(m2));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto usable = [](const Eigen::Vector3d& ray) {
        return ray.allFinite() && !hom_point::invalid(ray) && ray.z() > 1e-10;
    };
    // Second-image keypoints in a grid of cells of side r.
    const std::size_t n2 = std::min<std::size_t>(rays2->size(), std::size_t(descriptors2->rows()));
    std::vector<Eigen::Vector2d> P2(n2, Eigen::Vector2d(nan, nan)), Q1(n2, Eigen::Vector2d(nan, nan));
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint32_t>> grid;
    const auto cell = [&](double v) { return static_cast<std::int64_t>(std::floor(v / r)); };
    for (std::size_t j = 0; j < n2; ++j) {
        const Eigen::Vector3d& ray = (*rays2)[j];
        if (!usable(ray))
            continue;
        const Eigen::Vector2d p = ray.head<2>() / ray.z();
        const Eigen::Vector2d q = backward.apply(p);
        P2[j] = m2.radialScale(p.squaredNorm()) * p;
        Q1[j] = m1.radialScale(q.squaredNorm()) * q;
        if (P2[j].allFinite() && std::abs(P2[j].x() / r) < 1e15 && std::abs(P2[j].y() / r) < 1e15)
            grid[{cell(P2[j].x()), cell(P2[j].y())}].push_back(static_cast<std::uint32_t>(j));
    }
    const std::size_t n1 = std::min<std::size_t>(rays1->size(), std::size_t(descriptors1->rows()));
    std::vector<std::uint32_t> candidates;
    for (std::size_t i = 0; i < n1; ++i) {
        const Eigen::Vector3d& ray = (*rays1)[i];
        if (!usable(ray))
            continue;
        const Eigen::Vector2d p = ray.head<2>() / ray.z();
        const Eigen::Vector2d P1 = m1.radialScale(p.squaredNorm()) * p;
        const Eigen::Vector2d h = forward.apply(p);
        const Eigen::Vector2d Q2 = m2.radialScale(h.squaredNorm()) * h;
        if (!Q2.allFinite() || !P1.allFinite() || std::abs(Q2.x() / r) > 1e15 || std::abs(Q2.y() / r) > 1e15)
            continue;
        candidates.clear();
        for (std::int64_t cx = cell(Q2.x() - r); cx <= cell(Q2.x() + r); ++cx)
            for (std::int64_t cy = cell(Q2.y() - r); cy <= cell(Q2.y() + r); ++cy) {
                const auto it = grid.find({cx, cy});
                if (it == grid.end())
                    continue;
                for (std::uint32_t j : it->second) {
                    const Eigen::Vector2d d = P2[j] - Q2;
                    if (std::abs(d.x()) > r || std::abs(d.y()) > r)
                        continue;
                    if (!((P2[j] - Q2).squaredNorm() + (P1 - Q1[j]).squaredNorm() < r * r))
                        continue;
                    candidates.push_back(j);
                }
            }
        if (candidates.empty())
            continue;
        std::sort(candidates.begin(), candidates.end());
        const std::vector<std::uint32_t> one{static_cast<std::uint32_t>(i)};
        std::vector<DMatch> found = matcher.matchSubset(*descriptors1, *descriptors2, one, candidates);
        updateWrappedIndices(found, one, candidates);
        matches.insert(matches.end(), found.begin(), found.end());
    }
    removeDuplicateMatchesHom(relation);
}

template <class Policy>
void PairMatches<Policy>::removeDuplicateMatchesHom(const TwoImageRelationHomography& relation)
{
    std::vector<DMatch> kept;
    std::map<std::uint32_t, std::pair<std::set<std::uint32_t>, std::size_t>> sharedFirst, sharedSecond;
    for (const DMatch& q : matches) {
        auto it = std::find_if(kept.begin(), kept.end(), [&](const DMatch& m) {
            return m.queryIdx == q.queryIdx || m.trainIdx == q.trainIdx;
        });
        if (it == kept.end()) {
            kept.push_back(q);
        } else if (*it == q) {
            continue;
        } else if (it->queryIdx == q.queryIdx) {
            auto& entry = sharedFirst[q.queryIdx];
            entry.first.insert(it->trainIdx);
            entry.first.insert(q.trainIdx);
            entry.second = static_cast<std::size_t>(it - kept.begin());
        } else {
            auto& entry = sharedSecond[q.trainIdx];
            entry.first.insert(it->queryIdx);
            entry.first.insert(q.queryIdx);
            entry.second = static_cast<std::size_t>(it - kept.begin());
        }
    }
    ZOMRA_LOG(log::debug) << static_cast<unsigned long long>(sharedFirst.size()) << " / "
                          << static_cast<unsigned long long>(sharedSecond.size()) << " duplicates.";
    const Eigen::Matrix3d H = relation.H;
    const Eigen::Matrix3d Hinv = H.inverse();
    // The candidate ray nearest to the keypoint's ray mapped into the other
    // image; -1 when no distance is finite.
    auto nearest = [](const Eigen::Matrix3d& M, const Eigen::Vector3d& ray,
                      const std::shared_ptr<const CalibCamera>& camera, const std::set<std::uint32_t>& candidates,
                      const Rays& rays) -> std::int64_t {
        const Eigen::Vector3d m = M * ray;
        Eigen::Vector3d p = m / m.z();
        if (camera && camera->model())
            p.head<2>() *= camera->model()->radialScale(p.head<2>().squaredNorm());
        std::int64_t best = -1;
        double bestD = std::numeric_limits<double>::infinity();
        for (std::uint32_t c : candidates) {
            if (c >= rays.size())
                continue;
            const double d = (rays[c] - p).squaredNorm();
            if (d < bestD) {
                bestD = d;
                best = c;
            }
        }
        return best;
    };
    std::vector<bool> drop(kept.size(), false);
    for (const auto& [k, entry] : sharedFirst) {
        const std::int64_t c =
            k < rays1->size() ? nearest(H, (*rays1)[k], camera2, entry.first, *rays2) : std::int64_t(-1);
        if (c < 0)
            drop[entry.second] = true;
        else
            kept[entry.second].trainIdx = static_cast<std::uint32_t>(c);
    }
    for (const auto& [k, entry] : sharedSecond) {
        const std::int64_t c =
            k < rays2->size() ? nearest(Hinv, (*rays2)[k], camera1, entry.first, *rays1) : std::int64_t(-1);
        if (c < 0)
            drop[entry.second] = true;
        else
            kept[entry.second].queryIdx = static_cast<std::uint32_t>(c);
    }
    matches.clear();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!drop[i])
            matches.push_back(kept[i]);
}

// The samples of several image pairs merged into one set, and the
// unwrapping of inlier indices of the merged set per pair.
template <class Samples>
struct SupersetWrapper
{
    // The indices of `sorted` (ascending merged sample indices) that fall in
    // the current pair, made relative to its start; moves on to the next
    // pair when an index beyond the current pair stops the run.
    std::vector<std::uint64_t> unwrapIndicesSortedNext(const std::vector<std::uint64_t>& sorted)
    {
        std::vector<std::uint64_t> out;
        if (position >= sorted.size() || cursor >= offsets.size())
            return out;
        const std::uint64_t start = offsets[cursor];
        const std::uint64_t end =
            cursor + 1 < offsets.size() ? offsets[cursor + 1] : std::numeric_limits<std::uint64_t>::max();
        if (sorted[position] >= end) {
            ++cursor;
            return out;
        }
        while (position < sorted.size() && sorted[position] < end)
            out.push_back(sorted[position++] - start);
        if (position < sorted.size())
            ++cursor;
        return out;
    }

    Samples samples;
    std::vector<std::uint64_t> offsets;
    std::uint64_t cursor = 0;
    std::uint64_t position = 0;
};

// One item per merged pair (in pair order) with the pairs' start positions
// in the merged samples: which item a merged sample belongs to.
template <class Item>
struct SupersetSelector
{
    void setOffsets(const std::vector<std::uint64_t>& o)
    {
        offsets = o;
        cursor = 0;
    }
    // The item of merged sample `index`; empty when there is none.
    Item itemOf(std::uint64_t index) const
    {
        if (items.empty())
            return Item();
        const auto it = std::upper_bound(offsets.begin(), offsets.end(), index);
        const std::size_t k = it == offsets.begin() ? 0 : std::size_t(it - offsets.begin()) - 1;
        return k < items.size() ? items[k] : Item();
    }

    std::vector<Item> items;
    std::vector<std::uint64_t> offsets;
    std::uint64_t cursor = 0;
};

} // namespace zomra
