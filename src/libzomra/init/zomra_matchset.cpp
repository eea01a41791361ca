#include "libzomra/init/zomra_matchset.h"

#include <zomra/log/Log.h>
#include <zomra/model/InputImage.h>

#include <QHash>

#include <algorithm>

namespace zomra {

MatchSet::MatchSet(const QStringList& paths) : paths(paths) {}

MatchSet::MatchSet(const QStringList& paths, const std::vector<Pair>& pairs, const std::vector<bool>& processed,
                   const std::vector<std::vector<DMatch>>& matches)
    : paths(paths), pairs(pairs), processed(processed), matches(matches)
{
}

void MatchSet::merge(const MatchSet& other)
{
    if (&other == this) {
        // Appending to the vectors being read would invalidate them.
        const MatchSet copy(other);
        merge(copy);
        return;
    }

    // First position of every path here; a hash keeps merging large
    // projects linear in the number of images.
    QHash<QString, std::uint32_t> firstIndex;
    firstIndex.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i)
        if (!firstIndex.contains(paths[i]))
            firstIndex.insert(paths[i], static_cast<std::uint32_t>(i));

    std::vector<std::uint32_t> placed(static_cast<size_t>(other.paths.size()), kInvalidIndex);
    for (int k = 0; k < other.paths.size(); ++k) {
        const auto it = firstIndex.constFind(other.paths[k]);
        if (it != firstIndex.constEnd())
            placed[static_cast<size_t>(k)] = it.value();
    }
    const auto place = [&placed](std::uint32_t index) {
        return index < placed.size() ? placed[index] : kInvalidIndex;
    };

    pairs.reserve(pairs.size() + other.pairs.size());
    processed.reserve(processed.size() + other.pairs.size());
    for (const Pair& p : other.pairs) {
        const std::uint32_t a = place(p.first);
        const std::uint32_t b = place(p.second);
        const bool ok = a != kInvalidIndex && b != kInvalidIndex;
        pairs.emplace_back(ok ? a : kInvalidIndex, ok ? b : kInvalidIndex);
        processed.push_back(ok);
    }
    matches.insert(matches.end(), other.matches.begin(), other.matches.end());
}

void MatchSet::clear()
{
    pairs.clear();
    processed.clear();
    matches.clear();
}

std::uint64_t MatchSet::findPairIndex(const Pair& pair) const
{
    const auto it = std::find(pairs.begin(), pairs.end(), pair);
    return it == pairs.end() ? kNoPair : static_cast<std::uint64_t>(it - pairs.begin());
}

std::uint64_t MatchSet::findPairIndex(const QString& pathA, const QString& pathB) const
{
    const int a = paths.indexOf(pathA);
    const int b = paths.indexOf(pathB);
    if (a < 0 || b < 0)
        return kNoPair;
    return findPairIndex(Pair(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)));
}

bool MatchSet::needsProcessing() const
{
    return std::find(processed.begin(), processed.end(), false) != processed.end();
}

std::vector<std::uint64_t> MatchSet::unprocessedPairIndices() const
{
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < processed.size(); ++i)
        if (!processed[i])
            out.push_back(i);
    return out;
}

void MatchSet::addPairsAndSort(const std::vector<InputImage>& images, const std::vector<Pair>& newPairs)
{
    QHash<QString, std::uint32_t> oldIndex;
    oldIndex.reserve(paths.size());
    for (int i = 0; i < paths.size(); ++i)
        if (!oldIndex.contains(paths[i]))
            oldIndex.insert(paths[i], static_cast<std::uint32_t>(i));
    QHash<quint64, std::uint64_t> oldPair;
    oldPair.reserve(static_cast<int>(pairs.size()));
    for (std::size_t n = pairs.size(); n-- > 0;) // the first of equal pairs wins
        oldPair.insert((quint64(pairs[n].first) << 32) | pairs[n].second, n);

    std::vector<std::vector<DMatch>> newMatches(newPairs.size());
    std::vector<bool> newProcessed(newPairs.size(), false);
    for (std::size_t k = 0; k < newPairs.size(); ++k) {
        if (newPairs[k].first >= images.size() || newPairs[k].second >= images.size())
            continue;
        const auto a = oldIndex.constFind(images[newPairs[k].first].path);
        if (a == oldIndex.constEnd())
            continue;
        const auto b = oldIndex.constFind(images[newPairs[k].second].path);
        if (b == oldIndex.constEnd())
            continue;
        const auto n = oldPair.constFind((quint64(a.value()) << 32) | b.value());
        if (n == oldPair.constEnd() || n.value() >= matches.size() || n.value() >= processed.size())
            continue;
        newMatches[k] = matches[n.value()];
        newProcessed[k] = processed[n.value()];
    }
    matches = std::move(newMatches);
    processed = std::move(newProcessed);
    pairs = newPairs;
    paths.clear();
    for (const InputImage& image : images)
        paths.push_back(image.path);
}

void MatchSet::removeMatchesWithImageIndices(const std::vector<std::uint32_t>& indices)
{
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const bool hit = std::find(indices.begin(), indices.end(), pairs[k].first) != indices.end() ||
                         std::find(indices.begin(), indices.end(), pairs[k].second) != indices.end();
        if (hit) {
            processed[k] = false;
            matches[k].clear();
        }
    }
}

std::uint64_t MatchSet::addPair(const Pair& pair)
{
    const std::uint64_t i = findPairIndex(pair);
    if (i != kNoPair) {
        log_debug() << "Trying to add existing pair: [" << i << "] " << pair.first << ", " << pair.second;
        return i;
    }
    pairs.push_back(pair);
    matches.emplace_back();
    processed.push_back(false);
    return pairs.size() - 1;
}

bool MatchSet::changePath(const QStringList& newPaths)
{
    if (newPaths.size() != paths.size())
        return false;
    paths = newPaths;
    return true;
}

} // namespace zomra
