#pragma once
// What the mesh file readers and writers share: the record a reader fills and
// turns into the mesh, the record through which a writer sees a mesh, and the
// two interfaces. A reader or writer object serves one call.

#include <zomra/color/Color.h>
#include <zomra/geo/CoordSystem.h>
#include <zomra/geom/Geom3d.h>

#include <Eigen/Core>
#include <QString>

#include <vector>

namespace zomra {

class MeshImpl;

class MeshReadData {
public:
    explicit MeshReadData(MeshImpl& mesh) : m_mesh(mesh) {}

    std::vector<Eigen::Vector3f>& points() { return m_points; }
    std::vector<geom3d::TTriangle<int>>& triangles() { return m_triangles; }
    std::vector<float>& densities() { return m_densities; }
    std::vector<color::rgb_t>& colors() { return m_colors; }
    // Three per triangle, in corner order.
    std::vector<Eigen::Vector2f>& uvs() { return m_uvs; }
    QString& texfile() { return m_texfile; }

    // Builds the mesh from the record and attaches densities, colours,
    // corner texture coordinates and the texture name where present. False,
    // after a log line, when the densities do not match the vertices.
    bool build();

private:
    MeshImpl& m_mesh;
    std::vector<Eigen::Vector3f> m_points;
    std::vector<geom3d::TTriangle<int>> m_triangles;
    std::vector<float> m_densities;
    std::vector<color::rgb_t> m_colors;
    std::vector<Eigen::Vector2f> m_uvs;
    QString m_texfile;
};

class MeshWriteData {
public:
    MeshWriteData(const MeshImpl& mesh, geo::LinearUnits units) : m_mesh(mesh), m_units(units) {}

    // Fresh copies from the mesh at each call.
    std::vector<Eigen::Vector3f> points() const;
    std::vector<geom3d::TTriangle<int>> triangles() const;
    std::vector<float> densities() const;
    std::vector<color::rgb_t> colors() const;
    std::vector<Eigen::Vector2f> uvs() const;
    QString texfile() const;
    geo::LinearUnits units() const { return m_units; }

private:
    const MeshImpl& m_mesh;
    geo::LinearUnits m_units;
};

class IMeshReader {
public:
    virtual ~IMeshReader() = default;
    virtual bool read(const QString& path, MeshReadData& data) = 0;
};

class IMeshWriter {
public:
    virtual ~IMeshWriter() = default;
    virtual bool write(const QString& path, const MeshWriteData& data) = 0;
};

} // namespace zomra
