#pragma once
// The triangle mesh of the mesh library: a thin layer over an OpenMesh
// array-kernel triangle mesh. It manages the optional attributes (normals,
// colours, corner texture coordinates, the texture file name) by counted
// request and release, typed user properties found by name, building from
// flat arrays and extracting flat arrays for the writers.
//
// Heavy header (OpenMesh): include it in .cpp files only; callers outside the
// library use zomra::Mesh (mesh.h).

#include <mesh_export.h>

#include <zomra/color/Color.h>
#include <zomra/geom/Geom3d.h>

#include <OpenMesh/Core/IO/Options.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace zomra {

struct OpenMeshTraits : public OpenMesh::DefaultTraits {
    typedef OpenMesh::VectorT<float, 3> Point;
    typedef OpenMesh::VectorT<float, 3> Normal;
    typedef OpenMesh::VectorT<unsigned char, 3> Color;
    typedef OpenMesh::VectorT<float, 2> TexCoord2D;

    VertexAttributes(OpenMesh::Attributes::Status);
    EdgeAttributes(OpenMesh::Attributes::Status);
    FaceAttributes(OpenMesh::Attributes::Status);
    HalfedgeAttributes(OpenMesh::Attributes::PrevHalfedge);
};

typedef OpenMesh::TriMesh_ArrayKernelT<OpenMeshTraits> OpenMeshMesh;

// Option bit of the mesh files: the mesh carries a texture file name. The
// kernel's own readers do not use the bit for anything of ours; the .obj and
// .ply files of this library (mesh_openmesh_files.cpp) do.
constexpr OpenMesh::IO::Options::value_type kTexFileOption = 0x4000;

// A user property of a mesh, found by name. The handle is the property's
// slot in the mesh (-1 while not attached). One descriptor may be shared by
// many meshes: adding the property to a mesh stores that mesh's slot in it.
template <class H>
struct MeshProperty {
    H handle;
    std::string name;

    explicit MeshProperty(std::string n) : name(std::move(n)) {}
};

template <class T>
struct MeshVertexProperty : public MeshProperty<OpenMesh::VPropHandleT<T>> {
    typedef T value_type;
    typedef std::vector<T> vector_type;
    explicit MeshVertexProperty(std::string n) : MeshProperty<OpenMesh::VPropHandleT<T>>(std::move(n)) {}
};

template <class T>
struct MeshFaceProperty : public MeshProperty<OpenMesh::FPropHandleT<T>> {
    typedef T value_type;
    typedef std::vector<T> vector_type;
    explicit MeshFaceProperty(std::string n) : MeshProperty<OpenMesh::FPropHandleT<T>>(std::move(n)) {}
};

// The descriptors shared by the whole library.
namespace MeshProperties {
extern MeshVertexProperty<float> density;
extern MeshVertexProperty<float> distToPcl;
extern MeshVertexProperty<float> vweight;
extern MeshFaceProperty<int> segment;
extern MeshFaceProperty<float> fweight;
} // namespace MeshProperties

class MESH_EXPORT MeshImpl {
public:
    typedef OpenMeshMesh::Point Point;
    typedef OpenMeshMesh::Normal Normal;
    typedef OpenMeshMesh::Color Color;
    typedef OpenMeshMesh::TexCoord2D TexCoord2D;

    MeshImpl();
    MeshImpl(const MeshImpl&) = delete;
    MeshImpl& operator=(const MeshImpl&) = delete;

    // Removes every element; attributes, properties and their counters stay.
    void clear();
    void garbage_collection();

    // Array sizes, deleted elements included.
    uint64_t noVertices() const { return m_mesh.n_vertices(); }
    uint64_t noFaces() const { return m_mesh.n_faces(); }
    uint64_t noEdges() const { return m_mesh.n_edges(); }
    uint64_t noHalfedges() const { return m_mesh.n_halfedges(); }
    // Size estimate in bytes used to split meshes into parts.
    uint64_t sizeOnDisk() const { return 32 * noVertices() + 12 * noFaces(); }

