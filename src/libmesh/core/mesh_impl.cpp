#include "mesh_impl.h"

#include <algorithm>
#include <map>
#include <utility>

namespace zomra {

namespace MeshProperties {
MeshVertexProperty<float> density("density");
MeshVertexProperty<float> distToPcl("distToPcl");
MeshVertexProperty<float> vweight("vweight");
MeshFaceProperty<int> segment("segment");
MeshFaceProperty<float> fweight("fweight");
} // namespace MeshProperties

namespace {

// The texture file name lives in a mesh-level property of the kernel, beside
// its own attributes, with the request counter of the attribute.
struct TexFileAttribute {
    unsigned refs = 0;
    std::string utf8;
};

const char* const kTexFileName = "m:texfile";

} // namespace
} // namespace zomra

namespace OpenMesh::IO {
// The attribute is never written by the kernel's own persistence.
template <>
struct binary<zomra::TexFileAttribute> {
    typedef zomra::TexFileAttribute value_type;
    static const bool is_streamable = false;
    static size_t size_of() { return UnknownSize; }
    static size_t size_of(const value_type&) { return UnknownSize; }
    static std::string type_identifier() { return "TexFileAttribute"; }
    static size_t store(std::ostream&, const value_type&, bool = false, bool = false) { return 0; }
    static size_t restore(std::istream&, value_type&, bool = false, bool = false) { return 0; }
};
} // namespace OpenMesh::IO

