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

struct InputImage;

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

    static constexpr std::uint64_t kNoPair = ~std::uint64_t(0);

    // Empties the pairs, flags and match lists; `paths` stays.
    void clear();

    // Index of the first pair equal in both components, or kNoPair. Pairs
    // are ordered: (j, i) does not find (i, j).
    std::uint64_t findPairIndex(const Pair& pair) const;
    // The pair (first position of pathA, first position of pathB); kNoPair
    // when either path is not in `paths`.
    std::uint64_t findPairIndex(const QString& pathA, const QString& pathB) const;

    // True when at least one pair's match list is not final.
    bool needsProcessing() const;
    // Indices of the pairs whose flag is false, ascending.
    std::vector<std::uint64_t> unprocessedPairIndices() const;

    // Replaces the pair list by `newPairs` (indices into `images`), keeping
    // the match list and flag of every pair whose two images (by path) formed
    // the same ordered pair before; `paths` becomes the paths of `images`.
    // A pair with an index beyond `images` starts empty and unprocessed.
    void addPairsAndSort(const std::vector<InputImage>& images, const std::vector<Pair>& newPairs);

    // Every pair with an image in `indices` gets flag false and no matches.
    void removeMatchesWithImageIndices(const std::vector<std::uint32_t>& indices);

    // Index of the pair: an existing equal pair is returned unchanged (with a
    // debug line), a new one is appended unprocessed with no matches.
    std::uint64_t addPair(const Pair& pair);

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
