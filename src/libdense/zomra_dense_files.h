#pragma once
// The files that densification shares between its stages: the dense point
// file, the visibility file and the dense index file of a cluster. Their
// layouts are defined here once, on the platform's field streamers; every
// reader checks the version and the declared sizes before it trusts them.
//
// Dense point file (.zrb through ZRBStreamer): points f32 x3, normals f32 x3
// and colours, the same count n each, plus one box. Element i of the three
// arrays is one point.
//
// Visibility file (VisStreamer): field 1 holds, per point, how many camera
// indices it has; field 2 holds the camera indices of all points one point
// after the other. Both fields are unsigned integers of the run's
// camera-index width (1, 2 or 4 bytes).
//
// Dense index file (IdxStreamer): three arrays of unsigned 64-bit values:
// the cluster's camera indices, its seed-track indices and the indices of
// the earlier clusters it takes patches over from.

#include <zomra/color/Color.h>
#include <zomra/geom/Geom3d.h>
#include <zomra/io/BinaryStreamer.h>
#include <zomra/io/VisStreamer.h>
#include <zomra/io/ZRBStreamer.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <vector>

namespace zomra::dense {

// Points are streamed through memory in chunks of this many.
constexpr std::uint64_t kDenseChunkPoints = 1048576;

// Positions, normals and colours of a run of dense points.
struct DensePoints {
    std::vector<Eigen::Vector3f> points;
    std::vector<Eigen::Vector3f> normals;
    std::vector<color::rgb_t> colors;

    std::size_t size() const { return points.size(); }
    // All three arrays hold the same number of elements.
    bool consistent() const { return normals.size() == points.size() && colors.size() == points.size(); }
    void clear();
    void reserve(std::size_t n);
    // Appends point i of other.
    void append(const DensePoints& other, std::size_t i);
    // Bytes of memory one point takes in these arrays.
    static constexpr std::uint64_t bytesPerPoint() { return 2 * sizeof(Eigen::Vector3f) + sizeof(color::rgb_t); }
};

// Writes a dense point file with the given points and box; false when the
// arrays differ in size or any part of the write fails. The file appears
// complete or not at all (the streamer writes a temporary and renames it).
bool writeDensePointFile(const QString& path, const DensePoints& points, const geom3d::TBox<float>& box);

// Reads a dense point file in ranges.
class DensePointReader {
public:
    // False when the file is missing, of a newer version, or does not hold
    // single-precision points with as many normals and colours.
    bool open(const QString& path);
    void close() { m_stream.close(); }
    std::uint64_t size() const { return m_count; }
    // Replaces out with points first .. first + n - 1; false outside the file.
    bool read(std::uint64_t first, std::uint64_t n, DensePoints& out) const;
    bool readPositions(std::uint64_t first, std::uint64_t n, std::vector<Eigen::Vector3f>& out) const;
    // False when the file holds no box.
    bool readBox(geom3d::TBox<float>& box) const;

private:
    io::ZRBStreamer m_stream;
    std::uint64_t m_count = 0;
};

// The camera-index width, in bytes, for a project with noCameras dense
// cameras: 1 up to 255, 2 up to 65535, 4 up to 4294967295, 0 beyond.
std::uint32_t visibilityWidth(std::uint64_t noCameras);

// The newest visibility layout this code reads.
constexpr std::uint16_t kVisibilityMajor = 1;

// Reads elements first .. first + count - 1 of field id into out, converting
// from the stored width; count 0 means the whole field (then first must be
// 0). Unsigned fields are 1, 2, 4 or 8 bytes wide, field 3 holds 32-bit or
// 64-bit floats; any other width fails. T: unsigned 8-, 16-, 32- or 64-bit.
template <class T>
bool readFieldAs(const BinaryStreamer& s, std::uint32_t id, std::vector<T>& out, std::uint64_t first,
                 std::uint64_t count);
// Writes all of values into field id from element 0, converting to the
// stored width; false when the field is missing or declared shorter.
template <class T>
bool writeFieldAs(const BinaryStreamer& s, std::uint32_t id, const std::vector<T>& values);

// Reads a visibility file chunk by chunk.
class VisibilityReader {
public:
    // False when the file is missing, of a newer version, or lacks either
    // field.
    bool open(const QString& path);
    void close() { m_stream.close(); }
    std::uint64_t noInfos() const { return m_stream.getNoInfos(); }
    std::uint64_t noIndices() const { return m_stream.getNoIndices(); }
    const io::VisStreamer& stream() const { return m_stream; }
    // Reads the counts of points pointFirst .. pointFirst + n - 1 and the
    // camera indices they cover, starting at indexFirst; false when the
    // ranges leave the file.
    template <class T>
    bool read(std::uint64_t pointFirst, std::uint64_t n, std::uint64_t indexFirst, std::vector<T>& counts,
              std::vector<T>& indices) const;

private:
    io::VisStreamer m_stream;
};

// Writes a visibility file of width sizeof(T).
template <class T>
bool writeVisibilityFile(const QString& path, const std::vector<T>& counts, const std::vector<T>& indices);

// The dense index file of a cluster.
class IdxStreamer : public BinaryStreamer {
public:
    // The format version written into every file.
    static constexpr std::uint16_t m_major = 0;
    static constexpr std::uint16_t m_minor = 0;

