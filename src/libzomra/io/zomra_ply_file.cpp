#include "libzomra/io/zomra_ply_file.h"

#include <zomra/file/File.h>
#include <zomra/io/PlyHeader.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace zomra {

namespace {

// Records are read in chunks of this many bytes at most.
constexpr size_t kChunkBytes = size_t(1) << 22;

bool isFloat(const io::PlyProperty& p) { return p.type == io::PlyType::Float32; }
bool isUChar(const io::PlyProperty& p) { return p.type == io::PlyType::UInt8; }
bool isInt(const io::PlyProperty& p) { return p.type == io::PlyType::Int32 || p.type == io::PlyType::UInt32; }

// Vertex properties in the one order this reader supports; false otherwise.
bool matchVertex(const std::vector<io::PlyProperty>& props, bool& normals, bool& colors, bool& alpha)
{
    size_t i = 0;
    const auto take = [&](std::initializer_list<const char*> names, bool (*type)(const io::PlyProperty&)) {
        if (i >= props.size() || props[i].isList() || !type(props[i]))
            return false;
        for (const char* n : names)
            if (props[i].name == n) {
                ++i;
                return true;
            }
        return false;
    };
    if (!take({"x"}, isFloat) || !take({"y"}, isFloat) || !take({"z"}, isFloat))
        return false;
    normals = false;
    colors = false;
    alpha = false;
    if (i < props.size() && props[i].name == "nx") {
        if (!take({"nx"}, isFloat) || !take({"ny"}, isFloat) || !take({"nz"}, isFloat))
            return false;
        normals = true;
    }
    if (i < props.size() && (props[i].name == "diffuse_red" || props[i].name == "red")) {
        if (!take({"diffuse_red", "red"}, isUChar) || !take({"diffuse_green", "green"}, isUChar) ||
            !take({"diffuse_blue", "blue"}, isUChar))
            return false;
        colors = true;
        if (i < props.size()) {
            if (!take({"alpha", "diffuse_alpha"}, isUChar))
                return false;
            alpha = true;
        }
    }
    return i == props.size();
}

bool matchFace(const std::vector<io::PlyProperty>& props, bool& texCoords)
{
    texCoords = false;
    if (props.empty() || props.size() > 2)
        return false;
    const io::PlyProperty& v = props[0];
    if (!v.isList() || v.countType != io::PlyType::UInt8 || !isInt(v) ||
        (v.name != "vertex_indices" && v.name != "vertex_index"))
        return false;
    if (props.size() == 2) {
        const io::PlyProperty& t = props[1];
        if (!t.isList() || t.countType != io::PlyType::UInt8 || !isFloat(t) || t.name != "texcoord")
            return false;
        texCoords = true;
    }
    return true;
}

uint64_t vertexBytes(bool normals, bool colors, bool alpha)
{
    return 12 + (normals ? 12 : 0) + (colors ? 3 : 0) + (alpha ? 1 : 0);
}

uint64_t faceBytes(bool texCoords) { return 13 + (texCoords ? 25 : 0); }

template <class V>
bool writePLYImpl(const QString& path, const std::vector<V>& points, const std::vector<V>& normals,
                  const std::vector<color::rgb_t>& colors, const std::vector<geom3d::TTriangle<int>>& triangles,
                  const std::vector<Eigen::Vector2f>& texCoords)
{
    if (points.empty())
        return false;
    const bool withNormals = normals.size() == points.size();
    const bool withColors = colors.size() == points.size();
    const bool withFaces = !triangles.empty();
    const bool withTex = withFaces && texCoords.size() == 3 * triangles.size();

    const auto props = [](std::initializer_list<const char*> names, io::PlyType type) {
        std::vector<io::PlyProperty> out;
        for (const char* n : names)
            out.push_back({n, type});
        return out;
    };
    io::PlyHeader h;
    io::PlyElement vertex{"vertex", points.size(), props({"x", "y", "z"}, io::PlyType::Float32)};
    if (withNormals)
        for (const io::PlyProperty& p : props({"nx", "ny", "nz"}, io::PlyType::Float32))
            vertex.properties.push_back(p);
    if (withColors)
        for (const io::PlyProperty& p : props({"diffuse_red", "diffuse_green", "diffuse_blue"}, io::PlyType::UInt8))
            vertex.properties.push_back(p);
    h.elements.push_back(vertex);
    if (withFaces) {
        io::PlyElement face{"face", triangles.size(), {{"vertex_indices", io::PlyType::Int32, io::PlyType::UInt8}}};
        if (withTex)
            face.properties.push_back({"texcoord", io::PlyType::Float32, io::PlyType::UInt8});
        h.elements.push_back(face);
    }
    std::string header;
    if (!h.write(header))
        return false;

    std::ofstream out;
    if (!file::openStdFstream(path, out, std::ios::out | std::ios::binary | std::ios::trunc))
        return false;
    out.write(header.data(), std::streamsize(header.size()));

    std::vector<char> buf;
    buf.reserve(kChunkBytes + 64);
    const auto put = [&buf](const void* p, size_t n) {
        const char* c = static_cast<const char*>(p);
        buf.insert(buf.end(), c, c + n);
    };
    const auto flushIfFull = [&](bool force) {
        if (force || buf.size() >= kChunkBytes) {
            out.write(buf.data(), std::streamsize(buf.size()));
            buf.clear();
        }
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const Eigen::Vector3f p = points[i].template cast<float>();
        put(p.data(), 12);
        if (withNormals) {
            const Eigen::Vector3f n = normals[i].template cast<float>();
            put(n.data(), 12);
        }
        if (withColors)
            put(&colors[i], 3);
        flushIfFull(false);
    }
    const uint8_t three = 3, six = 6;
    for (size_t i = 0; i < triangles.size(); ++i) {
        put(&three, 1);
        put(triangles[i].v, 12);
        if (withTex) {
            put(&six, 1);
            for (int k = 0; k < 3; ++k)
                put(texCoords[3 * i + k].data(), 8);
        }
        flushIfFull(false);
    }
    flushIfFull(true);
    out.flush();
    const bool ok = bool(out);
    out.close();
    return ok && !out.fail();
}

template <class V>
bool readPLYImpl(const QString& path, std::vector<V>& points, bool readPoints, std::vector<V>& normals,
                 bool readNormals, std::vector<color::rgb_t>& colors, bool readColors,
                 std::vector<geom3d::TTriangle<int>>& triangles, bool readTriangles,
                 std::vector<Eigen::Vector2f>& texCoords, bool readTexCoords)
{
    uint64_t nv = 0, nf = 0, headerSize = 0;
    bool hasNormals = false, hasColors = false, hasAlpha = false, hasTex = false;
    if (!detail::readPLYHeader(path, nv, nf, hasNormals, hasColors, hasAlpha, hasTex, headerSize))
        return false;
    std::ifstream in;
    if (!file::openStdFstream(path, in, std::ios::in | std::ios::binary))
        return false;
    in.seekg(std::streamoff(headerSize));
    if (!in)
        return false;

    // The header scan checked that the counts fit in the file, so these
    // reservations are bounded by the file's size.
    if (readPoints) {
        points.clear();
        points.reserve(size_t(nv));
    }
    if (readNormals) {
        normals.clear();
        normals.reserve(size_t(nv));
    }
    if (readColors) {
        colors.clear();
        colors.reserve(size_t(nv));
    }
    if (readTriangles) {
        triangles.clear();
        triangles.reserve(size_t(nf));
    }
    if (readTexCoords) {
        texCoords.clear();
        texCoords.reserve(size_t(3 * nf));
    }

    std::vector<char> buf;
    // Reads `count` records of `size` bytes in chunks, handing each record
    // to `use`; false when the file runs short or a record is refused.
    const auto readRecords = [&](uint64_t count, uint64_t size, auto&& use) {
        const uint64_t perChunk = std::max<uint64_t>(1, kChunkBytes / size);
        for (uint64_t done = 0; done < count;) {
            const uint64_t n = std::min(perChunk, count - done);
            buf.resize(size_t(n * size));
            if (!in.read(buf.data(), std::streamsize(buf.size())))
                return false;
            for (uint64_t k = 0; k < n; ++k)
                if (!use(buf.data() + k * size))
                    return false;
            done += n;
        }
        return true;
    };

    const bool vertexOk = readRecords(nv, vertexBytes(hasNormals, hasColors, hasAlpha), [&](const char* r) {
        Eigen::Vector3f p;
        std::memcpy(p.data(), r, 12);
        if (readPoints)
            points.push_back(p.cast<typename V::Scalar>());
        r += 12;
        if (hasNormals) {
            std::memcpy(p.data(), r, 12);
            if (readNormals)
                normals.push_back(p.cast<typename V::Scalar>());
            r += 12;
        }
        if (hasColors && readColors) {
            color::rgb_t c;
            std::memcpy(&c, r, 3);
            colors.push_back(c);
        }
        return true;
    });
    if (!vertexOk)
        return false;
    if (!readTriangles || nf == 0)
        return true;
    return readRecords(nf, faceBytes(hasTex), [&](const char* r) {
        if (uint8_t(r[0]) != 3)
            return false; // only triangles are supported
        geom3d::TTriangle<int> t;
        std::memcpy(t.v, r + 1, 12);
        for (int k = 0; k < 3; ++k)
            if (t.v[k] < 0 || uint64_t(t.v[k]) >= nv)
                return false; // a corner the file has no vertex for
        triangles.push_back(t);
        if (hasTex) {
            if (uint8_t(r[13]) != 6)
                return false;
            if (readTexCoords) {
                for (int k = 0; k < 3; ++k) {
                    Eigen::Vector2f uv;
                    std::memcpy(uv.data(), r + 14 + 8 * k, 8);
                    texCoords.push_back(uv);
                }
            }
        }
        return true;
    });
}

} // namespace

