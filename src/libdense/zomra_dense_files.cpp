#include "libdense/zomra_dense_files.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace zomra::dense {

namespace {

constexpr std::uint64_t kConvertPiece = 16777216;

template <class S, class T>
bool readConverted(const BinaryStreamer& s, const BinaryStreamer::Field& f, std::vector<T>& out,
                   std::uint64_t first, std::uint64_t count)
{
    std::vector<T> tmp;
    tmp.reserve(static_cast<std::size_t>(count));
    std::vector<S> buffer;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(kConvertPiece, count - done);
        buffer.resize(static_cast<std::size_t>(n));
        if (!s.read(f, first + done, n, reinterpret_cast<char*>(buffer.data())))
            return false;
        for (const S v : buffer)
            tmp.push_back(static_cast<T>(v));
        done += n;
    }
    out.swap(tmp);
    return true;
}

template <class S, class T>
bool writeConverted(const BinaryStreamer& s, const BinaryStreamer::Field& f, const std::vector<T>& values)
{
    std::vector<S> buffer;
    const std::uint64_t count = values.size();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(kConvertPiece, count - done);
        buffer.resize(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i)
            buffer[static_cast<std::size_t>(i)] = static_cast<S>(values[static_cast<std::size_t>(done + i)]);
        if (!s.write(f, done, n, reinterpret_cast<const char*>(buffer.data())))
            return false;
        done += n;
    }
    return true;
}

} // namespace

void DensePoints::clear()
{
    points.clear();
    normals.clear();
    colors.clear();
}

void DensePoints::reserve(std::size_t n)
{
    points.reserve(n);
    normals.reserve(n);
    colors.reserve(n);
}

void DensePoints::append(const DensePoints& other, std::size_t i)
{
    points.push_back(other.points[i]);
    normals.push_back(other.normals[i]);
    colors.push_back(other.colors[i]);
}

bool writeDensePointFile(const QString& path, const DensePoints& points, const geom3d::TBox<float>& box)
{
    if (!points.consistent())
        return false;
    io::ZRBStreamer s;
    const std::uint64_t n = points.size();
    if (!s.openWrite(path))
        return false;
    const bool ok = s.makePoints(n) && s.makeNormals(n) && s.makeColors(n) && s.makeBox() && s.writeHeader() &&
                    s.writePoints(points.points, 0, n) && s.writeNormals(points.normals, 0, n) &&
                    s.writeColors(points.colors, 0, n) && s.writeBox(box);
    if (!ok) {
        s.close();
        return false;
    }
    return s.close();
}

bool DensePointReader::open(const QString& path)
{
    m_count = 0;
    if (!m_stream.openRead(path))
        return false;
    const std::uint64_t n = m_stream.n_points();
    if (m_stream.pointsAreDouble() || m_stream.normalsAreDouble() || m_stream.n_normals() != n ||
        m_stream.n_colors() != n || (n > 0 && !m_stream.field(io::ZRBStreamer::PointsF).valid())) {
        m_stream.close();
        return false;
    }
    m_count = n;
    return true;
}

bool DensePointReader::read(std::uint64_t first, std::uint64_t n, DensePoints& out) const
{
    if (first > m_count || n > m_count - first)
        return false;
    if (n == 0) {
        out.clear();
        return true;
    }
    return m_stream.readPoints(out.points, first, n) && m_stream.readNormals(out.normals, first, n) &&
           m_stream.readColors(out.colors, first, n);
}

bool DensePointReader::readPositions(std::uint64_t first, std::uint64_t n, std::vector<Eigen::Vector3f>& out) const
{
    if (first > m_count || n > m_count - first)
        return false;
    if (n == 0) {
        out.clear();
        return true;
    }
    return m_stream.readPoints(out, first, n);
}

bool DensePointReader::readBox(geom3d::TBox<float>& box) const
{
    const BinaryStreamer::Field f = m_stream.field(io::ZRBStreamer::Box);
    if (!f.valid() || f.count != 1 || f.bytes != sizeof(geom3d::TBox<float>))
        return false;
    return m_stream.readBox(box);
}

std::uint32_t visibilityWidth(std::uint64_t noCameras)
{
    if (noCameras <= std::numeric_limits<std::uint8_t>::max())
        return 1;
    if (noCameras <= std::numeric_limits<std::uint16_t>::max())
        return 2;
    if (noCameras <= std::numeric_limits<std::uint32_t>::max())
        return 4;
    return 0;
}

