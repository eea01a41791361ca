// The .obj and .ply mesh files of MeshImpl.
//
// The kernel's stock PLY writer cannot store per-corner texture coordinates
// and its OBJ writer refuses vertex colours, so both formats are read and
// written here, under the kernel's option flags:
// - PLY: binary little endian; vertex x, y, z (float) and optionally red,
//   green, blue (uchar); face vertex_indices (list uchar int), optionally
//   texcoord (list uchar float, u and v per corner) and red, green, blue; the
//   texture name as the header line "comment TextureFile <name>". Reading
//   also takes ASCII and big-endian files, any property types, polygons (cut
//   into fans), per-vertex texture coordinates (u/v, s/t, texture_u/v) and
//   skips elements and properties it does not know; a face naming a vertex
//   the file does not have refuses the file.
// - OBJ: "v x y z [r g b]" (colours 0..1), "vt", "f v/vt"; the texture name
//   as map_Kd of a material file beside the OBJ (same base name, ".mtl"),
//   named by "mtllib". Reading takes polygons, negative indices and v//vn,
//   and a material library only when it is a regular file beside the OBJ or
//   under its folder (others are skipped with a warning).
// Files are written to a temporary and put in place when complete.

#include "mesh_impl.h"

#include <zomra/file/File.h>
#include <zomra/io/PlyHeader.h>
#include <zomra/log/Log.h>
#include <zomra/text/Text.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zomra {

