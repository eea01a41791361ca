#include "libzomra/io/match_set_io.h"

#include "libzomra/common/zomra_bin_file.h"
#include "libzomra/params/zomra_param.h"
#include "libzomra/params/zomra_inputs.h"
#include "libzomra/params/zomra_param_paths.h"

#include <zomra/framework/Time.h>
#include <zomra/io/BinStreams.h>
#include <zomra/log/Log.h>
#include <zomra/model/InputImage.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>
#include <utility>

namespace zomra::io {

namespace {

static_assert(sizeof(MatchSet::Pair) == 8, "a pair is stored as two packed uint32");
static_assert(sizeof(DMatch) == 12, "a match is stored as a 12-byte record");

// The least bytes one stored image path takes (its length word), and one
// stored pair together with the count word of its match list.
constexpr size_t kMinPathBytes = 4;
constexpr size_t kMinPairBytes = sizeof(MatchSet::Pair) + sizeof(std::uint64_t);

void writeContent(BinWriter& w, const MatchSet& set)
{
    w.write<std::int32_t>(ZrbMatchSet::kVersion);
    w.write<std::uint64_t>(static_cast<std::uint64_t>(set.paths.size()));
    for (const QString& p : set.paths)
        w.writeString(p);
    w.write<std::uint64_t>(set.pairs.size());
    w.writeBytes(set.pairs.data(), set.pairs.size() * sizeof(MatchSet::Pair));
    for (const std::vector<DMatch>& list : set.matches) {
        w.write<std::uint64_t>(list.size());
        w.writeBytes(list.data(), list.size() * sizeof(DMatch));
    }
}

// Reads everything after the version into `out`. Every count is checked
// against the bytes that follow it before anything is sized from it.
void readContent(BinReader& r, MatchSet& out)
{
    const std::uint64_t n = r.readUInt64();
    r.checkCount(n, kMinPathBytes);
    if (n > static_cast<std::uint64_t>(INT_MAX))
        throw std::runtime_error("too many images");
    out.paths.reserve(static_cast<int>(n));
    for (std::uint64_t i = 0; i < n; ++i)
        out.paths.push_back(r.readString());

    const std::uint64_t p = r.readUInt64();
    r.checkCount(p, kMinPairBytes);
    const size_t count = static_cast<size_t>(p);
    out.pairs.resize(count);
    r.readRaw(out.pairs.data(), count * sizeof(MatchSet::Pair));
    // Every user of the set indexes the image list with a pair's indices;
    // only the unplaced pair of a merge may lie outside it.
    for (size_t k = 0; k < count; ++k) {
        const MatchSet::Pair& pair = out.pairs[k];
        if (pair.first < n && pair.second < n)
            continue;
        if (pair.first == MatchSet::kInvalidIndex && pair.second == MatchSet::kInvalidIndex)
            continue;
        throw std::runtime_error("pair " + std::to_string(k) + " (" + std::to_string(pair.first) + ", "
                                 + std::to_string(pair.second) + ") refers to an image beyond the "
                                 + std::to_string(n) + " images");
    }
    out.matches.resize(count);
    for (std::vector<DMatch>& list : out.matches)
        r.readVector(list, r.readUInt64());
    // The flags are not stored: whatever was stored had been matched.
    out.processed.assign(count, true);
}

} // namespace

bool ZrbMatchSet::write(const QString& path, const MatchSet& set)
{
    const time::Debugger timer(QStringLiteral("MatchSet::write"));
    log_info() << "MatchSet: saving to " << path << "...";
    if (set.matches.size() != set.pairs.size()) {
        log_error() << "Unable to write matches: " << set.pairs.size() << " pairs but " << set.matches.size()
                    << " match lists; " << path << " is not written";
        return false;
    }
    return writeBinFile(
        path,
        [&set](BinWriter& w) {
            ZOMRA_LOG(log::processing) << "Write matches.";
            writeContent(w, set);
        },
        [](const std::exception& e, const char* reason) {
            log_error() << "Unable to write matches: " << e.what() << ": " << reason;
        });
}

bool ZrbMatchSet::read(const QString& path, MatchSet& set)
{
    const time::Debugger timer(QStringLiteral("MatchSet::read"));
    BinReader r;
    if (!r.open(path))
        return false;
    ZOMRA_LOG(log::processing) << "Read matches.";
    log_info() << "MatchSet: loading " << path << "...";
    try {
        r.version = r.readInt32();
        if (r.version < kVersion)
            return false;
        // Read aside and moved in at the end: a failure leaves `set` as it was.
        MatchSet loaded;
        readContent(r, loaded);
        log_info() << static_cast<std::uint64_t>(loaded.pairs.size()) << " pairs loaded";
        set = std::move(loaded);
        return true;
    } catch (const std::ios_base::failure&) {
        const char* reason = std::strerror(errno);
        log_error() << "Loading matches from '" << path << "' failed: I/O error: " << reason;
    } catch (const std::exception& e) {
        log_error() << "Loading matches from '" << path << "' failed: " << e.what();
    }
    return false;
}

MatchSet ZrbMatchSet::readMerge(const Param& merged, const std::vector<Param>& projects)
{
    const time::Debugger timer(QStringLiteral("readMerge"));
    log_info() << "MatchSet: merging " << static_cast<std::uint64_t>(projects.size()) << " projects...";
    QStringList images;
    for (const InputImage& image : merged.inputs().images)
        images.push_back(image.path);
    MatchSet result(images);
    for (const Param& project : projects) {
        MatchSet one;
        if (read(matchesPath(project), one))
            result.merge(one);
    }
    return result;
}

bool ZrbMatchSet::updatePathsInZRBFile(const QString& path, const std::map<QString, QString>& replacements)
{
    if (replacements.empty())
        return true;
    try {
        MatchSet set;
        if (!read(path, set))
            return false;
        QStringList paths = set.paths;
        for (QString& p : paths) {
            const auto it = replacements.find(p);
            if (it == replacements.end())
                continue;
            ZOMRA_LOG(log::debug) << "MatchSet: replace '" << p << "' by '" << it->second << "'";
            p = it->second;
        }
        set.changePath(paths);
        // write() replaces the file only once the new content is complete,
        // so a failed rewrite keeps the old file; the caller must learn of it.
        if (!write(path, set))
            return false;
        ZOMRA_LOG(log::info) << "Updated match file";
        return true;
    } catch (const std::exception& e) {
        log_info() << "Error replacing image paths in matches: " << e.what();
        return false;
    }
}

} // namespace zomra::io