    static OpenMesh::VertexHandle getVertex(uint64_t i) { return OpenMesh::VertexHandle(int(uint32_t(i))); }
    static OpenMesh::FaceHandle getFace(uint64_t i) { return OpenMesh::FaceHandle(int(uint32_t(i))); }
    static OpenMesh::HalfedgeHandle getHalfedge(uint64_t i) { return OpenMesh::HalfedgeHandle(int(uint32_t(i))); }
    static OpenMesh::EdgeHandle getEdge(uint64_t i) { return OpenMesh::EdgeHandle(int(uint32_t(i))); }

    // Navigation (no checks).
    OpenMesh::VertexHandle to_vertex(OpenMesh::HalfedgeHandle h) const { return m_mesh.to_vertex_handle(h); }
    OpenMesh::FaceHandle face(OpenMesh::HalfedgeHandle h) const { return m_mesh.face_handle(h); }
    OpenMesh::HalfedgeHandle halfedge(OpenMesh::FaceHandle f) const { return m_mesh.halfedge_handle(f); }
    OpenMesh::HalfedgeHandle halfedge(OpenMesh::VertexHandle v) const { return m_mesh.halfedge_handle(v); }
    OpenMesh::HalfedgeHandle next_halfedge(OpenMesh::HalfedgeHandle h) const { return m_mesh.next_halfedge_handle(h); }
    bool is_boundary(OpenMesh::VertexHandle v) const { return m_mesh.is_boundary(v); }

    auto vertices() const { return m_mesh.vertices(); }
    auto faces() const { return m_mesh.faces(); }

    const Point& point(OpenMesh::VertexHandle v) const { return m_mesh.point(v); }
    Point& point(OpenMesh::VertexHandle v) { return m_mesh.point(v); }
    // The corner vertices of a face in corner order.
    void triangle(OpenMesh::FaceHandle f, int& a, int& b, int& c) const;

    // Optional attributes, counted.
    void request_vertex_normals() { m_mesh.request_vertex_normals(); }
    bool has_vertex_normals() const { return m_mesh.has_vertex_normals(); }
    void release_vertex_normals() { m_mesh.release_vertex_normals(); }
    void request_vertex_colors() { m_mesh.request_vertex_colors(); }
    bool has_vertex_colors() const { return m_mesh.has_vertex_colors(); }
    void release_vertex_colors() { m_mesh.release_vertex_colors(); }
    void request_face_normals() { m_mesh.request_face_normals(); }
    bool has_face_normals() const { return m_mesh.has_face_normals(); }
    void release_face_normals() { m_mesh.release_face_normals(); }
    void request_face_colors() { m_mesh.request_face_colors(); }
    bool has_face_colors() const { return m_mesh.has_face_colors(); }
    void release_face_colors() { m_mesh.release_face_colors(); }
    void request_halfedge_texcoords() { m_mesh.request_halfedge_texcoords2D(); }
    bool has_halfedge_texcoords() const { return m_mesh.has_halfedge_texcoords2D(); }
    void release_halfedge_texcoords() { m_mesh.release_halfedge_texcoords2D(); }
    void request_texfile();
    bool has_texfile() const;
    void release_texfile();

    void update_face_normals();
    void update_vertex_normals();

    const Color& color(OpenMesh::VertexHandle v) const { return m_mesh.color(v); }
    void set_color(OpenMesh::VertexHandle v, const Color& c) { m_mesh.set_color(v, c); }
    const Normal& normal(OpenMesh::FaceHandle f) const { return m_mesh.normal(f); }
    const Normal& normal(OpenMesh::VertexHandle v) const { return m_mesh.normal(v); }
    const TexCoord2D& texcoord(OpenMesh::HalfedgeHandle h) const { return m_mesh.texcoord2D(h); }
    void set_texcoord(OpenMesh::HalfedgeHandle h, const TexCoord2D& t) { m_mesh.set_texcoord2D(h, t); }
    void set_texcoord(OpenMesh::HalfedgeHandle h, float u, float v) { m_mesh.set_texcoord2D(h, TexCoord2D(u, v)); }

    // The texture file name; a null string without the attribute.
    QString texfile() const;
    // Requests the attribute when absent, then stores the name (as UTF-8).
    void set_texfile(const QString& path);