namespace {

using io::PlyElement;
using io::PlyHeader;
using io::PlyProperty;
using io::PlyType;

// What a mesh file holds, as flat arrays.
struct MeshFileData {
    std::vector<Eigen::Vector3f> points;
    std::vector<geom3d::TTriangle<int>> triangles;
    std::vector<color::rgb_t> vertexColors; // one per point, or empty
    std::vector<color::rgb_t> faceColors; // one per triangle, or empty
    std::vector<Eigen::Vector2f> uvs; // three per triangle, or empty
    QString texfile;
};

// ---------------------------------------------------------------- writing

void appendFixed(std::string& out, float v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), double(v), std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

void appendInt(std::string& out, int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

// Writes through a temporary in blocks; commit() puts the file in place.
class BlockWriter {
public:
    explicit BlockWriter(const QString& path) : m_file(path) { m_ok = m_file.open(QIODevice::WriteOnly); }
    std::string& buffer() { return m_buf; }
    void flushIfFull()
    {
        if (m_buf.size() >= (1u << 20))
            flush();
    }
    bool commit()
    {
        flush();
        return m_ok && m_file.commit();
    }

private:
    void flush()
    {
        if (m_ok && !m_buf.empty())
            m_ok = m_file.write(m_buf.data(), qint64(m_buf.size())) == qint64(m_buf.size());
        m_buf.clear();
    }
    QSaveFile m_file;
    std::string m_buf;
    bool m_ok = false;
};

template <class T>
void appendLE(std::string& out, T v)
{
    T le = qToLittleEndian(v);
    char b[sizeof(T)];
    std::memcpy(b, &le, sizeof(T));
    out.append(b, sizeof(T));
}

void appendLE(std::string& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    appendLE<uint32_t>(out, bits);
}

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

bool writePly(const QString& path, const MeshFileData& d)
{
    const auto props = [](std::initializer_list<const char*> names, PlyType type) {
        std::vector<PlyProperty> out;
        for (const char* n : names)
            out.push_back({n, type});
        return out;
    };
    PlyHeader header;
    if (!d.texfile.isEmpty())
        header.comments.push_back("TextureFile " + d.texfile.toUtf8());
    PlyElement vertex{"vertex", d.points.size(), props({"x", "y", "z"}, PlyType::Float32)};
    if (!d.vertexColors.empty())
        for (const PlyProperty& p : props({"red", "green", "blue"}, PlyType::UInt8))
            vertex.properties.push_back(p);
    PlyElement face{"face", d.triangles.size(), {{"vertex_indices", PlyType::Int32, PlyType::UInt8}}};
    if (!d.uvs.empty())
        face.properties.push_back({"texcoord", PlyType::Float32, PlyType::UInt8});
    if (!d.faceColors.empty())
        for (const PlyProperty& p : props({"red", "green", "blue"}, PlyType::UInt8))
            face.properties.push_back(p);
    header.elements = {vertex, face};
    std::string text;
    if (!header.write(text))
        return false; // a texture name with a line break could not be read back

    BlockWriter w(path);
    std::string& out = w.buffer();
    out = std::move(text);
    for (size_t i = 0; i < d.points.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            appendLE(out, d.points[i][k]);
        if (!d.vertexColors.empty()) {
            out += char(d.vertexColors[i].r);
            out += char(d.vertexColors[i].g);
            out += char(d.vertexColors[i].b);
        }
        w.flushIfFull();
    }
    for (size_t t = 0; t < d.triangles.size(); ++t) {
        out += char(3);
        for (int k = 0; k < 3; ++k)
            appendLE<int32_t>(out, d.triangles[t][k]);
        if (!d.uvs.empty()) {
            out += char(6);
            for (size_t k = 0; k < 3; ++k) {
                appendLE(out, d.uvs[3 * t + k].x());
                appendLE(out, d.uvs[3 * t + k].y());
            }
        }
        if (!d.faceColors.empty()) {
            out += char(d.faceColors[t].r);
            out += char(d.faceColors[t].g);
            out += char(d.faceColors[t].b);
        }
        w.flushIfFull();
    }
    return w.commit();
}

bool writeObj(const QString& path, const MeshFileData& d)
{
    if (hasLineBreak(d.texfile))
        return false;
    const bool material = !d.texfile.isEmpty();
    if (material) {
        BlockWriter mtl(file::basepath(path) + QStringLiteral(".mtl"));
        mtl.buffer() = "newmtl material0\nKa 1.000000 1.000000 1.000000\nKd 1.000000 1.000000 1.000000\n"
                       "Ks 0.000000 0.000000 0.000000\nillum 1\nmap_Kd "
                       + d.texfile.toUtf8().toStdString() + "\n";
        if (!mtl.commit())
            return false;
    }
    BlockWriter w(path);
    std::string& out = w.buffer();
    out += "# " + std::to_string(d.points.size()) + " vertices, " + std::to_string(d.triangles.size()) + " faces\n";
    if (material)
        out += "mtllib " + file::filename(file::basepath(path) + QStringLiteral(".mtl")).toUtf8().toStdString() + "\n";
    for (size_t i = 0; i < d.points.size(); ++i) {
        out += "v";
        for (int k = 0; k < 3; ++k) {
            out += ' ';
            appendFixed(out, d.points[i][k]);
        }
        if (!d.vertexColors.empty()) {
            const color::rgb_t& c = d.vertexColors[i];
            for (uint8_t b : {c.r, c.g, c.b}) {
                out += ' ';
                appendFixed(out, float(b) / 255.0f);
            }
        }
        out += '\n';
        w.flushIfFull();
    }
    // One "vt" per distinct coordinate.
    std::vector<int64_t> uvIndex(d.uvs.size());
    if (!d.uvs.empty()) {
        std::unordered_map<uint64_t, int64_t> seen;
        seen.reserve(d.uvs.size());
        for (size_t i = 0; i < d.uvs.size(); ++i) {
            uint32_t u, v;
            std::memcpy(&u, &d.uvs[i].x(), 4);
            std::memcpy(&v, &d.uvs[i].y(), 4);
            const auto ins = seen.emplace((uint64_t(u) << 32) | v, int64_t(seen.size()) + 1);
            uvIndex[i] = ins.first->second;
            if (ins.second) {
                out += "vt ";
                appendFixed(out, d.uvs[i].x());
                out += ' ';
                appendFixed(out, d.uvs[i].y());
                out += '\n';
                w.flushIfFull();
            }
        }
    }
    if (material)
        out += "usemtl material0\n";
    for (size_t t = 0; t < d.triangles.size(); ++t) {
        out += "f";
        for (size_t k = 0; k < 3; ++k) {
            out += ' ';
            appendInt(out, int64_t(d.triangles[t][int(k)]) + 1);
            if (!d.uvs.empty()) {
                out += '/';
                appendInt(out, uvIndex[3 * t + k]);
            }
        }
        out += '\n';
        w.flushIfFull();
    }
    return w.commit();
}

// ---------------------------------------------------------------- reading

// Polygons are cut into fans from their first corner.
void addPolygon(MeshFileData& d, const std::vector<int>& corners, const std::vector<Eigen::Vector2f>& cornerUVs,
                bool withUVs)
{
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
        d.triangles.emplace_back(corners[0], corners[k], corners[k + 1]);
        if (withUVs) {
            d.uvs.push_back(cornerUVs[0]);
            d.uvs.push_back(cornerUVs[k]);
            d.uvs.push_back(cornerUVs[k + 1]);
        }
    }
}

uint8_t toByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// --- PLY

// Values of the body, in file order, for the three encodings.
class PlyBody {
public:
    PlyBody(QFile& f, PlyHeader::Format fmt) : m_file(f), m_format(fmt) {}