namespace zomra {

MeshImpl::MeshImpl()
{
    m_mesh.request_vertex_status();
    m_mesh.request_edge_status();
    m_mesh.request_face_status();
}

void MeshImpl::clear()
{
    m_mesh.clean(); // keeps properties, shrinks them to zero elements
}

void MeshImpl::garbage_collection()
{
    m_mesh.garbage_collection(true, true, true);
}

void MeshImpl::triangle(OpenMesh::FaceHandle f, int& a, int& b, int& c) const
{
    OpenMesh::HalfedgeHandle h = m_mesh.halfedge_handle(f);
    a = m_mesh.to_vertex_handle(h).idx();
    h = m_mesh.next_halfedge_handle(h);
    b = m_mesh.to_vertex_handle(h).idx();
    h = m_mesh.next_halfedge_handle(h);
    c = m_mesh.to_vertex_handle(h).idx();
}

void MeshImpl::request_texfile()
{
    OpenMesh::MPropHandleT<TexFileAttribute> h;
    if (!m_mesh.get_property_handle(h, kTexFileName))
        m_mesh.add_property(h, kTexFileName);
    ++m_mesh.property(h).refs;
}

bool MeshImpl::has_texfile() const
{
    OpenMesh::MPropHandleT<TexFileAttribute> h;
    return m_mesh.get_property_handle(h, kTexFileName);
}

void MeshImpl::release_texfile()
{
    OpenMesh::MPropHandleT<TexFileAttribute> h;
    if (!m_mesh.get_property_handle(h, kTexFileName))
        return;
    TexFileAttribute& a = m_mesh.property(h);
    if (a.refs == 0)
        return;
    if (--a.refs == 0)
        m_mesh.remove_property(h);
}

QString MeshImpl::texfile() const
{
    OpenMesh::MPropHandleT<TexFileAttribute> h;
    if (!m_mesh.get_property_handle(h, kTexFileName))
        return QString();
    const std::string& s = m_mesh.property(h).utf8;
    return QString::fromUtf8(s.data(), int(s.size()));
}

void MeshImpl::set_texfile(const QString& path)
{
    OpenMesh::MPropHandleT<TexFileAttribute> h;
    if (!m_mesh.get_property_handle(h, kTexFileName)) {
        request_texfile();
        m_mesh.get_property_handle(h, kTexFileName);
    }
    m_mesh.property(h).utf8 = path.toUtf8().toStdString();
}

void MeshImpl::update_face_normals()
{
    if (m_mesh.has_face_normals())
        m_mesh.update_face_normals();
}

void MeshImpl::update_vertex_normals()
{
    if (!m_mesh.has_vertex_normals())
        return;
    if (m_mesh.has_face_normals()) {
        m_mesh.update_vertex_normals();
        return;
    }
    // Without face normals, from the corner geometry directly.
    for (auto v : m_mesh.vertices()) {
        Normal n(0, 0, 0);
        m_mesh.calc_vertex_normal_correct(v, n);
        const float len = n.norm();
        m_mesh.set_normal(v, len > 0 ? Normal(n / len) : n);
    }
}

void MeshImpl::setVertexColors(const std::vector<color::rgb_t>& colors)
{
    const size_t n = std::min<size_t>(colors.size(), noVertices());
    for (size_t i = 0; i < n; ++i)
        m_mesh.set_color(getVertex(i), Color(colors[i].r, colors[i].g, colors[i].b));
}

void MeshImpl::setCornerTexcoords(const std::vector<OpenMesh::FaceHandle>& faces,
                                  const std::vector<geom3d::TTriangle<int>>& triangles,
                                  const std::vector<Eigen::Vector2f>& uvs)
{
    const size_t n = std::min(faces.size(), triangles.size());
    for (size_t t = 0; t < n && 3 * t + 2 < uvs.size(); ++t) {
        if (!faces[t].is_valid())
            continue;
        // The corner's coordinate goes on the halfedge that points into it.
        OpenMesh::HalfedgeHandle h = m_mesh.halfedge_handle(faces[t]);
        for (int k = 0; k < 3 && m_mesh.to_vertex_handle(h).idx() != triangles[t][0]; ++k)
            h = m_mesh.next_halfedge_handle(h);
        for (size_t k = 0; k < 3; ++k) {
            m_mesh.set_texcoord2D(h, TexCoord2D(uvs[3 * t + k].x(), uvs[3 * t + k].y()));
            h = m_mesh.next_halfedge_handle(h);
        }
    }
}

std::vector<color::rgb_t> MeshImpl::colors() const
{
    std::vector<color::rgb_t> out;
    if (!m_mesh.has_vertex_colors())
        return out;
    out.reserve(noVertices());
    for (auto v : m_mesh.vertices()) {
        const Color& c = m_mesh.color(v);
        out.push_back(color::rgb_t{c[0], c[1], c[2]});
    }
    return out;
}

std::vector<geom3d::TTriangle<int>> MeshImpl::triangles() const
{
    std::vector<geom3d::TTriangle<int>> out;
    out.reserve(noFaces());
    for (auto f : m_mesh.faces()) {
        geom3d::TTriangle<int> t;
        triangle(f, t[0], t[1], t[2]);
        out.push_back(t);
    }
    return out;
}

std::vector<Eigen::Vector2f> MeshImpl::uvs() const
{
    std::vector<Eigen::Vector2f> out;
    if (!m_mesh.has_halfedge_texcoords2D())
        return out;
    out.reserve(3 * noFaces());
    for (auto f : m_mesh.faces()) {
        OpenMesh::HalfedgeHandle h = m_mesh.halfedge_handle(f);
        for (int k = 0; k < 3; ++k) {
            const TexCoord2D& t = m_mesh.texcoord2D(h);
            out.emplace_back(t[0], t[1]);
            h = m_mesh.next_halfedge_handle(h);
        }
    }
    return out;
}

std::vector<Eigen::Vector2f> MeshImpl::perVertexTextureCoordinates(std::vector<Eigen::Vector3f>& pts,
                                                                   std::vector<Eigen::Vector3f>& nrm,
                                                                   std::vector<geom3d::TTriangle<int>>& tris)
{
    pts = points<float>();
    nrm = normals<float>();
    tris = triangles();
    return computePerVertexTextureCoordinates(pts, tris, uvs());
}

OpenMesh::IO::Options MeshImpl::getOpenMeshOptions() const
{
    OpenMesh::IO::Options opt;
    if (m_mesh.has_vertex_colors())
        opt += OpenMesh::IO::Options::VertexColor;
    if (m_mesh.has_face_colors())
        opt += OpenMesh::IO::Options::FaceColor;
    if (m_mesh.has_halfedge_texcoords2D())
        opt += OpenMesh::IO::Options::FaceTexCoord;
    if (has_texfile())
        opt += kTexFileOption;
    return opt;
}

std::vector<Eigen::Vector2f> computePerVertexTextureCoordinates(std::vector<Eigen::Vector3f>& points,
                                                                std::vector<geom3d::TTriangle<int>>& triangles,
                                                                const std::vector<Eigen::Vector2f>& cornerUVs)
{
    struct Entry {
        Eigen::Vector2f uv;
        int index;
    };
    const size_t n = points.size();
    std::vector<Eigen::Vector2f> result(n, Eigen::Vector2f::Zero());
    std::vector<std::vector<Entry>> seen(n);
    for (size_t t = 0; t < triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const size_t corner = 3 * t + size_t(k);
            if (corner >= cornerUVs.size())
                return result; // fewer coordinates than corners: the rest keep their vertices
            const int p = triangles[t][k];
            if (p < 0 || size_t(p) >= n)
                continue;
            const Eigen::Vector2f& c = cornerUVs[corner];
            std::vector<Entry>& list = seen[size_t(p)];
            if (list.empty()) {
                result[size_t(p)] = c;
                list.push_back({c, p});
                continue;
            }
            int found = -1;
            for (const Entry& e : list) {
                if (e.uv.x() == c.x() && e.uv.y() == c.y()) {
                    found = e.index;
                    break;
                }
            }
            if (found < 0) {
                found = int(points.size());
                list.push_back({c, found});
                const Eigen::Vector3f copy = points[size_t(p)];
                points.push_back(copy);
                result.push_back(c);
            }
            triangles[t][k] = found;
        }
    }
    return result;
}

} // namespace zomra
