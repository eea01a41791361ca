#pragma once
// The step-1 matches file ("mat_<scale>.zrb"). For now only the rewrite of
// the image paths it stores; reading and writing whole match sets come with
// the matching code.

#include <QString>

#include <map>

namespace zomra::io {

class ZrbMatchSet {
public:
    // Replaces every stored image path that is a key of changes by its
    // value and writes the file again (atomically: on any failure the old
    // file stays). True at once for an empty map, true after a successful
    // rewrite (also when no stored path was in the map). A missing,
    // unreadable, truncated or too old file, or a failed write, logs
    // "Error replacing image paths in matches: " with the reason at info
    // level and gives false. Pairs and matches are kept byte for byte.
    static bool updatePathsInZrbFile(const QString& path, const std::map<QString, QString>& changes);
};

} // namespace zomra::io