    bool value(PlyType t, double& out)
    {
        if (m_format == PlyHeader::Ascii)
            return asciiValue(out);
        unsigned char b[8];
        const int n = io::plyTypeSize(t);
        if (!bytes(b, n))
            return false;
        if (m_format == PlyHeader::BinaryBigEndian)
            std::reverse(b, b + n);
        switch (t) {
        case PlyType::Int8: out = double(int8_t(b[0])); break;
        case PlyType::UInt8: out = double(b[0]); break;
        case PlyType::Int16: out = double(qFromLittleEndian<int16_t>(b)); break;
        case PlyType::UInt16: out = double(qFromLittleEndian<uint16_t>(b)); break;
        case PlyType::Int32: out = double(qFromLittleEndian<int32_t>(b)); break;
        case PlyType::UInt32: out = double(qFromLittleEndian<uint32_t>(b)); break;
        case PlyType::Float32: {
            const uint32_t bits = qFromLittleEndian<uint32_t>(b);
            float f;
            std::memcpy(&f, &bits, 4);
            out = double(f);
            break;
        }
        case PlyType::Float64: {
            const uint64_t bits = qFromLittleEndian<uint64_t>(b);
            std::memcpy(&out, &bits, 8);
            break;
        }
        default:
            return false;
        }
        return true;
    }

    // Bytes left in the file after the current position.
    uint64_t remaining() const { return uint64_t(m_file.size() - m_file.pos()) + (m_end - m_pos); }

private:
    bool fill()
    {
        m_buf.resize(1 << 20);
        const qint64 n = m_file.read(m_buf.data(), qint64(m_buf.size()));
        if (n <= 0)
            return false;
        m_pos = 0;
        m_end = size_t(n);
        return true;
    }
    bool bytes(unsigned char* out, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (m_pos == m_end && !fill())
                return false;
            out[i] = static_cast<unsigned char>(m_buf[m_pos++]);
        }
        return true;
    }
    bool asciiValue(double& out)
    {
        std::string tok;
        while (true) {
            if (m_pos == m_end && !fill())
                break;
            const char c = m_buf[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_pos;
                if (!tok.empty())
                    break;
                continue;
            }
            if (tok.size() > 64)
                return false;
            tok += c;
            ++m_pos;
        }
        if (tok.empty())
            return false;
        const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), out);
        return r.ec == std::errc() && r.ptr == tok.data() + tok.size() && std::isfinite(out);
    }

    QFile& m_file;
    PlyHeader::Format m_format;
    std::vector<char> m_buf;
    size_t m_pos = 0;
    size_t m_end = 0;
};

constexpr double kMaxPolygonCorners = 1 << 16;