    // Named properties: false on a name clash (add) or a missing name (remove).
    template <class H>
    bool addProperty(MeshProperty<H>& p);
    template <class D>
    bool addProperty(D& p, const typename D::value_type& value);
    template <class H>
    bool removeProperty(MeshProperty<H>& p);
    // Points the descriptor at this mesh's property of its name and type;
    // false, with the slot invalid, when there is none.
    template <class H>
    bool findProperty(MeshProperty<H>& p) const
    {
        return m_mesh.get_property_handle(p.handle, p.name);
    }
    template <class D>
    typename D::vector_type getProperties(const D& p) const;
    // The number of elements of the property at the descriptor's slot.
    template <class T>
    uint64_t propertySize(const MeshVertexProperty<T>& p) const { return m_mesh.property(p.handle).n_elements(); }
    template <class T>
    T& property(const MeshVertexProperty<T>& p, OpenMesh::VertexHandle v) { return m_mesh.property(p.handle, v); }

    // Clears the mesh, adds vertex i per point i and one face per triangle
    // (refused triangles are left out), then requests and computes face
    // normals.
    template <class S>
    void build(const std::vector<Eigen::Matrix<S, 3, 1>>& points,
               const std::vector<geom3d::TTriangle<int>>& triangles);
    // build() without the normals; faces[t] is the face of triangle t, or an
    // invalid handle where the kernel refused it (a corner repeated, a
    // non-manifold edge, an index outside the points).
    template <class S>
    void addGeometry(const std::vector<Eigen::Matrix<S, 3, 1>>& points,
                     const std::vector<geom3d::TTriangle<int>>& triangles, std::vector<OpenMesh::FaceHandle>& faces);
    // Stores colour i on vertex i for the vertices that exist; the vertex
    // colours must be present.
    void setVertexColors(const std::vector<color::rgb_t>& colors);
    // Stores coordinates 3t, 3t+1, 3t+2 on the corners of faces[t] (corner 0
    // is the one at triangles[t][0]), for every added face that has its three;
    // the corner texture coordinates must be present.
    void setCornerTexcoords(const std::vector<OpenMesh::FaceHandle>& faces,
                            const std::vector<geom3d::TTriangle<int>>& triangles,
                            const std::vector<Eigen::Vector2f>& uvs);

    // Flat arrays over the non-deleted elements, in index order.
    template <class S>
    std::vector<Eigen::Matrix<S, 3, 1>> points() const;
    std::vector<color::rgb_t> colors() const;
    std::vector<geom3d::TTriangle<int>> triangles() const;
    // Three per face in corner order; empty without corner coordinates.
    std::vector<Eigen::Vector2f> uvs() const;
    // One coordinate per output point: vertices whose corners carry several
    // coordinates are split (see computePerVertexTextureCoordinates).
    std::vector<Eigen::Vector2f> perVertexTextureCoordinates(std::vector<Eigen::Vector3f>& points,
                                                             std::vector<Eigen::Vector3f>& normals,
                                                             std::vector<geom3d::TTriangle<int>>& triangles);
    template <class S>
    std::vector<Eigen::Matrix<S, 3, 1>> normals();

    // OpenMesh option flags of the attributes present (never the binary bit).
    OpenMesh::IO::Options getOpenMeshOptions() const;
    // The .obj and .ply files (see mesh_openmesh_files.cpp).
    bool saveOpenMesh(const QString& path) const;
    bool loadOpenMesh(const QString& path);

    OpenMeshMesh& openMesh() { return m_mesh; }
    const OpenMeshMesh& openMesh() const { return m_mesh; }

private:
    OpenMeshMesh m_mesh;
};

// Splits every vertex whose corners carry different texture coordinates
// (exact float comparison): the first coordinate stays on the vertex, each
// further one goes to a copy appended to points; triangles are renumbered.
// Returns one coordinate per point.
std::vector<Eigen::Vector2f> computePerVertexTextureCoordinates(std::vector<Eigen::Vector3f>& points,
                                                                std::vector<geom3d::TTriangle<int>>& triangles,
                                                                const std::vector<Eigen::Vector2f>& cornerUVs);

