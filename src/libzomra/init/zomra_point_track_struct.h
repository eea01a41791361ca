#pragma once
// Raw tracks: the keypoint observations of one scene point found by matching,
// before any camera is calibrated, and the raw tracks file
// ("init_tracks_<scale>.zrb").
//
// Raw tracks file (little-endian, nothing padded, no version):
//   int32 T (read as uint32), then T track records:
//     float64 weight, int32 N (read as uint32), N 32-byte observation
//     records (io::writeRawImagePoint)
// A track takes 12 + 32 N bytes; `filter` and the rays are not stored.
// Readers throw std::runtime_error("file too small") when the data ends
// early; every count is checked against the bytes left before anything is
// sized from it. The file holds no camera count: readers take the number of
// cameras of the project from the caller and refuse an observation whose
// camera index lies outside it, since the pair counters size a table by the
// largest index they meet.
//
// Plain value types; no member is thread-safe for concurrent writing.

#include "libzomra/coord/zomra_point_track_control.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace zomra {

class BinReader;
class BinWriter;

struct PointTrackStruct
{
    // `count` default observations (a negative count gives none), filter 0,
    // weight 0.
    explicit PointTrackStruct(int count = 0) : points(count > 0 ? static_cast<size_t>(count) : 0) {}

    // The first observation, in `points` order, in camera `camera` (the
    // observation's int32 camera index compared after sign extension): copied
    // to `out` (untouched when there is none).
    bool hasCamIndex(std::size_t camera, RawImagePoint& out) const;
    bool hasCamIndex(std::size_t camera) const;
    // Appends a copy of `point` unless an observation in its camera exists
    // (then false, the track unchanged). The only operation that keeps the
    // one-observation-per-camera rule; the constructor and readBin do not.
    bool addPoint(const RawImagePoint& point);

    // The track record.
    void writeBin(BinWriter& w) const;
    // Reads one track record at the reader's position into this track
    // (`filter` is kept, rays are zero). Throws std::runtime_error with
    // "PointTrackStruct::readBin(): read invalid weight!" for a negative
    // weight (a NaN passes), "PointTrackStruct::readBin(): camera index <c>
    // out of range (<cameraCount> cameras)" for an observation whose camera
    // is not in [0, cameraCount), and "file too small" for a short record;
    // the track is changed only when the whole record was read and accepted.
    void readBin(BinReader& r, std::size_t cameraCount);

    // Logs the text form at info level, with the position of this call.
    void print() const;

    std::int8_t filter = 0;            // a mark for the callers; memory only
    bool selected = false;             // kept by the distributed thinning of calibration; memory only
    double weight = 0.0;               // weight of the track; never negative when read
    std::vector<RawImagePoint> points; // the observations, in the order added
};

// "pointTrackStruct wei <weight> filter <filter>:\n", then every observation's
// text form followed by "\n"; in the stream's current number format.
std::ostream& operator<<(std::ostream& os, const PointTrackStruct& t);

// All raw tracks of a project; a track's index is its position.
class PointTrackStructVector : public std::vector<PointTrackStruct>
{
public:
    using std::vector<PointTrackStruct>::vector;

    // Writes the raw tracks file; the file is replaced only when it was
    // written completely. False, with a warning "Unable to write <path>:
    // <reason>", when it cannot be created, and with an error when writing
    // fails.
    bool write(const QString& path) const;
    // Appends T and every track record.
    void writeBin(BinWriter& w) const;
    // Reads T and resizes to it (surplus tracks dropped, missing ones
    // appended empty), then reads every track in order; cameraCount is the
    // number of cameras the indices refer to. Throws like
    // PointTrackStruct::readBin; a T larger than the bytes left can hold
    // fails before anything changes.
    void readBin(BinReader& r, std::size_t cameraCount);
    // Reads the raw tracks file of a project of cameraCount cameras. A
    // missing or unreadable file gives false silently with the vector
    // unchanged; a damaged one gives false after logging "Loading initial
    // tracks from '<path>' failed: <reason>" as an error, with the tracks
    // read so far kept (never one with a camera outside the count).
    bool read(const QString& path, std::size_t cameraCount);

    // Pair counts over the tracks (see zomra_track_vector_common.h).
    void computeNrMatches(std::vector<std::map<int, int>>& m) const;
    void computeNrMatchesTrackSize(std::vector<std::map<int, int>>& m) const;
};

// Every track's text form followed by "\n".
std::ostream& operator<<(std::ostream& os, const PointTrackStructVector& v);

} // namespace zomra