bool readPly(const QString& path, MeshFileData& d)
{
    QFile f(path);
    PlyHeader header;
    if (!f.open(QIODevice::ReadOnly) || !header.read(f))
        return false;
    d.texfile = QString::fromUtf8(header.comment("TextureFile"));
    const PlyHeader::Format format = header.format;
    const std::vector<PlyElement>& elements = header.elements;

    PlyBody body(f, format);
    bool haveVertices = false;
    std::vector<Eigen::Vector2f> vertexUVs;
    for (const PlyElement& e : elements) {
        if (e.properties.empty())
            continue; // rows of no bytes, however many
        const bool isVertex = e.name == "vertex";
        const bool isFace = e.name == "face";
        // A binary count that cannot fit in the file is refused before any
        // allocation; other counts only bound the reservation.
        const uint64_t minRow = format == PlyHeader::Ascii ? 1 : e.minRowBytes();
        if (format != PlyHeader::Ascii && e.count > body.remaining() / minRow)
            return false;
        const uint64_t reserve = std::min(e.count, body.remaining() / minRow);
        int ix = -1, iy = -1, iz = -1, ir = -1, ig = -1, ib = -1, iu = -1, iv = -1, iidx = -1, itex = -1;
        if (isVertex) {
            haveVertices = true;
            ix = e.index("x");
            iy = e.index("y");
            iz = e.index("z");
            if (ix < 0 || iy < 0 || iz < 0)
                return false;
            ir = e.index({"red", "diffuse_red"});
            ig = e.index({"green", "diffuse_green"});
            ib = e.index({"blue", "diffuse_blue"});
            iu = e.index({"u", "s", "texture_u", "texture_s"});
            iv = e.index({"v", "t", "texture_v", "texture_t"});
            d.points.reserve(reserve);
            if (ir >= 0 && ig >= 0 && ib >= 0)
                d.vertexColors.reserve(reserve);
            if (iu >= 0 && iv >= 0)
                vertexUVs.reserve(reserve);
        } else if (isFace) {
            iidx = e.index({"vertex_indices", "vertex_index"});
            if (iidx < 0 || !e.properties[size_t(iidx)].isList())
                return false;
            itex = e.index("texcoord");
            if (itex >= 0 && !e.properties[size_t(itex)].isList())
                itex = -1;
            ir = e.index({"red", "diffuse_red"});
            ig = e.index({"green", "diffuse_green"});
            ib = e.index({"blue", "diffuse_blue"});
            d.triangles.reserve(reserve);
        }
        std::vector<double> row(e.properties.size());
        std::vector<int> corners;
        std::vector<double> tex;
        for (uint64_t r = 0; r < e.count; ++r) {
            corners.clear();
            tex.clear();
            for (size_t p = 0; p < e.properties.size(); ++p) {
                const PlyProperty& prop = e.properties[p];
                if (!prop.isList()) {
                    if (!body.value(prop.type, row[p]))
                        return false;
                    continue;
                }
                double n = 0;
                if (!body.value(prop.countType, n) || n < 0 || n > kMaxPolygonCorners * 2)
                    return false;
                for (int k = 0; k < int(n); ++k) {
                    double v = 0;
                    if (!body.value(prop.type, v))
                        return false;
                    if (int(p) == iidx)
                        corners.push_back(v >= 0 && v < 2147483647.0 ? int(v) : -1);
                    else if (int(p) == itex)
                        tex.push_back(v);
                }
            }
            if (isVertex) {
                d.points.emplace_back(float(row[size_t(ix)]), float(row[size_t(iy)]), float(row[size_t(iz)]));
                if (ir >= 0 && ig >= 0 && ib >= 0)
                    d.vertexColors.push_back({toByte(row[size_t(ir)]), toByte(row[size_t(ig)]), toByte(row[size_t(ib)])});
                if (iu >= 0 && iv >= 0)
                    vertexUVs.emplace_back(float(row[size_t(iu)]), float(row[size_t(iv)]));
            } else if (isFace && corners.size() >= 3) {
                std::vector<Eigen::Vector2f> cornerUVs;
                bool withUVs = false;
                if (itex >= 0 && tex.size() == 2 * corners.size()) {
                    for (size_t k = 0; k < corners.size(); ++k)
                        cornerUVs.emplace_back(float(tex[2 * k]), float(tex[2 * k + 1]));
                    withUVs = true;
                } else if (!vertexUVs.empty()) {
                    for (int c : corners)
                        cornerUVs.push_back(c >= 0 && size_t(c) < vertexUVs.size() ? vertexUVs[size_t(c)]
                                                                                    : Eigen::Vector2f::Zero());
                    withUVs = true;
                }
                // Coordinates travel only when every face has them.
                if (withUVs && d.uvs.size() == 3 * d.triangles.size())
                    addPolygon(d, corners, cornerUVs, true);
                else {
                    d.uvs.clear();
                    addPolygon(d, corners, cornerUVs, false);
                }
                if (ir >= 0 && ig >= 0 && ib >= 0) {
                    const color::rgb_t c{toByte(row[size_t(ir)]), toByte(row[size_t(ig)]), toByte(row[size_t(ib)])};
                    d.faceColors.resize(d.triangles.size(), c);
                }
            }
        }
    }
    if (!haveVertices)
        return false;
    // A face naming a vertex the file does not have makes the file unusable:
    // leaving the face out would load a mesh other than the one stored.
    const int64_t nv = int64_t(d.points.size());
    for (const geom3d::TTriangle<int>& t : d.triangles)
        for (int k = 0; k < 3; ++k)
            if (t[k] < 0 || t[k] >= nv)
                return false;
    if (d.uvs.size() != 3 * d.triangles.size())
        d.uvs.clear();
    if (d.faceColors.size() != d.triangles.size())
        d.faceColors.clear();
    return true;
}

// --- OBJ