// ---------------------------------------------------------------------------

template <class H>
bool MeshImpl::addProperty(MeshProperty<H>& p)
{
    H existing;
    if (m_mesh.get_property_handle(existing, p.name))
        return false;
    m_mesh.add_property(p.handle, p.name);
    return true;
}

template <class D>
bool MeshImpl::addProperty(D& p, const typename D::value_type& value)
{
    if (!addProperty(static_cast<MeshProperty<decltype(p.handle)>&>(p)))
        return false;
    typedef decltype(p.handle) H;
    if constexpr (std::is_same<H, OpenMesh::VPropHandleT<typename D::value_type>>::value) {
        for (auto v : m_mesh.vertices())
            m_mesh.property(p.handle, v) = value;
    } else {
        for (auto f : m_mesh.faces())
            m_mesh.property(p.handle, f) = value;
    }
    return true;
}

template <class H>
bool MeshImpl::removeProperty(MeshProperty<H>& p)
{
    H existing;
    if (!m_mesh.get_property_handle(existing, p.name))
        return false;
    // The shared descriptor may hold the slot another mesh gave it: the
    // property removed is this mesh's own of that name.
    if (p.handle.is_valid())
        m_mesh.remove_property(existing);
    p.handle.invalidate();
    return true;
}

template <class D>
typename D::vector_type MeshImpl::getProperties(const D& p) const
{
    // Read through this mesh's own slot of the name (see removeProperty).
    decltype(p.handle) existing;
    if (!m_mesh.get_property_handle(existing, p.name) || !p.handle.is_valid())
        return {};
    const auto& values = m_mesh.property(existing).data_vector();
    return typename D::vector_type(values.begin(), values.end());
}

template <class S>
void MeshImpl::addGeometry(const std::vector<Eigen::Matrix<S, 3, 1>>& points,
                           const std::vector<geom3d::TTriangle<int>>& triangles,
                           std::vector<OpenMesh::FaceHandle>& faces)
{
    clear();
    m_mesh.reserve(points.size(), points.size() + triangles.size(), triangles.size());
    for (const auto& p : points)
        m_mesh.add_vertex(Point(float(p.x()), float(p.y()), float(p.z())));
    const int64_t n = int64_t(points.size());
    faces.assign(triangles.size(), OpenMesh::FaceHandle());
    for (size_t i = 0; i < triangles.size(); ++i) {
        const auto& t = triangles[i];
        if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= n || t[1] >= n || t[2] >= n)
            continue;
        // The kernel would take a repeated corner and break its topology.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        faces[i] = m_mesh.add_face(getVertex(uint64_t(t[0])), getVertex(uint64_t(t[1])), getVertex(uint64_t(t[2])));
    }
}

template <class S>
void MeshImpl::build(const std::vector<Eigen::Matrix<S, 3, 1>>& points,
                     const std::vector<geom3d::TTriangle<int>>& triangles)
{
    std::vector<OpenMesh::FaceHandle> faces;
    addGeometry(points, triangles, faces);
    m_mesh.request_face_normals();
    m_mesh.update_face_normals();
}

template <class S>
std::vector<Eigen::Matrix<S, 3, 1>> MeshImpl::points() const
{
    std::vector<Eigen::Matrix<S, 3, 1>> out;
    out.reserve(noVertices());
    for (auto v : m_mesh.vertices()) {
        const Point& p = m_mesh.point(v);
        out.emplace_back(S(p[0]), S(p[1]), S(p[2]));
    }
    return out;
}

template <class S>
std::vector<Eigen::Matrix<S, 3, 1>> MeshImpl::normals()
{
    if (!m_mesh.has_vertex_normals()) {
        m_mesh.request_vertex_normals();
        update_vertex_normals();
    }
    std::vector<Eigen::Matrix<S, 3, 1>> out;
    out.reserve(noVertices());
    for (auto v : m_mesh.vertices()) {
        const Normal& n = m_mesh.normal(v);
        out.emplace_back(S(n[0]), S(n[1]), S(n[2]));
    }
    return out;
}

} // namespace zomra