template <class T>
bool readFieldAs(const BinaryStreamer& s, std::uint32_t id, std::vector<T>& out, std::uint64_t first,
                 std::uint64_t count)
{
    static_assert(std::is_unsigned_v<T>, "visibility values are unsigned");
    const BinaryStreamer::Field f = s.field(id);
    if (!f.valid())
        return false;
    if (count == 0) {
        if (first != 0)
            return false;
        count = f.count;
    }
    if (first > f.count || count > f.count - first ||
        count > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t))
        return false;
    if (f.bytes == sizeof(T) && (id != io::VisStreamer::Weights)) {
        std::vector<T> tmp(static_cast<std::size_t>(count));
        if (count > 0 && !s.read(f, first, count, reinterpret_cast<char*>(tmp.data())))
            return false;
        out.swap(tmp);
        return true;
    }
    if (id == io::VisStreamer::Weights) {
        if (f.bytes == 4)
            return readConverted<float>(s, f, out, first, count);
        if (f.bytes == 8)
            return readConverted<double>(s, f, out, first, count);
        return false;
    }
    switch (f.bytes) {
    case 1: return readConverted<std::uint8_t>(s, f, out, first, count);
    case 2: return readConverted<std::uint16_t>(s, f, out, first, count);
    case 4: return readConverted<std::uint32_t>(s, f, out, first, count);
    case 8: return readConverted<std::uint64_t>(s, f, out, first, count);
    default: return false;
    }
}

template <class T>
bool writeFieldAs(const BinaryStreamer& s, std::uint32_t id, const std::vector<T>& values)
{
    const BinaryStreamer::Field f = s.field(id);
    if (!f.valid() || f.count < values.size())
        return false;
    if (values.empty())
        return true;
    if (id == io::VisStreamer::Weights) {
        if (f.bytes == 4)
            return writeConverted<float>(s, f, values);
        if (f.bytes == 8)
            return writeConverted<double>(s, f, values);
        return false;
    }
    if (f.bytes == sizeof(T))
        return s.write(f, 0, values.size(), reinterpret_cast<const char*>(values.data()));
    switch (f.bytes) {
    case 1: return writeConverted<std::uint8_t>(s, f, values);
    case 2: return writeConverted<std::uint16_t>(s, f, values);
    case 4: return writeConverted<std::uint32_t>(s, f, values);
    case 8: return writeConverted<std::uint64_t>(s, f, values);
    default: return false;
    }
}

bool VisibilityReader::open(const QString& path)
{
    if (!m_stream.openRead(path))
        return false;
    if (m_stream.header().major() > kVisibilityMajor || !m_stream.field(io::VisStreamer::CameraInfos).valid() ||
        !m_stream.field(io::VisStreamer::CameraIndices).valid()) {
        m_stream.close();
        return false;
    }
    return true;
}

template <class T>
bool VisibilityReader::read(std::uint64_t pointFirst, std::uint64_t n, std::uint64_t indexFirst,
                            std::vector<T>& counts, std::vector<T>& indices) const
{
    if (n == 0) {
        counts.clear();
        indices.clear();
        return true;
    }
    if (!readFieldAs(m_stream, io::VisStreamer::CameraInfos, counts, pointFirst, n))
        return false;
    std::uint64_t sum = 0;
    for (const T c : counts)
        sum += c;
    const std::uint64_t m = noIndices();
    if (indexFirst > m || sum > m - indexFirst)
        return false;
    if (sum == 0) {
        indices.clear();
        return true;
    }
    return readFieldAs(m_stream, io::VisStreamer::CameraIndices, indices, indexFirst, sum);
}

template <class T>
bool writeVisibilityFile(const QString& path, const std::vector<T>& counts, const std::vector<T>& indices)
{
    io::VisStreamer s;
    if (!s.openWrite(path))
        return false;
    const bool ok = s.makeCameraInfos(counts.size(), sizeof(T)) && s.makeCameraIndices(indices.size(), sizeof(T)) &&
                    s.writeHeader() && writeFieldAs(s, io::VisStreamer::CameraInfos, counts) &&
                    writeFieldAs(s, io::VisStreamer::CameraIndices, indices);
    if (!ok) {
        s.close();
        return false;
    }
    return s.close();
}