bool parseFloats(const QByteArray& line, int from, std::vector<float>& out)
{
    out.clear();
    const char* p = line.constData() + from;
    const char* end = line.constData() + line.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == end)
            break;
        float v = 0;
        const auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc())
            return false;
        out.push_back(v);
        p = r.ptr;
    }
    return true;
}

// "f" corner "v", "v/vt", "v/vt/vn" or "v//vn": 1-based, negative counts back.
bool parseCorner(const QByteArray& tok, int64_t nv, int64_t nvt, int& v, int& vt)
{
    const QList<QByteArray> parts = tok.split('/');
    auto index = [](const QByteArray& s, int64_t n, int& out) {
        int64_t i = 0;
        const auto r = std::from_chars(s.constData(), s.constData() + s.size(), i);
        if (r.ec != std::errc() || r.ptr != s.constData() + s.size())
            return false;
        const int64_t zeroBased = i < 0 ? n + i : i - 1;
        out = zeroBased >= 0 && zeroBased < n ? int(zeroBased) : -1;
        return out >= 0;
    };
    if (!index(parts[0], nv, v))
        return false;
    vt = -1;
    if (parts.size() >= 2 && !parts[1].isEmpty() && !index(parts[1], nvt, vt))
        return false;
    return true;
}

// The material library `name` of the OBJ at `objPath`, when it lies beside
// the OBJ or under its folder; empty otherwise. The path is checked as
// written: the OBJ's folder is what the user chose.
QString materialLibraryPath(const QString& objPath, const QString& name)
{
    const QString dir = QDir::cleanPath(QFileInfo(objPath).absolutePath());
    const QString mtl = QDir::cleanPath(QDir(dir).absoluteFilePath(name));
    const QString prefix = dir == QLatin1String("/") ? dir : dir + QLatin1Char('/');
    return mtl.startsWith(prefix) && mtl.size() > prefix.size() ? mtl : QString();
}

// The first texture map of a material file; false when it is not a regular
// file or cannot be opened. It is opened without blocking, so a FIFO or a
// device put in its place is refused instead of waited on.
bool readMaterialTexture(const QString& mtlPath, QString& texture)
{
    texture.clear();
    if (!QFileInfo(mtlPath).isFile())
        return false;
    const int fd = ::open(QFile::encodeName(mtlPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    while (!f.atEnd()) {
        const QByteArray l = f.readLine(1 << 16).trimmed();
        if (!l.startsWith("map_Kd"))
            continue;
        QByteArray rest = l.mid(6).trimmed();
        if (rest.startsWith('-')) // options: the name is the last word
            rest = rest.simplified().split(' ').last();
        if (!rest.isEmpty()) {
            texture = QString::fromUtf8(rest);
            return true;
        }
    }
    return true;
}

bool readObj(const QString& path, MeshFileData& d)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    std::vector<Eigen::Vector2f> texcoords;
    std::vector<float> values;
    std::vector<int> corners;
    std::vector<Eigen::Vector2f> cornerUVs;
    bool allColored = true;
    bool anyUV = false;
    while (!f.atEnd()) {
        const QByteArray l = f.readLine(1 << 20).trimmed();
        if (l.startsWith("v ") || l.startsWith("v\t")) {
            if (!parseFloats(l, 2, values) || values.size() < 3)
                return false;
            d.points.emplace_back(values[0], values[1], values[2]);
            if (values.size() >= 6) {
                // Colours are 0..1; larger values are taken as 0..255.
                const float scale = std::max({values[3], values[4], values[5]}) > 1.0f ? 1.0f : 255.0f;
                d.vertexColors.push_back({toByte(values[3] * scale), toByte(values[4] * scale), toByte(values[5] * scale)});
            } else {
                allColored = false;
            }
        } else if (l.startsWith("vt ") || l.startsWith("vt\t")) {
            if (!parseFloats(l, 3, values) || values.empty())
                return false;
            texcoords.emplace_back(values[0], values.size() > 1 ? values[1] : 0.0f);
        } else if (l.startsWith("f ") || l.startsWith("f\t")) {
            corners.clear();
            cornerUVs.clear();
            bool withUV = true;
            for (const QByteArray& tok : l.mid(2).simplified().split(' ')) {
                int v = -1, vt = -1;
                if (!parseCorner(tok, int64_t(d.points.size()), int64_t(texcoords.size()), v, vt))
                    return false;
                corners.push_back(v);
                withUV = withUV && vt >= 0;
                cornerUVs.push_back(vt >= 0 ? texcoords[size_t(vt)] : Eigen::Vector2f::Zero());
            }
            if (corners.size() < 3)
                return false;
            // Corners without "vt" get (0, 0) when other faces have them.
            anyUV = anyUV || withUV;
            addPolygon(d, corners, cornerUVs, true);
        } else if (l.startsWith("mtllib ") && d.texfile.isEmpty()) {
            const QString name = QString::fromUtf8(l.mid(7).trimmed());
            QString mtl = materialLibraryPath(path, name);
            if (mtl.isEmpty() || !file::exists(mtl)) // several libraries on one line: the first
                mtl = materialLibraryPath(path, name.section(QLatin1Char(' '), 0, 0));
            if (mtl.isEmpty() || !readMaterialTexture(mtl, d.texfile))
                log_warning() << "Skipped material library: " << name;
        }
    }
    if (!allColored || d.vertexColors.size() != d.points.size())
        d.vertexColors.clear();
    if (!anyUV)
        d.uvs.clear();
    return true;
}

// ---------------------------------------------------------------- mesh side

bool isPly(const QString& path) { return text::iends_with(path, QStringLiteral(".ply")); }
bool isObj(const QString& path) { return text::iends_with(path, QStringLiteral(".obj")); }

} // namespace