bool detail::readPLYHeader(const QString& path, uint64_t& vertexCount, uint64_t& faceCount, bool& hasNormals,
                           bool& hasColors, bool& hasAlpha, bool& hasTexCoords, uint64_t& headerSize)
{
    vertexCount = 0;
    faceCount = 0;
    hasNormals = hasColors = hasAlpha = hasTexCoords = false;
    headerSize = std::numeric_limits<uint64_t>::max();

    // Only the one binary layout, with no line the grammar does not know.
    io::PlyHeader h;
    if (!h.read(path) || h.format != io::PlyHeader::BinaryLittleEndian || h.version != "1.0" || h.otherLines != 0)
        return false;

    bool sawVertex = false;
    for (const io::PlyElement& e : h.elements) {
        if (e.name == "vertex" && !sawVertex) {
            sawVertex = true;
            vertexCount = e.count;
            if (!matchVertex(e.properties, hasNormals, hasColors, hasAlpha))
                return false;
        } else if (e.name == "face" && sawVertex && faceCount == 0) {
            faceCount = e.count;
            if (!matchFace(e.properties, hasTexCoords))
                return false;
        } else if (e.count != 0) {
            return false; // an element whose data this reader cannot skip
        }
    }
    if (vertexCount == 0)
        return false;

    // The records the header announces must fit in the bytes after it.
    const qint64 size = file::size(path);
    if (size < 0 || uint64_t(size) < h.size)
        return false;
    uint64_t left = uint64_t(size) - h.size;
    const uint64_t vb = vertexBytes(hasNormals, hasColors, hasAlpha);
    if (vertexCount > left / vb)
        return false;
    left -= vertexCount * vb;
    if (faceCount > left / faceBytes(hasTexCoords))
        return false;
    headerSize = h.size;
    return true;
}

