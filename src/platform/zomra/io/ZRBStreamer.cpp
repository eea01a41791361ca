#include "zomra/io/ZRBStreamer.h"

#include <limits>
#include <type_traits>

namespace zomra::io {

namespace {

constexpr uint16_t kMajor = 1;
constexpr uint16_t kMinor = 0;

static_assert(sizeof(Eigen::Vector3f) == 12 && sizeof(Eigen::Vector3d) == 24 && sizeof(Eigen::Vector2f) == 8,
              "vectors are read and written as packed scalars");

// Resolves first/count (count 0 = to the end) against a stored array of
// `stored` elements; false when the range does not lie inside it.
bool resolveReadRange(uint64_t stored, uint64_t first, uint64_t& count)
{
    if (first > stored)
        return false;
    if (count == 0)
        count = stored - first;
    return count <= stored - first;
}

bool resolveWriteRange(size_t available, uint64_t& count)
{
    if (count == 0)
        count = available;
    return count <= available;
}

} // namespace

// Reads a range of raw elements of type T from field id. Undeclared: empty.
// T is stored as its bytes: plain records and fixed-size Eigen vectors (whose
// copy constructors make them formally non-trivial, but which hold just their
// packed scalars).
template <class T>
static bool readRaw(const ZRBStreamer& s, uint32_t id, std::vector<T>& v, uint64_t first, uint64_t count)
{
    const BinaryStreamer::Field f = s.field(id);
    if (!f.valid()) {
        if (!s.isOpen())
            return false;
        v.clear();
        return true;
    }
    if (f.bytes != sizeof(T) || !resolveReadRange(f.count, first, count))
        return false;
    if (count > std::numeric_limits<size_t>::max() / sizeof(T))
        return false;
    std::vector<T> tmp(static_cast<size_t>(count));
    if (!s.read(f, first, count, reinterpret_cast<char*>(tmp.data())))
        return false;
    v.swap(tmp);
    return true;
}

template <class T>
static bool writeRaw(const ZRBStreamer& s, uint32_t id, const std::vector<T>& v, uint64_t first, uint64_t count)
{
    const BinaryStreamer::Field f = s.field(id);
    if (!f.valid() || f.bytes != sizeof(T) || !resolveWriteRange(v.size(), count))
        return false;
    return s.write(f, first, count, reinterpret_cast<const char*>(v.data()));
}

// Vectors stored in one of two precisions: the caller's precision In is read
// from whichever field exists.
template <class In, class Other>
static bool readEither(const ZRBStreamer& s, uint32_t idIn, uint32_t idOther, std::vector<In>& v, uint64_t first,
                       uint64_t count)
{
    if (s.field(idIn).valid() || !s.field(idOther).valid())
        return readRaw(s, idIn, v, first, count);
    std::vector<Other> stored;
    if (!readRaw(s, idOther, stored, first, count))
        return false;
    std::vector<In> out(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        out[i] = stored[i].template cast<typename In::Scalar>();
    v.swap(out);
    return true;
}

template <class In, class Other>
static bool writeEither(const ZRBStreamer& s, uint32_t idIn, uint32_t idOther, const std::vector<In>& v,
                        uint64_t first, uint64_t count)
{
    if (s.field(idIn).valid() || !s.field(idOther).valid())
        return writeRaw(s, idIn, v, first, count);
    if (!resolveWriteRange(v.size(), count))
        return false;
    std::vector<Other> converted(static_cast<size_t>(count));
    for (size_t i = 0; i < converted.size(); ++i)
        converted[i] = v[i].template cast<typename Other::Scalar>();
    return writeRaw(s, idOther, converted, first, count);
}

bool ZRBStreamer::openChecked(const QString& path, Mode mode)
{
    if (!open(path, mode))
        return false;
    if (header().major() > kMajor) {
        close();
        return false;
    }
    return true;
}

bool ZRBStreamer::openRead(const QString& path) { return openChecked(path, Read); }
bool ZRBStreamer::openUpdate(const QString& path) { return openChecked(path, Update); }

bool ZRBStreamer::openWrite(const QString& path)
{
    if (!open(path, Write))
        return false;
    header().set_version(kMajor, kMinor);
    return true;
}

bool ZRBStreamer::makePoints(uint64_t n, bool dbl)
{
    header().remove(dbl ? PointsF : PointsD);
    return dbl ? header().update(PointsD, n, 24) : header().update(PointsF, n, 12);
}

bool ZRBStreamer::makeNormals(uint64_t n, bool dbl)
{
    header().remove(dbl ? NormalsF : NormalsD);
    return dbl ? header().update(NormalsD, n, 24) : header().update(NormalsF, n, 12);
}

bool ZRBStreamer::makeColors(uint64_t n) { return header().update(Colors, n, sizeof(color::rgb_t)); }
bool ZRBStreamer::makeFlags(uint64_t n) { return header().update(Flags, n, 1); }
bool ZRBStreamer::makeGroupIds(uint64_t n) { return header().update(GroupIds, n, 2); }
bool ZRBStreamer::makeTriangles(uint64_t n) { return header().update(Triangles, n, sizeof(geom3d::TTriangle<int>)); }
bool ZRBStreamer::makeUVs(uint64_t n) { return header().update(UVs, n, 8); }
bool ZRBStreamer::makeDensities(uint64_t n) { return header().update(Densities, n, 4); }
bool ZRBStreamer::makeTexFile(uint64_t nBytes) { return header().update(TexFile, nBytes, 1); }
bool ZRBStreamer::makeBox() { return header().update(Box, 1, sizeof(geom3d::TBox<float>)); }
bool ZRBStreamer::makeOffset() { return header().update(Offset, 1, 24); }

bool ZRBStreamer::readPoints(std::vector<Eigen::Vector3f>& v, uint64_t first, uint64_t count) const
{
    return readEither<Eigen::Vector3f, Eigen::Vector3d>(*this, PointsF, PointsD, v, first, count);
}
bool ZRBStreamer::readPoints(std::vector<Eigen::Vector3d>& v, uint64_t first, uint64_t count) const
{
    return readEither<Eigen::Vector3d, Eigen::Vector3f>(*this, PointsD, PointsF, v, first, count);
}
bool ZRBStreamer::writePoints(const std::vector<Eigen::Vector3f>& v, uint64_t first, uint64_t count) const
{
    return writeEither<Eigen::Vector3f, Eigen::Vector3d>(*this, PointsF, PointsD, v, first, count);
}
bool ZRBStreamer::writePoints(const std::vector<Eigen::Vector3d>& v, uint64_t first, uint64_t count) const
{
    return writeEither<Eigen::Vector3d, Eigen::Vector3f>(*this, PointsD, PointsF, v, first, count);
}
bool ZRBStreamer::readNormals(std::vector<Eigen::Vector3f>& v, uint64_t first, uint64_t count) const
{
    return readEither<Eigen::Vector3f, Eigen::Vector3d>(*this, NormalsF, NormalsD, v, first, count);
}
bool ZRBStreamer::readNormals(std::vector<Eigen::Vector3d>& v, uint64_t first, uint64_t count) const
{
    return readEither<Eigen::Vector3d, Eigen::Vector3f>(*this, NormalsD, NormalsF, v, first, count);
}
bool ZRBStreamer::writeNormals(const std::vector<Eigen::Vector3f>& v, uint64_t first, uint64_t count) const
{
    return writeEither<Eigen::Vector3f, Eigen::Vector3d>(*this, NormalsF, NormalsD, v, first, count);
}
bool ZRBStreamer::writeNormals(const std::vector<Eigen::Vector3d>& v, uint64_t first, uint64_t count) const
{
    return writeEither<Eigen::Vector3d, Eigen::Vector3f>(*this, NormalsD, NormalsF, v, first, count);
}

bool ZRBStreamer::readColors(std::vector<color::rgb_t>& v, uint64_t first, uint64_t count) const
{
    return readRaw(*this, Colors, v, first, count);
}
bool ZRBStreamer::writeColors(const std::vector<color::rgb_t>& v, uint64_t first, uint64_t count) const
{
    return writeRaw(*this, Colors, v, first, count);
}
bool ZRBStreamer::readFlags(std::vector<uint8_t>& v, uint64_t first, uint64_t count) const
{
    return readRaw(*this, Flags, v, first, count);
}
bool ZRBStreamer::writeFlags(const std::vector<uint8_t>& v, uint64_t first, uint64_t count) const
{
    return writeRaw(*this, Flags, v, first, count);
}
bool ZRBStreamer::readGroupIds(std::vector<uint16_t>& v, uint64_t first, uint64_t count) const
{
    return readRaw(*this, GroupIds, v, first, count);
}
bool ZRBStreamer::writeGroupIds(const std::vector<uint16_t>& v, uint64_t first, uint64_t count) const
{
    return writeRaw(*this, GroupIds, v, first, count);
}
bool ZRBStreamer::readTriangles(std::vector<geom3d::TTriangle<int>>& v, uint64_t first, uint64_t count) const
{
    return readRaw(*this, Triangles, v, first, count);
}
bool ZRBStreamer::writeTriangles(const std::vector<geom3d::TTriangle<int>>& v, uint64_t first, uint64_t count) const
{
    return writeRaw(*this, Triangles, v, first, count);
}
bool ZRBStreamer::readUVs(std::vector<Eigen::Vector2f>& v, uint64_t first, uint64_t count) const
{
    return readRaw(*this, UVs, v, first, count);
}
bool ZRBStreamer::writeUVs(const std::vector<Eigen::Vector2f>& v, uint64_t first, uint64_t count) const
{
    return writeRaw(*this, UVs, v, first, count);
}
bool ZRBStreamer::readDensities(std::vector<float>& v, uint64_t first, uint64_t count) const
{
    return readRaw(*this, Densities, v, first, count);
}
bool ZRBStreamer::writeDensities(const std::vector<float>& v, uint64_t first, uint64_t count) const
{
    return writeRaw(*this, Densities, v, first, count);
}

bool ZRBStreamer::readBox(geom3d::TBox<float>& box) const
{
    std::vector<geom3d::TBox<float>> v;
    if (!readRaw(*this, Box, v, 0, 0) || v.size() > 1)
        return false;
    if (!v.empty())
        box = v.front();
    return true;
}

bool ZRBStreamer::writeBox(const geom3d::TBox<float>& box) const
{
    return writeRaw(*this, Box, std::vector<geom3d::TBox<float>>{box}, 0, 1);
}

bool ZRBStreamer::readOffset(double& x, double& y, double& z) const
{
    std::vector<Eigen::Vector3d> v;
    if (!readRaw(*this, Offset, v, 0, 0) || v.size() > 1)
        return false;
    if (!v.empty()) {
        x = v[0].x();
        y = v[0].y();
        z = v[0].z();
    }
    return true;
}

bool ZRBStreamer::writeOffset(double x, double y, double z) const
{
    return writeRaw(*this, Offset, std::vector<Eigen::Vector3d>{Eigen::Vector3d(x, y, z)}, 0, 1);
}

bool ZRBStreamer::readTexFile(QString& name) const
{
    std::vector<char> bytes;
    if (!readRaw(*this, TexFile, bytes, 0, 0) || bytes.size() > size_t(std::numeric_limits<int>::max()))
        return false;
    if (field(TexFile).valid())
        name = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

bool ZRBStreamer::writeTexFile(const QString& name) const
{
    const QByteArray utf8 = name.toUtf8();
    if (uint64_t(utf8.size()) != count(TexFile))
        return false;
    const std::vector<char> bytes(utf8.begin(), utf8.end());
    return writeRaw(*this, TexFile, bytes, 0, bytes.size());
}

uint64_t ZRBStreamer::n_points() const { return field(PointsF).valid() ? count(PointsF) : count(PointsD); }
uint64_t ZRBStreamer::n_normals() const { return field(NormalsF).valid() ? count(NormalsF) : count(NormalsD); }

bool ZRBStreamer::getVersion(const QString& path, uint16_t& major, uint16_t& minor)
{
    return readVersion(path, major, minor);
}

uint16_t ZRBStreamer::getMajor() { return kMajor; }
uint16_t ZRBStreamer::getMinor() { return kMinor; }

} // namespace zomra::io
