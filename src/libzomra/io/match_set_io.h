#pragma once
// The step-1 matches file ("mat_<scale>.zrb"): the image paths, the matched
// image pairs and every pair's keypoint matches of one project.
//
// Layout (little-endian, nothing padded):
//   int32 version (2)
//   uint64 N, then N image paths (BinWriter::writeString)
//   uint64 P, then P pairs of two uint32 image indices
//   P match lists, each uint64 M followed by M 12-byte DMatch records
// The processed flags are not stored: every pair read back is processed.
// Files of version 2 and later are read with this layout; older ones are
// refused.
//
// All operations are static and share no state; calls on one path must not
// overlap. They report failure by their result and the log, never by an
// exception.

#include "libzomra/init/zomra_matchset.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace zomra {
class Param;
}

namespace zomra::io {

class ZrbMatchSet {
public:
    static constexpr std::int32_t kVersion = 2;

    // Writes the whole set. The file is replaced only when it was written
    // completely, so a failure keeps the previous file. A set whose number
    // of match lists differs from its number of pairs is refused (error
    // logged) before anything is written, since no reader could split its
    // matches. A file that cannot be created logs "Unable to write <path>:
    // <reason>" as a warning; an error while writing logs "Unable to write
    // matches: ..." as an error. False in all these cases.
    static bool write(const QString& path, const MatchSet& set);

    // Reads the whole file into `set`; true on success. On failure `set`
    // keeps its previous content. A missing or unreadable file and a version
    // below 2 fail without a message; a truncated file, or a count larger
    // than the bytes that follow it, logs "Loading matches from '<path>'
    // failed: file too small" as an error. A pair with an image index not
    // below the number of stored paths (other than the unplaced pair of a
    // merge, both indices MatchSet::kInvalidIndex) logs "Loading matches
    // from '<path>' failed: pair <k> (<i>, <j>) refers to an image beyond
    // the <N> images".
    static bool read(const QString& path, MatchSet& set);

    // The match set of a merged project: a set over the full paths of
    // `merged`'s input images into which the matches file of every project
    // in `projects` that can be read is merged in order (MatchSet::merge).
    // Projects whose file is missing or damaged contribute nothing.
    static MatchSet readMerge(const Param& merged, const std::vector<Param>& projects);

    // Replaces every stored image path that is a key of `replacements`
    // (exact comparison) by its value and writes the file again. True at
    // once, without touching the file, for an empty map. Otherwise true only
    // when the file was read and rewritten; a file that cannot be read gives
    // false, and a failed rewrite gives false with the old file kept whole.
    // Other failures log "Error replacing image paths in matches: <reason>"
    // at info level.
    static bool updatePathsInZRBFile(const QString& path, const std::map<QString, QString>& replacements);
};

} // namespace zomra::io