namespace io {

bool writePLY(const QString& path, const std::vector<Eigen::Vector3d>& points,
              const std::vector<Eigen::Vector3d>& normals, const std::vector<color::rgb_t>& colors,
              const std::vector<geom3d::TTriangle<int>>& triangles, const std::vector<Eigen::Vector2f>& texCoords)
{
    return writePLYImpl(path, points, normals, colors, triangles, texCoords);
}

bool writePLY(const QString& path, const std::vector<Eigen::Vector3f>& points,
              const std::vector<Eigen::Vector3f>& normals, const std::vector<color::rgb_t>& colors,
              const std::vector<geom3d::TTriangle<int>>& triangles, const std::vector<Eigen::Vector2f>& texCoords)
{
    return writePLYImpl(path, points, normals, colors, triangles, texCoords);
}

bool readPLY(const QString& path, std::vector<Eigen::Vector3d>& points, bool readPoints,
             std::vector<Eigen::Vector3d>& normals, bool readNormals, std::vector<color::rgb_t>& colors,
             bool readColors, std::vector<geom3d::TTriangle<int>>& triangles, bool readTriangles,
             std::vector<Eigen::Vector2f>& texCoords, bool readTexCoords)
{
    return readPLYImpl(path, points, readPoints, normals, readNormals, colors, readColors, triangles, readTriangles,
                       texCoords, readTexCoords);
}

bool readPLY(const QString& path, std::vector<Eigen::Vector3f>& points, bool readPoints,
             std::vector<Eigen::Vector3f>& normals, bool readNormals, std::vector<color::rgb_t>& colors,
             bool readColors, std::vector<geom3d::TTriangle<int>>& triangles, bool readTriangles,
             std::vector<Eigen::Vector2f>& texCoords, bool readTexCoords)
{
    return readPLYImpl(path, points, readPoints, normals, readNormals, colors, readColors, triangles, readTriangles,
                       texCoords, readTexCoords);
}

bool readPLYHeader(const QString& path, uint64_t& vertexCount)
{
    uint64_t faces = 0, headerSize = 0;
    bool n = false, c = false, a = false, t = false;
    return detail::readPLYHeader(path, vertexCount, faces, n, c, a, t, headerSize);
}

} // namespace io
} // namespace zomra