#define ZOMRA_DENSE_VIS_INSTANCES(T)                                                                              \
    template bool readFieldAs<T>(const BinaryStreamer&, std::uint32_t, std::vector<T>&, std::uint64_t,          \
                                 std::uint64_t);                                                                \
    template bool writeFieldAs<T>(const BinaryStreamer&, std::uint32_t, const std::vector<T>&);                  \
    template bool VisibilityReader::read<T>(std::uint64_t, std::uint64_t, std::uint64_t, std::vector<T>&,        \
                                            std::vector<T>&) const;                                             \
    template bool writeVisibilityFile<T>(const QString&, const std::vector<T>&, const std::vector<T>&);

ZOMRA_DENSE_VIS_INSTANCES(std::uint8_t)
ZOMRA_DENSE_VIS_INSTANCES(std::uint16_t)
ZOMRA_DENSE_VIS_INSTANCES(std::uint32_t)
ZOMRA_DENSE_VIS_INSTANCES(std::uint64_t)
#undef ZOMRA_DENSE_VIS_INSTANCES

bool IdxStreamer::openWrite(const QString& path)
{
    if (!open(path, Write))
        return false;
    header().set_version(m_major, m_minor);
    return true;
}

bool IdxStreamer::openRead(const QString& path)
{
    if (!open(path, Read))
        return false;
    if (header().major() > m_major) {
        close();
        return false;
    }
    return true;
}

std::uint64_t IdxStreamer::countOf(const QString& path, std::uint32_t id)
{
    IdxStreamer s;
    if (!s.openRead(path))
        return 0;
    return s.count(id);
}

std::uint64_t IdxStreamer::getNoCameraIndices(const QString& path) { return countOf(path, CameraIndicesField); }
std::uint64_t IdxStreamer::getNoTrackIndices(const QString& path) { return countOf(path, TrackIndicesField); }
std::uint64_t IdxStreamer::getNoClusterIndices(const QString& path) { return countOf(path, ClusterIndicesField); }

bool IdxStreamer::writeValues(std::uint32_t id, const std::vector<std::uint64_t>& values, std::uint64_t offset) const
{
    const Field f = field(id);
    if (!f.valid() || f.bytes != 8 || offset > f.count || values.size() > f.count - offset)
        return false;
    return write(f, offset, values.size(), reinterpret_cast<const char*>(values.data()));
}

bool IdxStreamer::readValues(std::uint32_t id, std::vector<std::uint64_t>& values, std::uint64_t offset,
                             std::uint64_t count) const
{
    const Field f = field(id);
    if (!f.valid())
        return true;
    if (f.bytes != 8)
        return false;
    if (count == 0)
        count = f.count;
    if (offset > f.count || count > f.count - offset)
        return false;
    std::vector<std::uint64_t> tmp(static_cast<std::size_t>(count));
    if (count > 0 && !read(f, offset, count, reinterpret_cast<char*>(tmp.data())))
        return false;
    values.swap(tmp);
    return true;
}

bool IdxStreamer::writeCameraIndices(const std::vector<std::uint64_t>& values, std::uint64_t offset) const
{
    return writeValues(CameraIndicesField, values, offset);
}
bool IdxStreamer::writeTrackIndices(const std::vector<std::uint64_t>& values, std::uint64_t offset) const
{
    return writeValues(TrackIndicesField, values, offset);
}
bool IdxStreamer::writeClusterIndices(const std::vector<std::uint64_t>& values, std::uint64_t offset) const
{
    return writeValues(ClusterIndicesField, values, offset);
}
bool IdxStreamer::readCameraIndices(std::vector<std::uint64_t>& values, std::uint64_t offset,
                                    std::uint64_t count) const
{
    return readValues(CameraIndicesField, values, offset, count);
}
bool IdxStreamer::readTrackIndices(std::vector<std::uint64_t>& values, std::uint64_t offset,
                                   std::uint64_t count) const
{
    return readValues(TrackIndicesField, values, offset, count);
}
bool IdxStreamer::readClusterIndices(std::vector<std::uint64_t>& values, std::uint64_t offset,
                                     std::uint64_t count) const
{
    return readValues(ClusterIndicesField, values, offset, count);
}

} // namespace zomra::dense
