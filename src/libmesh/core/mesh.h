#pragma once
// The triangle mesh as the rest of the system sees it: it owns the mesh model
// (MeshImpl, see mesh_impl.h) and loads and saves it in the library's file
// formats (.zrb, .obj, .ply).

#include <mesh_export.h>

#include <zomra/geo/CoordSystem.h>
#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zomra {

class MeshImpl;

class MESH_EXPORT Mesh {
public:
    Mesh();
    explicit Mesh(std::unique_ptr<MeshImpl> impl);
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const MeshImpl& meshImpl() const { return *m_impl; }
    MeshImpl& meshImpl() { return *m_impl; }

    uint64_t noVertices() const;
    uint64_t noFaces() const;

    // The file type follows the extension; false on failure (logged).
    bool load(const QString& path);
    bool save(const QString& path, geo::LinearUnits units) const;

    // The texture file name the mesh file refers to.
    QString textureFile() const;
    void setTextureFile(const QString& name);
    // The texture name taken relative to the folder of the mesh file (an
    // absolute name is kept), cleaned; empty without a texture name.
    QString textureFileAbsolutePath(const QString& meshPath) const;

    // Back to an empty mesh with a fresh model.
    void clear();

    // One texture coordinate per output point; vertices whose corners carry
    // several coordinates are split.
    std::vector<Eigen::Vector2f> perVertexTextureCoordinates(std::vector<Eigen::Vector3f>& points,
                                                             std::vector<geom3d::TTriangle<int>>& triangles) const;

private:
    std::unique_ptr<MeshImpl> m_impl;
};

} // namespace zomra
