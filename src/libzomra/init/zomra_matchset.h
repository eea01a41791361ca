#pragma once
// The matched keypoints per image pair of one project.
//
// A plain value class with public members and no lock: the paths of the
// images, the ordered image pairs (indices into `paths`), one processed flag
// per pair and one match list per pair. `pairs`, `processed` and `matches`
// have the same length when the set is consistent; the constructors copy
// what they are given without checking that. Pairs are ordered: (i, j) and
// (j, i) are different pairs. The only pair whose indices may lie outside
// `paths` is the invalid pair (kInvalidIndex, kInvalidIndex) that merge()
// writes for a pair it cannot place.
//
// Copies are independent. Concurrent changes need the caller's own lock.

#include <zomra/features/DMatch.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace zomra {

class MatchSet
{
public:
    using Pair = std::pair<std::uint32_t, std::uint32_t>;

    // Both indices of a pair that merge() could not place.
    static constexpr std::uint32_t kInvalidIndex = 0xFFFFFFFFu;

    MatchSet() = default;
    // A set over these images with no pairs.
    explicit MatchSet(const QStringList& paths);
    // A set holding copies of the four members, exactly as passed.
    MatchSet(const QStringList& paths, const std::vector<Pair>& pairs, const std::vector<bool>& processed,
             const std::vector<std::vector<DMatch>>& matches);

    // Appends the pairs and match lists of `other`. Each image of `other` is
    // placed at the first entry of `paths` equal to its path (exact,
    // case-sensitive). A pair whose two images are placed is appended with
    // the translated indices and flag true; any other pair (an image not in
    // `paths`, or an index beyond other's image list) becomes the invalid
    // pair with flag false. Every match list of `other` is appended
    // unchanged, one per appended pair. `paths` is never extended.
    void merge(const MatchSet& other);

    // Takes `newPaths` as the image list when it has as many entries as the
    // current one (pairs untouched) and returns true; false and no change
    // otherwise.
    bool changePath(const QStringList& newPaths);

    QStringList paths;                         // image file paths
    std::vector<Pair> pairs;                   // (first image, second image)
    std::vector<bool> processed;               // per pair: its match list is final
    std::vector<std::vector<DMatch>> matches;  // per pair: its matches
};

} // namespace zomra
