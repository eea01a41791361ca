#include "libzomra/init/zomra_matchset.h"

#include <QHash>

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

bool MatchSet::changePath(const QStringList& newPaths)
{
    if (newPaths.size() != paths.size())
        return false;
    paths = newPaths;
    return true;
}

} // namespace zomra
