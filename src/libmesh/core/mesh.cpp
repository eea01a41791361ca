#include "mesh.h"

#include "io/mesh_io.h"
#include "mesh_impl.h"

#include <zomra/file/File.h>

#include <QDir>

namespace zomra {

Mesh::Mesh() : m_impl(std::make_unique<MeshImpl>()) {}

Mesh::Mesh(std::unique_ptr<MeshImpl> impl) : m_impl(impl ? std::move(impl) : std::make_unique<MeshImpl>()) {}

Mesh::~Mesh() = default;

uint64_t Mesh::noVertices() const { return m_impl->noVertices(); }
uint64_t Mesh::noFaces() const { return m_impl->noFaces(); }

bool Mesh::load(const QString& path) { return MeshIO::read(path, *m_impl); }

bool Mesh::save(const QString& path, geo::LinearUnits units) const { return MeshIO::write(path, *m_impl, units); }

QString Mesh::textureFile() const { return m_impl->texfile(); }

void Mesh::setTextureFile(const QString& name) { m_impl->set_texfile(name); }

QString Mesh::textureFileAbsolutePath(const QString& meshPath) const
{
    const QString name = m_impl->texfile();
    if (name.isEmpty())
        return QString();
    return file::cleanup(QDir(file::dirname(meshPath)).filePath(name));
}

void Mesh::clear()
{
    m_impl->clear();
    m_impl = std::make_unique<MeshImpl>();
}

std::vector<Eigen::Vector2f> Mesh::perVertexTextureCoordinates(std::vector<Eigen::Vector3f>& points,
                                                               std::vector<geom3d::TTriangle<int>>& triangles) const
{
    points = m_impl->points<float>();
    triangles = m_impl->triangles();
    return computePerVertexTextureCoordinates(points, triangles, m_impl->uvs());
}

} // namespace zomra
