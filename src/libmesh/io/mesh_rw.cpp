#include "mesh_rw.h"

#include "core/mesh_impl.h"

#include <zomra/log/Log.h>

namespace zomra {

bool MeshReadData::build()
{
    std::vector<OpenMesh::FaceHandle> faces;
    m_mesh.addGeometry(m_points, m_triangles, faces);
    m_mesh.request_face_normals();
    m_mesh.update_face_normals();

    if (!m_densities.empty()) {
        // A mesh that kept its "density" property (a load into a used mesh)
        // takes the values in it; the shared descriptor may hold the slot of
        // another mesh, so it is pointed at this one's.
        if (!m_mesh.addProperty(MeshProperties::density))
            m_mesh.findProperty(MeshProperties::density);
        if (!MeshProperties::density.handle.is_valid()
            || m_mesh.propertySize(MeshProperties::density) != m_densities.size()) {
            log_error() << "Failed to set density property.";
            return false;
        }
        for (size_t i = 0; i < m_densities.size(); ++i)
            m_mesh.property(MeshProperties::density, MeshImpl::getVertex(i)) = m_densities[i];
    }
    if (!m_colors.empty()) {
        m_mesh.request_vertex_colors();
        m_mesh.setVertexColors(m_colors);
    }
    if (!m_uvs.empty()) {
        m_mesh.request_halfedge_texcoords();
        m_mesh.setCornerTexcoords(faces, m_triangles, m_uvs);
    }
    if (!m_texfile.isEmpty()) {
        m_mesh.request_texfile();
        m_mesh.set_texfile(m_texfile);
    }
    return true;
}

std::vector<Eigen::Vector3f> MeshWriteData::points() const { return m_mesh.points<float>(); }
std::vector<geom3d::TTriangle<int>> MeshWriteData::triangles() const { return m_mesh.triangles(); }
std::vector<float> MeshWriteData::densities() const { return m_mesh.getProperties(MeshProperties::density); }
std::vector<color::rgb_t> MeshWriteData::colors() const { return m_mesh.colors(); }
std::vector<Eigen::Vector2f> MeshWriteData::uvs() const { return m_mesh.uvs(); }
QString MeshWriteData::texfile() const { return m_mesh.texfile(); }

} // namespace zomra
