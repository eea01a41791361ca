#pragma once
// The point tracks of a project, their tracks file and track statistics.
//
// Tracks file (little-endian, nothing before or after):
//   int32 version (written as 3), int32 track count n (read as unsigned),
//   n track records (see zomra_point_track_control.h).
// Every version up to 3 reads the same; a newer version is refused with
// zomra::file_version_error.
//
// Statistics add to the containers they are given; none clears them.
//
// A plain value type; one thread at a time.

#include "libzomra/coord/zomra_point_track_control.h"

#include <QString>

#include <map>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;

struct PointTrackVector
{
    static constexpr int kVersion = 3;

    // Writes the tracks file; the target is replaced only when the whole
    // file was written. False, with a logged reason, when it cannot be
    // created or written.
    bool write(const QString& path) const;
    // Replaces the tracks by those of the file. False, with the tracks
    // emptied, when the file cannot be read, is truncated, announces more
    // than it holds or has a newer version (logged, except a failed open).
    bool read(const QString& path);

    // The tracks body at the writer's position.
    void writeBin(BinWriter& w) const;
    // Reads a tracks body into the existing tracks (surplus tracks dropped,
    // new ones default; kept ones keep index, error and useInBundle).
    // Throws file_version_error or "file too small"; the tracks are then
    // partly read and must be discarded.
    void readBin(BinReader& r);

    // counts[c] += 1 per observation in camera c, for c < counts.size().
    void computeNrVisible(std::vector<int>& counts) const;
    // For every track observed in camera `cam`: counts[c] += 1 for each of
    // its cameras c (cam included). Cameras outside counts are skipped.
    void computeNrMatches(std::vector<int>& counts, int cam) const;
    // hist[track size] += 1 per track.
    void computeTracksSizeHist(std::map<int, int>& hist) const;
    // Pair counts weighted by track size, all tracks (see zomra_track_vector_common.h).
    void computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const;
    // Pair counts of tracks with at least 3 observations, unit weight.
    void computeNrMatches(std::vector<std::map<int, int>>& m) const;

    std::vector<PointTrack> tracks;
};

} // namespace zomra