bool MeshImpl::saveOpenMesh(const QString& path) const
{
    // The flags of the attributes present; PLY is always written binary.
    const OpenMesh::IO::Options opt = getOpenMeshOptions();

    // Vertices are numbered over the non-deleted ones.
    MeshFileData d;
    std::vector<int> index(noVertices(), -1);
    d.points.reserve(noVertices());
    for (auto v : m_mesh.vertices()) {
        index[size_t(v.idx())] = int(d.points.size());
        const Point& p = m_mesh.point(v);
        d.points.emplace_back(p[0], p[1], p[2]);
        if (opt.check(OpenMesh::IO::Options::VertexColor)) {
            const Color& c = m_mesh.color(v);
            d.vertexColors.push_back({c[0], c[1], c[2]});
        }
    }
    d.triangles.reserve(noFaces());
    for (auto f : m_mesh.faces()) {
        int a, b, c;
        triangle(f, a, b, c);
        d.triangles.emplace_back(index[size_t(a)], index[size_t(b)], index[size_t(c)]);
        if (opt.check(OpenMesh::IO::Options::FaceColor)) {
            const Color& fc = m_mesh.color(f);
            d.faceColors.push_back({fc[0], fc[1], fc[2]});
        }
    }
    if (opt.check(OpenMesh::IO::Options::FaceTexCoord))
        d.uvs = uvs();
    if (opt.check(kTexFileOption))
        d.texfile = texfile();

    const bool ok = isPly(path) ? writePly(path, d) : isObj(path) && writeObj(path, d);
    if (!ok)
        log_error() << "Error saving mesh to file: " << path;
    return ok;
}

bool MeshImpl::loadOpenMesh(const QString& path)
{
    request_halfedge_texcoords();
    request_texfile();
    request_vertex_colors();
    // Face colours are read only into a mesh that already has them.
    const bool faceColors = has_face_colors();

    clear();
    MeshFileData d;
    const bool read = isPly(path) ? readPly(path, d) : isObj(path) && readObj(path, d);
    if (!read) {
        log_error() << "Error loading mesh from file: " << path;
        return false;
    }
    std::vector<OpenMesh::FaceHandle> faces;
    addGeometry(d.points, d.triangles, faces);
    const bool anyFace = std::any_of(faces.begin(), faces.end(), [](OpenMesh::FaceHandle f) { return f.is_valid(); });
    if (!d.vertexColors.empty())
        setVertexColors(d.vertexColors);
    if (!d.uvs.empty())
        setCornerTexcoords(faces, d.triangles, d.uvs);
    if (faceColors && !d.faceColors.empty()) {
        for (size_t t = 0; t < faces.size(); ++t)
            if (faces[t].is_valid())
                m_mesh.set_color(faces[t], Color(d.faceColors[t].r, d.faceColors[t].g, d.faceColors[t].b));
    }
    set_texfile(d.texfile);

    if (d.vertexColors.empty()) {
        log_warning() << "No per-vertex colors found in file: " << path;
        release_vertex_colors();
    }
    // Complete means textured faces in the mesh kept, as its saved copy
    // would hold them, not only in the file.
    if (d.uvs.empty() || !anyFace) {
        log_error() << "Incomplete mesh file: " << path;
        return false;
    }
    request_face_normals();
    update_face_normals();
    return true;
}

} // namespace zomra
