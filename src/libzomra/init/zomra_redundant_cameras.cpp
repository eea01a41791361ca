// Thinning a calibrated camera set: cameras whose tracks their neighbours
// already hold are marked removed (state 0, not calibrated, project image
// disabled).

#include "libzomra/coord/zomra_point_track_vector_control.h"
#include "libzomra/init/zomra_camera_image_vector.h"
#include "libzomra/init/zomra_initial_processing.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param.h"

#include <zomra/log/Log.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace zomra {

namespace {

// The cameras of a track as a set over all cameras, one flag per camera.
using Pattern = std::vector<bool>;

void markRemoved(Param& param, CameraImageVector& cams, std::size_t c)
{
    cams[c].enabled = 0;
    cams[c].isCal = false;
    if (c < param.inputs().images.size())
        param.inputs().images[c].enabled = false;
}

// The camera indices of a track's observations that lie in the camera set.
template <class Track>
std::vector<std::size_t> camerasOf(const Track& t, std::size_t n)
{
    std::vector<std::size_t> out;
    for (const auto& o : t.points)
        if (o.cam >= 0 && static_cast<std::size_t>(o.cam) < n)
            out.push_back(static_cast<std::size_t>(o.cam));
    return out;
}

// Smallest set holder of Kruskal's algorithm.
class DisjointSets
{
public:
    explicit DisjointSets(std::size_t n) : m_parent(n) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    std::size_t find(std::size_t x)
    {
        while (m_parent[x] != x)
            x = m_parent[x] = m_parent[m_parent[x]];
        return x;
    }
    bool join(std::size_t a, std::size_t b)
    {
        a = find(a);
        b = find(b);
        if (a == b)
            return false;
        m_parent[b] = a;
        return true;
    }

private:
    std::vector<std::size_t> m_parent;
};

} // namespace

void InitialProcessing::removeRedundantCameras(Param& param, CameraImageVector& cams, const PointTrackVector& tracks,
                                               const PointTrackControlVector& /*gcps*/, std::size_t minTrackSize,
                                               double threshold)
{
    log_debug() << "removeRedundantCameras " << minTrackSize << " the " << threshold;
    const std::size_t n = cams.size();
    std::map<Pattern, std::uint64_t> patterns;
    for (const PointTrack& t : tracks.tracks) {
        if (t.points.size() <= minTrackSize)
            continue;
        Pattern p(n, false);
        for (std::size_t c : camerasOf(t, n))
            p[c] = true;
        ++patterns[p];
    }
    std::size_t camerasSeen = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (std::any_of(patterns.begin(), patterns.end(), [c](const auto& e) { return e.first[c]; }))
            ++camerasSeen;
    log_debug() << "removeRedundantCameras nrDiffTracks" << patterns.size() << " " << camerasSeen << "/" << n;

    std::vector<std::uint64_t> shared(n * n);
    for (std::size_t round = 0; round < n; ++round) {
        // shared[i * n + j], i < j: tracks holding both cameras.
        std::fill(shared.begin(), shared.end(), 0);
        for (const auto& [pattern, count] : patterns) {
            std::vector<std::size_t> members;
            for (std::size_t c = 0; c < n; ++c)
                if (pattern[c])
                    members.push_back(c);
            for (std::size_t a = 0; a < members.size(); ++a)
                for (std::size_t b = a + 1; b < members.size(); ++b)
                    shared[members[a] * n + members[b]] += count;
        }
        std::size_t best = 0;
        std::uint64_t bestScore = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t score = 0;
            for (std::size_t j = i + 1; j < n; ++j)
                score += shared[i * n + j];
            if (i == 0 || score >= bestScore) {
                best = i;
                bestScore = score;
            }
        }
        if (n == 0 || static_cast<double>(bestScore) <= threshold)
            break;
        // The partner: the later camera sharing most tracks with it. Without
        // one (possible only below a threshold of 0) nothing is redundant.
        std::size_t partner = n;
        std::uint64_t partnerShared = 0;
        for (std::size_t j = best + 1; j < n; ++j)
            if (partner == n || shared[best * n + j] >= partnerShared) {
                partner = j;
                partnerShared = shared[best * n + j];
            }
        if (partner == n)
            break;
        log_debug() << best << " " << partner << " " << bestScore << " " << partnerShared << " matches "
                    << patterns.size() << " replace image " << cams[best].fileName << " with "
                    << cams[partner].fileName;

        std::map<Pattern, std::uint64_t> reduced;
        for (const auto& [pattern, count] : patterns) {
            Pattern p = pattern;
            p[best] = false;
            if (static_cast<std::size_t>(std::count(p.begin(), p.end(), true)) > minTrackSize)
                reduced[p] += count;
        }
        patterns.swap(reduced);
        markRemoved(param, cams, best);
    }
}

void InitialProcessing::removeRedundantCamerasMST(Param& param, CameraImageVector& cams, PointTrackVector& tracks,
                                                  const PointTrackControlVector& /*gcps*/, std::size_t minTrackSize,
                                                  double threshold)
{
    log_debug() << "removeRedundantCamerasMST " << minTrackSize << " the " << threshold;
    const std::size_t n = cams.size();
    std::vector<int> keep(n, 1);

    // Co-observation counts of every camera pair.
    std::vector<std::uint64_t> S(n * n, 0);
    for (const PointTrack& t : tracks.tracks) {
        if (t.points.size() <= minTrackSize)
            continue;
        const std::vector<std::size_t> c = camerasOf(t, n);
        for (std::size_t a = 0; a < c.size(); ++a)
            for (std::size_t b = a + 1; b < c.size(); ++b) {
                ++S[c[a] * n + c[b]];
                ++S[c[b] * n + c[a]];
            }
    }

    // The maximum spanning forest of the counts (Kruskal, heaviest first).
    struct Edge
    {
        std::size_t i, j;
        std::uint64_t w;
    };
    std::vector<Edge> edges;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (S[i * n + j] != 0)
                edges.push_back({i, j, S[i * n + j]});
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.w > b.w; });
    DisjointSets sets(n);
    std::vector<std::set<std::size_t>> adjacent(n);
    for (const Edge& e : edges)
        if (sets.join(e.i, e.j)) {
            adjacent[e.i].insert(e.j);
            adjacent[e.j].insert(e.i);
        }

    for (;;) {
        long candidate = -1;
        std::uint64_t bestValue = 0;
        for (std::size_t v = 0; v < n; ++v) {
            if (adjacent[v].size() <= 1)
                continue;
            // The weakest link between two of its neighbours.
            std::uint64_t weakest = UINT64_MAX;
            for (auto a = adjacent[v].begin(); a != adjacent[v].end(); ++a)
                for (auto b = std::next(a); b != adjacent[v].end(); ++b)
                    weakest = std::min(weakest, S[*a * n + *b]);
            if (weakest >= bestValue) {
                bestValue = weakest;
                candidate = static_cast<long>(v);
            }
        }
        log_debug() << "besttoremove " << candidate << " " << bestValue;
        if (candidate < 0 || static_cast<double>(bestValue) <= threshold)
            break;
        const std::size_t c = static_cast<std::size_t>(candidate);
        std::set<std::size_t> neighbours = std::move(adjacent[c]);
        adjacent[c].clear();
        neighbours.erase(c);
        for (std::size_t a : neighbours) {
            adjacent[a].erase(c);
            adjacent[a].insert(neighbours.begin(), neighbours.end());
        }
        markRemoved(param, cams, c);
        keep[c] = -1;
    }
    removeCamerasFromTracks(tracks, keep);
}

} // namespace zomra
