#pragma once
// Match counts per camera pair over a container of tracks.
//
// V is a track container: either a sequence of tracks itself or a type with
// a member `tracks` holding that sequence; each track has a sequence
// `points` of observations carrying an int camera index `cam`. The counts `m` are symmetric: element a maps camera b to the count
// of the pair (a, b), and every update of (a, b) is also made to (b, a).
// `m` grows to cover every camera met (new elements are empty maps), never
// shrinks, and its entries are added to, never cleared. Its size follows the
// largest camera index, so tracks must hold only cameras of the project: the
// track file readers refuse any other.
//
// Both functions log "Compute number of matches." at processing level and
// report progress to the process-wide progress service after tracks 1, 10001,
// 20001 ... (never after the last track). They run on the caller's thread.

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/log/Log.h>

#include <QString>

#include <cstddef>
#include <map>
#include <vector>

namespace zomra {

namespace detail {

// The sequence of tracks of v: v.tracks when V has that member, else v.
template <class V>
auto trackSequence(const V& v, int) -> decltype((v.tracks))
{
    return v.tracks;
}
template <class V>
const V& trackSequence(const V& v, long)
{
    return v;
}

// minSize: tracks with fewer observations add nothing; sizeWeight: each pair
// adds the track size instead of 1.
template <class V>
void countPairMatches(const V& v, std::vector<std::map<int, int>>& m, size_t minSize, bool sizeWeight)
{
    const QString text = QStringLiteral("Compute number of matches.");
    ZOMRA_LOG(log::processing) << text;

    const auto& tracks = trackSequence(v, 0);
    const size_t total = tracks.size();
    unsigned long k = 1;
    size_t t = 0;
    for (const auto& track : tracks) {
        const size_t s = track.points.size();
        if (s >= minSize) {
            const int w = sizeWeight ? static_cast<int>(s) : 1;
            for (size_t i = 0; i < s; ++i) {
                const int a = track.points[i].cam;
                if (a < 0) // not a camera: a damaged track must not index before the table
                    continue;
                for (size_t j = i + 1; j < s; ++j) {
                    const int b = track.points[j].cam;
                    if (b < 0)
                        continue;
                    const size_t need = static_cast<size_t>(a > b ? a : b) + 1;
                    if (m.size() < need)
                        m.resize(need);
                    m[static_cast<size_t>(a)][b] += w;
                    m[static_cast<size_t>(b)][a] += w;
                }
            }
        }
        if (++t < total) {
            if (k % 10000 == 1)
                serviceProgress()->setProgress(k, static_cast<unsigned long>(total), text);
            ++k;
        }
    }
}

} // namespace detail

// For every track (any size) and every pair of its observations in cameras
// a and b: adds the track's size to m[a][b] and m[b][a].
template <class V>
void computeNrMatchesTrackSize(const V& v, std::vector<std::map<int, int>>& m)
{
    detail::countPairMatches(v, m, 0, true);
}

// For every track of at least 3 observations and every pair of its
// observations in cameras a and b: adds 1 to m[a][b] and m[b][a].
template <class V>
void computeNrMatches(const V& v, std::vector<std::map<int, int>>& m)
{
    detail::countPairMatches(v, m, 3, false);
}

} // namespace zomra