    // Writing sets the version; reading refuses a newer major version.
    bool openWrite(const QString& path);
    bool openRead(const QString& path);
    void clear() { header().clear(); }

    bool makeCameraIndices(std::uint64_t count) { return header().update(CameraIndicesField, count, 8); }
    bool makeTrackIndices(std::uint64_t count) { return header().update(TrackIndicesField, count, 8); }
    bool makeClusterIndices(std::uint64_t count) { return header().update(ClusterIndicesField, count, 8); }

    std::uint64_t getNoCameraIndices() const { return count(CameraIndicesField); }
    std::uint64_t getNoTrackIndices() const { return count(TrackIndicesField); }
    std::uint64_t getNoClusterIndices() const { return count(ClusterIndicesField); }
    // Counts of the file at path; 0 when it cannot be opened.
    static std::uint64_t getNoCameraIndices(const QString& path);
    static std::uint64_t getNoTrackIndices(const QString& path);
    static std::uint64_t getNoClusterIndices(const QString& path);

    // Writes all values from element offset; false when the field is not
    // declared with 8-byte elements or offset + size exceeds its count.
    bool writeCameraIndices(const std::vector<std::uint64_t>& values, std::uint64_t offset) const;
    bool writeTrackIndices(const std::vector<std::uint64_t>& values, std::uint64_t offset) const;
    bool writeClusterIndices(const std::vector<std::uint64_t>& values, std::uint64_t offset) const;
    // Reads count values (0: the whole field) from element offset into
    // values. An absent field succeeds and leaves values unchanged.
    bool readCameraIndices(std::vector<std::uint64_t>& values, std::uint64_t offset, std::uint64_t count) const;
    bool readTrackIndices(std::vector<std::uint64_t>& values, std::uint64_t offset, std::uint64_t count) const;
    bool readClusterIndices(std::vector<std::uint64_t>& values, std::uint64_t offset, std::uint64_t count) const;

    // Field ids of the three arrays (the container reserves id 0).
    enum FieldId : std::uint32_t { CameraIndicesField = 1, TrackIndicesField = 2, ClusterIndicesField = 3 };

private:
    bool writeValues(std::uint32_t id, const std::vector<std::uint64_t>& values, std::uint64_t offset) const;
    bool readValues(std::uint32_t id, std::vector<std::uint64_t>& values, std::uint64_t offset,
                    std::uint64_t count) const;
    static std::uint64_t countOf(const QString& path, std::uint32_t id);
};

} // namespace zomra::dense
